/*
 * Checks that paths in a bottle are followed through links to their real place, and that writes
 * and removals keep to the bottle. realPathInBottle gives the real path, or nothing once a link
 * leads out. The table covers links within, out, dangling and looping; the later tests check a
 * write through a bottle that is itself a link, and removals at and below a link. Each test makes
 * its own temporary home, so the links of one row can't reach another.
 */
#include "bottles/BottleFiles.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace davlo;

class TestBottleFiles : public QObject
{
    Q_OBJECT
private slots:
    // Links are made in a bottle "B" beside the folders "elsewhere" and "B.app2" (a sibling whose
    // name starts like the bottle's); "<out>" in a target stands for the "elsewhere" folder.
    void realPathInBottle_data()
    {
        QTest::addColumn<QString>("link");   // relative to the bottle; empty for none
        QTest::addColumn<QString>("target"); // what the link holds
        QTest::addColumn<QString>("path");   // asked about, relative to the bottle
        QTest::addColumn<QString>("real");   // relative to the bottle's real folder; "-" for none
        QTest::newRow("plain file") << ""
                                    << ""
                                    << "Contents/Info.plist"
                                    << "Contents/Info.plist";
        QTest::newRow("missing parts") << ""
                                       << ""
                                       << "Contents/new/deeper/file"
                                       << "Contents/new/deeper/file";
        // A relative target counts from the folder that holds the link: Contents/drive_c plus
        // ../SharedSupport is Contents/SharedSupport.
        QTest::newRow("link within") << "Contents/drive_c/x"
                                     << "../SharedSupport"
                                     << "Contents/drive_c/x/file"
                                     << "Contents/SharedSupport/file";
        QTest::newRow("absolute link out") << "Contents/drive_c/x"
                                           << "<out>"
                                           << "Contents/drive_c/x/file"
                                           << "-";
        // From Contents/drive_c the three steps up reach Contents, then the bottle, then the
        // folder around it.
        QTest::newRow("relative link out") << "Contents/drive_c/x"
                                           << "../../../elsewhere"
                                           << "Contents/drive_c/x/file"
                                           << "-";
        // The target does not exist yet, but writing through the link would create it outside, so
        // a missing target must not count as inside.
        QTest::newRow("dangling link out") << "Contents/last.bat"
                                           << "<out>/new.bat"
                                           << "Contents/last.bat"
                                           << "-";
        QTest::newRow("dangling link within") << "Contents/last.bat"
                                              << "new.bat"
                                              << "Contents/last.bat"
                                              << "Contents/new.bat";
        // A bare comparison of beginnings would take B.app2 for part of B.app; the match has to
        // end at a slash.
        QTest::newRow("sibling with the same start") << "Contents/x"
                                                     << "../../B.app2"
                                                     << "Contents/x/file"
                                                     << "-";
        // Shortening the text first would give Contents/file, inside the bottle. Following x first
        // leads to elsewhere/deep, and the step up from there to elsewhere/file, outside.
        QTest::newRow("dot-dot after a link") << "Contents/x"
                                              << "<out>/deep"
                                              << "Contents/x/../file"
                                              << "-";
        // The link points to itself, so following it must end with no answer instead of going on
        // for ever.
        QTest::newRow("loop") << "Contents/x"
                              << "x"
                              << "Contents/x/file"
                              << "-";
        QTest::newRow("the bottle itself") << ""
                                           << ""
                                           << ""
                                           << "";
    }
    void realPathInBottle()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFETCH(QString, real);
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        QDir().mkpath(outside + QStringLiteral("/deep"));
        // The sibling exists, so its row can't be refused merely because the target is missing.
        QDir().mkpath(home.bottlesFolder() + QStringLiteral("/B.app2"));
        if (!link.isEmpty())
            QVERIFY(QFile::link(QString(target).replace(QStringLiteral("<out>"), outside),
                                b.url() + QLatin1Char('/') + link));
        const QString asked = path.isEmpty() ? b.url() : b.url() + QLatin1Char('/') + path;
        // Answers are real paths, so the expected ones start from the bottle's canonical folder;
        // the temporary home may itself lie behind a link.
        const QString root = QFileInfo(b.url()).canonicalFilePath();
        const std::optional<QString> expected =
            real == QLatin1String("-")
                ? std::nullopt
                : std::optional<QString>(real.isEmpty() ? root : root + QLatin1Char('/') + real);
        QCOMPARE(davlo::realPathInBottle(b, asked), expected);
    }

    void bottleReachedThroughALink()
    {
        test::TempHome home;
        const Bottle b = home.makeLinkedBottle(QStringLiteral("B"), home.scratch(QStringLiteral("volume")));
        const QString real = QFileInfo(b.url()).canonicalFilePath();
        // Were the two paths equal, the bottle would not be behind a link and the checks below
        // would show nothing.
        QVERIFY(real != b.url());
        QCOMPARE(davlo::realPathInBottle(b, b.infoPlistURL()),
                 std::optional<QString>(real + QStringLiteral("/Contents/Info.plist")));
        QString error;
        QVERIFY(writeBottleFile(b, b.contentsURL() + QStringLiteral("/note.txt"), "x", &error));
        QCOMPARE(test::TempHome::readFile(real + QStringLiteral("/Contents/note.txt")), QByteArray("x"));
        // The write must go through the bottle's link and leave it in place, not put a folder
        // there instead.
        QVERIFY(QFileInfo(b.url()).isSymLink());
    }

    void removalTakesTheLinkNotItsTarget()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        test::TempHome::writeFile(outside + QStringLiteral("/keep"), "keep");
        const QString link = b.driveCURL() + QStringLiteral("/cache");
        QVERIFY(QFile::link(outside, link));
        QVERIFY(removeFromBottle(b, link));
        // isSymLink asks about the link itself; exists() would follow it and speak of the target.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(test::TempHome::readFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
        // Under a folder that links out, nothing is touched.
        const QString linkedFolder = b.driveCURL() + QStringLiteral("/users");
        // A link can't be made where a folder stands, so the folder is cleared away first.
        QVERIFY(QDir(linkedFolder).removeRecursively());
        QVERIFY(QFile::link(outside, linkedFolder));
        QString error;
        // Here the link is a parent of the path, not its last part: removing keep would delete the
        // file in elsewhere, so the call must fail with a reason.
        QVERIFY(!removeFromBottle(b, linkedFolder + QStringLiteral("/keep"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(test::TempHome::readFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(TestBottleFiles)
#include "tst_bottlefiles.moc"
