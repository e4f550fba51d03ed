/*
 * Checks the sheet that names and creates a bottle: which names it accepts, when it offers a
 * choice of engine, and when it reports back. A test prepares the home folder, starts the host,
 * and only then opens the sheet, because the sheet works on the started store. Creation goes on
 * after the sheet has closed, so its end is seen through the callback, which records the new
 * bottle along with the store's state at that moment. Failure and cancelling are shown by the
 * callback list staying empty after a short wait.
 */
#include "bottle-pages/NewBottleSheet.h"
#include "tests/bottle-pages/SheetFixture.h"
#include "tests/support/PickerKeys.h"
#include "tests/support/ViewSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace davlo;

namespace {

// Unlike the bottles in the home folder, the host is not started here: a test first adds bottles,
// engines or a setup script, then calls host.start() and open().
struct Opened
{
    test::SheetHost host;
    QPointer<NewBottleSheet> sheet;
    // Grows by one for each callback, so a second call for the same bottle would show as a count
    // of 2.
    QList<Bottle> created;
    // What the store showed when onCreated ran.
    std::optional<QString> activityAtCallback;
    std::optional<Engine> engineAtCallback;

    void open()
    {
        sheet = host.present(new NewBottleSheet(
            *host.store,
            [this](const Bottle& bottle) {
                created << bottle;
                // Sampled inside the callback, since reading the store later could hide that it
                // was called too early.
                activityAtCallback = host.store->activity();
                engineAtCallback = host.store->currentEngine(bottle);
            },
            &host.window));
    }
};

} // namespace

class TestNewBottleSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("plain") << "Work" << false << true;
        QTest::newRow("leading point") << ".x" << true << false;
        QTest::newRow("slash") << "a/b" << true << false;
        QTest::newRow("40 characters") << QString(40, QLatin1Char('a')) << false << true;
        QTest::newRow("41 characters") << QString(41, QLatin1Char('a')) << true << false;
        // Blanks are not trimmed, so the name keeps its leading one.
        QTest::newRow("leading blank, as typed") << " lead" << false << true;
        QTest::newRow("all allowed signs") << "My Game_2.0-b" << false << true;
        // A pattern ending in a plain $ would let this through, as $ also matches before a final
        // line feed.
        QTest::newRow("trailing line feed") << "abc\n" << true << false;
        QTest::newRow("letter outside ASCII") << QStringLiteral("Caf\u00e9") << true << false;
        // A taken name disables Create but shows no hint, as the hint is about characters and
        // length. Case is ignored in the comparison.
        QTest::newRow("same name as a bottle, other case") << "GAMES" << false << false;
        QTest::newRow("same name") << "games" << false << false;
        QTest::newRow("a longer name") << "games2" << false << true;
    }
    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, hint);
        QFETCH(bool, enabled);
        Opened o;
        // Gives the rows with a taken name something to collide with; it must exist before the
        // store starts.
        o.host.home.makeBottle(QStringLiteral("games"));
        o.host.start();
        o.open();
        QCOMPARE(o.sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(o.sheet->width(), 440);
        QVERIFY(o.sheet->hint()->isHidden());
        QVERIFY(!o.sheet->createButton()->isEnabled());
        o.sheet->nameField()->setText(name);
        QCOMPARE(o.sheet->nameField()->text(), name);
        QCOMPARE(!o.sheet->hint()->isHidden(), hint);
        QCOMPARE(o.sheet->createButton()->isEnabled(), enabled);
        // The store's own rule says the same.
        QCOMPARE(isValidBottleName(name),
                 hint ? false : (enabled || name.compare("games", Qt::CaseInsensitive) == 0));
        // Deleting the name hides the hint and disables Create.
        o.sheet->nameField()->clear();
        QVERIFY(o.sheet->hint()->isHidden());
        QVERIFY(!o.sheet->createButton()->isEnabled());
    }

    void typedNameAndHintTexts()
    {
        Opened o;
        o.host.start();
        o.open();
        // Taken while the hint is hidden, as the base for the growth check below.
        const int without = o.sheet->height();
        QTest::keyClicks(o.sheet->nameField(), QStringLiteral(".hidden"));
        QVERIFY(!o.sheet->hint()->isHidden());
        // The sheet grows to show the hint whole.
        QTRY_VERIFY_WITH_TIMEOUT(o.sheet->height() > without, 30000);
        QVERIFY(o.sheet->hint()->geometry().bottom() < o.sheet->createButton()->geometry().top());
        QCOMPARE(o.sheet->hint()->text(), QStringLiteral("Use letters, numbers, spaces, - _ . (max 40)."));
        QCOMPARE(o.sheet->nameField()->placeholderText(), QStringLiteral("Bottle name"));
    }

    void enginePickerWithTwoOrMoreEngines()
    {
        // With the single engine of a plain home there is nothing to choose, so the row stays
        // hidden.
        Opened o;
        o.host.start();
        o.open();
        QVERIFY(o.sheet->engineRow()->isHidden());

        Opened two;
        // A second engine is enough for the row to appear. The line feed at the end of its label
        // must not reach the picker.
        two.host.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        two.host.start();
        two.open();
        QVERIFY(!two.sheet->engineRow()->isHidden());
        QCOMPARE(two.sheet->enginePicker()->count(), 2);
        QCOMPARE(two.sheet->enginePicker()->itemText(0), QStringLiteral("Wine 10 (stable)"));
        QCOMPARE(two.sheet->enginePicker()->itemText(1), QStringLiteral("Wine 9 (dev)"));
        QCOMPARE(two.sheet->enginePicker()->currentIndex(), 0);
        // The bundled engine comes first and is preselected, so leaving the picker alone uses it.
        QCOMPARE(two.sheet->engine(), bundledEngine());
    }

    void createsWithTheBottlesOwnWine()
    {
        Opened o;
        o.host.start();
        o.open();
        QTest::keyClicks(o.sheet->nameField(), QStringLiteral("Work"));
        QTest::keyClick(o.sheet->nameField(), Qt::Key_Return);
        // Closed at once, before the bottle exists.
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(o.created.size(), 1, 30000);
        QCOMPARE(o.created.first().url(), o.host.home.bottlesFolder() + QStringLiteral("/Work.app"));
        QCOMPARE(o.engineAtCallback, bundledEngine());
        // With the bundled engine the bottle has a real Wine folder of its own, not a link to a
        // shared one.
        QVERIFY(!QFileInfo(o.created.first().wineFolderURL()).isSymLink());
        QVERIFY2(!o.host.store->alertMessage(), qPrintable(o.host.store->alertMessage().value_or(QString())));
        // Leaves room for a second callback, which the count below would reveal.
        QTest::qWait(100);
        QCOMPARE(o.created.size(), 1);
    }

    void switchesTheEngineBeforeTellingTheWindow()
    {
        Opened o;
        o.host.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        o.host.start();
        o.open();
        // Index 1 in the store's list is the same engine as entry 1 in the picker, which is chosen
        // below.
        const Engine wine9 = o.host.store->engines().at(1);
        o.sheet->nameField()->setText(QStringLiteral("Work"));
        // The next entry, chosen from the keyboard.
        o.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(o.sheet));
        o.sheet->enginePicker()->setFocus();
        QVERIFY(test::chooseByKeys(o.sheet->enginePicker(), 1));
        // The sheet must have taken over the choice before Create is clicked, or the bottle could
        // be made with the preselected engine.
        QTRY_COMPARE_WITH_TIMEOUT(o.sheet->engine(), wine9, 30000);
        QTest::mouseClick(o.sheet->createButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(o.created.size(), 1, 30000);
        QCOMPARE(o.created.first().name(), QStringLiteral("Work"));
        // Called after the switch ended: the engine is in place and the progress line gone.
        QCOMPARE(o.engineAtCallback, wine9);
        QCOMPARE(o.activityAtCallback, std::nullopt);
        QTest::qWait(100);
        QCOMPARE(o.created.size(), 1);
    }

    void failedCreationNeverCallsBack()
    {
        Opened o;
        // The script fails on purpose. The text after the bar in its error line is what the store
        // must show as the alert.
        o.host.start(o.host.home.servicesWithSetupScript("#!/bin/bash\necho '@@ERROR|disk full'\nexit 1\n"));
        o.open();
        o.sheet->nameField()->setText(QStringLiteral("Work"));
        QTest::mouseClick(o.sheet->createButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(o.host.store->alertMessage(), QStringLiteral("disk full"), 30000);
        // The alert is already up; this wait catches a callback that would still follow it.
        QTest::qWait(200);
        QVERIFY(o.created.isEmpty());
    }

    void escapeCreatesNothing()
    {
        Opened o;
        // The script leaves a file in the home folder as its trace, so a missing file proves that
        // setup was never started.
        o.host.start(o.host.home.servicesWithSetupScript("#!/bin/bash\ntouch \"$HOME/ran\"\n"));
        o.open();
        // A valid name, so Create is available and only Escape stands between the sheet and a new
        // bottle.
        o.sheet->nameField()->setText(QStringLiteral("Work"));
        QTest::keyClick(o.sheet->nameField(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(o.host.home.home() + QStringLiteral("/ran")));
        QVERIFY(o.created.isEmpty());
        QVERIFY(!o.host.store->activity());
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

// QTEST_MAIN creates the QApplication before the test object, as widgets need one. The include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNewBottleSheet)
#include "tst_newbottlesheet.moc"
