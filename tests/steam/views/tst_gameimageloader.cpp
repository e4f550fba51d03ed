/*
 * Runs the network image loader against a small HTTP server on this machine and checks three
 * things: what the caller is given, what the shared cover cache holds and how many requests
 * reached the server. A test sets the server's response, builds a loader whose hosts point at that
 * server, asks through Answers and then waits, because an answer arrives by callback once the
 * event loop runs. An answer without an image means failure. The cover cache is reached through
 * static functions and belongs to no single loader, so it is emptied before each test to keep its
 * counts exact.
 */
#include "steam/views/NetworkGameImageLoader.h"
#include "tests/steam/views/FakeGameImageLoader.h"
#include "tests/support/LocalHttpServer.h"

#include <QBuffer>
#include <QTest>

using namespace davlo;
using namespace std::chrono_literals;
using Response = test::LocalHttpServer::Response;

namespace {

const QString kArt = QStringLiteral("/steam/apps/10/library_600x900.jpg");

// Gives an empty array when the icon cannot be opened, which the loading tests then report as a
// missing image.
QByteArray png()
{
    QFile file(test::themeIconFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The test server speaks plain HTTP, so its address alone is not enough: the loopback flag has to
// be set along with it.
std::shared_ptr<WebHosts> hostsFor(const test::LocalHttpServer& server)
{
    auto hosts = std::make_shared<WebHosts>();
    hosts->steamImages = server.url();
    hosts->plainHttpToLoopbackForTests = true;
    return hosts;
}

// Collects the answers of one loader.
struct Answers
{
    // The callback captures this object, so an Answers must stay where it is until its answers
    // have come or its context has gone. Answers are appended in the order they arrive, failures
    // included.
    void ask(GameImageLoader& loader, const QUrl& url)
    {
        loader.load(url, &context, [this](const std::optional<QImage>& image) { images << image; });
    }
    QObject context;
    QList<std::optional<QImage>> images;
};

// The size limit is smaller than the test icon, so that scaling shows in the result. Five minutes
// outlast a test, so a failed address stays refused; 0ms makes it free to ask again at once.
NetworkGameImageLoader::Options small(std::chrono::milliseconds retry = 5min)
{
    NetworkGameImageLoader::Options options;
    options.maxPixelSize = QSize(24, 36);
    options.retryFailedAfter = retry;
    options.transferTimeout = 30s;
    return options;
}

} // namespace

class TestGameImageLoader : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each data row too. A cover left by an earlier test would spoil the exact counts
    // of 0 and 1 checked below.
    void init() { CoverImageCache::clear(); }

    void addresses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopbackAllowed");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << "https://images.example" << false << "730"
                               << "https://images.example/steam/apps/730/header.jpg";
        // The host's own path is kept and its trailing slash is not doubled.
        QTest::newRow("host with a path") << "https://images.example/cdn/" << false << "730"
                                          << "https://images.example/cdn/steam/apps/730/header.jpg";
        // Refused although the flag is on, since the flag covers loopback addresses and not plain
        // HTTP in general.
        QTest::newRow("plain http") << "http://images.example" << true << "730"
                                    << "";
        QTest::newRow("no host") << "" << true << "730"
                                 << "";
        QTest::newRow("loopback in tests") << "http://127.0.0.1:8080" << true << "730"
                                           << "http://127.0.0.1:8080/steam/apps/730/header.jpg";
        QTest::newRow("letters") << "https://images.example" << false << "73a"
                                 << "";
        QTest::newRow("slash") << "https://images.example" << false << "7/3"
                               << "";
        QTest::newRow("dots") << "https://images.example" << false << ".."
                              << "";
        // %37 is the encoded digit 7, so the id has to be judged as written and not after
        // decoding.
        QTest::newRow("encoded") << "https://images.example" << false << "%37"
                                 << "";
        QTest::newRow("sign") << "https://images.example" << false << "-1"
                              << "";
        QTest::newRow("space") << "https://images.example" << false << "7 3"
                               << "";
        QTest::newRow("empty") << "https://images.example" << false << ""
                               << "";
    }
    void addresses()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopbackAllowed);
        QFETCH(QString, id);
        QFETCH(QString, url);
        WebHosts hosts;
        hosts.steamImages = QUrl(host);
        hosts.plainHttpToLoopbackForTests = loopbackAllowed;
        const std::optional<QUrl> made = steamImageURL(hosts, id, QStringLiteral("header.jpg"));
        // A refused address comes back as no value and is compared as an empty string, which is
        // what the rows above leave in their url column.
        QCOMPARE(made ? made->toString() : QString(), url);
    }

    void loadsAndDecodesAtCardSize()
    {
        test::LocalHttpServer server;
        QVERIFY(server.isListening());
        server.setResponse(kArt, Response{200, png(), "image/png"});
        NetworkGameImageLoader loader(hostsFor(server), small());
        const QUrl url = server.url(kArt);
        QVERIFY(!loader.cachedImage(url));
        Answers answers;
        answers.ask(loader, url);
        QTRY_COMPARE_WITH_TIMEOUT(answers.images.size(), 1, 30000);
        QVERIFY(answers.images.first());
        // 48 × 48 fitted into 24 × 36.
        QCOMPARE(answers.images.first()->size(), QSize(24, 24));
        QVERIFY(loader.cachedImage(url));
        QCOMPARE(CoverImageCache::count(), 1);
        // The cache counts the bytes of the scaled image it keeps, not those of the PNG that was
        // sent.
        QCOMPARE(CoverImageCache::byteCount(), answers.images.first()->sizeInBytes());

        // Known images come from memory.
        answers.ask(loader, url);
        QTRY_COMPARE(answers.images.size(), 2);
        // Still one request after two answers, so the second came without a fetch.
        QCOMPARE(server.requests().size(), 1);
    }

    void oneFetchForRequestsOnTheirWay()
    {
        test::LocalHttpServer server;
        server.setResponse(kArt, Response{200, png(), "image/png"});
        NetworkGameImageLoader loader(hostsFor(server), small());
        Answers first, second;
        // Both are asked before the event loop runs again, so the second request finds the first
        // still on its way.
        first.ask(loader, server.url(kArt));
        second.ask(loader, server.url(kArt));
        QTRY_COMPARE_WITH_TIMEOUT(second.images.size(), 1, 30000);
        QTRY_COMPARE(first.images.size(), 1);
        QVERIFY(first.images.first() && second.images.first());
        QCOMPARE(server.requests().size(), 1);
    }

    void failedAddressIsNotAskedAgainAtOnce()
    {
        // No response is set for the address, so the first request ends without an image.
        test::LocalHttpServer server;
        NetworkGameImageLoader loader(hostsFor(server), small());
        Answers answers;
        answers.ask(loader, server.url(kArt));
        QTRY_COMPARE_WITH_TIMEOUT(answers.images.size(), 1, 30000);
        QVERIFY(!answers.images.first());
        answers.ask(loader, server.url(kArt));
        QTRY_COMPARE(answers.images.size(), 2);
        QVERIFY(!answers.images.last());
        QCOMPARE(server.requests().size(), 1);

        // Once the wait is over the address is tried again.
        NetworkGameImageLoader impatient(hostsFor(server), small(0ms));
        answers.ask(impatient, server.url(kArt));
        // The count goes on from the two answers before, because the same Answers serves both
        // loaders.
        QTRY_COMPARE_WITH_TIMEOUT(answers.images.size(), 3, 30000);
        QCOMPARE(server.requests().size(), 2);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        // The body is a good PNG, so the status alone has to make this a failure.
        QTest::newRow("not found") << 404 << png() << false;
        QTest::newRow("server error") << 500 << png() << false;
        QTest::newRow("no image") << 200 << QByteArray("<html>not an image</html>") << false;
        QTest::newRow("connection dropped") << 200 << QByteArray() << true;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        test::LocalHttpServer server;
        Response response{status, body, "image/png"};
        response.dropConnection = drop;
        server.setResponse(kArt, response);
        NetworkGameImageLoader loader(hostsFor(server), small());
        Answers answers;
        answers.ask(loader, server.url(kArt));
        QTRY_COMPARE_WITH_TIMEOUT(answers.images.size(), 1, 30000);
        QVERIFY(!answers.images.first());
        // A failure leaves nothing in the cover cache.
        QCOMPARE(CoverImageCache::count(), 0);
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("loads");
        QTest::newRow("same server") << "/moved.png" << true;
        // Plain HTTP to anything but the tests' 127.0.0.1 is never followed.
        QTest::newRow("other host") << "http://localhost:%1/moved.png" << false;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, loads);
        test::LocalHttpServer server;
        Response redirect{302, {}, "text/plain"};
        // The other host needs the server's port, known only at run time, in place of %1. It names
        // the same machine as localhost, so the refusal rests on the host's spelling and not on
        // whether it can be reached.
        redirect.location =
            (target.contains(QLatin1String("%1")) ? target.arg(server.url().port()) : target).toUtf8();
        server.setResponse(kArt, redirect);
        server.setResponse(QStringLiteral("/moved.png"), Response{200, png(), "image/png"});
        NetworkGameImageLoader loader(hostsFor(server), small());
        Answers answers;
        answers.ask(loader, server.url(kArt));
        QTRY_COMPARE_WITH_TIMEOUT(answers.images.size(), 1, 30000);
        QCOMPARE(answers.images.first().has_value(), loads);
        // A followed redirect costs two requests, the first address and /moved.png; a refused one
        // stops after the first.
        QCOMPARE(server.requests().size(), loads ? 2 : 1);
    }

    void addressesNotAllowedAreNeverFetched()
    {
        // Default hosts carry no server address and no loopback permission. The refusal still has
        // to be answered, so that a caller is not left waiting.
        auto hosts = std::make_shared<WebHosts>();
        NetworkGameImageLoader loader(hosts, small());
        Answers answers;
        answers.ask(loader, QUrl(QStringLiteral("http://images.example/steam/apps/10/header.jpg")));
        QTRY_COMPARE(answers.images.size(), 1);
        QVERIFY(!answers.images.first());
    }

    void answersForAGoneContextAreDropped()
    {
        test::LocalHttpServer server;
        server.setResponse(kArt, Response{200, png(), "image/png"});
        NetworkGameImageLoader loader(hostsFor(server), small());
        int calls = 0;
        {
            QObject context;
            loader.load(server.url(kArt), &context, [&](const std::optional<QImage>&) { ++calls; });
        }
        // The cached image proves that the download ended, so the zero calls checked next are not
        // merely early.
        QTRY_COMPARE_WITH_TIMEOUT(CoverImageCache::count(), 1, 30000);
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestGameImageLoader)
#include "tst_gameimageloader.moc"
