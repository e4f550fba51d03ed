/*
 * Checks how the root view applies the stored appearance and text size, and when it discards its
 * content and calls its factory for a new one. The tests write "appearance" and "textScale" to the
 * view settings and then look at palettes, fonts and the number of factory calls. What must happen
 * within the write is checked directly after it, while deletions and other later effects are
 * waited for. The last test holds real child processes on a file, so that a rebuild falls while
 * they run.
 */
#include "bottles/BottleStore.h"
#include "look/Look.h"
#include "look/RootView.h"
#include "steam/InstallerModel.h"
#include "tests/support/SetupScriptFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>
#include <chrono>

using namespace davlo;

namespace {

// A setup script whose every command records its pid, waits while $HOME/fixture/hold exists
// and then leaves a mark that it ran to its end.
const QByteArray kHoldingScript = "#!/bin/bash\n"
                                  "d=\"$HOME/fixture\"\n"
                                  "mkdir -p \"$d\"\n"
                                  // Written aside and renamed: never read half-written.
                                  "echo $$ > \"$d/pid.$1.$$\" && mv -f \"$d/pid.$1.$$\" \"$d/pid.$1\"\n"
                                  "while [ -e \"$d/hold\" ]; do sleep 0.01; done\n"
                                  "echo done > \"$d/finished.$1.$$\"\n";

// Alive and not yet a zombie.
bool running(qint64 pid)
{
    // A process that is gone has no such file, so a failed open means it is not running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain spaces or parentheses, so the
    // last one ends it. In "812 (bash) S 1" it is at position 9 and the state letter two further
    // on, at 11.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

} // namespace

class TestRootView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row. The palette belongs to the whole
    // application, so an appearance left in place would carry over into the next test.
    void cleanup() { applyAppearance(AppAppearance::system); }

    void appliesTheStoredAppearanceBeforeTheContentIsMade()
    {
        test::ViewSettings views;
        views.settings().setValue(QStringLiteral("appearance"), QStringLiteral("Dark"));
        // Without a light start, the dark checks below would pass even if nothing had been
        // applied.
        QVERIFY(!isDark(QApplication::palette()));
        // A view reads its colours while it is made: the stored appearance must be in place.
        bool darkWhenMade = false;
        RootView root([&] {
            darkWhenMade = isDark(QApplication::palette());
            return new QWidget;
        });
        // Checked before show(), so the factory must already have run within the constructor.
        QVERIFY(darkWhenMade);
        root.show();
        QVERIFY(isDark(QApplication::palette()));
        QCOMPARE(fennowAccent(), QColor::fromRgbF(0.62f, 0.62f, 0.62f, 1.0f));
    }

    void followsAppearanceChanges()
    {
        test::ViewSettings views;
        // Taken before the root view exists, as the colour that the system appearance must bring
        // back.
        const QColor startup = QApplication::palette().color(QPalette::Window);
        RootView root([] { return new QWidget; });
        root.show();
        views.settings().setValue(QStringLiteral("appearance"), QStringLiteral("Dark"));
        // The application's palette has to change within the write itself; the root's own palette
        // may follow later, so it is waited for.
        QVERIFY(isDark(QApplication::palette()));
        QTRY_VERIFY_WITH_TIMEOUT(isDark(root.palette()), 30000);
        views.settings().setValue(QStringLiteral("appearance"), QStringLiteral("Light"));
        QVERIFY(!isDark(QApplication::palette()));
        QTRY_COMPARE_WITH_TIMEOUT(fennowAccent(root.palette()), QColor::fromRgbF(0.0f, 0.62f, 0.33f, 1.0f),
                                  30000);
        // Dark comes first because the light window colour could equal the startup one, and then
        // the return would prove nothing.
        views.settings().setValue(QStringLiteral("appearance"), QStringLiteral("Dark"));
        // Lower case is no appearance: the system's comes back.
        views.settings().setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), startup);
    }

    void rebuildsOnlyWhenTheTextSizeChanges_data()
    {
        QTest::addColumn<QVariant>("before"); // invalid: absent
        QTest::addColumn<QVariant>("after");  // invalid: removed
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<int>("bodySize");
        const QVariant absent;
        // The sizes follow from a body of 13 pixels, scaled and rounded: 13 * 1.3 = 16.9 gives 17,
        // 13 * 0.9 = 11.7 gives 12, 13 * 1.15 = 14.95 gives 15 and 13 * 1.2 = 15.6 gives 16. An
        // absent scale counts as 1.0.
        QTest::newRow("absent to 1.3") << absent << QVariant(1.3) << true << 17;
        QTest::newRow("1.3 to 0.9") << QVariant(1.3) << QVariant(0.9) << true << 12;
        QTest::newRow("absent to 1.0 is the same size") << absent << QVariant(1.0) << false << 13;
        // The stored value changes its type but not its number, so the content must stay.
        QTest::newRow("1.15 written again as text") << QVariant(1.15) << QVariant(QStringLiteral("1.15")) << false << 15;
        QTest::newRow("1.0 removed") << QVariant(1.0) << absent << false << 13;
        QTest::newRow("1.3 removed") << QVariant(1.3) << absent << true << 13;
        QTest::newRow("off the list, 1.2") << QVariant(1.0) << QVariant(1.2) << true << 16;
    }
    void rebuildsOnlyWhenTheTextSizeChanges()
    {
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        QFETCH(bool, rebuilt);
        QFETCH(int, bodySize);
        test::ViewSettings views;
        if (before.isValid())
            views.settings().setValue(QStringLiteral("textScale"), before);
        int made = 0;
        RootView root([&made] {
            ++made;
            auto* content = new QWidget;
            new QLabel(QStringLiteral("Home"), content);
            return content;
        });
        root.show();
        // A guarded pointer turns null when the content is deleted, which lets the test wait for
        // that and never compares against a reused address.
        QPointer<QWidget> first = root.content();
        // Attached after the first build, so it counts rebuilds only, while made includes the
        // first build: one rebuild gives 2 and 1.
        QSignalSpy rebuilds(&root, &RootView::contentRebuilt);
        if (after.isValid())
            views.settings().setValue(QStringLiteral("textScale"), after);
        else
            views.settings().remove(QStringLiteral("textScale"));
        QCOMPARE(made, rebuilt ? 2 : 1);
        QCOMPARE(rebuilds.size(), rebuilt ? 1 : 0);
        QCOMPARE(root.content() != first.data(), rebuilt);
        if (rebuilt)
            QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 30000);
        // Every text without a font of its own takes the scaled body size.
        QCOMPARE(root.content()->findChild<QLabel*>()->font().pixelSize(), bodySize);
    }

    // The window's sheets go with its content; a sheet opened in the window has its font.
    void sheetsTakeTheBodyFontAndGoWithTheContent()
    {
        test::ViewSettings views;
        views.settings().setValue(QStringLiteral("textScale"), 1.3);
        RootView root([] { return new QWidget; });
        root.show();
        // One sheet belongs to the root and the other to its content, so the two are removed by
        // different routes.
        QPointer<QDialog> onWindow = new QDialog(&root);
        new QLabel(QStringLiteral("Name"), onWindow);
        QPointer<QDialog> inContent = new QDialog(root.content());
        onWindow->open();
        // A dialog is a window, and Qt does not by default hand a parent's font on to child
        // windows, so the size here is more than plain inheritance.
        QCOMPARE(onWindow->font().pixelSize(), 17);
        QCOMPARE(onWindow->findChild<QLabel*>()->font().pixelSize(), 17);
        inContent->open();
        QCOMPARE(inContent->font().pixelSize(), 17);

        views.settings().setValue(QStringLiteral("textScale"), 0.9);
        // The sheet must vanish at once, though its deletion may come later.
        QVERIFY(!onWindow->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(onWindow.isNull(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(inContent.isNull(), 30000);
        QCOMPARE(root.font().pixelSize(), 12);
    }

    // The content owns its models and a rebuild discards them, but a child process a model
    // started runs on to its end.
    void aRunningTaskOutlivesTheRebuild_data()
    {
        // The script receives this as its first argument and puts it in the names of its pid and
        // finished files.
        QTest::addColumn<QString>("command");
        QTest::newRow("setup-script task of the Steam model") << QStringLiteral("check");
        QTest::newRow("bottle creation of the store") << QStringLiteral("create-bottle");
    }
    void aRunningTaskOutlivesTheRebuild()
    {
        QFETCH(QString, command);
        test::ViewSettings views;
        test::TempHome home;
        const Services services = home.servicesWithSetupScript(kHoldingScript);
        const QString fixture = home.home() + QStringLiteral("/fixture");
        // Must exist before the content is made, or the script could run to its end before the
        // rebuild.
        test::TempHome::writeFile(fixture + QStringLiteral("/hold"), {});

        RootView root([&services, &command] {
            auto* content = new QWidget;
            if (command == QLatin1String("check")) {
                InstallerModel::Timing timing = test::quickTiming();
                // The quick timing is meant for tasks that end soon; this one is held through
                // several waits of up to 30 seconds and must not time out.
                timing.shortTaskTimeout = std::chrono::minutes(10);
                new InstallerModel(services, timing, content);
            } else {
                auto* store = new BottleStore(services, content);
                store->runCreateBottle(QStringLiteral("Games"), {});
            }
            return content;
        });
        root.show();
        const QString pidFile = fixture + QStringLiteral("/pid.") + command;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const qint64 pid = test::TempHome::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(pid > 0);
        // Removed so that a file of this name appearing again can only come from the second task.
        QFile::remove(pidFile);

        QPointer<QWidget> old = root.content();
        // The model is the content's only direct child, so an untyped search finds it in both
        // rows.
        QPointer<QObject> model = old->findChild<QObject*>();
        QVERIFY(model);
        views.settings().setValue(QStringLiteral("textScale"), 1.3);
        QVERIFY(root.content() != old.data());
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 30000);
        // The model goes with its parent content, so the process checked next has outlived the
        // object that started it.
        QVERIFY(model.isNull());
        QVERIFY(running(pid));

        // The new content's model starts its own task.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const qint64 newPid = test::TempHome::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(newPid > 0 && newPid != pid);
        // Both scripts poll for this file, so removing it releases the old and the new task
        // together.
        QFile::remove(fixture + QStringLiteral("/hold"));
        // Both tasks ran to their end.
        for (qint64 task : {pid, newPid}) {
            // The mark ends in the script's own pid, so each task has to leave its own, such as
            // finished.check.812 for pid 812.
            const QString finished = QStringLiteral("%1/finished.%2.%3").arg(fixture, command).arg(task);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(finished), 30000);
            // The mark is written just before the script exits, so the process itself is waited
            // for as well.
            QTRY_VERIFY_WITH_TIMEOUT(!running(task), 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(runningChildren() == 0, 30000);
    }
};

QTEST_MAIN(TestRootView)
#include "tst_rootview.moc"
