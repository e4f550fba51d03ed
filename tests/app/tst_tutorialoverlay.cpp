#include "app/TutorialOverlay.h"
#include "look/Look.h"
#include "tests/support/RenderedColours.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace davlo;

namespace {

QString labelText(QWidget* root, const QString& startsWith)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text().startsWith(startsWith))
            return label->text();
    return {};
}

QPushButton* button(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root))
            return b;
    return nullptr;
}

} // namespace

class TestTutorialOverlay : public QObject
{
    Q_OBJECT

    struct Host
    {
        QWidget window;
        QPushButton* under = nullptr;
        QList<AppSection> selections;
        int finished = 0;
        TutorialOverlay* overlay = nullptr;

        explicit Host(const std::optional<QString>& firstBottle)
        {
            window.resize(1080, 680);
            under = new QPushButton(QStringLiteral("Under"), &window);
            under->setGeometry(0, 0, 1080, 680);
            overlay = new TutorialOverlay(
                Tutorial::tutorialSteps(firstBottle), [this](const AppSection& s) { selections << s; },
                [this] { ++finished; }, &window);
            window.show();
        }
    };

private slots:
    void steps_data()
    {
        QTest::addColumn<bool>("withBottle");
        QTest::newRow("no bottles") << false;
        QTest::newRow("a bottle") << true;
    }
    void steps()
    {
        QFETCH(bool, withBottle);
        const auto steps = Tutorial::tutorialSteps(withBottle ? std::optional<QString>(QStringLiteral("/b/Game.app"))
                                                              : std::nullopt);
        QCOMPARE(steps.size(), 7);
        QCOMPARE(steps.at(3).section, withBottle ? AppSection::bottle(QStringLiteral("/b/Game.app")) : AppSection::management());
        QCOMPARE(steps.at(2).section, AppSection::games());
        QVERIFY(!steps.at(4).section && !steps.at(5).section && !steps.at(6).section);
        QCOMPARE(steps.at(0).icon, QStringLiteral("hand.wave.fill"));
        QCOMPARE(steps.at(6).title, QStringLiteral("You're set"));
    }

    void walkForwardAndBack()
    {
        Host host(QStringLiteral("/b/Game.app"));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // Shown: step 1 on Home.
        QCOMPARE(host.selections, QList<AppSection>{AppSection::management()});
        QCOMPARE(labelText(host.overlay, QStringLiteral("1 of")), QStringLiteral("1 of 7"));
        QVERIFY(!button(host.overlay, QStringLiteral("Back")));
        for (int i = 0; i < 4; ++i)
            button(host.overlay, QStringLiteral("Next"))->click();
        QCOMPARE(host.overlay->index(), 4);
        QCOMPARE(host.selections.last(), AppSection::bottle(QStringLiteral("/b/Game.app")));
        host.selections.clear();
        button(host.overlay, QStringLiteral("Back"))->click(); // 5 -> 4
        button(host.overlay, QStringLiteral("Back"))->click(); // 4 -> 3
        button(host.overlay, QStringLiteral("Back"))->click(); // 3 -> 2
        QCOMPARE(host.selections, (QList<AppSection>{AppSection::bottle(QStringLiteral("/b/Game.app")),
                                                     AppSection::games(), AppSection::management()}));
        QCOMPARE(host.finished, 0);
    }

    void returnMovesOnAndFinishesOnTheLastStep()
    {
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(host.overlay, Qt::Key_Return);
        QCOMPARE(host.overlay->index(), 6);
        QCOMPARE(labelText(host.overlay, QStringLiteral("7 of")), QStringLiteral("7 of 7"));
        QVERIFY(button(host.overlay, QStringLiteral("Start playing")));
        // No bottle: step 4 stayed on Home, and so did 5 to 7.
        QCOMPARE(host.selections.last(), AppSection::management());
        QCOMPARE(host.finished, 0);
        QTest::keyClick(host.overlay, Qt::Key_Return);
        QCOMPARE(host.finished, 1);
    }

    void skipFinishesAtOnce()
    {
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        button(host.overlay, QStringLiteral("Skip tour"))->click();
        QCOMPARE(host.finished, 1);
        QCOMPARE(host.selections, QList<AppSection>{AppSection::management()});
    }

    // "Skip tour" is a plain button in the secondary colour: fainter than the step's title, still
    // readable, in both appearances and after a switch while the tour is shown.
    void skipIsSecondary()
    {
        struct SystemAfter
        {
            ~SystemAfter() { applyAppearance(AppAppearance::system); }
        } restore;
        applyAppearance(AppAppearance::light);
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QWidget* card = host.overlay->card();
        QWidget* skip = button(host.overlay, QStringLiteral("Skip tour"));
        QLabel* title = nullptr;
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text() == Tutorial::tutorialSteps(std::nullopt).at(0).title)
                title = label;
        QVERIFY(skip && title);
        const auto check = [&]() -> QString {
            const QImage image = test::rendered(card);
            const auto area = [&](QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
            const double skipContrast = test::inkContrast(image, area(skip));
            const double titleContrast = test::inkContrast(image, area(title));
            if (skipContrast < 2.0 || skipContrast > 0.7 * titleContrast)
                return QStringLiteral("skip %1, title %2").arg(skipContrast).arg(titleContrast);
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(check(), QString(), 30000);
        applyAppearance(AppAppearance::dark);
        QTRY_COMPARE_WITH_TIMEOUT(check(), QString(), 30000);
        applyAppearance(AppAppearance::light);
        QTRY_COMPARE_WITH_TIMEOUT(check(), QString(), 30000);
    }

    void backdropTakesClicks()
    {
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy clicked(host.under, &QPushButton::clicked);
        QTest::mouseClick(&host.window, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseClick(host.overlay, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(host.overlay->index(), 0);
        // The card sits 24 from the bottom trailing corner, 380 wide.
        QCOMPARE(host.overlay->card()->width(), 380);
        QCOMPARE(host.overlay->card()->geometry().right(), 1080 - 24 - 1);
        QCOMPARE(host.overlay->card()->geometry().bottom(), 680 - 24 - 1);
    }

    void newStepsKeepTheStep()
    {
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        button(host.overlay, QStringLiteral("Next"))->click();
        button(host.overlay, QStringLiteral("Next"))->click();
        host.overlay->setSteps(Tutorial::tutorialSteps(QStringLiteral("/b/New.app")));
        QCOMPARE(host.overlay->index(), 2);
        button(host.overlay, QStringLiteral("Next"))->click();
        QCOMPARE(host.selections.last(), AppSection::bottle(QStringLiteral("/b/New.app")));
    }
};

QTEST_MAIN(TestTutorialOverlay)
#include "tst_tutorialoverlay.moc"
