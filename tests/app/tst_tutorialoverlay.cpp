/*
 * Drives the tutorial overlay in a shown window with simulated clicks and keys, then checks the
 * step index, the sections it asks for, how often it finishes and how its card is drawn. Host
 * builds the window with a button and a list under the overlay and records what the overlay's two
 * callbacks deliver, so a test acts first and reads the records afterwards. Input is sent only
 * once the window is exposed, or active where the keyboard focus matters. One test looks at the
 * list of steps alone, without a window.
 */
#include "app/TutorialOverlay.h"
#include "look/Look.h"
#include "tests/support/RenderedColours.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace davlo;

namespace {

// Matches by prefix, so a caller can look for "1 of" and still compare the whole text "1 of 7".
// With no match the result is a null string, so the caller's comparison fails instead of crashing.
QString labelText(QWidget* root, const QString& startsWith)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text().startsWith(startsWith))
            return label->text();
    return {};
}

// isVisibleTo() skips a button that is hidden inside root, so a null result also means "not
// offered on this step". Most callers click the result without a check and rely on the button
// being there.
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
        // Qt parent of the widgets below, so it deletes them and the raw pointers stay valid as
        // long as the Host.
        QWidget window;
        QPushButton* under = nullptr;
        QListWidget* list = nullptr;
        // Sections in the order the overlay asked for them, repeats included. Nothing here opens a
        // page; the request itself is what the tests compare.
        QList<AppSection> selections;
        // A count rather than a flag, so finishing twice would show.
        int finished = 0;
        TutorialOverlay* overlay = nullptr;

        // The callbacks capture this, so a Host has to stay where it was built. Its QWidget member
        // already rules out copying.
        explicit Host(const std::optional<QString>& firstBottle)
        {
            // The click points and the expected corner of the card are worked out from this size.
            window.resize(1080, 680);
            under = new QPushButton(QStringLiteral("Under"), &window);
            // Fills the window, so a click that fell through the overlay to the right of the list
            // would land here and be counted.
            under->setGeometry(0, 0, 1080, 680);
            list = new QListWidget(&window);
            list->addItems({QStringLiteral("Home"), QStringLiteral("Games"), QStringLiteral("Bottle")});
            list->setGeometry(0, 0, 230, 680);
            // Created after the button and the list, because Qt stacks later siblings on top.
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
    // Indexes count from 0, so at(3) is the fourth step: it leads to the bottle if there is one
    // and to management if not.
    void steps()
    {
        QFETCH(bool, withBottle);
        const auto steps = Tutorial::tutorialSteps(withBottle ? std::optional<QString>(QStringLiteral("/b/Game.app"))
                                                              : std::nullopt);
        QCOMPARE(steps.size(), 7);
        QCOMPARE(steps.at(3).section, withBottle ? AppSection::bottle(QStringLiteral("/b/Game.app")) : AppSection::management());
        QCOMPARE(steps.at(2).section, AppSection::games());
        // These steps name no section, so after them selections.last() still holds the section of
        // index 3. The walking tests below depend on that.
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
        // Back is not offered on the first step, so the lookup gives null.
        QVERIFY(!button(host.overlay, QStringLiteral("Back")));
        // Four clicks lead from index 0 to 4. Index 4 has no section, so the last one recorded is
        // the bottle of index 3.
        for (int i = 0; i < 4; ++i)
            button(host.overlay, QStringLiteral("Next"))->click();
        QCOMPARE(host.overlay->index(), 4);
        QCOMPARE(host.selections.last(), AppSection::bottle(QStringLiteral("/b/Game.app")));
        // Cleared so that the way back is compared alone: indexes 3, 2 and 1 give bottle, games
        // and management.
        host.selections.clear();
        button(host.overlay, QStringLiteral("Back"))->click(); // 5 -> 4
        button(host.overlay, QStringLiteral("Back"))->click(); // 4 -> 3
        button(host.overlay, QStringLiteral("Back"))->click(); // 3 -> 2
        QCOMPARE(host.selections, (QList<AppSection>{AppSection::bottle(QStringLiteral("/b/Game.app")),
                                                     AppSection::games(), AppSection::management()}));
        QCOMPARE(host.finished, 0);
    }

    // The keys go straight to the overlay and not through the window's focus, so an exposed window
    // is enough here.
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
        // Reaching index 6 does not finish the tour; the seventh Return does.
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
        // Still only the section of the first step: skipping does not run through the steps in
        // between.
        QCOMPARE(host.selections, QList<AppSection>{AppSection::management()});
    }

    // "Skip tour" is a plain button in the secondary colour: fainter than the step's title, still
    // readable, in both appearances and after a switch while the tour is shown.
    void skipIsSecondary()
    {
        // The appearance belongs to the whole application, and a failed check returns early, so
        // the guard resets it on either way out. Declared before the Host, it runs after the
        // window is gone.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(AppAppearance::light);
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QWidget* card = host.overlay->card();
        QWidget* skip = button(host.overlay, QStringLiteral("Skip tour"));
        QLabel* title = nullptr;
        // The title has to be told from the card's other labels, so it is found by the text of the
        // first step.
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text() == Tutorial::tutorialSteps(std::nullopt).at(0).title)
                title = label;
        QVERIFY(skip && title);
        // Gives an empty string when both limits hold and the measured contrasts otherwise, so a
        // timeout prints the numbers. The card is rendered anew on each try, which lets a late
        // repaint still pass.
        const auto check = [&]() -> QString {
            const QImage image = test::rendered(card);
            const auto area = [&](QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
            const double skipContrast = test::inkContrast(image, area(skip));
            const double titleContrast = test::inkContrast(image, area(title));
            // The lower limit keeps the text readable, the upper one keeps it fainter than the
            // title. With a title contrast of 10, skip has to lie between 2 and 7.
            if (skipContrast < 2.0 || skipContrast > 0.7 * titleContrast)
                return QStringLiteral("skip %1, title %2").arg(skipContrast).arg(titleContrast);
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(check(), QString(), 30000);
        // Switched with the overlay already on screen. The later return to light shows that the
        // change works in both directions.
        applyAppearance(AppAppearance::dark);
        QTRY_COMPARE_WITH_TIMEOUT(check(), QString(), 30000);
        applyAppearance(AppAppearance::light);
        QTRY_COMPARE_WITH_TIMEOUT(check(), QString(), 30000);
    }

    // Clicks go in at the window, as the pointer's do, so the stacking decides who takes them:
    // a page the tour opens later still lies under the backdrop.
    void backdropTakesClicks()
    {
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // Added after the overlay, so by Qt's sibling order it would cover it. The checks below
        // hold only if the overlay comes back to the top.
        auto* page = new QPushButton(QStringLiteral("Page"), &host.window);
        page->setGeometry(0, 0, 1080, 680);
        page->show();
        QSignalSpy clicked(host.under, &QPushButton::clicked);
        QSignalSpy pageClicked(page, &QPushButton::clicked);
        // Three points beside the card: over the list, near the top right corner, and at x = 600,
        // left of the card's edge at 1080 - 24 - 380 = 676.
        for (const QPoint at : {QPoint(100, 100), QPoint(1000, 40), QPoint(600, 400)}) {
            // childAt() gives the deepest visible child, so the overlay itself as the answer means
            // that neither the card nor the page lies at this point.
            QCOMPARE(host.window.childAt(at), host.overlay);
            QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, at);
        }
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(pageClicked.count(), 0);
        QCOMPARE(host.list->currentRow(), -1);
        QCOMPARE(host.overlay->index(), 0);
        // The card over the backdrop does take its clicks.
        auto* next = host.overlay->findChild<QPushButton*>(QStringLiteral("tutorialNext"));
        // The click is delivered to the window, so the centre of the button is mapped to window
        // coordinates first.
        const QPoint onNext = next->mapTo(&host.window, next->rect().center());
        QCOMPARE(host.window.childAt(onNext), next);
        QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, onNext);
        QCOMPARE(host.overlay->index(), 1);
        // The card sits 24 from the bottom trailing corner, 380 wide.
        QCOMPARE(host.overlay->card()->width(), 380);
        // QRect::right() is left + width - 1, hence the extra 1: the last column of the card is
        // 1055 and its last row 655.
        QCOMPARE(host.overlay->card()->geometry().right(), 1080 - 24 - 1);
        QCOMPARE(host.overlay->card()->geometry().bottom(), 680 - 24 - 1);
    }

    // While the tour shows only its card takes the focus: Tab and Backtab go round its buttons,
    // and a page that takes the focus gives it back.
    void tabStaysInTheCard_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("first step") << 0 << QStringList{"tutorialSkip", "tutorialNext"};
        QTest::newRow("second step") << 1 << QStringList{"tutorialSkip", "tutorialBack", "tutorialNext"};
    }
    void tabStaysInTheCard()
    {
        QFETCH(int, step);
        QFETCH(QStringList, stops);
        Host host(std::nullopt);
        // Tab moves the focus only in an active window, so being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        for (int i = 0; i < step; ++i)
            QTest::keyClick(host.window.windowHandle(), Qt::Key_Return);
        QCOMPARE(host.overlay->index(), step);
        for (const Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
            QStringList seen;
            // Twice as many presses as stops, so the focus also has to wrap round: 6 presses for 3
            // buttons. One step outside the card fails at once.
            for (int i = 0; i < 2 * stops.size(); ++i) {
                // Qt reports Shift+Tab as Key_Backtab with the shift modifier, so it is sent in
                // that form.
                QTest::keyClick(host.window.windowHandle(),
                                modifier == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, modifier);
                QWidget* focus = QApplication::focusWidget();
                QVERIFY2(focus && host.overlay->card()->isAncestorOf(focus),
                         focus ? focus->metaObject()->className() : "no focus");
                seen << focus->objectName();
            }
            // Which buttons were reached counts, not their order or where the round began, so both
            // lists are sorted.
            seen.removeDuplicates();
            seen.sort();
            QStringList expected = stops;
            expected.sort();
            QCOMPARE(seen, expected);
        }
        // The focus has to be back in the card by the time setFocus() returns, as the next check
        // does not wait.
        host.list->setFocus(Qt::OtherFocusReason);
        QVERIFY(host.overlay->card()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(host.overlay->index(), step);
    }

    // Reached with Tab, every button of the card shows the focus with a ring that reads on its
    // own fill: Next, filled with the accent, too; in Light and Dark.
    void focusRingsReadOnTheButtons_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void focusRingsReadOnTheButtons()
    {
        QFETCH(bool, dark);
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QWindow* window = host.window.windowHandle();
        // Moves to the second step, because Back is hidden on the first.
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(host.overlay->index(), 1);
        QWidget* card = host.overlay->card();
        for (const char* name : {"tutorialSkip", "tutorialBack", "tutorialNext"}) {
            auto* control = card->findChild<QWidget*>(QLatin1String(name));
            QVERIFY(control && control->isVisible());
            // Away from it, then to it with Tab.
            QWidget* away = card->findChild<QWidget*>(
                QLatin1String(qstrcmp(name, "tutorialNext") == 0 ? "tutorialSkip" : "tutorialNext"));
            // The other button takes the focus first, so the two images show the control without
            // and with it. For Next that other button is Skip, as Next cannot stand in for itself.
            away->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(away->hasFocus());
            const QImage unfocused = test::rendered(card);
            // With three buttons two presses are enough; the limit turns a broken tab order into a
            // failure instead of an endless loop.
            for (int i = 0; i < 4 && !control->hasFocus(); ++i)
                QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY2(control->hasFocus(), name);
            const QImage focused = test::rendered(card);
            const QRect area(control->mapTo(card, QPoint(0, 0)), control->size());
            const int ring = test::focusRingPixels(unfocused, focused, area);
            // Asks for about half the outline: a button of 100 by 30 has an outline of 260, so at
            // least 130 pixels have to count as ring.
            QVERIFY2(ring >= area.width() + area.height(),
                     qPrintable(QStringLiteral("%1: %2 ring pixels").arg(QLatin1String(name)).arg(ring)));
        }
    }

    // Return is Next, Space presses the card's button that has the focus, the arrows move
    // nothing under the card.
    void keysDoWhatTheCardSays()
    {
        Host host(std::nullopt);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy clicked(host.under, &QPushButton::clicked);
        QWindow* window = host.window.windowHandle();
        // Row 0 has rows below it, and Key_End is sent last, so keys that reached the list would
        // leave it on row 2.
        host.list->setCurrentRow(0);
        for (const Qt::Key key :
             {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_End})
            QTest::keyClick(window, key);
        QCOMPARE(host.list->currentRow(), 0);
        QCOMPARE(host.overlay->index(), 0);
        QCOMPARE(labelText(host.overlay, QStringLiteral("1 of")), QStringLiteral("1 of 7"));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(host.overlay->index(), 1);
        QCOMPARE(labelText(host.overlay, QStringLiteral("2 of")), QStringLiteral("2 of 7"));
        // The focus is on Next: Space moves on too.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("tutorialNext"));
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(host.overlay->index(), 2);
        // On Back, Space goes back; Return still moves on.
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        // Back comes just before Next in the tab order, so a single Backtab reaches it.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("tutorialBack"));
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(host.overlay->index(), 1);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(host.overlay->index(), 2);
        QCOMPARE(host.selections.last(), AppSection::games());
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(host.list->currentRow(), 0);
        QCOMPARE(host.finished, 0);
    }

    // setSteps() replaces the list in the middle of a tour. The old list had management at index
    // 3, so the new bottle after one more Next proves that the new list is in use.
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

// The test class with Q_OBJECT is declared in this source file, so the moc output has to be
// included at its end.
QTEST_MAIN(TestTutorialOverlay)
#include "tst_tutorialoverlay.moc"
