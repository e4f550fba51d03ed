/*
 * Builds fake thermal zones in a temporary folder and checks the level derived from them, first as
 * a single reading and then as change signals while watched. Temperatures are in thousandths of a
 * degree Celsius, as in sysfs. The watching cases rewrite a zone file and let the event loop run,
 * because changes are noticed only there and only between a start and the matching last stop.
 */
#include "platform/ThermalState.h"
#include "tests/support/TempHome.h"
#include "tests/support/ThermalZones.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

using Level = ThermalState::Level;
// Test table columns travel as QVariant, which requires the enum to be a known meta type.
Q_DECLARE_METATYPE(Level)

using test::writeThermalZone;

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
        // The first zone alone would be nominal at 40 °C; the second at 90 °C has to decide, so
        // stopping at the first zone would be wrong.
        QTest::newRow("hottest zone counts") << QList<int>{40000, 90000} << Level::serious;
    }
    void state()
    {
        QFETCH(QList<int>, zoneTemps);
        QFETCH(Level, expected);
        QTemporaryDir root;
        for (int i = 0; i < zoneTemps.size(); ++i)
            writeThermalZone(root.path(), i, zoneTemps[i]);
        QCOMPARE(SysfsThermalState(root.path()).state(), expected);
    }

    void unusedAndUnreadableTripsAreIgnored()
    {
        QTemporaryDir root;
        // At 50 °C the zone lies above both trip points, 0 and -273 °C. Counting the first would
        // already make the state critical.
        writeThermalZone(root.path(), 0, 50000, {{"critical", 0}, {"passive", -273000}});
        test::TempHome::writeFile(root.filePath(QStringLiteral("thermal_zone0/trip_point_2_type")), "hot\n");
        test::TempHome::writeFile(root.filePath(QStringLiteral("thermal_zone0/trip_point_2_temp")), "n/a\n");
        writeThermalZone(root.path(), 1, 0, {});
        // Replaces the reading of the second zone with text that is no number; such a zone must
        // add nothing.
        test::TempHome::writeFile(root.filePath(QStringLiteral("thermal_zone1/temp")), "garbage");
        QCOMPARE(SysfsThermalState(root.path()).state(), Level::nominal);
    }

    void announcesChangesWhileWatched()
    {
        QTemporaryDir root;
        writeThermalZone(root.path(), 0, 40000);
        SysfsThermalState thermal(root.path(), 10);
        QSignalSpy spy(&thermal, &ThermalState::changed);
        // A listener alone does not start the watch.
        writeThermalZone(root.path(), 0, 90000);
        QTest::qWait(50);
        QCOMPARE(spy.size(), 0);

        // No event loop runs between this call and the next write, so the start itself has to take
        // in the 90 °C. Otherwise the drop to 40 °C would not count as a change.
        thermal.startWatching();
        writeThermalZone(root.path(), 0, 40000);
        // The long limit is for slow machines; the wait ends as soon as the signal arrives.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 30000);
        QCOMPARE(thermal.state(), Level::nominal);
        // The temperature stays the same during this wait, so a second signal would mean that
        // levels are announced without a change.
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1);
        writeThermalZone(root.path(), 0, 90000);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 30000);
        QCOMPARE(thermal.state(), Level::serious);

        thermal.stopWatching();
        writeThermalZone(root.path(), 0, 40000);
        QTest::qWait(50);
        QCOMPARE(spy.size(), 2);
    }

    // Two watchers share the layer: it watches until the last of them stops.
    void watchesUntilTheLastWatcherStops()
    {
        QTemporaryDir root;
        writeThermalZone(root.path(), 0, 40000);
        SysfsThermalState thermal(root.path(), 10);
        QSignalSpy spy(&thermal, &ThermalState::changed);
        thermal.startWatching();
        thermal.startWatching();
        thermal.stopWatching();
        // Two starts and one stop leave one watcher.
        QVERIFY(thermal.isWatching());
        writeThermalZone(root.path(), 0, 90000);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 30000);
        thermal.stopWatching();
        QVERIFY(!thermal.isWatching());
        // A stop too many changes nothing.
        thermal.stopWatching();
        // Had the extra stop taken a count from 0 to -1, this start would only bring it back to 0
        // and the watch would stay off.
        thermal.startWatching();
        QVERIFY(thermal.isWatching());
    }
};

QTEST_GUILESS_MAIN(TestThermalState)
#include "tst_thermalstate.moc"
