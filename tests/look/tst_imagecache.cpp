/*
 * Checks an image cache that is keyed by a string and filled from bytes or from a file. Successes
 * are kept and failures are not, so a later call can still succeed.
 */
#include "look/ImageCache.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTest>

using namespace davlo;

namespace {
// PNG is lossless, so the colour put in can be compared exactly with the one read back.
QByteArray png(QColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestImageCache : public QObject
{
    Q_OBJECT
private slots:
    void dataIsDecodedOnceAndKept()
    {
        const QString key = QStringLiteral("C:/prog/a.exe");
        // Neither absent nor undecodable data may leave an entry, or the good data below would be
        // ignored.
        QVERIFY(!ImageCache::imageFromData(key, std::nullopt));
        QVERIFY(!ImageCache::imageFromData(key, QByteArray("not an image")));
        QVERIFY(!ImageCache::contains(key));
        const auto red = ImageCache::imageFromData(key, png(Qt::red));
        QVERIFY(red);
        QCOMPARE(red->pixelColor(0, 0), QColor(Qt::red));
        // Cached: later data for the same key is not looked at.
        QCOMPARE(ImageCache::imageFromData(key, png(Qt::blue))->pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(ImageCache::imageFromData(key, std::nullopt)->pixelColor(0, 0), QColor(Qt::red));
    }

    void filesRetryUntilReadable()
    {
        test::TempHome home;
        const QString path = home.scratch(QStringLiteral("icons")) + QStringLiteral("/game.png");
        // The file does not exist yet; the same path must work once it has been written.
        QVERIFY(!ImageCache::imageFromFile(path));
        QVERIFY(!ImageCache::contains(path));
        test::TempHome::writeFile(path, png(Qt::green));
        QCOMPARE(ImageCache::imageFromFile(path)->pixelColor(0, 0), QColor(Qt::green));
        QVERIFY(ImageCache::contains(path));
    }

    // Opening a named pipe for reading can block until a writer appears, so the path must be
    // turned down before it is opened. The trap tells whether a reader came.
    void pipeIsNoImage()
    {
        test::TempHome home;
        const QString path = home.scratch(QStringLiteral("icons")) + QStringLiteral("/pipe.png");
        test::FifoTrap pipe(path);
        QVERIFY(pipe.isValid());
        QVERIFY(!ImageCache::imageFromFile(path));
        QVERIFY(!pipe.caughtReader());
    }
};

QTEST_MAIN(TestImageCache)
#include "tst_imagecache.moc"
