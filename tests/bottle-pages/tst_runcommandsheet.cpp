/*
 * Checks the sheet in which a user types a batch script for a bottle, adds a program by browsing,
 * and runs the script or a command prompt. Most tests build an Opened, act on the sheet's widgets,
 * and then compare what is left: the editor's text, the batch file in the scripts folder, the
 * bottle's list of programs and the launcher log. The text that browsing inserts is also checked
 * directly through withProgramLines, which needs no sheet. The sheet closes before the run has
 * ended, so tests wait first for the sheet to go and then for the launcher.
 */
#include "bottle-pages/RunCommandSheet.h"
#include "bottles/Programs.h"
#include "look/Look.h"
#include "tests/bottle-pages/SheetFixture.h"
#include "tests/support/CallLog.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/ViewSettings.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace davlo;

namespace {

// One sheet shown over its own host window, store and bottle. The host is declared first and so is
// destroyed last, after the members that depend on it.
struct Opened
{
    test::SheetHost host;
    Bottle bottle;
    // Becomes null when the sheet is deleted, which is how the tests notice that it has closed for
    // good.
    QPointer<RunCommandSheet> sheet;

    Opened()
    {
        // The order matters: the sheet is built from the store and the bottle, so both have to be
        // ready before it is presented.
        bottle = host.home.makeBottle(QStringLiteral("Games"));
        host.start();
        sheet = host.present(new RunCommandSheet(*host.store, bottle, &host.window));
    }
};

// What the sheet wrote for a script: the batch file of the bottle under that name.
QString batchFile(const Bottle& bottle, const QString& name)
{
    return bottle.scriptsURL() + QLatin1Char('/') + name + QStringLiteral(".bat");
}

} // namespace

class TestRunCommandSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void opensEmptyAsAWindowModalSheet()
    {
        Opened o;
        QCOMPARE(o.sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(o.sheet->width(), 560);
        QVERIFY(o.sheet->editor()->toPlainText().isEmpty());
        QVERIFY(o.sheet->saveNameField()->text().isEmpty());
        QCOMPARE(o.sheet->saveNameField()->placeholderText(),
                 QStringLiteral("Save as application named (optional)"));
        QVERIFY(!o.sheet->runButton()->isEnabled());
        QVERIFY(o.sheet->runButton()->isDefault());
        QCOMPARE(o.sheet->browseButton()->text(), QStringLiteral("Browse…"));
        QStringList texts;
        // The title is looked for among all labels, so the test does not depend on where it stands
        // in the layout.
        for (QLabel* label : o.sheet->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Run Command in Games")));
    }

    void separator_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // The empty pair of quotes is the window title. The start command takes its first quoted
        // argument as the title, so without it the program's path would be used up as one. The /d
        // lets cd change the drive as well.
        const QString lines = QStringLiteral("cd /d \"Z:\\d\"\nstart \"\" \"Z:\\d\\a.exe\"\n");
        // An empty script needs no separator, so the lines do not begin with a blank one.
        QTest::newRow("empty") << "" << lines;
        QTest::newRow("no line feed at the end") << "x"
                                                 << "x\n" + lines;
        QTest::newRow("line feed at the end") << "x\n"
                                              << "x\n" + lines;
        // The script already ends in a line feed, so none is added and the blank line stays as
        // typed.
        QTest::newRow("blank line at the end") << "x\n\n"
                                               << "x\n\n" + lines;
        // A lone carriage return does not count as a line end. The line feed is still added and
        // completes the pair.
        QTest::newRow("carriage return only") << "x\r"
                                              << "x\r\n" + lines;
    }
    void separator()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        QCOMPARE(RunCommandSheet::withProgramLines(script, QStringLiteral("Z:\\d"),
                                                   QStringLiteral("Z:\\d\\a.exe")),
                 expected);
    }

    void pathsAsBatchText_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected"); // empty: no lines can be made
        // In a batch file a single percent sign starts a variable or an argument, and a doubled
        // one stands for the character itself. Both lines carry the path, so both need the
        // doubling.
        QTest::newRow("percent sign") << "Z:\\Games\\100% Juice"
                                      << "cd /d \"Z:\\Games\\100%% Juice\"\n"
                                         "start \"\" \"Z:\\Games\\100%% Juice\\a.exe\"\n";
        // Between double quotes cmd takes these characters literally. A caret added before them
        // would become part of the path.
        QTest::newRow("ampersand and caret stay") << "C:\\R&D ^1"
                                                  << "cd /d \"C:\\R&D ^1\"\n"
                                                     "start \"\" \"C:\\R&D ^1\\a.exe\"\n";
        // The quote would end the quoted path early, and cmd would read calc as a command of its
        // own. No escape exists for it inside quotes, so no lines are made.
        QTest::newRow("double quote") << "Z:\\tmp\\a\" & calc & \""
                                      << "";
        // A line break would split the command, leaving calc alone on the next line.
        QTest::newRow("line feed") << "Z:\\tmp\\a\ncalc"
                                   << "";
        QTest::newRow("carriage return") << "Z:\\tmp\\a\rcalc"
                                         << "";
    }
    void pathsAsBatchText()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        const std::optional<QString> lines =
            RunCommandSheet::withProgramLines(QString(), folder, folder + QStringLiteral("\\a.exe"));
        // A missing result is compared as an empty string, which is what the rows without lines
        // expect.
        QCOMPARE(lines.value_or(QString()), expected);
    }

    void unquotableFileAddsNothing()
    {
        Opened o;
        // Double quotes are legal in file names here, though not in Windows, so the chooser can
        // really return such a path.
        const QString file = o.host.home.home() + QStringLiteral("/Downloads/a\" & calc & \".exe");
        test::TempHome::writeFile(file, "MZ");
        o.host.chooser().answer = file;
        o.sheet->editor()->setPlainText(QStringLiteral("echo hi"));
        QTest::mouseClick(o.sheet->browseButton(), Qt::LeftButton);
        QCOMPARE(o.host.chooser().asked.size(), 1);
        // The refused file must leave the editor untouched, without even the separating line feed.
        QCOMPARE(o.sheet->editor()->toPlainText(), QStringLiteral("echo hi"));
    }

    void browseInsertsDrivePaths_data()
    {
        QTest::addColumn<bool>("insideDriveC");
        QTest::addColumn<QString>("typed");
        QTest::newRow("inside drive_c, empty editor") << true << "";
        QTest::newRow("outside, after a line without line feed") << false << "echo hi";
        QTest::newRow("outside, after a line feed") << false << "set A=1\n";
    }
    void browseInsertsDrivePaths()
    {
        QFETCH(bool, insideDriveC);
        QFETCH(QString, typed);
        Opened o;
        // The two places map to different drives: files below drive_c are named from C:, the
        // others from Z:, which stands for the root of the file system.
        const QString file = insideDriveC
                                 ? o.bottle.driveCURL() + QStringLiteral("/Program Files/Tool/tool.exe")
                                 : o.host.home.home() + QStringLiteral("/Downloads/My Game/setup.exe");
        test::TempHome::writeFile(file, "MZ");
        o.host.chooser().answer = file;
        o.sheet->editor()->setPlainText(typed);
        QTest::mouseClick(o.sheet->browseButton(), Qt::LeftButton);

        QCOMPARE(o.host.chooser().asked.size(), 1);
        QCOMPARE(o.host.chooser().asked.first().first,
                 QStringLiteral("Choose a Windows program or installer"));
        // The chooser starts in the bottle's drive_c folder, wherever the chosen file turns out to
        // be.
        QCOMPARE(o.host.chooser().asked.first().second, o.bottle.driveCURL());
        QString folder, program;
        if (insideDriveC) {
            folder = QStringLiteral("C:\\Program Files\\Tool");
            program = folder + QStringLiteral("\\tool.exe");
        } else {
            // With the home folder /tmp/h this gives Z:\tmp\h\Downloads\My Game.
            folder = QStringLiteral("Z:") +
                     QString(o.host.home.home()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                     QStringLiteral("\\Downloads\\My Game");
            program = folder + QStringLiteral("\\setup.exe");
        }
        // Only "echo hi" gets a line feed here. The empty editor needs none, and "set A=1" brings
        // its own.
        const QString separator =
            typed.isEmpty() || typed.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n");
        QCOMPARE(o.sheet->editor()->toPlainText(), typed + separator + QStringLiteral("cd /d \"") + folder +
                                                       QStringLiteral("\"\nstart \"\" \"") + program +
                                                       QStringLiteral("\"\n"));
        // Nothing runs yet.
        QVERIFY(o.sheet->isVisible());
        // The scripts folder appears only when a script is written, so its absence shows that
        // browsing edited the text and did nothing else.
        QVERIFY(!QFileInfo::exists(o.bottle.scriptsURL()));
        QVERIFY(o.sheet->runButton()->isEnabled());
    }

    void cancelledChooserChangesNothing()
    {
        Opened o;
        QTest::keyClicks(o.sheet->editor(), QStringLiteral("echo hi"));
        // No answer was set, so the chooser behaves as if it had been cancelled. The count below
        // proves that it was asked at all.
        QTest::mouseClick(o.sheet->browseButton(), Qt::LeftButton);
        QCOMPARE(o.host.chooser().asked.size(), 1);
        QCOMPARE(o.sheet->editor()->toPlainText(), QStringLiteral("echo hi"));
    }

    void runNeedsAVisibleCharacter_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("tabs and empty lines") << "\t\n\n \t\n" << false;
        QTest::newRow("carriage returns") << "\r\n\r\n" << false;
        QTest::newRow("one character among blanks") << " \n x \n" << true;
    }
    void runNeedsAVisibleCharacter()
    {
        QFETCH(QString, script);
        QFETCH(bool, enabled);
        Opened o;
        o.sheet->editor()->setPlainText(script);
        QCOMPARE(o.sheet->runButton()->isEnabled(), enabled);
    }

    void tabLeavesTheEditor()
    {
        Opened o;
        // A widget gets keyboard focus only in an active window.
        o.sheet->activateWindow();
        o.sheet->editor()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(o.sheet->editor()->hasFocus(), 30000);
        // Each Tab goes to whichever widget has the focus at that moment, so the presses walk
        // through the sheet and may come back to the editor. None of them may leave a tab
        // character there.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(o.sheet->editor()->toPlainText().isEmpty());
        QVERIFY(!o.sheet->runButton()->isEnabled());
        o.sheet->editor()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(o.sheet->editor()->hasFocus(), 30000);
        QTest::keyClick(o.sheet->editor(), Qt::Key_Tab);
        QVERIFY(!o.sheet->editor()->hasFocus());
        // Focus has moved on to another control of the sheet, not out to the window behind it.
        QVERIFY(o.sheet->isAncestorOf(QApplication::focusWidget()));
    }

    // The focused editor is marked by a ring around it that reads on it, in both appearances,
    // not by its caret alone.
    void theFocusedEditorShowsARing_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theFocusedEditorShowsARing()
    {
        QFETCH(bool, dark);
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        // Declared right after the change, so the system appearance returns even when a check
        // below ends the test early. It stands before the sheet and so runs after the sheet is
        // gone.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        Opened o;
        o.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(o.sheet));
        QPlainTextEdit* editor = o.sheet->editor();
        // The ring lies around the editor, so the pictures are taken of the frame that holds it.
        QWidget* frame = editor->parentWidget();
        // The first picture needs the focus elsewhere in the same sheet, so that the two differ by
        // the focus and not by an inactive window.
        o.sheet->saveNameField()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(o.sheet->saveNameField()->hasFocus(), 30000);
        const QImage unfocused = test::rendered(frame);
        editor->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(editor->hasFocus(), 30000);
        const QImage focused = test::rendered(frame);
        const int ring = test::focusRingPixels(unfocused, focused, frame->rect());
        // Width plus height is half the outline, so at least half of a ring one pixel thick must
        // be found. A frame of 500 by 200 needs 700 pixels.
        QVERIFY2(ring >= frame->width() + frame->height(), qPrintable(QString::number(ring)));
    }

    void runPassesTheScriptAsTyped()
    {
        Opened o;
        o.sheet->editor()->setPlainText(QStringLiteral(" \n echo one \n"));
        QTest::mouseClick(o.sheet->runButton(), Qt::LeftButton);
        // Closed at once, without waiting for the run.
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        const QString file = batchFile(o.bottle, QStringLiteral("last-run"));
        // Blanks and empty lines stay, and each line feed becomes a carriage return and line feed.
        // The script's own last line feed is kept and another line end follows it, hence the two
        // pairs at the end.
        QCOMPARE(test::TempHome::readFile(file), QByteArray("@echo off\r\n \r\n echo one \r\n\r\n"));
        // Also keeps the run from outliving the bottle, which goes away with the test.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(o.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(o.bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), file}));
        QVERIFY(!o.host.store->alertMessage());
    }

    void saveName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("programName"); // empty: no program added
        // A name of blanks counts as no name: the script goes to the last-run file and the bottle
        // gains no program.
        QTest::newRow("blanks only") << "   "
                                     << "last-run"
                                     << "";
        QTest::newRow("a name with blanks around it") << "  My Tool \t"
                                                      << "My Tool"
                                                      << "My Tool";
    }
    void saveName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, fileName);
        QFETCH(QString, programName);
        Opened o;
        o.sheet->editor()->setPlainText(QStringLiteral("echo hi"));
        QTest::keyClicks(o.sheet->saveNameField(), typed);
        // Return in the name field runs.
        QTest::keyClick(o.sheet->saveNameField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        const QString file = batchFile(o.bottle, fileName);
        QVERIFY(QFileInfo::exists(file));
        // A programs file that cannot be decoded counts as an empty list.
        const QList<WinProgram> custom =
            decodeCustomPrograms(test::TempHome::readFile(o.bottle.programsFileURL()))
                .value_or(QList<WinProgram>());
        if (programName.isEmpty()) {
            QVERIFY(custom.isEmpty());
        } else {
            QCOMPARE(custom.size(), 1);
            QCOMPARE(custom.first().name, programName);
            // The new program points at the batch file itself, so opening it later runs the saved
            // script.
            QCOMPARE(custom.first().path, file);
        }
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(o.bottle, 1), 30000);
    }

    void commandPromptDropsTheScript()
    {
        Opened o;
        o.sheet->editor()->setPlainText(QStringLiteral("echo never"));
        QTest::mouseClick(o.sheet->promptButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(o.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(o.bottle).first().argv, QStringList{QStringLiteral("WSS-cmd")});
        // The typed script was not even written, since writing it would have made the folder.
        QVERIFY(!QFileInfo::exists(o.bottle.scriptsURL()));
    }

    void escapeRunsNothing()
    {
        Opened o;
        o.sheet->editor()->setPlainText(QStringLiteral("echo never"));
        // Sent to the editor, where the user is typing, so the key has to travel on from there to
        // the sheet.
        QTest::keyClick(o.sheet->editor(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        // Polling cannot prove that something does not happen. The pause gives a wrongly started
        // launcher time to appear in the log.
        QTest::qWait(100);
        QVERIFY(test::readLauncherLog(o.bottle).isEmpty());
        QVERIFY(!QFileInfo::exists(o.bottle.scriptsURL()));
    }

    void failedWriteIsShownAfterTheSheetClosed()
    {
        Opened o;
        // A file where the scripts folder belongs.
        test::TempHome::writeFile(o.bottle.scriptsURL(), "x");
        o.sheet->editor()->setPlainText(QStringLiteral("echo hi"));
        QTest::mouseClick(o.sheet->runButton(), Qt::LeftButton);
        // Read straight after the click, with no wait between: the write is tried and its failure
        // reported within the click itself.
        QVERIFY(o.host.store->alertMessage());
        // The sheet may be hidden now and deleted only when the event loop runs, so either state
        // is accepted here.
        QVERIFY(!o.sheet || !o.sheet->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTest::qWait(100);
        QVERIFY(test::readLauncherLog(o.bottle).isEmpty());
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestRunCommandSheet)
#include "tst_runcommandsheet.moc"
