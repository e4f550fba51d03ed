/*
 * Checks what a bottle can tell from the path of its .app folder: its name, whether it is Steam,
 * its identity, and how Windows and Mac paths map onto each other. Most tests use made-up paths,
 * so their answers must come from the text alone. The windowsPath tests build real folders in a
 * temporary home, because there links have to be followed on disk. A function ending in _data
 * fills the table for the test of the same name, which Qt Test then runs once per row.
 */
#include "bottles/Bottle.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace davlo;

class TestBottle : public QObject
{
    Q_OBJECT
private slots:
    void nameAndSteam_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("steam");
        QTest::newRow("steam") << "/h/Applications/Sikarugir/Steam.app"
                               << "Steam" << true;
        // The match on Steam minds case: steam.app keeps its name but does not count as Steam.
        QTest::newRow("lower steam") << "/h/Applications/Sikarugir/steam.app"
                                     << "steam" << false;
        // Just the final .app is cut off, so My.Game.app gives My.Game and not My.
        QTest::newRow("dots") << "/h/Applications/Sikarugir/My.Game.app"
                              << "My.Game" << false;
        QTest::newRow("trailing slash") << "/h/Applications/Sikarugir/Steam.app/"
                                        << "Steam" << true;
    }
    void nameAndSteam()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, steam);
        const Bottle b(path);
        QCOMPARE(b.name(), name);
        QCOMPARE(b.isSteam(), steam);
        // With a slash kept in the id, the trailing slash row would make one folder look like two
        // bottles.
        QVERIFY(!b.id().endsWith(QLatin1Char('/')));
    }

    void identity()
    {
        const Bottle a(QStringLiteral("/x/A.app")), b(QStringLiteral("/x/A.app/"));
        QCOMPARE(a, b);
        // Equal bottles must hash alike, or a hash lookup could miss a bottle whose path was
        // written with a slash.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == Bottle(QStringLiteral("/x/B.app"))));
    }

    void validNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("spaces digits") << "My Games 2" << true;
        QTest::newRow("punctuation") << "a.b-c_d" << true;
        QTest::newRow("steam") << "Steam" << true;
        // Forty characters is the longest name allowed; the forty-one row is the first length to
        // fail.
        QTest::newRow("forty") << QString(40, QLatin1Char('a')) << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("forty-one") << QString(41, QLatin1Char('a')) << false;
        QTest::newRow("hidden") << ".hidden" << false;
        QTest::newRow("slash") << "Games/Old" << false;
        QTest::newRow("accent") << QStringLiteral("Caf\u00e9") << false;
        // In a regular expression a plain $ also matches just before a final newline, so this row
        // makes sure the whole text is checked.
        QTest::newRow("trailing newline") << "Game\n" << false;
        QTest::newRow("leading newline") << "\nGame" << false;
    }
    void validNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidBottleName(name), valid);
    }

    void macURL_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("relative"); // "!" = none; "/..." = absolute
        QTest::newRow("c backslash") << "C:\\Program Files\\Steam"
                                     << "Contents/drive_c/Program Files/Steam";
        QTest::newRow("c slash lower") << "c:/Program Files/Steam"
                                       << "Contents/drive_c/Program Files/Steam";
        // The root of the drive leaves no slash behind: the result is drive_c itself.
        QTest::newRow("c root") << "C:\\"
                                << "Contents/drive_c";
        QTest::newRow("z") << "Z:\\Users\\ann\\file.txt"
                           << "/Users/ann/file.txt";
        // Drive Z is the Mac's root folder, so text with no slash after the colon is still taken
        // from the root.
        QTest::newRow("z no slash") << "Z:file.txt"
                                    << "/file.txt";
        // Other drives go through the bottle's dosdevices folder, where the drive letter is in
        // lower case.
        QTest::newRow("other drive") << "E:\\Data"
                                     << "Contents/SharedSupport/prefix/dosdevices/e:/Data";
        QTest::newRow("two chars") << "C:"
                                   << "!";
        QTest::newRow("letter") << "C"
                                << "!";
        QTest::newRow("unc") << "\\\\server\\share"
                             << "!";
    }
    void macURL()
    {
        QFETCH(QString, windows);
        QFETCH(QString, relative);
        const Bottle b(QStringLiteral("/h/B.app"));
        const auto url = b.macURL(windows);
        if (relative == QLatin1String("!")) {
            // The rows without a result end here, since reading the empty optional below would be
            // undefined.
            QVERIFY(!url);
            return;
        }
        QVERIFY(url);
        QCOMPARE(*url,
                 relative.startsWith(QLatin1Char('/')) ? relative : QStringLiteral("/h/B.app/") + relative);
    }

    void windowsPathOfFiles()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Games"));
        const QString exe = b.driveCURL() + QStringLiteral("/Program Files/Game/game.exe");
        test::TempHome::writeFile(exe, "MZ");
        QCOMPARE(b.windowsPath(exe), QStringLiteral("C:\\Program Files\\Game\\game.exe"));

        const QString outside = home.scratch(QStringLiteral("Downloads")) + QStringLiteral("/setup.exe");
        test::TempHome::writeFile(outside, "MZ");
        // A file outside drive C falls back to Z: with its real path. The expected text is
        // resolved too, because the temporary folder may itself lie behind a link.
        QCOMPARE(b.windowsPath(outside),
                 QStringLiteral("Z:") + QString(resolvedPath(outside)).replace('/', '\\'));
        // The drive_c folder itself is no file under drive C.
        QCOMPARE(b.windowsPath(b.driveCURL()),
                 QStringLiteral("Z:") + QString(resolvedPath(b.driveCURL())).replace('/', '\\'));
    }

    void windowsPathThroughLinkedDriveC()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("Linked"));
        const QString real = home.scratch(QStringLiteral("realc"));
        // QFile::link does not replace what is already there, so the folder has to go first.
        QVERIFY(QDir(b.driveCURL()).removeRecursively());
        QVERIFY(QFile::link(real, b.driveCURL()));
        test::TempHome::writeFile(real + QStringLiteral("/Game/a.exe"), "MZ");
        // The same file must give the same C: path whether it is asked for by its real place or
        // through the linked drive_c.
        QCOMPARE(b.windowsPath(real + QStringLiteral("/Game/a.exe")), QStringLiteral("C:\\Game\\a.exe"));
        QCOMPARE(b.windowsPath(b.driveCURL() + QStringLiteral("/Game/a.exe")),
                 QStringLiteral("C:\\Game\\a.exe"));
    }
};

QTEST_GUILESS_MAIN(TestBottle)
#include "tst_bottle.moc"
