/*
 * Opens three sheets from the side panel's own buttons, fills them in and checks the command lines
 * that result. Each test follows one path: click the panel's button, take the sheet from the
 * panel, type, confirm, wait for the sheet to be destroyed, then read the arguments recorded for
 * the bottle. The programs run as child processes that outlast the sheet, so the logs are read
 * only after the recorded run has ended.
 */
#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/DLLOverridesSheet.h"
#include "bottle-pages/RunCommandSheet.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/ProcessRunner.h"
#include "tests/bottle-pages/SheetFixture.h"
#include "tests/support/CallLog.h"
#include "tests/support/ViewSettings.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace davlo;

namespace {

// The side panel of a stand-in bottle in its advanced mode, in a shown window.
struct Panel
{
    test::SheetHost host;
    Bottle bottle;
    // Owned by host.window, its Qt parent, and destroyed with it, so nothing here deletes it.
    BottleSidePanel* panel = nullptr;

    Panel()
    {
        bottle = host.home.makeBottle(QStringLiteral("Games"));
        host.start();
        // The bottle must be on disk before the start, and the start must come before this line,
        // which takes the store and its services.
        panel = new BottleSidePanel(*host.store, bottle, host.store->services(), {}, &host.window);
        panel->resize(290, 600);
        panel->show();
        BottleSidePanel::setAdvanced(true);
    }

    // Polls for up to 30 seconds, as a button may appear only after the panel has been shown. On a
    // timeout it warns and returns null, so callers check the result before clicking.
    QAbstractButton* button(const QString& text) const
    {
        QAbstractButton* found = nullptr;
        if (!QTest::qWaitFor([&] { return (found = panel->buttonNamed(text)) != nullptr; }, 30000))
            qWarning("no button %s", qPrintable(text));
        return found;
    }
};

} // namespace

class TestPanelSheets : public QObject
{
    Q_OBJECT

private slots:
    // Children a test started are gone before the next one, so none is left over at exit.
    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(), 0, 30000);
        // Objects handed to deleteLater() are destroyed here instead of lingering into the next
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void runCommandFromThePanel()
    {
        Panel p;
        QAbstractButton* open = p.button(QStringLiteral("Run Command"));
        QVERIFY(open);
        open->click();
        // Read straight after the click: the sheet must exist once click() returns, and only its
        // becoming visible is waited for. A sheet of another type would give null.
        QPointer<RunCommandSheet> sheet = qobject_cast<RunCommandSheet*>(p.panel->runCommandSheet());
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), 30000);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->window()->parentWidget(), &p.host.window);
        sheet->editor()->setPlainText(QStringLiteral("echo hi"));
        QTest::mouseClick(sheet->runButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(p.bottle, 1), 30000);
        // The typed command is not passed as an argument. What is launched is the batch file
        // last-run.bat in the bottle's scripts folder.
        QCOMPARE(test::readLauncherLog(p.bottle).first().argv,
                 (QStringList{"WSS-installer", p.bottle.scriptsURL() + QStringLiteral("/last-run.bat")}));
    }

    void dllOverridesFromThePanel()
    {
        Panel p;
        const QString log = p.bottle.contentsURL() + QStringLiteral("/wine-calls.log");
        // Put in place of the bottle's wine before the sheet opens, so that each run is logged
        // with its arguments.
        test::writeRecordingProgram(p.bottle.wineURL(), log);
        QAbstractButton* open = p.button(QStringLiteral("DLL Overrides (Libraries)…"));
        QVERIFY(open);
        open->click();
        QPointer<DLLOverridesSheet> sheet = qobject_cast<DLLOverridesSheet*>(p.panel->dllOverridesSheet());
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), 30000);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("D3D9.dll"));
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        // The name was typed as "D3D9.dll" but is looked up as "d3d9": adding drops the extension
        // and the capitals, and both registry calls below use the short form.
        QTest::mouseClick(sheet->removeButton(QStringLiteral("d3d9")), Qt::LeftButton);
        QVERIFY(sheet->overrides().isEmpty());
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);
        // Both runs recorded whole, their ends included.
        QTRY_VERIFY_WITH_TIMEOUT(
            test::readCallLog(log).size() == 2 && test::readCallLog(log).at(1).exitStatus != -1, 30000);
        // The add and the delete must name the same key and value, and must arrive in the order of
        // the clicks.
        const QString key = DLLOverridesSheet::overridesKey();
        QCOMPARE(test::readCallLog(log).at(0).argv, (QStringList{"reg", "add", key, "/v", "d3d9", "/t",
                                                                 "REG_SZ", "/d", "native,builtin", "/f"}));
        QCOMPARE(test::readCallLog(log).at(1).argv, (QStringList{"reg", "delete", key, "/v", "d3d9", "/f"}));
    }

    void winetricksPromptFromThePanel()
    {
        Panel p;
        QAbstractButton* open = p.button(QStringLiteral("Winetricks…"));
        QVERIFY(open);
        open->click();
        QPointer<TextPromptSheet> prompt = p.panel->winetricksPrompt();
        QVERIFY(prompt);
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), 30000);
        // The leading space, the double space and the trailing tab must not turn into empty
        // arguments: two words come out.
        QTest::keyClicks(prompt->field(), QStringLiteral(" vcrun2019  corefonts\t"));
        QTest::keyClick(prompt->field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!prompt, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(p.bottle, 1), 30000);
        QCOMPARE(test::readLauncherLog(p.bottle).first().argv,
                 (QStringList{"WSS-winetricks", "vcrun2019", "corefonts"}));
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestPanelSheets)
#include "tst_panelsheets.moc"
