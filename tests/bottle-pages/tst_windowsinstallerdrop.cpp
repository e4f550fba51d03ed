/*
 * Checks how dropped data is turned into the path of a Windows installer. Each row of drops()
 * fills a QMimeData and compares three things: whether the drop is accepted, the path found, and
 * what the callback receives. The answer comes at once, but the path is delivered only from the
 * event loop, and only while the context object lives.
 */
#include "bottle-pages/WindowsInstallerDrop.h"

#include <QMimeData>
#include <QtTest>

using namespace davlo;

class TestWindowsInstallerDrop : public QObject
{
    Q_OBJECT

private slots:
    void drops_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("installer");
        // An empty path marks the rows that must be refused.
        const QString none;
        QTest::newRow("exe") << QStringList{"file:///home/u/Downloads/setup.exe"}
                             << "/home/u/Downloads/setup.exe";
        QTest::newRow("EXE") << QStringList{"file:///tmp/SETUP.EXE"} << "/tmp/SETUP.EXE";
        QTest::newRow("Msi") << QStringList{"file:///tmp/Tool.Msi"} << "/tmp/Tool.Msi";
        // The path is decoded from its URL form, and only the part after the last dot is the
        // extension.
        QTest::newRow("space and dots")
            << QStringList{"file:///tmp/My%20Game.v1.2.msi"} << "/tmp/My Game.v1.2.msi";
        QTest::newRow("txt") << QStringList{"file:///tmp/readme.txt"} << none;
        QTest::newRow("no extension") << QStringList{"file:///tmp/setup"} << none;
        // The dot of a hidden name starts the name and not an extension.
        QTest::newRow("hidden name only") << QStringList{"file:///tmp/.exe"} << none;
        QTest::newRow("exe inside the name") << QStringList{"file:///tmp/setup.exe.txt"} << none;
        QTest::newRow("folder") << QStringList{"file:///tmp/folder/"} << none;
        QTest::newRow("web address") << QStringList{"https://example.org/setup.exe"} << none;
        QTest::newRow("first of two")
            << QStringList{"file:///tmp/a.exe", "file:///tmp/b.txt"} << "/tmp/a.exe";
        // Only the first URL decides. An installer behind another file is not searched for.
        QTest::newRow("second never looked at")
            << QStringList{"file:///tmp/a.txt", "file:///tmp/b.exe"} << none;
        QTest::newRow("web first") << QStringList{"https://example.org/a.exe", "file:///tmp/b.exe"} << none;
        QTest::newRow("no urls") << QStringList{} << none;
    }
    void drops()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, installer);
        QMimeData data;
        QList<QUrl> list;
        for (const QString& url : urls)
            list.append(QUrl(url));
        // Without URLs the data still carries a fitting path as plain text, which must not count
        // as a dropped file.
        if (!list.isEmpty())
            data.setUrls(list);
        else
            data.setText(QStringLiteral("/tmp/setup.exe"));

        QObject context;
        QStringList delivered;
        const bool accepted = WindowsInstallerDrop::loadInstallerURL(
            &data, &context, [&](const QString& file) { delivered.append(file); });
        QCOMPARE(accepted, !installer.isEmpty());
        QCOMPARE(WindowsInstallerDrop::installerPath(&data).value_or(QString()), installer);
        // Handed over later, on the main thread, once.
        QVERIFY(delivered.isEmpty());
        QCoreApplication::processEvents();
        // A second round would bring out a repeated delivery.
        QCoreApplication::processEvents();
        QCOMPARE(delivered, installer.isEmpty() ? QStringList() : QStringList{installer});
    }

    void contextGoneBeforeDelivery()
    {
        QMimeData data;
        data.setUrls({QUrl(QStringLiteral("file:///tmp/setup.exe"))});
        int delivered = 0;
        auto context = std::make_unique<QObject>();
        QVERIFY(WindowsInstallerDrop::loadInstallerURL(&data, context.get(),
                                                       [&](const QString&) { ++delivered; }));
        // The delivery is already queued here. Losing its context must cancel it, or the callback
        // would run for a receiver that is gone.
        context.reset();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    void extensions()
    {
        QCOMPARE(WindowsInstallerDrop::installerExtensions(), (QSet<QString>{"exe", "msi"}));
        // isInstaller looks at the name alone, so a web address passes here, while the drop itself
        // refuses it for not being a local file.
        QVERIFY(WindowsInstallerDrop::isInstaller(QUrl(QStringLiteral("https://example.org/x/SETUP.exe"))));
        // The slash at the end makes it a folder, whatever its name.
        QVERIFY(!WindowsInstallerDrop::isInstaller(QUrl(QStringLiteral("file:///tmp/setup.exe/"))));
    }
};

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestWindowsInstallerDrop)
#include "tst_windowsinstallerdrop.moc"
