/*
 * Checks how a bottle's graphics layer is stored as property list flags, how a layer or Direct3D
 * version is worked out from a game's files, and how Steam's library list leads to a game's
 * folder. Tests that need a disk build their own TempHome, lay out files holding little more than
 * the text being searched for, and call the function on them. The tests of scan limits and of
 * library order change the same folder in steps, so the order of their writes matters.
 */
#include "bottles/BottleStore.h"
#include "bottles/Graphics.h"
#include "platform/PropertyList.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace davlo;

namespace {
using Files = QMap<QString, QByteArray>;

// Writes each file under the folder; a name ending in "/" makes an empty folder.
void writeFiles(const QString& folder, const Files& files)
{
    // The folder is made first so that it exists even when the map of files is empty.
    QDir().mkpath(folder);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key().endsWith(QLatin1Char('/')))
            QDir().mkpath(folder + QLatin1Char('/') + it.key());
        else
            test::TempHome::writeFile(folder + QLatin1Char('/') + it.key(), it.value());
    }
}

// A file of the given size without writing its bytes (sparse), with the text at the offset.
void writeSparse(const QString& path, qint64 size, qint64 offset, const QByteArray& text)
{
    // The file is created empty, then reopened and stretched to its size. A failed QVERIFY returns
    // from this helper only; the calling test carries on with its next line.
    test::TempHome::writeFile(path, QByteArray());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(size));
    // The text overwrites bytes in place, so the size stays as set as long as the offset plus the
    // text's length fits within it.
    QVERIFY(f.seek(offset));
    f.write(text);
}

// The folder's entries in the order the scans see them.
QStringList listed(const QString& folder)
{
    // NoSort matters because the limit tests must know which file comes 60th or 8th in a scan. A
    // sorted list could name a different file.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::NoSort);
}

QVariantMap plistWith(const QVariantMap& flags)
{
    // Inserting a map replaces keys of the same name, so the given flags win while the other
    // default keys stay.
    QVariantMap plist = test::TempHome::defaultPlist();
    plist.insert(flags);
    return plist;
}
} // namespace

class TestGraphics : public QObject
{
    Q_OBJECT
private slots:
    void plistFlags_data()
    {
        QTest::addColumn<GraphicsBackend>("backend");
        QTest::addColumn<QList<int>>("flags"); // D3DMETAL, DXMT, DXVK, FennowAutoGraphics
        // Auto sets D3DMETAL as well, so only FennowAutoGraphics tells it apart from the D3DMetal
        // row.
        QTest::newRow("Auto") << GraphicsBackend::automatic << QList<int>{1, 0, 0, 1};
        QTest::newRow("D3DMetal") << GraphicsBackend::d3dmetal << QList<int>{1, 0, 0, 0};
        QTest::newRow("DXMT") << GraphicsBackend::dxmt << QList<int>{0, 1, 0, 0};
        QTest::newRow("DXVK") << GraphicsBackend::dxvk << QList<int>{0, 0, 1, 0};
        // WineD3D has no flag of its own; it is what all four zeros mean.
        QTest::newRow("WineD3D") << GraphicsBackend::wined3d << QList<int>{0, 0, 0, 0};
    }
    void plistFlags()
    {
        QFETCH(GraphicsBackend, backend);
        QFETCH(QList<int>, flags);
        const QVariantMap expected{{"D3DMETAL", qlonglong(flags[0])},
                                   {"DXMT", qlonglong(flags[1])},
                                   {"DXVK", qlonglong(flags[2])},
                                   {"FennowAutoGraphics", qlonglong(flags[3])}};
        QCOMPARE(backendPlistFlags(backend), expected);
        // The row's name doubles as the expected raw value, so renaming a row breaks the test.
        QCOMPARE(rawValue(backend), QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(graphicsBackendFromRaw(rawValue(backend)), std::optional(backend));

        // Written flags read back as the same layer, whatever was set before.
        test::TempHome home;
        test::TempHome::BottleOptions options;
        // Three flags start out set, so writing must also clear the ones not chosen. For DXVK, a
        // FennowAutoGraphics left at 1 would make the bottle read back as automatic.
        options.plist = plistWith({{"DXVK", 1}, {"DXMT", 1}, {"FennowAutoGraphics", 1}});
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        BottleStore store(home.services());
        store.writePlist(b, backendPlistFlags(backend));
        QCOMPARE(store.graphicsBackend(b), backend);
    }

    void rawValues()
    {
        QCOMPARE(allGraphicsBackends.front(), GraphicsBackend::automatic);
        QCOMPARE(allGraphicsBackends.back(), GraphicsBackend::wined3d);
        // Raw values match exactly: the wrong case, or the trailing space in the next line, gives
        // no backend.
        QCOMPARE(graphicsBackendFromRaw(QStringLiteral("auto")), std::nullopt);
        QCOMPARE(graphicsBackendFromRaw(QStringLiteral("DXMT ")), std::nullopt);
        QCOMPARE(gameAPIFromRaw(QStringLiteral("dx12")), std::optional(GameAPI::dx12));
        QCOMPARE(gameAPIFromRaw(QStringLiteral("DX12")), std::nullopt);
        QCOMPARE(rawValue(GameAPI::unknown), QStringLiteral("unknown"));
        QCOMPARE(rawValue(GameAPI::dx11), QStringLiteral("dx11"));
    }

    // When several flags are set, the automatic flag is honoured first, then D3DMETAL, DXMT and
    // DXVK. WineD3D is the result when none of them counts as set.
    void readBackend_data()
    {
        QTest::addColumn<QVariantMap>("flags");
        QTest::addColumn<GraphicsBackend>("backend");
        QTest::newRow("none") << QVariantMap() << GraphicsBackend::wined3d;
        QTest::newRow("auto wins over DXVK")
            << QVariantMap{{"FennowAutoGraphics", 1}, {"DXVK", 1}} << GraphicsBackend::automatic;
        QTest::newRow("DXMT wins over DXVK")
            << QVariantMap{{"DXMT", 1}, {"DXVK", 1}} << GraphicsBackend::dxmt;
        QTest::newRow("D3DMETAL first")
            << QVariantMap{{"D3DMETAL", 1}, {"DXMT", 1}} << GraphicsBackend::d3dmetal;
        QTest::newRow("DXVK") << QVariantMap{{"DXVK", 1}} << GraphicsBackend::dxvk;
        // Only the number 1 switches a flag on. The number 2 and the string "1" both count as off.
        QTest::newRow("not 1") << QVariantMap{{"DXVK", 2}, {"DXMT", QStringLiteral("1")}}
                               << GraphicsBackend::wined3d;
    }
    void readBackend()
    {
        QFETCH(QVariantMap, flags);
        QFETCH(GraphicsBackend, backend);
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.plist = plistWith(flags);
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        BottleStore store(home.services());
        QCOMPARE(store.graphicsBackend(b), backend);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList();
        // Empty lines are dropped, but a line's own blanks are kept, as in " b ".
        QTest::newRow("blank lines") << QStringLiteral("\n\na\n\n b \n") << QStringList{"a", " b "};
        // CR LF must not leave a stray CR at the end of a line, nor an extra empty line between
        // its two characters.
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n\r\nc") << QStringList{"a", "b", "c"};
        QTest::newRow("CR, VT, FF") << QStringLiteral("a\rb\vc\fd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("Unicode breaks")
            << QStringLiteral("a\u0085b\u2028c\u2029d") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("tab stays") << QStringLiteral("\ta\t") << QStringList{"\ta\t"};
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(splitLines(text), lines);
    }

    // The names are searched for in the executable and in the DLLs beside it. Any of Direct3D 10
    // to 12 leads to D3DMetal, and only older names lead to WineD3D.
    void recommended_data()
    {
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<Files>("folder");
        QTest::addColumn<GraphicsBackend>("backend");
        // The executable alone would give WineD3D because of DDRAW; the DLL next to it changes the
        // answer.
        QTest::newRow("DLL imports d3d11") << QByteArray("MZ kernel32.dll DDRAW.dll")
                                           << Files{{"engine.dll", "d3d11.dll"}} << GraphicsBackend::d3dmetal;
        QTest::newRow("only DDRAW") << QByteArray("MZ DDRAW.dll") << Files() << GraphicsBackend::wined3d;
        QTest::newRow("d3d9 and d3d12")
            << QByteArray("d3d9.dll") << Files{{"x.DLL", "D3D12.DLL"}} << GraphicsBackend::d3dmetal;
        // Finding no name at all is different from finding only old ones, and falls back to
        // D3DMetal.
        QTest::newRow("nothing") << QByteArray("MZ") << Files() << GraphicsBackend::d3dmetal;
        // "D3d11" is neither all lower nor all upper case, so it is passed over and d3d8.dll
        // decides.
        QTest::newRow("mixed case not found")
            << QByteArray("D3d11.dll d3d8.dll") << Files() << GraphicsBackend::wined3d;
        QTest::newRow("hidden DLL") << QByteArray("ddraw.dll") << Files{{".hidden.dll", "D3D10.dll"}}
                                    << GraphicsBackend::d3dmetal;
        // Only the last extension counts, so "x.dll.bak" is no DLL, and a second executable is not
        // searched either.
        QTest::newRow("other extensions ignored")
            << QByteArray("ddraw.dll") << Files{{"x.exe", "d3d11.dll"}, {"x.dll.bak", "d3d11.dll"}}
            << GraphicsBackend::wined3d;
        QTest::newRow("folder named like a DLL")
            << QByteArray("D3D9.DLL") << Files{{"dir.dll/", {}}} << GraphicsBackend::wined3d;
    }
    void recommended()
    {
        QFETCH(QByteArray, executable);
        QFETCH(Files, folder);
        QFETCH(GraphicsBackend, backend);
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        writeFiles(game, folder);
        test::TempHome::writeFile(game + QStringLiteral("/game.exe"), executable);
        QCOMPARE(recommendedBackend(game + QStringLiteral("/game.exe")), backend);
    }

    // The scan stops after 60 DLLs. Of the 61 here, the one at index 60 is out of reach, while the
    // one at index 59 is the last to be read.
    void recommendedSearchesSixtyDlls()
    {
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        test::TempHome::writeFile(game + QStringLiteral("/game.exe"), "ddraw.dll");
        for (int i = 0; i < 61; ++i)
            test::TempHome::writeFile(game + QStringLiteral("/lib%1.dll").arg(i), "MZ");
        QStringList dlls = listed(game);
        // The executable is taken out so that the indexes below count DLLs alone.
        dlls.removeAll(QStringLiteral("game.exe"));
        QCOMPARE(dlls.size(), 61);
        test::TempHome::writeFile(game + QLatin1Char('/') + dlls.at(60), "d3d11.dll");
        QCOMPARE(recommendedBackend(game + QStringLiteral("/game.exe")), GraphicsBackend::wined3d);
        // The test relies on the folder's order staying as listed when an existing file is written
        // again.
        test::TempHome::writeFile(game + QLatin1Char('/') + dlls.at(59), "d3d11.dll");
        QCOMPARE(recommendedBackend(game + QStringLiteral("/game.exe")), GraphicsBackend::d3dmetal);
    }

    // The size must be below 300,000,000 bytes for a DLL to be read. If it is skipped, only the
    // executable's ddraw.dll is left and the answer is WineD3D.
    void recommendedSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<GraphicsBackend>("backend");
        QTest::newRow("299,999,999 bytes read") << qint64(299'999'999) << GraphicsBackend::d3dmetal;
        QTest::newRow("300,000,000 bytes skipped") << qint64(300'000'000) << GraphicsBackend::wined3d;
    }
    void recommendedSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(GraphicsBackend, backend);
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        test::TempHome::writeFile(game + QStringLiteral("/game.exe"), "ddraw.dll");
        // The name sits at the very start, so the size alone decides whether it is found, not its
        // position in the file.
        writeSparse(game + QStringLiteral("/big.dll"), size, 0, "d3d11.dll");
        QCOMPARE(recommendedBackend(game + QStringLiteral("/game.exe")), backend);
    }

    void recommendedSkipsSpecialFiles()
    {
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        test::TempHome::writeFile(game + QStringLiteral("/game.exe"), "ddraw.dll");
        // Opening a pipe for reading blocks until something opens it for writing, so the scan
        // would hang here if it did not pass over files that are not regular ones.
        QCOMPARE(::mkfifo(QFile::encodeName(game + QStringLiteral("/pipe.dll")).constData(), 0600), 0);
        QCOMPARE(recommendedBackend(game + QStringLiteral("/game.exe")), GraphicsBackend::wined3d);
        // The folder's game.exe mentions ddraw.dll but is neither the file asked about nor a DLL.
        // Nothing is found, and the fallback applies.
        QCOMPARE(recommendedBackend(game + QStringLiteral("/missing.exe")), GraphicsBackend::d3dmetal);
    }

    // The sources are consulted in order: a config file at the top level, then a Unity data
    // folder, then the executables. A source that decides nothing passes the question on to the
    // next.
    void folderAPI_data()
    {
        QTest::addColumn<Files>("folder");
        QTest::addColumn<GameAPI>("api");
        QTest::newRow("empty") << Files() << GameAPI::unknown;
        // The line is recognised despite its capitals, the blanks around the equals sign and the
        // CR at its end.
        QTest::newRow("config with blanks and capitals")
            << Files{{"config.ini", "[Game]\r\nTargetPlatform = DirectX12\r\n"}} << GameAPI::dx12;
        QTest::newRow("GameConfig.ini dx11")
            << Files{{"GameConfig.ini", "a=b\ntargetplatform=directx11"}} << GameAPI::dx11;
        // DirectX10 is passed over, the DirectX11 line decides, and the DirectX12 line comes too
        // late.
        QTest::newRow("first deciding line wins")
            << Files{{"EngineConfig.INI", "TargetPlatform=DirectX10\nTargetPlatform=DirectX11\n"
                                          "TargetPlatform=DirectX12"}}
            << GameAPI::dx11;
        QTest::newRow("directx10 decides nothing")
            << Files{{"config.ini", "TargetPlatform=DirectX10"}, {"game.exe", "d3d12.dll"}} << GameAPI::dx12;
        QTest::newRow("config below the top level")
            << Files{{"Engine/Config/config.ini", "TargetPlatform=DirectX12"}, {"game.exe", "D3D11.DLL"}}
            << GameAPI::dx11;
        QTest::newRow("config before Unity")
            << Files{{"config.ini", "TargetPlatform=DirectX11"}, {"Game_Data/boot.config", "d3d12"}}
            << GameAPI::dx11;
        // The byte 0xff never occurs in UTF-8. It makes the whole file unusable, even its good
        // first line, so the executable decides.
        QTest::newRow("config not UTF-8")
            << Files{{"config.ini", "TargetPlatform=DirectX12\n\xff"}, {"game.exe", "d3d11.dll"}}
            << GameAPI::dx11;
        // The folder alone is enough for dx11, and it outranks the d3d12.dll named in the
        // executable.
        QTest::newRow("Unity without boot.config")
            << Files{{"Game_Data/", {}}, {"game.exe", "d3d12.dll"}} << GameAPI::dx11;
        QTest::newRow("Unity boot.config D3D12")
            << Files{{"Game_DATA/boot.config", "gfx-device-type=D3D12\n"}} << GameAPI::dx12;
        QTest::newRow("Unity boot.config other") << Files{{"x_data/boot.config", "vsync=1"}} << GameAPI::dx11;
        // The name fits, but only a real folder marks a Unity game, so the search goes on to the
        // executable.
        QTest::newRow("a file named _Data")
            << Files{{"Game_Data", "x"}, {"game.exe", "d3d12.dll"}} << GameAPI::dx12;
        QTest::newRow("exe d3d11") << Files{{"game.exe", "KERNEL32.dll D3D11.dll"}} << GameAPI::dx11;
        QTest::newRow("exe D3D12.DLL") << Files{{"Game.EXE", "D3D12.DLL"}} << GameAPI::dx12;
        // One executable naming d3d12 outweighs another naming d3d11, so finding d3d11 must not
        // end the scan.
        QTest::newRow("d3d12 anywhere wins")
            << Files{{"a.exe", "d3d11.dll"}, {"b.exe", "d3d12.dll"}} << GameAPI::dx12;
        QTest::newRow("mixed case") << Files{{"game.exe", "D3d12.dll"}} << GameAPI::unknown;
        // Here DLLs are left out, unlike in recommendedBackend, which does search them.
        QTest::newRow("DLLs are not looked at") << Files{{"x.dll", "d3d12.dll"}} << GameAPI::unknown;
    }
    void folderAPI()
    {
        QFETCH(Files, folder);
        QFETCH(GameAPI, api);
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        writeFiles(game, folder);
        QCOMPARE(detectFolderAPI(game), api);
    }

    void folderAPIMissingFolder()
    {
        test::TempHome home;
        QCOMPARE(detectFolderAPI(home.home() + QStringLiteral("/nothing")), GameAPI::unknown);
    }

    // A config file must be smaller than 1,000,000 bytes to be read. With no other file in the
    // folder, skipping it leaves the API unknown.
    void folderAPIConfigSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<GameAPI>("api");
        QTest::newRow("999,999 bytes read") << 999'999 << GameAPI::dx12;
        QTest::newRow("1,000,000 bytes skipped") << 1'000'000 << GameAPI::unknown;
    }
    void folderAPIConfigSize()
    {
        QFETCH(int, size);
        QFETCH(GameAPI, api);
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        QByteArray text("TargetPlatform=DirectX12\n");
        // Blanks fill the file up to the exact size: the first line takes 25 bytes, so 999,974
        // follow in the first row. They keep the text valid and add no second setting.
        text += QByteArray(size - text.size(), ' ');
        test::TempHome::writeFile(game + QStringLiteral("/config.ini"), text);
        QCOMPARE(detectFolderAPI(game), api);
    }

    // Only the first 64 MiB of an executable are read.
    void folderAPIReadLimit_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<GameAPI>("api");
        // The name is 9 bytes long. Starting at 67,108,855 it ends exactly at 67,108,864, the last
        // position read. One byte further on, its final letter is cut off and the name no longer
        // matches.
        QTest::newRow("ends at 64 MiB") << qint64(64 * 1024 * 1024 - 9) << GameAPI::dx12;
        QTest::newRow("crosses 64 MiB") << qint64(64 * 1024 * 1024 - 8) << GameAPI::unknown;
    }
    void folderAPIReadLimit()
    {
        QFETCH(qint64, offset);
        QFETCH(GameAPI, api);
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        // At 80 MiB the file goes on well past the limit, so it is the limit and not the end of
        // the file that cuts the name.
        writeSparse(game + QStringLiteral("/game.exe"), 80 * 1024 * 1024, offset, "d3d12.dll");
        QCOMPARE(detectFolderAPI(game), api);
    }

    // Only the first eight executables are looked at. With nine present, the one at index 8 is not
    // seen, while index 7 is the last that counts.
    void folderAPIEightExecutables()
    {
        test::TempHome home;
        const QString game = home.scratch(QStringLiteral("game"));
        for (int i = 0; i < 9; ++i)
            test::TempHome::writeFile(game + QStringLiteral("/g%1.exe").arg(i), "MZ");
        const QStringList exes = listed(game);
        test::TempHome::writeFile(game + QLatin1Char('/') + exes.at(8), "d3d12.dll");
        QCOMPARE(detectFolderAPI(game), GameAPI::unknown);
        test::TempHome::writeFile(game + QLatin1Char('/') + exes.at(3), "d3d11.dll");
        QCOMPARE(detectFolderAPI(game), GameAPI::dx11);
        // The d3d11 name at index 3 is still in place, so this also shows that the scan goes on
        // after finding it.
        test::TempHome::writeFile(game + QLatin1Char('/') + exes.at(7), "d3d12.dll");
        QCOMPARE(detectFolderAPI(game), GameAPI::dx12);
    }

    // Each line is cut at its quotes. The second piece must be the key "path", and the fourth is
    // the value, in which each doubled backslash becomes one.
    void libraryPaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("Steam's layout")
            << QStringLiteral("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
                              "(x86)\\\\Steam\"\n\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t"
                              "\"D:\\\\SteamLibrary\"\r\n\t}\n}\n")
            << QStringList{"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"};
        // Two quotes give only three pieces, so there is no fourth one to take as the value.
        QTest::newRow("too few quotes") << QStringLiteral("\"path\" D:\\x") << QStringList();
        // Three quotes already give four pieces; the closing quote is not required.
        QTest::newRow("three quotes are enough")
            << QStringLiteral("\"path\" \"D:\\x") << QStringList{"D:\\x"};
        // The first quoted text on the line is "1", so the "path" further along is not treated as
        // a key.
        QTest::newRow("key must be second")
            << QStringLiteral("\"1\" { \"path\" \"D:\\x\" }") << QStringList();
        QTest::newRow("key must be exact")
            << QStringLiteral("\"Path\" \"D:\\x\"\n \"path \" \"E:\\y\"") << QStringList();
        // An empty value is returned as an empty path, so callers must be ready for one.
        QTest::newRow("empty value") << QStringLiteral("\"path\"\"\"") << QStringList{""};
        // Text outside the quotes is ignored. Of the three backslashes before b, the first two
        // become one and the odd one stays, which leaves two.
        QTest::newRow("text before the key")
            << QStringLiteral("x\"path\"y\"E:\\\\a\\\\\\b\"z") << QStringList{"E:\\a\\\\b"};
    }
    void libraryPaths()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, paths);
        QCOMPARE(steamLibraryPaths(text), paths);
    }

    // The candidate folders are created from the least to the most preferred, and each new one
    // must take over from the last. Creating them in another order would hide which library wins.
    void gameFolder()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        const QString defaultLibrary = steam.steamURL() + QStringLiteral("/steamapps");
        const QString volume = home.scratch(QStringLiteral("volume"));
        // Under dosdevices, Wine keeps a link for each drive letter. The D: drive leads to the
        // scratch volume through this one.
        QVERIFY(QFile::link(volume, steam.prefixURL() + QStringLiteral("/dosdevices/d:")));
        // The list names C: before D:. The E: path shares its line with another key and is not
        // read, while "Q" is read but has no drive letter, so it must not lead to a folder.
        test::TempHome::writeFile(
            defaultLibrary + QStringLiteral("/libraryfolders.vdf"),
            "\"libraryfolders\"\n{\n\"0\"\n{\n\"path\" \"C:\\\\Games\\\\Steam\"\n}\n"
            "\"1\"\n{\n\"path\" \"D:\\\\SteamLibrary\"\n}\n\"2\" { \"path\" \"E:\\\\x\" }\n"
            "\"path\" \"Q\"\n}\n");
        const QString dLibrary =
            steam.prefixURL() + QStringLiteral("/dosdevices/d:/SteamLibrary/steamapps/common");

        // The list alone is not enough: without a Portal folder in any library the result is
        // empty.
        QCOMPARE(steamGameFolder(steam, QStringLiteral("Portal")), std::nullopt);

        QDir().mkpath(volume + QStringLiteral("/SteamLibrary/steamapps/common/Portal"));
        // The result keeps the path through the d: link and does not resolve it to the volume's
        // own location.
        QCOMPARE(steamGameFolder(steam, QStringLiteral("Portal")), dLibrary + QStringLiteral("/Portal"));

        QDir().mkpath(steam.driveCURL() + QStringLiteral("/Games/Steam/steamapps/common/Portal"));
        // Portal now exists in both listed libraries, and C: wins because it comes first in the
        // list.
        QCOMPARE(steamGameFolder(steam, QStringLiteral("Portal")),
                 steam.driveCURL() + QStringLiteral("/Games/Steam/steamapps/common/Portal"));

        QDir().mkpath(defaultLibrary + QStringLiteral("/common/Portal"));
        // Steam's own steamapps folder is preferred over every library in the list.
        QCOMPARE(steamGameFolder(steam, QStringLiteral("Portal")),
                 defaultLibrary + QStringLiteral("/common/Portal"));
        // An empty name asks for the common folder itself, returned without a trailing slash.
        QCOMPARE(steamGameFolder(steam, QString()), defaultLibrary + QStringLiteral("/common"));
    }

    void gameFolderWithoutLibraryList()
    {
        test::TempHome home;
        const Bottle steam = home.makeBottle(QStringLiteral("Steam"));
        // Neither a library list nor a common folder exists yet, so even the empty name finds
        // nothing.
        QCOMPARE(steamGameFolder(steam, QString()), std::nullopt);
        const QString game = steam.steamURL() + QStringLiteral("/steamapps/common/Game");
        test::TempHome::writeFile(game, "a file counts too");
        // Steam's own library is searched without a list, and the check is for existence, not for
        // being a folder.
        QCOMPARE(steamGameFolder(steam, QStringLiteral("Game")), game);
    }
};

QTEST_GUILESS_MAIN(TestGraphics)
#include "tst_graphics.moc"
