/*
 * Checks which addresses WebHosts lets through and that the release set of hosts passes the same
 * test. The rows pair an address with the loopback test setting, and the release test feeds the
 * built-in addresses back into allows().
 */
#include "platform/WebHosts.h"

#include <QTest>

using namespace davlo;

class TestWebHosts : public QObject
{
    Q_OBJECT
private slots:
    void allows_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("testSetting");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://example.com/a.exe" << false << true;
        QTest::newRow("http") << "http://example.com/a.exe" << true << false;
        QTest::newRow("http to 127.0.0.1 in tests") << "http://127.0.0.1:8080/a.exe" << true << true;
        QTest::newRow("http to 127.0.0.1 otherwise") << "http://127.0.0.1:8080/a.exe" << false << false;
        QTest::newRow("http to localhost") << "http://localhost:8080/a.exe" << true << false;
        QTest::newRow("http to another loopback") << "http://127.0.0.2/a.exe" << true << false;
        QTest::newRow("ftp") << "ftp://example.com/a.exe" << true << false;
        QTest::newRow("file") << "file:///tmp/a.exe" << true << false;
        // The right scheme is not enough: an https address must also name a host.
        QTest::newRow("no host") << "https:///a.exe" << false << false;
        QTest::newRow("empty") << "" << true << false;
    }
    void allows()
    {
        QFETCH(QString, url);
        QFETCH(bool, testSetting);
        QFETCH(bool, allowed);
        WebHosts hosts;
        hosts.plainHttpToLoopbackForTests = testSetting;
        QCOMPARE(hosts.allows(QUrl(url)), allowed);
    }

    void releaseHostsAreHttps()
    {
        const WebHosts hosts = WebHosts::release();
        QVERIFY(!hosts.plainHttpToLoopbackForTests);
        // The fixed count makes a list that has lost or gained an entry fail, which the loop alone
        // would not notice.
        QCOMPARE(hosts.launcherInstallers.size(), 5);
        for (const QUrl& url : hosts.launcherInstallers)
            QVERIFY2(url.scheme() == QLatin1String("https") && hosts.allows(url), qPrintable(url.toString()));
        for (const QUrl& url : {hosts.steamStore, hosts.steamImages, hosts.downloadServer})
            QVERIFY2(url.scheme() == QLatin1String("https") && hosts.allows(url), qPrintable(url.toString()));
    }
};

QTEST_GUILESS_MAIN(TestWebHosts)
#include "tst_webhosts.moc"
