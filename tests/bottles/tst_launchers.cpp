#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/Launchers.h"
#include "platform/PropertyList.h"
#include "tests/support/CallLog.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempHome.h"

#include <QFileInfo>
#include <QTest>

using namespace davlo;

namespace {

// Used both as the path the server answers and as the end of the installer's address, so a test's
// response and its request cannot drift apart.
const QString kGogPath = QStringLiteral("/download/GOG_Galaxy_2.0.exe");

// Hosts that permit plain HTTP to the loopback address, which the local server needs. A default
// WebHosts lacks this and is what the refusal test passes instead.
WebHosts testHosts()
{
    WebHosts hosts;
    hosts.plainHttpToLoopbackForTests = true;
    return hosts;
}

// Runs one download to its end; none when it never ended.
std::optional<std::optional<QString>> download(const QUrl& url, const QString& destination,
                                               const WebHosts& hosts = testHosts())
{
    // Two levels of optional: the outer one is filled once the callback has run, the inner one
    // holds the failure text. A success is therefore a set outer value with an empty inner one,
    // and a timeout leaves the outer one empty.
    std::optional<std::optional<QString>> result;
    downloadInstaller(url, destination, hosts,
                      [&](const std::optional<QString>& failure) { result = failure; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);
    return result;
}

// The test home's services with the GOG Galaxy installer served by `server`.
Services servicesWithInstaller(const Services& base, const test::LocalHttpServer& server)
{
    // The hosts sit behind a shared pointer, so copying the services alone would still share them.
    // The copied hosts are changed and put into a new object, which leaves the base services as
    // they were.
    Services services = base;
    WebHosts hosts = *base.webHosts;
    hosts.launcherInstallers.insert(QStringLiteral("GOG Galaxy"), server.url(kGogPath));
    services.webHosts = std::make_shared<WebHosts>(hosts);
    return services;
}

// Position 1 is GOG Galaxy, the order that fiveOffersInOrder pins down. Its address is the local
// server's, provided the store was built with servicesWithInstaller.
BottleStore::Launcher gogOffer(const BottleStore& store)
{
    return store.launcherOffers().at(1);
}

// A key absent from the plist still gets an entry, with an invalid value. A comparison with four
// numbers thus fails on a missing flag as well as on a wrong one.
QVariantMap layerFlagsOf(const Bottle& bottle)
{
    const QVariantMap info = plist::readDictionary(bottle.infoPlistURL()).value_or(QVariantMap());
    QVariantMap flags;
    for (const char* key : {"D3DMETAL", "DXMT", "DXVK", "FennowAutoGraphics"})
        flags.insert(QString::fromLatin1(key), info.value(QString::fromLatin1(key)));
    return flags;
}

// The installs the bottle's launcher ran to their end.
QList<test::RecordedCall> finishedInstalls(const Bottle& bottle)
{
    // Drops the runs that were not installs and those whose recorded exit status is -1, which
    // stands for a run without an end so far. The callers can wait for the list to become
    // non-empty and know the installer has finished.
    QList<test::RecordedCall> installs = test::readLauncherLog(bottle);
    installs.removeIf([](const test::RecordedCall& call) {
        return call.argv.value(0) != QLatin1String("WSS-installer") || call.exitStatus == -1;
    });
    return installs;
}

// A setup script that only records its commands and fails.
QByteArray recordingSetupScript(const QString& log)
{
    // Each call leaves a line with its first two arguments before the script fails. An empty log
    // is how the tests prove that no bottle creation was even tried.
    return "#!/bin/bash\necho \"$1 $2\" >> '" + log.toUtf8() + "'\nexit 1\n";
}

} // namespace

class TestLaunchers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- Offers ----

    void fiveOffersInOrder()
    {
        // Takes the release hosts, not the test ones, so the addresses checked here are those that
        // users get.
        const QList<Launcher> offers = launcherOffers(WebHosts::release());
        QStringList names, files, icons, logos;
        QList<quint32> brands;
        for (const Launcher& offer : offers) {
            names << offer.name;
            files << offer.fileName;
            icons << offer.icon;
            logos << offer.logo;
            brands << offer.brand;
        }
        QCOMPARE(names, (QStringList{"Epic Games", "GOG Galaxy", "Battle.net", "EA app", "Ubisoft Connect"}));
        QCOMPARE(files,
                 (QStringList{"EpicGamesLauncherInstaller.msi", "GOG_Galaxy_2.0.exe", "Battle.net-Setup.exe",
                              "EAappInstaller.exe", "UbisoftConnectInstaller.exe"}));
        QCOMPARE(icons, (QStringList{"e.square.fill", "g.square.fill", "b.square.fill", "a.square.fill",
                                     "u.square.fill"}));
        QCOMPARE(logos, (QStringList{"epicgames", "gogdotcom", "battledotnet", "ea", "ubisoft"}));
        QCOMPARE(brands, (QList<quint32>{0x2F2D2E, 0x86328A, 0x148EFF, 0xFF4747, 0x0070FF}));
        QCOMPARE(offers.at(0).detail, QStringLiteral("Epic Games Store and free weekly games"));
        QCOMPARE(offers.at(1).detail, QStringLiteral("DRM-free games from GOG"));
        QCOMPARE(offers.at(2).detail, QStringLiteral("Blizzard games"));
        QCOMPARE(offers.at(3).detail, QStringLiteral("EA and Origin games"));
        QCOMPARE(offers.at(4).detail, QStringLiteral("Ubisoft games"));

        QStringList paths;
        for (const Launcher& offer : offers) {
            QCOMPARE(offer.url.scheme(), QStringLiteral("https"));
            // The path and query are compared together, with the question mark added just when
            // there is a query. The host is not part of the comparison.
            paths << offer.url.path() +
                         (offer.url.hasQuery() ? QLatin1Char('?') + offer.url.query() : QString());
        }
        QCOMPARE(paths,
                 (QStringList{"/launcher/api/installer/download/EpicGamesLauncherInstaller.msi",
                              "/download/GOG_Galaxy_2.0.exe",
                              "/download/getInstallerForGame?os=win&gameProgram=BATTLENET_APP&version=Live",
                              "/EA-Desktop-Client-Download/installer-releases/EAappInstaller.exe",
                              "/orbit/launcher_installer/UbisoftConnectInstaller.exe"}));
    }

    // ---- Download ----

    void downloadAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("announced");
        // The failure text; empty for success, "*" for a transport failure of any wording.
        QTest::addColumn<QString>("failure");
        // An announced length of -1 is used by the rows that do not lie about the size of the
        // body.
        QTest::newRow("200 replaces the earlier file")
            << 200 << QByteArray("MZ new") << false << qint64(-1) << "";
        QTest::newRow("empty 200") << 200 << QByteArray() << false << qint64(-1) << "";
        QTest::newRow("403") << 403 << QByteArray("denied") << false << qint64(-1)
                             << "Download failed (HTTP 403).";
        QTest::newRow("404") << 404 << QByteArray() << false << qint64(-1) << "Download failed (HTTP 404).";
        QTest::newRow("500") << 500 << QByteArray("oops") << false << qint64(-1)
                             << "Download failed (HTTP 500).";
        QTest::newRow("connection dropped") << 200 << QByteArray() << true << qint64(-1) << "*";
        // The header promises 100000 bytes and seven arrive. A status of 200 alone must not count
        // as success, or half an installer would replace the earlier file.
        QTest::newRow("cut short") << 200 << QByteArray("MZ half") << false << qint64(100000) << "*";
    }
    void downloadAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(qint64, announced);
        QFETCH(QString, failure);
        test::TempHome home;
        test::LocalHttpServer server;
        QVERIFY(server.isListening());
        test::LocalHttpServer::Response response{status, body};
        response.dropConnection = drop;
        response.announcedLength = announced;
        server.setResponse(kGogPath, response);
        const QString folder = home.home() + QStringLiteral("/Library/Caches/VantrelSetup/installers");
        const QString destination = folder + QStringLiteral("/GOG_Galaxy_2.0.exe");
        // An earlier download is in place before each row. Success has to replace it and a failure
        // has to leave it readable, so the new data cannot be written straight into it.
        test::TempHome::writeFile(destination, "old");

        const auto result = download(server.url(kGogPath), destination);
        QVERIFY(result.has_value());
        if (failure.isEmpty()) {
            QCOMPARE(*result, std::nullopt);
            QCOMPARE(test::TempHome::readFile(destination), body);
        } else {
            QVERIFY(result->has_value());
            // The wording of a transport failure comes from the network layer, so the test asks
            // just for some text that is not the HTTP status message. A cut connection must not be
            // told as an HTTP answer.
            if (failure == QLatin1String("*"))
                QVERIFY2(!(*result)->isEmpty() && !(*result)->startsWith(QStringLiteral("Download failed")),
                         qPrintable(**result));
            else
                QCOMPARE(**result, failure);
            QCOMPARE(test::TempHome::readFile(destination), QByteArray("old"));
        }
        // Nothing half-written is left beside it.
        QCOMPARE(test::folderEntries(folder), QStringList{QStringLiteral("GOG_Galaxy_2.0.exe")});
    }

    void downloadCreatesTheInstallersFolder()
    {
        test::TempHome home;
        test::LocalHttpServer server;
        server.setResponse(kGogPath, {200, "MZ"});
        // Nothing is written below this path beforehand, unlike in downloadAnswers, so the
        // download has to make the missing folders itself.
        const QString destination =
            home.home() + QStringLiteral("/Library/Caches/VantrelSetup/installers/GOG_Galaxy_2.0.exe");
        const auto result = download(server.url(kGogPath), destination);
        // Both levels are looked at: the callback ran, and it carried no failure.
        QVERIFY(result && !*result);
        QCOMPARE(test::TempHome::readFile(destination), QByteArray("MZ"));
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("toLoopbackAddress");
        QTest::newRow("to 127.0.0.1 is followed") << true;
        QTest::newRow("to another plain HTTP host is refused") << false;
    }
    void redirects()
    {
        QFETCH(bool, toLoopbackAddress);
        test::TempHome home;
        test::LocalHttpServer server;
        // The target starts as the same server by its loopback address. For the refused row just
        // the host name changes to "localhost", so the rule goes by the host as written and not by
        // where it would lead.
        QUrl target = server.url(QStringLiteral("/final.exe"));
        if (!toLoopbackAddress)
            target.setHost(QStringLiteral("localhost"));
        test::LocalHttpServer::Response redirect{302, QByteArray()};
        redirect.location = target.toEncoded();
        server.setResponse(kGogPath, redirect);
        server.setResponse(QStringLiteral("/final.exe"), {200, "MZ final"});
        const QString destination =
            home.scratch(QStringLiteral("installers")) + QStringLiteral("/GOG_Galaxy_2.0.exe");

        const auto result = download(server.url(kGogPath), destination);
        QVERIFY(result.has_value());
        if (toLoopbackAddress) {
            QCOMPARE(*result, std::nullopt);
            QCOMPARE(test::TempHome::readFile(destination), QByteArray("MZ final"));
        } else {
            QCOMPARE(*result, L10n::tr(QStringLiteral("alert.download.insecureRedirect")));
            QVERIFY(!QFileInfo::exists(destination));
            // One request in total shows that the refused target was never contacted. Refusing
            // after the second request would pass the other checks.
            QCOMPARE(server.requests(), QStringList{QStringLiteral("GET ") + kGogPath});
        }
    }

    void plainHttpRefusedOutsideTests()
    {
        test::TempHome home;
        test::LocalHttpServer server;
        server.setResponse(kGogPath, {200, "MZ"});
        const QString destination =
            home.scratch(QStringLiteral("installers")) + QStringLiteral("/GOG_Galaxy_2.0.exe");
        // Default hosts do not carry the test permission, so the very address that works in the
        // other tests is refused here.
        const auto result = download(server.url(kGogPath), destination, WebHosts());
        QVERIFY(result.has_value());
        QCOMPARE(*result, L10n::tr(QStringLiteral("alert.download.insecure")));
        // The refusal has to come before the connection: the server must not have seen a request
        // at all.
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!QFileInfo::exists(destination));
    }

    // ---- The whole chain ----

    void newBottleGetsEngineOptimisationAndDxvk_data()
    {
        QTest::addColumn<QStringList>("engines");
        QTest::addColumn<QString>("engine");
        // The engines are made in the order b, a and the expected one is a, so the choice follows
        // the sorted list and not the order of creation. Without engines the bottle keeps the
        // bundled one.
        QTest::newRow("first installed engine") << QStringList{"b-engine", "a-engine"} << "a-engine";
        QTest::newRow("no engine installed") << QStringList() << "bundled";
    }
    void newBottleGetsEngineOptimisationAndDxvk()
    {
        QFETCH(QStringList, engines);
        QFETCH(QString, engine);
        test::TempHome home;
        test::LocalHttpServer server;
        server.setResponse(kGogPath, {200, "MZ galaxy"});
        for (const QString& id : engines)
            home.makeEngine(id);
        const Services services = servicesWithInstaller(home.services(), server);
        if (!QFileInfo::exists(services.resources->setupScript()))
            QSKIP("no setup script stand-in");
        BottleStore store(services);

        store.installLauncher(gogOffer(store));
        // The line is set before installLauncher returns. No event loop has run yet, so this does
        // not depend on how fast the download is.
        QCOMPARE(store.activity(), QStringLiteral("Downloading GOG Galaxy…"));
        const Bottle bottle(home.bottlesFolder() + QStringLiteral("/GOG Galaxy.app"));
        // Waits for both ends. The installer's log entry can appear before the store has handled
        // the end of the run, and the checks below need the store's final state.
        QTRY_VERIFY_WITH_TIMEOUT(!finishedInstalls(bottle).isEmpty() && !store.activity(), 30000);

        const QString installer =
            home.home() + QStringLiteral("/Library/Caches/VantrelSetup/installers/GOG_Galaxy_2.0.exe");
        QCOMPARE(test::TempHome::readFile(installer), QByteArray("MZ galaxy"));
        QCOMPARE(finishedInstalls(bottle).size(), 1);
        // The installer is passed by its path in the downloads folder, not copied into the bottle
        // first.
        QCOMPARE(finishedInstalls(bottle).first().argv,
                 (QStringList{QStringLiteral("WSS-installer"), installer}));
        QCOMPARE(test::bottleNames(store.bottles()), QStringList{QStringLiteral("GOG Galaxy")});
        QCOMPARE(store.currentEngine(bottle).id, engine);
        QVERIFY(store.isOptimized(bottle));
        // DXVK is the one layer switched on. The other flags must be written as 0, since a missing
        // key would give an invalid value and fail the comparison.
        QCOMPARE(layerFlagsOf(bottle), (QVariantMap{{"D3DMETAL", qlonglong(0)},
                                                    {"DXMT", qlonglong(0)},
                                                    {"DXVK", qlonglong(1)},
                                                    {"FennowAutoGraphics", qlonglong(0)}}));
        // Optimisation may report that it could not fetch D3DMetal 4 here; the chain went on.
        QVERIFY(!store.alertMessage().value_or(QString()).startsWith(QStringLiteral("GOG Galaxy")));
    }

    void existingBottleIsReusedByExactName()
    {
        test::TempHome home;
        test::LocalHttpServer server;
        server.setResponse(kGogPath, {200, "MZ galaxy"});
        // Differs from the offer's name just in case. It must neither be taken for the launcher's
        // bottle nor be changed.
        const Bottle other = home.makeBottle(QStringLiteral("gog galaxy"));
        const Bottle bottle = home.makeBottle(QStringLiteral("GOG Galaxy"));
        const QString scriptLog = home.scratch(QStringLiteral("log")) + QStringLiteral("/setup.log");
        BottleStore store(
            servicesWithInstaller(home.servicesWithSetupScript(recordingSetupScript(scriptLog)), server));

        store.installLauncher(gogOffer(store));
        QTRY_VERIFY_WITH_TIMEOUT(!finishedInstalls(bottle).isEmpty() && !store.activity(), 30000);
        // An empty log proves that the existing bottle was used: creating one would have called
        // the setup script, which records its arguments.
        QVERIFY(test::TempHome::readFile(scriptLog).isEmpty());
        QVERIFY(finishedInstalls(other).isEmpty());
        // A reused bottle gets the same graphics setting as a new one.
        QCOMPARE(layerFlagsOf(bottle).value(QStringLiteral("DXVK")), QVariant(qlonglong(1)));
        QCOMPARE(test::bottleNames(store.bottles()).size(), 2);
    }

    void forbiddenDownloadCreatesNoBottle()
    {
        test::TempHome home;
        test::LocalHttpServer server;
        server.setResponse(kGogPath, {403, "denied"});
        const QString scriptLog = home.scratch(QStringLiteral("log")) + QStringLiteral("/setup.log");
        BottleStore store(
            servicesWithInstaller(home.servicesWithSetupScript(recordingSetupScript(scriptLog)), server));

        store.installLauncher(gogOffer(store));
        QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage().has_value(), 30000);
        QCOMPARE(store.alertMessage(), QStringLiteral("GOG Galaxy: Download failed (HTTP 403)."));
        QCOMPARE(store.activity(), std::nullopt);
        // The alert is already up. The pause gives a setup script started in spite of the failure
        // the time to write its log line, which the next check would find.
        QTest::qWait(100);
        QVERIFY(test::TempHome::readFile(scriptLog).isEmpty());
        QVERIFY(store.bottles().isEmpty());
    }

    void storeGoneWhenTheDownloadEnds()
    {
        test::TempHome home;
        test::LocalHttpServer server;
        server.setResponse(kGogPath, {200, "MZ galaxy"});
        const QString scriptLog = home.scratch(QStringLiteral("log")) + QStringLiteral("/setup.log");
        const Services services =
            servicesWithInstaller(home.servicesWithSetupScript(recordingSetupScript(scriptLog)), server);
        {
            // The inner scope ends the store right after the download was asked for, before an
            // event loop has run. The services live on outside, as the download still uses them.
            BottleStore store(services);
            store.installLauncher(gogOffer(store));
        }
        const QString installer =
            home.home() + QStringLiteral("/Library/Caches/VantrelSetup/installers/GOG_Galaxy_2.0.exe");
        // The file work still completes; nothing after it happens.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(installer), 30000);
        // Time for a wrongly continued chain to show itself in the setup script's log once the
        // file is there.
        QTest::qWait(200);
        QVERIFY(test::TempHome::readFile(scriptLog).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLaunchers)
#include "tst_launchers.moc"
