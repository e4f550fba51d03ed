/*
 * Checks the tile that shows one program of a bottle: its symbol or decoded icon, its name in one
 * or two lines, its look while the program opens, and the ways to open it. Tiles are built
 * straight from a WinProgram and read back through their accessors. Icons are decoded in the
 * background, so those tests poll while the event loop runs. Decoded images land in ImageCache,
 * which the tests share, so a test takes a fresh path from uniquePath and keeps it where it needs
 * the same entry twice.
 */
#include "bottle-pages/ProgramTile.h"
#include "look/ImageCache.h"
#include "tests/bottle-pages/PageFixture.h"
#include "tests/support/ViewSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace davlo;

namespace {
// Without icon data the tile has nothing to decode and stays with its symbol.
WinProgram named(const QString& name, const QString& path, const QByteArray& icon = {})
{
    return WinProgram{name, path, false, icon};
}

// Each test uses its own paths: the image cache lives as long as the process.
QString uniquePath(const QString& file)
{
    // Counts over all tests and data rows, so two calls with the same file name still differ:
    // T1.app, then T2.app.
    static int n = 0;
    return QStringLiteral("/bottles/T%1.app/Contents/drive_c/").arg(++n) + file;
}
} // namespace

class TestProgramTile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void symbolWithoutIcon_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("symbol");
        QTest::newRow(".BAT") << "RUN.BAT"
                              << "terminal.fill";
        QTest::newRow(".bat") << "run.bat"
                              << "terminal.fill";
        QTest::newRow(".Bat") << "run.Bat"
                              << "terminal.fill";
        QTest::newRow(".exe") << "game.exe"
                              << "app.dashed";
        QTest::newRow(".lnk") << "Game.lnk"
                              << "app.dashed";
        // Only the last extension counts, so a shortcut to a batch file is not drawn as a
        // terminal.
        QTest::newRow(".bat.lnk") << "run.bat.lnk"
                                  << "app.dashed";
    }
    void symbolWithoutIcon()
    {
        QFETCH(QString, file);
        QFETCH(QString, symbol);
        ProgramTile tile(named(QStringLiteral("Game"), uniquePath(file)), false);
        QCOMPARE(tile.symbolName(), symbol);
        // Read by name as well, which works only while symbolName stays a declared Qt property.
        QCOMPARE(tile.property("symbolName").toString(), symbol);
        QVERIFY(!tile.hasIconImage());
        QCOMPARE(tile.width(), ProgramTile::tileWidth);
    }

    void iconArrivesWhenDecoded()
    {
        const QString path = uniquePath(QStringLiteral("game.exe"));
        ProgramTile tile(named(QStringLiteral("Game"), path, test::pngData(Qt::red)), false);
        tile.show();
        QTRY_VERIFY_WITH_TIMEOUT(tile.hasIconImage(), 30000);
        // Image and symbol exclude each other: the symbol name is empty once the icon is there.
        QCOMPARE(tile.symbolName(), QString());
        QVERIFY(ImageCache::contains(path));
        // A second tile of the same program finds it at once.
        ProgramTile again(named(QStringLiteral("Game"), path, test::pngData(Qt::blue)), false);
        // No event loop turn lies between construction and this check, so the image must come from
        // the cache entry of the path and not from a new decode.
        QVERIFY(again.hasIconImage());
    }

    void undecodableIconIsTriedAgain()
    {
        const QString path = uniquePath(QStringLiteral("game.exe"));
        ProgramTile tile(named(QStringLiteral("Game"), path, QByteArray("MZ not an image")), false);
        QTRY_VERIFY_WITH_TIMEOUT(!ImageCache::isDecoding(path), 30000);
        // Lets anything the finished decode has queued reach the tile before its state is read.
        QCoreApplication::processEvents();
        // A failed decode must leave no entry, or the good data given below for the same path
        // would not be decoded.
        QVERIFY(!ImageCache::contains(path));
        QCOMPARE(tile.symbolName(), QStringLiteral("app.dashed"));
        // The next time the program is shown its data is decoded again.
        tile.setProgram(named(QStringLiteral("Game"), path, test::pngData(Qt::green)), false);
        QTRY_VERIFY_WITH_TIMEOUT(tile.hasIconImage(), 30000);
    }

    void namesTakeAtMostTwoLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "Steam" << 1 << false;
        QTest::newRow("two lines") << "Grand Strategy Collection" << 2 << false;
        QTest::newRow("longer")
            << "The Elder Realms of Ancient Kingdoms Definitive Anniversary Edition Launcher" << 2 << true;
        // There is no space to break at, so the word itself must be split and its second line cut.
        QTest::newRow("one long word") << QString(60, QLatin1Char('W')) << 2 << true;
    }
    void namesTakeAtMostTwoLines()
    {
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        ProgramTile tile(named(name, uniquePath(QStringLiteral("a.exe"))), false);
        const QStringList shown = tile.displayedLines();
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QStringLiteral("…")), cut);
        const QFontMetrics metrics(ProgramTile::textFont());
        for (const QString& line : shown)
            QVERIFY(metrics.horizontalAdvance(line) <= ProgramTile::tileWidth);
        // The first line counts with the full font height and a further one with the line spacing,
        // so two lines are exactly one lineSpacing() taller than one.
        QCOMPARE(tile.height(), ProgramTile::glowInset + ProgramTile::iconSide +
                                    ProgramTile::iconTextSpacing + metrics.height() +
                                    (lines - 1) * metrics.lineSpacing());
    }

    void openingWhileShownPulses()
    {
        ProgramTile tile(named(QStringLiteral("Game"), uniquePath(QStringLiteral("g.exe"))), false);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QCOMPARE(tile.displayedText(), QStringLiteral("Game"));
        QCOMPARE(tile.accessibleLabel(), QStringLiteral("Game"));
        QCOMPARE(tile.iconScale(), 1.0);

        tile.setOpening(true);
        QCOMPARE(tile.displayedText(), QStringLiteral("Opening…"));
        QCOMPARE(tile.accessibleLabel(), QStringLiteral("Game, opening"));
        QVERIFY(tile.isPulsing());
        // The icon swings between 0.94 and 1.08 once the look has settled.
        qreal low = 2, high = 0;
        // Each poll takes new samples, while low and high keep the extremes seen so far. Both
        // start outside the swing, so the first sample replaces them; having seen 0.95 and 1.07 is
        // enough to pass.
        QTRY_VERIFY_WITH_TIMEOUT((low = qMin(low, tile.iconScale()), high = qMax(high, tile.iconScale()),
                                  low < 0.96 && high > 1.06),
                                 30000);
        QVERIFY(tile.iconScale() <= 1.09);

        tile.setOpening(false);
        QCOMPARE(tile.displayedText(), QStringLiteral("Game"));
        QVERIFY(!tile.isPulsing());
        QTRY_COMPARE_WITH_TIMEOUT(tile.iconScale(), 1.0, 30000);
    }

    void createdOpeningRestsWithoutPulse()
    {
        ProgramTile tile(named(QStringLiteral("Game"), uniquePath(QStringLiteral("g.exe"))), true);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QCOMPARE(tile.displayedText(), QStringLiteral("Opening…"));
        QVERIFY(!tile.isPulsing());
        // A tile that is opening from the start rests at the low end of the swing. The pulse comes
        // from the change made by setOpening on a visible tile, not from the state alone.
        QCOMPARE(tile.iconScale(), 0.94);
    }

    void accessibilityOpenAndDoubleClickOpen()
    {
        ProgramTile tile(named(QStringLiteral("Game"), uniquePath(QStringLiteral("g.exe"))), false);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QSignalSpy opened(&tile, &ProgramTile::openRequested);

        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&tile);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Button);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Game"));
        // Icon and name are no children of their own, so a screen reader meets one button.
        QCOMPARE(face->childCount(), 0);
        QVERIFY(face->actionInterface());
        QCOMPARE(face->actionInterface()->actionNames(), QStringList{QStringLiteral("Open")});
        face->actionInterface()->doAction(QStringLiteral("Open"));
        QCOMPARE(opened.size(), 1);

        // Measured from contentRect, since the content need not start at the widget's corner.
        const QPoint iconCentre = tile.contentRect().topLeft() + QPoint(ProgramTile::tileWidth / 2, 30);
        QTest::mouseClick(&tile, Qt::LeftButton, {}, iconCentre);
        QCOMPARE(opened.size(), 1);
        QTest::mouseDClick(&tile, Qt::LeftButton, {}, iconCentre);
        // The double click also sends ordinary presses and releases, yet it must ask to open only
        // once: the count goes from 1 to 2.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(tile.toolTip(), tile.program().path);
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestProgramTile)
#include "tst_programtile.moc"
