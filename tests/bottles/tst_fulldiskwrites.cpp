#include "bottles/BottleStore.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempHome.h"

#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace davlo;
using test::TempHome;

// Every file the store writes into a bottle or beside it, on a disk where nothing more fits:
// the write really fails in the file system (in a child process whose files cannot grow).
class TestFullDiskWrites : public QObject
{
    Q_OBJECT
private slots:
    void failedWriteKeepsTheOldFileAndSaysWhy_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("file");   // relative to the bottle, or "~/" to the home
        QTest::addColumn<QByteArray>("old"); // empty: nothing stands there before or after
        // The bottle's own Info.plist is the old file here.
        QTest::newRow("bottle settings") << "settings"
                                         << "Contents/Info.plist" << QByteArray();
        QTest::newRow("program list")
            << "programs"
            << "Contents/.vantrel-programs.json" << QByteArray(R"([{"name":"Old","path":"C:\\old.exe"}])");
        QTest::newRow("dxmt.conf") << "dxmt"
                                   << "Contents/drive_c/fennow/dxmt.conf" << QByteArray("old\n");
        QTest::newRow("Steam config")
            << "steam"
            << "Contents/drive_c/Program Files (x86)/Steam/steam.cfg" << QByteArray("old\n");
        QTest::newRow("Run Command script")
            << "command"
            << "Contents/drive_c/vantrel-scripts/last-run.bat" << QByteArray("@echo off\r\nold\r\n");
        // Nothing stood there, not even the folder: the folder the write made goes again.
        QTest::newRow("dxmt.conf in a new folder") << "dxmt"
                                                   << "Contents/drive_c/fennow/dxmt.conf" << QByteArray();
        QTest::newRow("Run Command script in a new folder")
            << "command"
            << "Contents/drive_c/vantrel-scripts/last-run.bat" << QByteArray();
        // Its file gets a new name each time: the folder is what must not stay.
        QTest::newRow("registry import in a new folder")
            << "registry"
            << "Contents/drive_c/vantrel-scripts" << QByteArray();
        QTest::newRow("shortcut") << "shortcut"
                                  << "~/Applications/Fennow Apps/Game.app/Contents/MacOS/launch"
                                  << QByteArray();
    }
    void failedWriteKeepsTheOldFileAndSaysWhy()
    {
        QFETCH(QString, writer);
        QFETCH(QString, file);
        QFETCH(QByteArray, old);
        TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Game"), TempHome::gameBottle());
        const QString path = file.startsWith(QLatin1String("~/")) ? home.home() + file.mid(1)
                                                                  : bottle.url() + QLatin1Char('/') + file;
        if (writer == QLatin1String("settings"))
            old = TempHome::readFile(path);
        else if (!old.isEmpty())
            TempHome::writeFile(path, old);

        const bool folderWasThere = QFileInfo::exists(QFileInfo(path).path());
        const std::optional<QString> alert = test::underFileSizeLimit(0, [&] {
            BottleStore store(home.services());
            if (writer == QLatin1String("settings"))
                store.writePlist(bottle, {{QStringLiteral("DavloHUD"), QStringLiteral("fps")}});
            else if (writer == QLatin1String("programs"))
                store.addCustomProgram(bottle.driveCURL() + QStringLiteral("/new.exe"), QStringLiteral("New"),
                                       bottle);
            else if (writer == QLatin1String("dxmt"))
                store.writeDXMTConfig(bottle, true);
            else if (writer == QLatin1String("steam"))
                store.setSteamAutoUpdateBlocked(bottle, true);
            else if (writer == QLatin1String("command"))
                store.runCommand(QStringLiteral("echo new"), bottle, QString());
            else if (writer == QLatin1String("registry"))
                store.importRegistry(bottle, {{QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine"),
                                               {{QStringLiteral("Test"), QStringLiteral("\"1\"")}}}});
            else if (writer == QLatin1String("shortcut") &&
                     store.makeMacApp({QStringLiteral("Game"), QStringLiteral("C:\\game.exe"), false, {}},
                                      bottle))
                return QStringLiteral("a shortcut was given back");
            return store.alertMessage().value_or(QString());
        });
        QVERIFY(alert);
        QVERIFY2(alert->contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(*alert));
        if (old.isEmpty())
            QVERIFY(!QFileInfo::exists(path));
        else
            QCOMPARE(TempHome::readFile(path), old);
        // A folder of the bottle the write made for the file is removed with the failure.
        if (!file.startsWith(QLatin1String("~/")))
            QCOMPARE(QFileInfo::exists(QFileInfo(path).path()), folderWasThere);
    }

    // A copy that cannot get its own name and identity is removed rather than put in place as a
    // second bottle with the original's identity, and the notice names the bottle the user knows.
    void duplicateWhoseSettingsCannotBeWrittenIsRemoved()
    {
        TempHome home;
        // The settings file is the largest file of the bottle: every file copies, but the
        // copy's settings, longer by its new name and identity, do not fit.
        const Bottle games = home.makeBottle(
            QStringLiteral("Games"), TempHome::gameBottle({{QStringLiteral("Notes"), QString(20000, u'x')}}));
        const qint64 limit = QFileInfo(games.infoPlistURL()).size();
        const QByteArray before = TempHome::readFile(games.infoPlistURL());
        const std::optional<QString> outcome = test::underFileSizeLimit(limit, [&] {
            BottleStore store(home.services());
            store.duplicateBottle(games);
            if (!QTest::qWaitFor([&] { return !store.activity(); }, 30000))
                return QStringLiteral("still copying");
            return store.alertMessage().value_or(QString());
        });
        QVERIFY(outcome);
        QVERIFY2(outcome->startsWith(QStringLiteral("“Games” could not be duplicated: ")),
                 qPrintable(*outcome));
        QVERIFY2(outcome->contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(*outcome));
        QVERIFY2(!outcome->contains(QStringLiteral(".Games")), qPrintable(*outcome));
        QCOMPARE(test::folderEntries(home.bottlesFolder()), QStringList{"Games.app"});
        QCOMPARE(TempHome::readFile(games.infoPlistURL()), before);
    }
};

QTEST_GUILESS_MAIN(TestFullDiskWrites)
#include "tst_fulldiskwrites.moc"
