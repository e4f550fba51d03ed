/*
 * Checks how running processes are turned into applications. The rule for application folders is
 * tried on bare paths, while the other cases start sleeping children from a temporary folder and
 * look for them in the live listing. A table from executable name to identifier, given at
 * construction, supplies the identifiers. As the listing covers the whole system, each case picks
 * out its own entries by identifier, process id or folder.
 */
#include "platform/RunningApps.h"
#include "tests/support/Sleepers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

namespace {
// A name no real program has, so the listing only ever finds the test's own processes.
const QString kApp = QStringLiteral("davlo-test-app");
const QString kId = QStringLiteral("com.example.testapp");
} // namespace

class TestRunningApps : public QObject
{
    Q_OBJECT

private slots:
    void isApplicationFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("own");
        QTest::newRow("application folder in /opt") << "/opt/google/chrome" << true;
        QTest::newRow("application folder in /usr/share") << "/usr/share/code" << true;
        QTest::newRow("in the home, two levels down") << "/home/u/Applications/Cursor" << true;
        // Folders shared by many programs must not count, or unrelated programs would be taken for
        // one application.
        QTest::newRow("/usr/bin") << "/usr/bin" << false;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << false;
        QTest::newRow("/usr/lib") << "/usr/lib" << false;
        // Deeper than /usr/lib but just as shared, so depth alone does not make an application
        // folder.
        QTest::newRow("multiarch lib folder") << "/usr/lib/x86_64-linux-gnu" << false;
        QTest::newRow("/opt itself") << "/opt" << false;
        QTest::newRow("root") << "/" << false;
        QTest::newRow("the home") << "/home/u" << false;
        QTest::newRow("above the home") << "/home" << false;
        // One level below the home is too shallow, while /home/u/Applications/Cursor above is
        // accepted. The next row has two levels as well and is refused all the same, because it is
        // a shared folder of programs.
        QTest::newRow("a folder right in the home") << "/home/u/Applications" << false;
        QTest::newRow("~/.local/bin") << "/home/u/.local/bin" << false;
        QTest::newRow("relative") << "opt/app" << false;
    }
    void isApplicationFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, own);
        // The home is passed in, so the result does not depend on the user who runs the test.
        QCOMPARE(LinuxRunningApps::isApplicationFolder(folder, QStringLiteral("/home/u")), own);
    }

    void findsStartedApplicationOnce()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        const QString folder = dir.filePath(QStringLiteral("apps/Example"));
        const qint32 first = sleepers.start(folder + QLatin1Char('/') + kApp);
        const qint32 second = sleepers.start(folder + QLatin1Char('/') + kApp);
        // Lives below the same folder but has no entry in the table. Together with the two
        // processes of the main program it must not add a second application.
        const qint32 helper = sleepers.start(folder + QStringLiteral("/Helpers/helper"));
        QVERIFY(first > 0 && second > 0 && helper > 0);
        LinuxRunningApps apps({{kApp, kId}});

        QList<RunningApp> found;
        for (const RunningApp& app : apps.applications()) {
            if (app.identifier == kId)
                found.append(app);
        }
        // A failed comparison leaves the test here, so first() below is not reached with an empty
        // list.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().path, folder);
    }

    void listsProcessesWithExecutables()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        const QString exe = dir.filePath(QStringLiteral("apps/Example/") + kApp);
        const qint32 pid = sleepers.start(exe);
        QVERIFY(pid > 0);

        // The table is empty on purpose: listing processes does not depend on it.
        const auto processes = LinuxRunningApps(LinuxRunningApps::Table()).processes();
        QVERIFY(processes.has_value());
        bool seen = false;
        qint32 previous = 0;
        for (const ProcessInfo& p : *processes) {
            // Strictly rising ids rule out duplicates too, and starting from 0 rules out ids that
            // are not positive.
            QVERIFY(p.pid > previous);
            previous = p.pid;
            if (p.pid == pid) {
                QCOMPARE(p.executable, exe);
                seen = true;
            }
        }
        QVERIFY(seen);
    }

    void unmappedExecutablesAreNoApplications()
    {
        QTemporaryDir dir;
        test::Sleepers sleepers;
        QVERIFY(sleepers.start(dir.filePath(QStringLiteral("apps/Example/") + kApp)) > 0);
        // findsStartedApplicationOnce finds the same program name through its table entry; without
        // that entry nothing from this folder may be listed.
        for (const RunningApp& app : LinuxRunningApps(LinuxRunningApps::Table()).applications())
            QVERIFY(!app.path.startsWith(dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestRunningApps)
#include "tst_runningapps.moc"
