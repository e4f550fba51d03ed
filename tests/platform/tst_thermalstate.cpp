#include "platform/ThermalState.h"
#include "tests/support/TempHome.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

using Level = ThermalState::Level;
Q_DECLARE_METATYPE(Level)

namespace {
// A zone: its temperature and trip points as (type, temperature), in millidegrees.
void writeZone(const QString& root, int index, int temp, const QList<QPair<QByteArray, int>>& trips)
{
    const QString zone = QStringLiteral("%1/thermal_zone%2/").arg(root).arg(index);
    test::TempHome::writeFile(zone + QStringLiteral("temp"), QByteArray::number(temp) + '\n');
    for (int i = 0; i < trips.size(); ++i) {
        test::TempHome::writeFile(zone + QStringLiteral("trip_point_%1_type").arg(i), trips[i].first + '\n');
        test::TempHome::writeFile(zone + QStringLiteral("trip_point_%1_temp").arg(i),
                                  QByteArray::number(trips[i].second) + '\n');
    }
}

const QList<QPair<QByteArray, int>> kTrips = {
    {"active", 60000}, {"passive", 85000}, {"hot", 95000}, {"critical", 105000}};
} // namespace

class TestThermalState : public QObject
{
    Q_OBJECT

private slots:
    void state_data()
    {
        QTest::addColumn<QList<int>>("zoneTemps");
        QTest::addColumn<Level>("expected");
        QTest::newRow("no zones") << QList<int>() << Level::nominal;
        QTest::newRow("cool") << QList<int>{45000} << Level::nominal;
        QTest::newRow("fan trip") << QList<int>{60000} << Level::fair;
        QTest::newRow("throttling trip") << QList<int>{86000} << Level::serious;
        QTest::newRow("hot trip") << QList<int>{95000} << Level::critical;
        QTest::newRow("critical trip") << QList<int>{110000} << Level::critical;
        QTest::newRow("hottest zone counts") << QList<int>{40000, 90000} << Level::serious;
    }
    void state()
    {
        QFETCH(QList<int>, zoneTemps);
        QFETCH(Level, expected);
        QTemporaryDir root;
        for (int i = 0; i < zoneTemps.size(); ++i)
            writeZone(root.path(), i, zoneTemps[i], kTrips);
        QCOMPARE(SysfsThermalState(root.path()).state(), expected);
    }

    void unusedAndUnreadableTripsAreIgnored()
    {
        QTemporaryDir root;
        writeZone(root.path(), 0, 50000, {{"critical", 0}, {"passive", -273000}});
        test::TempHome::writeFile(root.filePath(QStringLiteral("thermal_zone0/trip_point_2_type")), "hot\n");
        test::TempHome::writeFile(root.filePath(QStringLiteral("thermal_zone0/trip_point_2_temp")), "n/a\n");
        writeZone(root.path(), 1, 0, {});
        test::TempHome::writeFile(root.filePath(QStringLiteral("thermal_zone1/temp")), "garbage");
        QCOMPARE(SysfsThermalState(root.path()).state(), Level::nominal);
    }

    void announcesChangesWhileListened()
    {
        QTemporaryDir root;
        writeZone(root.path(), 0, 40000, kTrips);
        SysfsThermalState thermal(root.path(), 10);
        QSignalSpy spy(&thermal, &ThermalState::changed);
        writeZone(root.path(), 0, 90000, kTrips);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 30000);
        QCOMPARE(thermal.state(), Level::serious);
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1);
        writeZone(root.path(), 0, 40000, kTrips);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 30000);
    }
};

QTEST_GUILESS_MAIN(TestThermalState)
#include "tst_thermalstate.moc"
