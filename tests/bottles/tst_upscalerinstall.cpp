/*
 * Checks how BottleStore puts davlo_upscale.dylib into a bottle's Frameworks folder, which bottle
 * paths it accepts for that, and how it reads two switches from a bottle's plist. The install
 * tests share one order: make a TempHome and a bottle, prepare what already stands at the
 * destination, then create a store with a known library and call installUpscaler. The outcome is
 * read back from disk and from the home's system tools, which record the files whose quarantine
 * mark was removed. That record separates a fresh install from a copy left alone.
 */
#include "bottles/BottleStore.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace davlo;

class TestUpscalerInstall : public QObject
{
    Q_OBJECT

    // A store whose resources hold a small stand-in for the library (none for empty text).
    std::unique_ptr<BottleStore> storeWithLibrary(const test::TempHome& home, const QByteArray& library)
    {
        const QString resources = home.scratch(QStringLiteral("resources"));
        if (!library.isEmpty())
            test::TempHome::writeFile(resources + QStringLiteral("/davlo_upscale.dylib"), library);
        // Only the resources are swapped in this copy of the services. The system tools still
        // belong to the home, which is why tests can ask home.systemTools() what the store did.
        Services services = home.services();
        services.resources = std::make_shared<Resources>(resources);
        return std::make_unique<BottleStore>(services);
    }

    // The destination of an install. Tests use it both to put something in the way beforehand and
    // to check the result afterwards.
    static QString copyOf(const Bottle& bottle)
    {
        return bottle.frameworksURL() + QStringLiteral("/davlo_upscale.dylib");
    }

private slots:
    // Only the number 1 switches a flag on. The text "1" stays off, so a check that converts the
    // value to a number first would fail the last row.
    void flags_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false;
    }
    void flags()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, on);
        test::TempHome home;
        test::TempHome::BottleOptions boost, bench;
        // An invalid QVariant stands for a key that is absent, so nothing is inserted into either
        // plist.
        if (value.isValid()) {
            boost.plist.insert(QStringLiteral("DavloUpscaleDX12"), value);
            bench.plist.insert(QStringLiteral("DavloBenchmark"), value);
        }
        const Bottle b1 = home.makeBottle(QStringLiteral("Boost"), boost);
        const Bottle b2 = home.makeBottle(QStringLiteral("Bench"), bench);
        BottleStore store(home.services());
        // Each bottle carries only one of the two keys, so the row with 1 also shows that neither
        // switch reads the other's key.
        QCOMPARE(store.isUpscaleOn(b1), on);
        QCOMPARE(store.isBenchmarkOn(b1), false);
        QCOMPARE(store.isBenchmarkOn(b2), on);
        QCOMPARE(store.isUpscaleOn(b2), false);
    }

    // The whole path counts, not just the bottle's name: a space in a folder above the bottle is
    // refused as well.
    void upscalerPath_data()
    {
        QTest::addColumn<QString>("bottlePath");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "/b/Games.app" << true;
        QTest::newRow("space") << "/b/My Games.app" << false;
        QTest::newRow("colon") << "/b/Co:op.app" << false;
        QTest::newRow("semicolon") << "/b/Co;op.app" << false;
        QTest::newRow("space above the bottle") << "/Fennow Bottles/Games.app" << false;
        // Letters outside ASCII and the signs _ - + , @ % = are accepted, so the check cannot be
        // narrowed to plain letters and digits.
        QTest::newRow("Korean name") << "/b/게임_2.0-beta+x,y@z%w=v.app" << true;
        // The custom-command list refuses these, so the library could never be named.
        QTest::newRow("tab") << "/b/Ga\tmes.app" << false;
        QTest::newRow("line feed") << "/b/Ga\nmes.app" << false;
        QTest::newRow("delete") << "/b/Ga\x7fmes.app" << false;
        QTest::newRow("next line") << QStringLiteral("/b/Ga\u0085mes.app") << false;
        QTest::newRow("line separator") << QStringLiteral("/b/Ga\u2028mes.app") << false;
        QTest::newRow("no-break space") << QStringLiteral("/b/Ga\u00a0mes.app") << false;
        // A wrapper launcher may hand the entries to a shell.
        QTest::newRow("shell command") << "/b/G$(id)`id`&x|y>z.app" << false;
        // One row per character, so a failure names the character. For | the path becomes
        // /b/Ga|mes.app.
        for (const char c : QByteArray("|&<>()$`\\\"'*?[]#~!{}^"))
            QTest::addRow("shell character %c", c)
                << QStringLiteral("/b/Ga%1mes.app").arg(QLatin1Char(c)) << false;
    }
    void upscalerPath()
    {
        QFETCH(QString, bottlePath);
        QFETCH(bool, usable);
        test::TempHome home;
        BottleStore store(home.services());
        const Bottle bottle(bottlePath);
        // The bottle is built from its path text alone and never created on disk, so the answer
        // must come from the text. /b/Games.app gives
        // /b/Games.app/Contents/Frameworks/davlo_upscale.dylib.
        const std::optional<QString> expected =
            usable ? std::optional<QString>(bottlePath +
                                            QStringLiteral("/Contents/Frameworks/davlo_upscale.dylib"))
                   : std::nullopt;
        QCOMPARE(store.upscalerPath(bottle), expected);
    }

    // An empty library means the resources hold none, and an empty before means no earlier copy
    // exists.
    void installs_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<bool>("frameworks");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("result");
        QTest::newRow("new copy") << QByteArray("library v2") << true << QByteArray() << true;
        QTest::newRow("outdated copy replaced")
            << QByteArray("library v2") << true << QByteArray("library v1") << true;
        // Both texts are 10 bytes long and differ only in the last one. Comparing sizes alone
        // would keep the old copy.
        QTest::newRow("same size, other bytes")
            << QByteArray("library v2") << true << QByteArray("library v3") << true;
        QTest::newRow("no library in the application") << QByteArray() << true << QByteArray() << false;
        QTest::newRow("no Frameworks folder") << QByteArray("library v2") << false << QByteArray() << false;
    }
    void installs()
    {
        QFETCH(QByteArray, library);
        QFETCH(bool, frameworks);
        QFETCH(QByteArray, before);
        QFETCH(bool, result);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // The row without this folder expects a failure: installUpscaler must not create
        // Frameworks on its own, and the row depends on makeBottle not creating it either.
        if (frameworks)
            QDir().mkpath(bottle.frameworksURL());
        if (!before.isEmpty())
            test::TempHome::writeFile(copyOf(bottle), before);
        auto store = storeWithLibrary(home, library);
        QCOMPARE(store->installUpscaler(bottle), result);
        // A success must clear the quarantine mark exactly once, on the copy itself. A failure
        // must not touch the mark at all.
        if (result) {
            QCOMPARE(test::TempHome::readFile(copyOf(bottle)), library);
            QCOMPARE(home.systemTools().quarantineRemoved(), QStringList{copyOf(bottle)});
        } else {
            QVERIFY(home.systemTools().quarantineRemoved().isEmpty());
        }
    }

    void identicalCopyIsLeftAlone()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        test::TempHome::writeFile(copyOf(bottle), "library v2");
        // Without the owner's write permission a rewritten copy would show, because the check
        // below expects that permission to be still missing.
        QFile::setPermissions(copyOf(bottle), QFile::ReadOwner);
        const QDateTime stamp = QDateTime::fromString(QStringLiteral("2020-01-02T03:04:05Z"), Qt::ISODate);
        {
            // setFileTime needs an open file, and read-only is the mode that the permissions set
            // above still allow. The block closes the file before the store looks at it.
            QFile f(copyOf(bottle));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        auto store = storeWithLibrary(home, "library v2");
        QVERIFY(store->installUpscaler(bottle));
        // QDateTime compares moments, so the local time from lastModified matches the UTC stamp.
        QCOMPARE(QFileInfo(copyOf(bottle)).lastModified(), stamp);
        QCOMPARE(QFileInfo(copyOf(bottle)).permissions() & QFile::WriteOwner, QFile::Permissions());
        QVERIFY(home.systemTools().quarantineRemoved().isEmpty());
    }

    void folderInTheWayIsReplaced()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // Writing a file below the destination path turns that path into a folder with content,
        // which a plain file removal could not clear.
        test::TempHome::writeFile(copyOf(bottle) + QStringLiteral("/inside"), "x");
        auto store = storeWithLibrary(home, "library v2");
        QVERIFY(store->installUpscaler(bottle));
        QCOMPARE(test::TempHome::readFile(copyOf(bottle)), QByteArray("library v2"));
    }

    void linkInTheWayIsRemovedNotFollowed()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        const QString elsewhere = home.scratch(QStringLiteral("elsewhere")) + QStringLiteral("/keep.txt");
        test::TempHome::writeFile(elsewhere, "keep me");
        QDir().mkpath(bottle.frameworksURL());
        QVERIFY(QFile::link(elsewhere, copyOf(bottle)));
        auto store = storeWithLibrary(home, "library v2");
        QVERIFY(store->installUpscaler(bottle));
        // If the copy had been written through the link, reading the destination would still
        // return the right bytes. The link check and the untouched target file rule that out.
        QVERIFY(!QFileInfo(copyOf(bottle)).isSymLink());
        QCOMPARE(test::TempHome::readFile(elsewhere), QByteArray("keep me"));
    }

    void pipeInTheWayIsReplaced()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        test::FifoTrap pipe(copyOf(bottle));
        QVERIFY(pipe.isValid());
        auto store = storeWithLibrary(home, "library v2");
        QVERIFY(store->installUpscaler(bottle));
        // Opening a pipe for reading blocks until a writer appears, so the store has to recognise
        // the pipe without opening it to compare contents.
        QVERIFY(!pipe.caughtReader());
        QCOMPARE(test::TempHome::readFile(copyOf(bottle)), QByteArray("library v2"));
    }

    void frameworksLinkedOutOfTheBottleFails()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        test::TempHome::writeFile(outside + QStringLiteral("/davlo_upscale.dylib"), "theirs");
        // Here the Frameworks folder itself is the link. QFile::link fails when the name is taken,
        // so this also needs a bottle without that folder.
        QVERIFY(QFile::link(outside, bottle.frameworksURL()));
        auto store = storeWithLibrary(home, "library v2");
        QVERIFY(!store->installUpscaler(bottle));
        // Comparing the listing as well as the content catches a temporary file left in the
        // outside folder.
        QCOMPARE(test::folderEntries(outside), QStringList{QStringLiteral("davlo_upscale.dylib")});
        QCOMPARE(test::TempHome::readFile(outside + QStringLiteral("/davlo_upscale.dylib")),
                 QByteArray("theirs"));
    }

    void unusablePathFails()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("My Games"));
        // The folder and the library are both in place, so the space in "My Games" is the only
        // reason for the install to fail.
        QDir().mkpath(bottle.frameworksURL());
        auto store = storeWithLibrary(home, "library v2");
        QVERIFY(!store->installUpscaler(bottle));
        QVERIFY(!QFileInfo::exists(copyOf(bottle)));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_GUILESS_MAIN(TestUpscalerInstall)
#include "tst_upscalerinstall.moc"
