/*
 * Checks how BottleStore moves a bottle between D3DMetal 3.0 and 4. checkD3DMetal4() leaves a
 * pinned bottle alone, switches at once if the version 4 store folder is installed, and otherwise
 * downloads it on a background thread and switches when the result is back on the main thread.
 * switchD3DMetal() is the direct route, which records the user's choice in the bottle's plist
 * unless it is quiet. Results are read from the renderer folders, the plist, the D3DM_MAX_FPS
 * variable, and the store's activity and alert. Since downloads end through the event loop, tests
 * use QTRY macros or settle() before looking.
 */
#include "bottles/BottleStore.h"
#include "bottles/D3DMetalSwap.h"
#include "platform/PropertyList.h"
#include "tests/support/CustomVariable.h"
#include "tests/support/D3DMetalFolders.h"
#include "tests/support/TempHome.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <atomic>

using namespace davlo;
using namespace davlo::test;

namespace {

// Both texts are compared whole, so they have to match BottleStore's wording to the letter,
// including the ellipsis character.
const QString kDownloading = QStringLiteral("Downloading D3DMetal 4…");
const QString kDownloadFailed = QStringLiteral("Could not download D3DMetal 4; staying on 3.0.");

// A home with one bottle on D3DMetal 3.0, system tools that copy for real, and the D3DMetal 4
// store's path.
struct Fixture
{
    TempHome home;
    Bottle bottle;
    QString renderer;
    QString store;

    // A renderer state is a list of folder=version pairs separated by spaces. "d3dmetal=4.0b3
    // d3dmetal-3.0=3.0" means the live folder holds 4.0b3 and the former 3.0 is kept beside it; an
    // empty text means there is no such folder at all.
    explicit Fixture(const QVariantMap& plist = TempHome::defaultPlist(),
                     const QString& rendererState = QStringLiteral("d3dmetal=3.0"))
    {
        TempHome::BottleOptions options;
        options.plist = plist;
        bottle = home.makeBottle(QStringLiteral("Game"), options);
        renderer = bottle.frameworksURL() + QStringLiteral("/renderer");
        makeD3DMetalFolderState(renderer, rendererState);
        store = D3DMetalSwap::storeFolder(Paths(home.home()));
        // Switching copies the store with ditto, and the folder checks need that copy to exist.
        // Tools not named here, such as curl, are recorded but not run.
        home.systemTools().runForReal = {QStringLiteral("ditto")};
    }
    // Also called from the downloader lambdas, so on a worker thread; it only touches the disk.
    void installStore() const { makeD3DMetalFolder(store, QStringLiteral("4.0b3")); }
    // Counts recorded ditto calls, which shows whether a switch copied anything even if the
    // folders look the same afterwards.
    int copies() const
    {
        int n = 0;
        for (const auto& call : home.systemTools().calls())
            n += call.tool == QLatin1String("ditto");
        return n;
    }
};

// The value keeps its type, which matters to pin(): text "3" and number 3 are different settings.
QVariantMap plistWith(const QString& key, const QVariant& value)
{
    QVariantMap plist = TempHome::defaultPlist();
    plist.insert(key, value);
    return plist;
}

// Lets the download's worker finish and its ending reach the main thread.
void settle()
{
    // The order matters: the worker has to be done before its queued ending can be delivered. The
    // second processEvents() gives a turn to whatever was queued while the first one ran.
    QThreadPool::globalInstance()->waitForDone();
    BottleStore::waitForBackgroundWork(std::chrono::minutes(5));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestD3DMetalStore : public QObject
{
    Q_OBJECT
private slots:
    // Only the exact text "3" pins a bottle. A number or "3.0" is treated like an absent key, so
    // such a bottle stays open to the automatic switch.
    void pin_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("text 3") << QVariant(QStringLiteral("3")) << true;
        QTest::newRow("text 4") << QVariant(QStringLiteral("4")) << false;
        QTest::newRow("number 3") << QVariant(qlonglong(3)) << false;
        QTest::newRow("text 3.0") << QVariant(QStringLiteral("3.0")) << false;
        // An invalid QVariant stands for a plist without the key; pin() then uses the default
        // plist.
        QTest::newRow("absent") << QVariant() << false;
    }
    void pin()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, pinned);
        Fixture f(value.isValid() ? plistWith(QStringLiteral("DavloD3DMetal"), value)
                                  : TempHome::defaultPlist());
        BottleStore store(f.home.services());
        QCOMPARE(store.isPinnedToD3DMetal3(f.bottle), pinned);
    }

    void pinnedBottleIsLeftAlone()
    {
        Fixture f(plistWith(QStringLiteral("DavloD3DMetal"), QStringLiteral("3")));
        BottleStore store(f.home.services());
        std::atomic<int> downloads = 0;
        // The comma expression counts the call and then returns false, a failed download.
        store.setD3DMetalDownloader([&] { return ++downloads, false; });
        // Checked twice because an unpinned bottle would take a different path each time: a
        // download while the store folder is missing, an immediate switch once it is there.
        store.checkD3DMetal4(f.bottle);
        f.installStore();
        store.checkD3DMetal4(f.bottle);
        settle();
        QCOMPARE(downloads.load(), 0);
        QVERIFY(!store.activity() && !store.alertMessage());
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=3.0"));
        QVERIFY(!customVariable(store, f.bottle, QStringLiteral("D3DM_MAX_FPS")));
    }

    // Without an archive to fetch (a build released with no digest or no server) nothing is
    // tried and nothing is shown; a configured source that fails still says so.
    void downloadNeedsASource_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("tried");
        // Well-formed is enough here: 64 hexadecimal digits. The row with 64 times "g" has the
        // right length, so it fails on the characters alone.
        const QString digest(64, QLatin1Char('a'));
        QTest::newRow("no digest") << "http://127.0.0.1:9"
                                   << "" << false;
        QTest::newRow("digest too short") << "http://127.0.0.1:9"
                                          << "abc" << false;
        QTest::newRow("digest not hexadecimal")
            << "http://127.0.0.1:9" << QString(64, QLatin1Char('g')) << false;
        QTest::newRow("no server") << "" << digest << false;
        QTest::newRow("source that fails") << "http://127.0.0.1:9" << digest << true;
    }
    void downloadNeedsASource()
    {
        QFETCH(QString, server);
        QFETCH(QString, digest);
        QFETCH(bool, tried);
        Fixture f;
        Services services = f.home.services();
        // Works on a copy and swaps the pointer, so the settings object handed out by the home is
        // not altered.
        WebHosts hosts = *services.webHosts;
        hosts.downloadServer = QUrl(server);
        hosts.d3dmetalArchiveDigest = digest;
        services.webHosts = std::make_shared<WebHosts>(hosts);
        BottleStore store(services);
        // Attached before the check, because the progress line is set while checkD3DMetal4() is
        // still running.
        QSignalSpy activity(&store, &BottleStore::activityChanged);
        store.checkD3DMetal4(f.bottle);
        settle();
        const auto downloads = [&] {
            int n = 0;
            for (const auto& call : f.home.systemTools().calls())
                n += call.tool == QLatin1String("curl");
            return n;
        };
        if (tried) {
            QTRY_COMPARE_WITH_TIMEOUT(store.alertMessage(), std::optional<QString>(kDownloadFailed), 30000);
            QCOMPARE(downloads(), 1);
            // Two changes: the progress line appears and is cleared again.
            QCOMPARE(activity.count(), 2);
        } else {
            QCOMPARE(downloads(), 0);
            // Zero also rules out a line that appeared briefly and went away, which the activity()
            // check below could not see.
            QCOMPARE(activity.count(), 0);
            QVERIFY(!store.alertMessage());
        }
        QVERIFY(!store.activity());
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=3.0"));
    }

    void failedDownloadIsTriedOnce()
    {
        Fixture f;
        BottleStore store(f.home.services());
        std::atomic<int> downloads = 0;
        store.setD3DMetalDownloader([&] { return ++downloads, false; });
        QSignalSpy activity(&store, &BottleStore::activityChanged);
        store.checkD3DMetal4(f.bottle);
        // No waiting here: the progress line is up before checkD3DMetal4() returns.
        QCOMPARE(store.activity(), std::optional<QString>(kDownloading));
        QTRY_COMPARE_WITH_TIMEOUT(store.alertMessage(), std::optional<QString>(kDownloadFailed), 30000);
        QVERIFY(!store.activity());
        QCOMPARE(activity.count(), 2);

        store.setAlertMessage(std::nullopt);
        // The store remembers the failure, so this check neither downloads nor complains. The
        // alert was cleared beforehand to make a second one visible.
        store.checkD3DMetal4(f.bottle);
        settle();
        QCOMPARE(downloads.load(), 1);
        QVERIFY(!store.activity() && !store.alertMessage());
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=3.0"));
    }

    void secondCheckWhileDownloading()
    {
        Fixture f;
        const Bottle other = f.home.makeBottle(QStringLiteral("Other"));
        BottleStore store(f.home.services());
        // The worker holds references to the semaphore and the counter, which are destroyed before
        // the store, so settle() has to end it before this test returns.
        QSemaphore release;
        std::atomic<int> downloads = 0;
        store.setD3DMetalDownloader([&] {
            ++downloads;
            release.acquire();
            return false;
        });
        store.checkD3DMetal4(f.bottle);
        store.checkD3DMetal4(f.bottle);
        store.checkD3DMetal4(other);
        // Three permits, one for each check. Should every check start a download, all of them
        // could finish and the count would fail, instead of settle() waiting on a blocked worker.
        release.release(3);
        settle();
        QCOMPARE(downloads.load(), 1);
    }

    void downloadSwitchesQuietly()
    {
        Fixture f;
        BottleStore store(f.home.services());
        // Stands in for a successful download: the folder is in place before true is returned, as
        // the switch that follows copies from it.
        store.setD3DMetalDownloader([&] { return f.installStore(), true; });
        store.checkD3DMetal4(f.bottle);
        QTRY_COMPARE_WITH_TIMEOUT(d3dmetalFolderState(f.renderer),
                                  QStringLiteral("d3dmetal=4.0b3 d3dmetal-3.0=3.0"), 30000);
        QCOMPARE(customVariable(store, f.bottle, QStringLiteral("D3DM_MAX_FPS")),
                 std::optional<QString>("60"));
        // An automatic switch leaves no pin, so it is not mistaken for the user's own choice.
        QVERIFY(!store.bottlePlist(f.bottle).contains(QStringLiteral("DavloD3DMetal")));
        QVERIFY(!store.activity() && !store.alertMessage());
    }

    void anotherProgressLineStays()
    {
        Fixture f;
        BottleStore store(f.home.services());
        store.setD3DMetalDownloader([] { return false; });
        // Set before the check. The download may neither replace this line nor clear it at its
        // end; either would show in the last comparison.
        store.setActivity(QStringLiteral("Optimizing 2 bottles…"));
        store.checkD3DMetal4(f.bottle);
        QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage(), 30000);
        QCOMPARE(store.activity(), std::optional<QString>(QStringLiteral("Optimizing 2 bottles…")));
    }

    void pinnedWhileDownloading()
    {
        Fixture f;
        BottleStore store(f.home.services());
        QSemaphore release;
        store.setD3DMetalDownloader([&] {
            release.acquire();
            f.installStore();
            return true;
        });
        store.checkD3DMetal4(f.bottle);
        // The check has already passed and the worker is held by the semaphore, so the pin is
        // certain to be written before the download ends. The bottle stays on 3.0 only if the pin
        // is read again at that point.
        store.writePlist(f.bottle, {{QStringLiteral("DavloD3DMetal"), QStringLiteral("3")}});
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        settle();
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=3.0"));
    }

    void storeGoneBeforeTheDownloadEnds()
    {
        Fixture f;
        // Held by pointer so it can be destroyed in the middle of a download. The fixture and the
        // semaphore live on, as the worker still uses both.
        auto store = std::make_unique<BottleStore>(f.home.services());
        QSemaphore release;
        store->setD3DMetalDownloader([&] {
            release.acquire();
            f.installStore();
            return true;
        });
        store->checkD3DMetal4(f.bottle);
        store.reset();
        release.release();
        settle();
        // The store folder was installed all the same, but with the BottleStore gone nothing may
        // switch the bottle.
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=3.0"));
    }

    // Quitting ends a download that hangs, removes its staging and reports nothing; the next
    // store downloads as usual.
    void quittingCancelsTheDownload()
    {
        Fixture f;
        QTcpServer silent;
        // Listens but never answers. The system completes the connection by itself, so curl
        // connects and then waits for a reply that does not come.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Services services = f.home.services();
        WebHosts hosts = *services.webHosts;
        hosts.downloadServer = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        hosts.d3dmetalArchiveDigest = QString(64, QLatin1Char('a'));
        services.webHosts = std::make_shared<WebHosts>(hosts);
        // Added to ditto, so that a real process is there to be cancelled.
        f.home.systemTools().runForReal.append(QStringLiteral("curl"));
        const QString parent = QFileInfo(f.store).absolutePath();
        BottleStore store(services);
        store.checkD3DMetal4(f.bottle);
        QTRY_VERIFY_WITH_TIMEOUT(!f.home.systemTools().calls().isEmpty(), 30000);
        // Waiting for the connection, not just for the recorded call, makes sure the cancel
        // arrives in mid-transfer.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
        // False means work was still going on after 100 ms, so the cancel below has something to
        // end.
        QVERIFY(!BottleStore::waitForBackgroundWork(std::chrono::milliseconds(100)));

        // The download ends at the cancel, long before curl's own 60 s stall limit would end it.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(BottleStore::cancelBackgroundWork(std::chrono::seconds(30)));
        QCOMPARE_LT(timer.elapsed(), 30000);
        // The staging folder is made next to the store folder, so an empty parent shows that
        // neither of them is left.
        QCOMPARE(folderEntries(parent), QStringList());
        // Lets a queued ending arrive, if there is one; without this the missing alert would prove
        // nothing.
        QCoreApplication::processEvents();
        QVERIFY(!store.alertMessage());

        // Cancelling must not last beyond this point: a new store in the same process can still
        // start and finish a download.
        BottleStore next(services);
        next.setD3DMetalDownloader([&] { return f.installStore(), true; });
        next.checkD3DMetal4(f.bottle);
        QTRY_COMPARE_WITH_TIMEOUT(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=4.0b3 d3dmetal-3.0=3.0"),
                                  30000);
    }

    void alreadyOnV4()
    {
        // The live folder holds 4.0b1 and the store 4.0b3. Any version 4 is good enough, so
        // nothing is copied, but the frame limit is still set if it is missing.
        Fixture f(TempHome::defaultPlist(), QStringLiteral("d3dmetal=4.0b1 d3dmetal-3.0=3.0"));
        f.installStore();
        BottleStore store(f.home.services());
        store.checkD3DMetal4(f.bottle);
        QCOMPARE(customVariable(store, f.bottle, QStringLiteral("D3DM_MAX_FPS")),
                 std::optional<QString>("60"));
        QCOMPARE(f.copies(), 0);
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=4.0b1 d3dmetal-3.0=3.0"));
    }

    void installedStoreSwitchesAtOnce()
    {
        Fixture f;
        f.installStore();
        BottleStore store(f.home.services());
        // qFatal() aborts the test program, so a download cannot go unnoticed on the worker
        // thread.
        store.setD3DMetalDownloader([] { return qFatal("no download expected"), false; });
        store.checkD3DMetal4(f.bottle);
        // Compared at once: with the store folder installed the switch is done inside the call.
        QCOMPARE(d3dmetalFolderState(f.renderer), QStringLiteral("d3dmetal=4.0b3 d3dmetal-3.0=3.0"));
        QVERIFY(!store.bottlePlist(f.bottle).contains(QStringLiteral("DavloD3DMetal")));
    }

    void switchD3DMetal_data()
    {
        // "before" and "after" are renderer states. An empty "pin" or "maxFps" means the setting
        // is absent, and an empty "alert" means none may be shown; otherwise "alert" is the
        // beginning of the expected text.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("toV4");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("maxFps");
        QTest::addColumn<QString>("alert");

        const QString v3 = QStringLiteral("d3dmetal=3.0");
        const QString v4 = QStringLiteral("d3dmetal=4.0b3 d3dmetal-3.0=3.0");
        const QString close =
            QStringLiteral("Close Steam and other running programs first, then change the D3DMetal version.");
        QTest::newRow("to 4 pins 4") << v3 << true << false << true << false << true << v4 << "4"
                                     << "60"
                                     << "";
        QTest::newRow("quiet to 4 never pins") << v3 << true << false << true << true << true << v4 << ""
                                               << "60"
                                               << "";
        // The kept 3.0 folder becomes the live one again and the version 4 copy goes, so going
        // back needs no download.
        QTest::newRow("back to 3.0 pins 3") << v4 << true << false << false << false << true << v3 << "3"
                                            << ""
                                            << "";
        // With no 3.0 to return to, the folder stays on 4 and the frame limit goes with it, but
        // the call still succeeds and saves the pin.
        QTest::newRow("3.0 without a kept folder")
            << "d3dmetal=4.0b3" << true << false << false << false << true << "d3dmetal=4.0b3"
            << "3"
            << "60"
            << "";
        // Refused before anything is touched: folders, pin and variable stay as they were. The
        // quiet row below differs only in showing no alert.
        QTest::newRow("refused while wine runs") << v3 << true << true << true << false << false << v3 << ""
                                                 << "" << close;
        QTest::newRow("quietly refused while wine runs")
            << v3 << true << true << true << true << false << v3 << ""
            << ""
            << "";
        // No alert although the call is not quiet; the caller learns of it from the return value
        // alone.
        QTest::newRow("to 4 without the store") << v3 << false << false << true << false << false << v3 << ""
                                                << ""
                                                << "";
        // The store is copied to .d3dmetal-new first. With no live folder to replace, the swap
        // then fails, and the copy is what remains on disk.
        QTest::newRow("no live folder")
            << "" << true << false << true << false << false << ".d3dmetal-new=4.0b3"
            << ""
            << ""
            << "Could not switch D3DMetal: ";
        QTest::newRow("no live folder, quiet")
            << "" << true << false << true << true << false << ".d3dmetal-new=4.0b3"
            << ""
            << ""
            << "";
    }
    void switchD3DMetal()
    {
        QFETCH(QString, before);
        QFETCH(bool, installed);
        QFETCH(bool, running);
        QFETCH(bool, toV4);
        QFETCH(bool, quiet);
        QFETCH(bool, ok);
        QFETCH(QString, after);
        QFETCH(QString, pin);
        QFETCH(QString, maxFps);
        QFETCH(QString, alert);

        Fixture f(TempHome::defaultPlist(), before);
        if (installed)
            f.installStore();
        // Makes the search for running processes report a hit, so no wine has to be started.
        f.home.systemTools().pgrepFinds = running;
        BottleStore store(f.home.services());
        QCOMPARE(store.switchD3DMetal(f.bottle, toV4, quiet), ok);
        QCOMPARE(d3dmetalFolderState(f.renderer), after);
        QCOMPARE(store.bottlePlist(f.bottle).value(QStringLiteral("DavloD3DMetal")).toString(), pin);
        // value_or() lets an unset variable compare equal to the table's empty text.
        QCOMPARE(customVariable(store, f.bottle, QStringLiteral("D3DM_MAX_FPS")).value_or(QString()), maxFps);
        QCOMPARE(store.alertMessage().has_value(), !alert.isEmpty());
        if (!alert.isEmpty()) {
            QVERIFY2(store.alertMessage()->startsWith(alert), qPrintable(*store.alertMessage()));
            QVERIFY(store.alertMessage()->size() > alert.size() || alert == store.alertMessage());
        }
    }

    void switchingAVanishedBottle()
    {
        Fixture f;
        f.installStore();
        BottleStore store(f.home.services());
        // Only a path; no such folder is ever made. The call is quiet and still has to leave an
        // alert, unlike the quiet rows of the table above.
        const Bottle gone(f.home.bottlesFolder() + QStringLiteral("/Gone.app"));
        QVERIFY(!store.switchD3DMetal(gone, true, true));
        QVERIFY(store.alertMessage());
    }
};

// Gives the tests a QCoreApplication without a GUI; its event loop is what delivers the download
// endings that settle() and the QTRY macros wait for.
QTEST_GUILESS_MAIN(TestD3DMetalStore)
#include "tst_d3dmetalstore.moc"
