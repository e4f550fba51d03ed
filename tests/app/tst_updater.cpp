/*
 * Runs the updater against a local HTTP server and checks which replies set, clear or keep the
 * offer, what the request carries, and how the button shows and opens the offer. init() prepares a
 * new server and settings file, makeUpdater() points an updater at that server, serve() sets the
 * next reply and checkForUpdate() asks for it. Replies come in through the event loop, so the
 * tests wait for the offer, or for a count of requests or replies where the offer has to stay as
 * it is.
 */
#include "app/UpdateButton.h"
#include "app/Updater.h"
#include "tests/support/LocalHttpServer.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace davlo;

namespace {

// Catches what the application would open in the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls the handler by its name, so this has to stay a slot called "open"
    // that takes one URL.
    void open(const QUrl& url) { opened << url; }
};

// The values are pasted in as text. build goes in without quotes, so "6" becomes a number, while a
// caller can pass "\"9\"" to get a string. For notes, "absent" leaves the key out and "null"
// writes a JSON null. Nothing is escaped, so a quote inside notes or url would break the JSON.
QByteArray releaseJson(const QString& url, const QString& build = QStringLiteral("6"),
                       const QString& notes = QStringLiteral("absent"))
{
    QString json = QStringLiteral("{\"version\": \"2.0 & more\", \"build\": %1, \"url\": \"%2\"").arg(build, url);
    if (notes == QLatin1String("null"))
        json += QStringLiteral(", \"notes\": null");
    else if (notes != QLatin1String("absent"))
        json += QStringLiteral(", \"notes\": \"%1\"").arg(notes);
    // The additional key is in each reply built here, so offers have to come in spite of it.
    return (json + QStringLiteral(", \"extra\": [1]}")).toUtf8();
}

// Uses https and the host set in makeUpdater(), with no user part and no port. The refused
// addresses in offerPerReply_data() each break one of these conditions.
const QString trustedURL = QStringLiteral("https://davlo.example/download/Davlo-2.0.zip");

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced before each test and data row. An updater is local to its test, so it is gone
    // before its server is.
    std::unique_ptr<test::LocalHttpServer> m_server;
    std::shared_ptr<UserDefaults> m_defaults;

    // updateHost is the host that download links are checked against, updateServer is where the
    // request goes, so https links can be tested with a local server. The default "5" is one below
    // the default build of releaseJson(), so a plain reply counts as newer.
    std::unique_ptr<Updater> makeUpdater(const QString& bundleVersion = QStringLiteral("5"))
    {
        WebHosts hosts;
        hosts.updateHost = QStringLiteral("davlo.example");
        hosts.updateServer = m_server->url();
        hosts.plainHttpToLoopbackForTests = true;
        return std::make_unique<Updater>(m_defaults, hosts, bundleVersion);
    }

    // Replaces the earlier reply for this path, so it has to run before the check that is meant to
    // receive it.
    void serve(int status, const QByteArray& body)
    {
        m_server->setResponse(QStringLiteral("/api/version"), {status, body, "application/json"});
    }

private slots:
    // Qt Test calls this before each test function, and again for each data row.
    void init()
    {
        m_server = std::make_unique<test::LocalHttpServer>();
        QVERIFY(m_server->isListening());
        // A new file name each time, because the directory is shared: an install ID stored by one
        // test would otherwise turn up in the next.
        m_defaults = std::make_shared<UserDefaults>(m_dir.filePath(QStringLiteral("d%1.ini").arg(QRandomGenerator::global()->generate())));
    }

    void offerPerReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("bundleVersion");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer, trusted") << 200 << releaseJson(trustedURL) << "5" << true;
        QTest::newRow("same build") << 200 << releaseJson(trustedURL, "5") << "5" << false;
        QTest::newRow("older build") << 200 << releaseJson(trustedURL, "4") << "5" << false;
        // Build 1 shows the difference: if "1.2" were read as 1, the builds would be equal and
        // there would be no offer.
        QTest::newRow("dotted running build counts as 0") << 200 << releaseJson(trustedURL, "1") << "1.2" << true;
        QTest::newRow("spaced running build counts as 0") << 200 << releaseJson(trustedURL, "1") << " 5" << true;
        QTest::newRow("other host") << 200 << releaseJson("https://evil.example/x.zip") << "5" << false;
        QTest::newRow("plain http") << 200 << releaseJson("http://davlo.example/x.zip") << "5" << false;
        QTest::newRow("user part") << 200 << releaseJson("https://me@davlo.example/x.zip") << "5" << false;
        // 443 is the default port of https, so the address leads to the same place, yet a port
        // that is written out is refused.
        QTest::newRow("explicit port 443") << 200 << releaseJson("https://davlo.example:443/x.zip") << "5" << false;
    }
    // A successful reply decides the offer: a newer trusted build shows it, anything else clears it.
    void offerPerReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, bundleVersion);
        QFETCH(bool, offered);
        auto updater = makeUpdater(bundleVersion);
        // A new updater has no offer, so waiting for "none" would succeed before any reply came.
        // The refused rows therefore first get an offer with build 99 and then wait for it to go.
        if (offered) {
            serve(status, body);
            updater->checkForUpdate();
            QTRY_VERIFY_WITH_TIMEOUT(updater->available().has_value(), 30000);
            QCOMPARE(updater->available()->version, QStringLiteral("2.0 & more"));
            QCOMPARE(updater->available()->url, QUrl(trustedURL));
            return;
        }
        // An offer shown before is cleared by the reply under test.
        serve(200, releaseJson(trustedURL, QStringLiteral("99")));
        updater->checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(updater->available().has_value(), 30000);
        serve(status, body);
        updater->checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!updater->available().has_value(), 30000);
    }

    void failuresKeepTheOffer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("304") << 304 << QByteArray();
        // Build 9 is newer than the running 5, so only the status keeps this reply from being
        // used.
        QTest::newRow("500 with a release") << 500 << releaseJson(trustedURL, "9");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>hello</html>");
        QTest::newRow("build as text") << 200 << releaseJson(trustedURL, "\"9\"");
        // 5.5 is more than the running 5, but a build has to be a whole number, so the reply
        // counts as a failure and not as an older build.
        QTest::newRow("build with a fraction") << 200 << releaseJson(trustedURL, "5.5");
        QTest::newRow("no url") << 200 << QByteArray("{\"version\": \"3\", \"build\": 9}");
        QTest::newRow("version a number") << 200 << QByteArray("{\"version\": 3, \"build\": 9, \"url\": \"https://davlo.example/\"}");
        // releaseJson() can only write notes as a string or null, so the number is patched into
        // the finished text.
        QTest::newRow("notes a number") << 200 << releaseJson(trustedURL, "9", "absent").replace("\"extra\"", "\"notes\": 3, \"extra\"");
        QTest::newRow("array") << 200 << QByteArray("[1, 2]");
    }
    void failuresKeepTheOffer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        auto updater = makeUpdater();
        serve(200, releaseJson(trustedURL));
        updater->checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(updater->available().has_value(), 30000);
        const Updater::Release before = *updater->available();

        serve(status, body);
        // A reply that is ignored changes nothing on the updater, so its network manager is
        // watched to learn that the reply has come in.
        auto* network = updater->findChild<QNetworkAccessManager*>();
        QVERIFY(network);
        // Created after the first offer has arrived, so a count of 1 stands for the second reply.
        QSignalSpy finished(network, &QNetworkAccessManager::finished);
        updater->checkForUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // Lets queued events run first, so that a late change to the offer would be seen below.
        QCoreApplication::processEvents();
        QVERIFY(updater->available().has_value());
        QCOMPARE(*updater->available(), before);
    }

    void failedReplyLeavesNoOfferWhenThereWasNone()
    {
        auto updater = makeUpdater();
        QSignalSpy changed(updater.get(), &Updater::availableChanged);
        QSignalSpy finished(updater->findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
        serve(500, releaseJson(trustedURL));
        updater->checkForUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCoreApplication::processEvents();
        QVERIFY(!updater->available());
        // No signal at all, so the offer was not set and cleared again in between.
        QCOMPARE(changed.count(), 0);
    }

    void requestCarriesIdThenBuild()
    {
        auto updater = makeUpdater(QStringLiteral("+42"));
        // Creating the updater does not store an ID yet; it is there once the request has gone
        // out.
        QVERIFY(!m_defaults->contains(QStringLiteral("installID")));
        serve(204, {});
        updater->checkForUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 30000);
        const QString id = m_defaults->stringValue(QStringLiteral("installID"));
        // Five groups of upper-case hex digits without braces. The anchored pattern has to cover
        // the whole text, so one character too many fails.
        QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
                    .match(id)
                    .hasMatch());
        // "+42" is sent as 42: the request carries the parsed number, not the text of the bundle
        // version.
        QCOMPARE(m_server->requests().first(), QStringLiteral("GET /api/version?id=%1&v=42").arg(id));

        // A later start sends the same ID.
        auto later = std::make_unique<Updater>(std::make_shared<UserDefaults>(m_defaults->fileName()), WebHosts{}, QStringLiteral("1"));
        // The second updater reads through its own UserDefaults on the same file, so the ID must
        // have been written there and not just kept in memory.
        QCOMPARE(later->installID(), id);
    }

    void currentBuild_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("build");
        QTest::newRow("42") << "42" << qint64(42);
        QTest::newRow("+7") << "+7" << qint64(7);
        QTest::newRow("-3") << "-3" << qint64(-3);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("1.2") << "1.2" << qint64(0);
        QTest::newRow(" 5") << " 5" << qint64(0);
        QTest::newRow("5.5") << "5.5" << qint64(0);
        // One more than the largest qint64: the result is 0, not a number wrapped round to
        // negative.
        QTest::newRow("overflow") << "9223372036854775808" << qint64(0);
    }
    // A leading sign is accepted. Empty text, a space, a dot or a number out of range gives 0,
    // which makes any positive build newer.
    void currentBuild()
    {
        QFETCH(QString, text);
        QFETCH(qint64, build);
        QCOMPARE(Updater(m_defaults, WebHosts{}, text).currentBuild(), build);
    }

    void twoStartsKeepOneTimer()
    {
        auto updater = makeUpdater();
        serve(204, {});
        // Both calls send a request at once, hence the two requests below, but the second call
        // adds no further timer.
        updater->startUpdateChecks();
        updater->startUpdateChecks();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, 30000);
        QCOMPARE(updater->findChildren<QTimer*>().size(), 1);
        QVERIFY(updater->timerActive());
        QCOMPARE(updater->timerInterval(), 21600 * 1000);
    }

    void buttonShowsTheOffer_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("tooltip");
        const QString fixed = QStringLiteral("A new version of DAVLO is available. Download it and replace the app in Applications.");
        QTest::newRow("notes absent") << "absent" << fixed;
        QTest::newRow("notes null") << "null" << fixed;
        // Holds a tag and an "&", so text shown as written can be told from rendered markup.
        QTest::newRow("notes set") << "Faster <b>games</b> & fixes" << "Faster <b>games</b> & fixes";
    }
    void buttonShowsTheOffer()
    {
        QFETCH(QString, notes);
        QFETCH(QString, tooltip);
        auto updater = makeUpdater();
        // Declared after the updater it follows, so it is destroyed first.
        UpdateButton button(*updater);
        QVERIFY(button.isHidden());
        QCOMPARE(button.property("symbolName").toString(), QStringLiteral("arrow.down.circle.fill"));
        serve(200, releaseJson(trustedURL, "6", notes));
        updater->checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!button.isHidden(), 30000);
        // "&" shows as itself, not as a shortcut mark.
        QCOMPARE(button.text(), QStringLiteral("Update to 2.0 && more"));
        // The notes are shown as written: no markup rendered.
        QTextDocument document;
        // Reads the tooltip as HTML, as Qt does for rich text. Without escaping, the last row
        // would come out as "Faster games & fixes", its tags lost.
        document.setHtml(button.toolTip());
        QCOMPARE(document.toPlainText(), tooltip);

        UrlCatcher catcher;
        // The handler applies to the whole process, so it is removed straight after the click,
        // while catcher still exists.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QTest::mouseClick(&button, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(trustedURL)});
    }

    void untrustedDownloadIsNeverOpened()
    {
        auto updater = makeUpdater();
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        // No check has run, so there is no offer and nothing to open.
        updater->openDownload();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QVERIFY(catcher.opened.isEmpty());
        // Without a scheme QUrl takes the whole text as a relative path, so there is no host to
        // compare. The next address has the scheme but an empty host.
        QVERIFY(!updater->isTrustedDownloadURL(QUrl(QStringLiteral("davlo.example/x"))));
        QVERIFY(!updater->isTrustedDownloadURL(QUrl(QStringLiteral("https:///x"))));
        // The accepted case shows that the function does not simply refuse everything.
        QVERIFY(updater->isTrustedDownloadURL(QUrl(trustedURL)));
    }
};

// Both UrlCatcher and the test class use Q_OBJECT in this source file, so the moc output is
// included after them.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
