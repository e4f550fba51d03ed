/*
 * Checks that a StatusCard shows what its setup model says: icon, spinner, title, message, and
 * their layout and text size. The model is brought to a state by driveTo through a script fixture,
 * and the card's parts are then looked up by object name. The card redraws through the event
 * queue, so a test must process events or wait before it reads what a change has done.
 * ViewSettings is created ahead of the card in every test, and the text size is set there.
 */
#include "look/Look.h"
#include "steam/views/StatusCard.h"
#include "tests/support/SetupStates.h"
#include "tests/support/ViewSettings.h"

#include <QLabel>
#include <QtTest>

using namespace davlo;
using namespace davlo::test;

namespace {

// Finds a label at any depth of the card. The result is null if the name or the type doesn't
// match, and the tests use it unchecked, so renaming a part in the card breaks them here.
QLabel* label(QWidget& card, const char* name)
{
    return card.findChild<QLabel*>(QLatin1String(name));
}
// For the parts whose own class doesn't matter here: size, visibility and properties are enough.
QWidget* child(QWidget& card, const char* name)
{
    return card.findChild<QWidget*>(QLatin1String(name));
}

} // namespace

// Each test has its own fixture, model and card, with the card declared last so that it goes
// before the model it shows.
class TestStatusCard : public QObject
{
    Q_OBJECT

private slots:
    // The icon follows the state, the spinner turns while checking or while Steam starts or
    // stops, and the title and message are the model's.
    void states_data()
    {
        // The state travels as an int and is cast back in the test, which spares SetupState a
        // metatype.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("launching");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("checking") << int(SetupState::checking) << false << "externaldrive.fill" << true;
        QTest::newRow("not installed")
            << int(SetupState::notInstalled) << false << "externaldrive.fill" << false;
        QTest::newRow("partial") << int(SetupState::partial) << false << "externaldrive.fill" << false;
        QTest::newRow("partial, launching")
            << int(SetupState::partial) << true << "externaldrive.fill" << true;
        QTest::newRow("failed") << int(SetupState::failed) << false << "externaldrive.fill" << false;
        QTest::newRow("failed, launching") << int(SetupState::failed) << true << "externaldrive.fill" << true;
        QTest::newRow("installing") << int(SetupState::installing) << false << "externaldrive.fill" << false;
        QTest::newRow("ready") << int(SetupState::ready) << false << "checkmark.circle.fill" << false;
        QTest::newRow("ready, launching")
            << int(SetupState::ready) << true << "checkmark.circle.fill" << true;
        QTest::newRow("running") << int(SetupState::running) << false << "checkmark.circle.fill" << false;
    }
    void states()
    {
        QFETCH(int, state);
        QFETCH(bool, launching);
        QFETCH(QString, symbol);
        QFETCH(bool, spinner);
        ViewSettings views;
        SetupScriptFixture f;
        auto model = f.model();
        StatusCard card(*model);
        // isVisible is true only when the parents are shown too, so without this the spinner would
        // count as hidden in every row.
        card.show();
        QVERIFY(driveTo(f, *model, SetupState(state)));
        if (launching) {
            // Held before the launch, so that Steam is still starting while the card is read.
            // Otherwise the spinner might already have stopped.
            f.hold();
            model->launchSteam();
            QVERIFY(model->runtimeStatusTitle());
        }
        // Redraws come as one queued refresh.
        QCoreApplication::processEvents();
        QCOMPARE(child(card, "statusIcon")->property("symbolName").toString(), symbol);
        QCOMPARE(label(card, "statusTitle")->text(), model->statusTitle());
        QCOMPARE(child(card, "statusSpinner")->isVisible(), spinner);
        // The spoken name goes with the icon, not the spinner: a ready card stays "Ready" while
        // Steam launches.
        QCOMPARE(child(card, "statusIcon")->accessibleName(), symbol == QLatin1String("checkmark.circle.fill")
                                                                  ? QStringLiteral("Ready")
                                                                  : QStringLiteral("Not ready"));
        f.release();
        // A launch that was held has to finish before the model and the fixture are destroyed.
        QVERIFY(waitForIdle(*model));
    }

    // An empty message leaves the title alone; a long one wraps instead of being cut.
    void message()
    {
        ViewSettings views;
        SetupScriptFixture f;
        auto model = f.model();
        QVERIFY(driveTo(f, *model, SetupState::partial));
        StatusCard card(*model);
        card.resize(420, card.sizeHint().height());
        card.show();
        QLabel* message = label(card, "statusMessage");
        model->setMessage(QString());
        // The label is hidden and not merely emptied, so it leaves no gap below the title.
        QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), 30000);
        const QString long_ =
            QStringLiteral("The setup stopped while Windows Steam was downloading. ").repeated(4);
        model->setMessage(long_);
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 30000);
        QCOMPARE(message->text(), long_);
        QVERIFY(message->wordWrap());
        // The text is 55 characters four times over, 220 in all. It needs more lines at 420 than
        // at 1400, so a greater height shows that the card's layout counts the wrapped lines.
        QVERIFY(card.heightForWidth(420) > card.heightForWidth(1400));
    }

    // The title and the message sit 4 apart as one block, centred beside the taller icon,
    // not spread over the icon's height.
    void textsSitTogether()
    {
        ViewSettings views;
        SetupScriptFixture f;
        auto model = f.model();
        QVERIFY(driveTo(f, *model, SetupState::notInstalled));
        model->setMessage(QStringLiteral("Windows Steam is not set up yet."));
        StatusCard card(*model);
        // Exactly the height the card asks for at this width, so that spare room doesn't push the
        // texts apart.
        card.resize(600, card.heightForWidth(600));
        card.show();
        QLabel* title = label(card, "statusTitle");
        QLabel* message = label(card, "statusMessage");
        QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 30000);
        QCoreApplication::processEvents();
        // Both boxes are brought into the card's coordinates, as positions within different
        // parents could not be compared.
        const QRect titleBox(title->mapTo(&card, QPoint(0, 0)), title->size());
        const QRect messageBox(message->mapTo(&card, QPoint(0, 0)), message->size());
        // QRect's bottom is the last row inside the box, hence the 1. A title at 10 with height 20
        // ends at 29, and a message at 34 gives 34 - 29 - 1 = 4.
        QCOMPARE(messageBox.top() - titleBox.bottom() - 1, 4);
        // A title stretched to fill the icon's height would still pass the gap check, so its own
        // height is checked too.
        QCOMPARE(titleBox.height(), title->heightForWidth(title->width()));
        // Centred on the icon's middle, give or take a pixel of rounding.
        const QWidget* icon = child(card, "statusIcon");
        const int iconMiddle = icon->mapTo(&card, QPoint(0, 0)).y() + icon->height() / 2;
        const int textMiddle = (titleBox.top() + messageBox.bottom() + 1) / 2;
        QVERIFY2(qAbs(iconMiddle - textMiddle) <= 1, qPrintable(QStringLiteral("%1 %2").arg(iconMiddle).arg(textMiddle)));
        f.release();
        QVERIFY(waitForIdle(*model));
    }

    // The text size changes the texts' fonts, not the icon.
    void textSize()
    {
        ViewSettings views;
        SetupScriptFixture f;
        auto model = f.model();
        QVERIFY(driveTo(f, *model, SetupState::notInstalled));
        // Set before the card is built, so the fonts are right from the start and no refresh has
        // to be waited for.
        views.settings().setValue(QStringLiteral("textScale"), 1.3);
        StatusCard large(*model);
        // 13 * 1.3 is 16.9 and rounds to 17; the message's 12 * 1.3 is 15.6 and rounds to 16.
        QCOMPARE(label(large, "statusTitle")->font().pixelSize(), qRound(13 * 1.3));
        QCOMPARE(label(large, "statusMessage")->font().pixelSize(), qRound(12 * 1.3));
        QCOMPARE(child(large, "statusIcon")->size(), QSize(58, 58));
    }
};

QTEST_MAIN(TestStatusCard)
#include "tst_statuscard.moc"
