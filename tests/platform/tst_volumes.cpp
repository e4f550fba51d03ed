/*
 * Judges block devices as internal, external or unknown against a made-up sysfs and device tree in
 * a temporary home, then checks the mounted volumes, the default media prefixes and the volume
 * cache. For a device row, the data function names a node, and the test builds a fresh FakeMachine
 * and hands its two roots to SystemVolumes::isInternalDevice, so the host's own disks have no say
 * in the answer. The root listing reads what the running system has mounted, and the cache test
 * goes through FakeVolumes.
 */
#include "platform/Volumes.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace davlo;

namespace {
// A small /sys and /dev: a USB stick (sdb), an internal NVMe disk, a card reader that reports
// itself removable (mmcblk0), an encrypted volume on the stick (dm-0) and a loop device.
struct FakeMachine
{
    // Both roots are set in the initialisers because disk(), called from the body, builds its
    // paths from them.
    explicit FakeMachine(const test::TempHome& home)
        : sys(home.scratch(QStringLiteral("sys"))), dev(home.scratch(QStringLiteral("dev")))
    {
        disk(QStringLiteral("pci0/usb2/2-1/host6/block/sdb"), QStringLiteral("sdb"), "0",
             QStringLiteral("sdb1"));
        disk(QStringLiteral("pci0/nvme/nvme0/block/nvme0n1"), QStringLiteral("nvme0n1"), "0",
             QStringLiteral("nvme0n1p2"));
        disk(QStringLiteral("pci0/mmc/block/mmcblk0"), QStringLiteral("mmcblk0"), "1",
             QStringLiteral("mmcblk0p1"));
        // With removable at 0 and a path under virtual, nothing in this folder speaks of USB; the
        // slaves link made below is what ties dm-0 to the stick.
        disk(QStringLiteral("virtual/block/dm-0"), QStringLiteral("dm-0"), "0", QString());
        QDir().mkpath(sys + QStringLiteral("/devices/virtual/block/dm-0/slaves"));
        // A relative link resolves from the folder that holds it: four steps up from slaves lead
        // through dm-0, block and virtual to devices, and from there down to sdb1.
        QFile::link(QStringLiteral("../../../../pci0/usb2/2-1/host6/block/sdb/sdb1"),
                    sys + QStringLiteral("/devices/virtual/block/dm-0/slaves/sdb1"));
        disk(QStringLiteral("virtual/block/loop0"), QStringLiteral("loop0"), "0", QString());
        QDir().mkpath(dev + QStringLiteral("/mapper"));
        QFile::link(QStringLiteral("../dm-0"), dev + QStringLiteral("/mapper/secret"));
    }

    // Lays a disk out as sysfs does: the class/block entry is a link to the device folder, and a
    // partition is a subfolder of its disk marked by a file named partition. An empty partition
    // name gives a whole disk without partitions.
    void disk(const QString& devicePath, const QString& name, const QByteArray& removable,
              const QString& partition)
    {
        const QString folder = sys + QStringLiteral("/devices/") + devicePath;
        test::TempHome::writeFile(folder + QStringLiteral("/removable"), removable + "\n");
        QDir().mkpath(sys + QStringLiteral("/class/block"));
        QFile::link(folder, sys + QStringLiteral("/class/block/") + name);
        test::TempHome::writeFile(dev + QLatin1Char('/') + name, "");
        if (!partition.isEmpty()) {
            test::TempHome::writeFile(folder + QLatin1Char('/') + partition + QStringLiteral("/partition"),
                                      "1\n");
            QFile::link(folder + QLatin1Char('/') + partition,
                        sys + QStringLiteral("/class/block/") + partition);
            test::TempHome::writeFile(dev + QLatin1Char('/') + partition, "");
        }
    }

    QString sys;
    QString dev;
};
} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT
private slots:
    void internalFromBlockDevice_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<std::optional<bool>>("internal");
        QTest::newRow("usb partition") << "sdb1" << std::optional<bool>(false);
        QTest::newRow("usb whole disk") << "sdb" << std::optional<bool>(false);
        QTest::newRow("internal nvme") << "nvme0n1p2" << std::optional<bool>(true);
        QTest::newRow("removable card") << "mmcblk0p1" << std::optional<bool>(false);
        QTest::newRow("encrypted on usb") << "mapper/secret" << std::optional<bool>(false);
        // An empty optional means no verdict, which is not the same as external: the node exists
        // here, but nothing says what lies behind it.
        QTest::newRow("loop image") << "loop0" << std::optional<bool>();
        QTest::newRow("unknown node") << "sdz1" << std::optional<bool>();
        // The test turns the empty name into "tmpfs", a mount source that is no path below the
        // device root.
        QTest::newRow("not a device path") << "" << std::optional<bool>();
    }
    void internalFromBlockDevice()
    {
        QFETCH(QString, device);
        QFETCH(std::optional<bool>, internal);
        test::TempHome home;
        FakeMachine machine(home);
        const QString path =
            device.isEmpty() ? QStringLiteral("tmpfs") : machine.dev + QLatin1Char('/') + device;
        QCOMPARE(SystemVolumes::isInternalDevice(path, machine.sys, machine.dev), internal);
    }

    void rootIsListedAsRoot()
    {
        SystemVolumes volumes;
        const QList<VolumeInfo> all = volumes.mountedVolumes();
        const auto root =
            std::find_if(all.cbegin(), all.cend(), [](const VolumeInfo& v) { return v.path == "/"; });
        QVERIFY(root != all.cend());
        QCOMPARE(root->isRootFileSystem, std::optional<bool>(true));
    }

    void defaultPrefixesAreTheUsersMediaFolders()
    {
        const QStringList prefixes = Volumes::defaultExternalPrefixes();
        // The order counts as well as the number, since the checks below go by index.
        QCOMPARE(prefixes.size(), 2);
        QVERIFY(prefixes[0].startsWith(QStringLiteral("/media/")) && prefixes[0].endsWith(QLatin1Char('/')));
        QVERIFY(prefixes[1].startsWith(QStringLiteral("/run/media/")));
    }

    void noticesClearTheCache()
    {
        test::FakeVolumes volumes({QStringLiteral("/media/u/")});
        volumes.setCachedExternalVolumes({QStringLiteral("/media/u/A")});
        volumes.mount(test::FakeVolumes::external(QStringLiteral("/media/u/B")));
        QVERIFY(!volumes.cachedExternalVolumes());
        volumes.setCachedExternalVolumes({});
        // An empty list is a cached answer, namely that there are no external volumes, and must
        // stay distinct from an empty optional, which means nothing is cached.
        QCOMPARE(volumes.cachedExternalVolumes(), std::optional<QStringList>(QStringList()));
        volumes.unmount(QStringLiteral("/media/u/B"));
        QVERIFY(!volumes.cachedExternalVolumes());
    }
};

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
