// The bench file between the library and the application: a game with the library loaded records
// into a bottle's bench folder, and the application's reader sums the run up.

#include "bottles/BottleStore.h"
#include "tests/support/TempHome.h"
#include "tests/upscaler/support/GameRun.h"

#include <QTest>

using davlo::BenchRun;
using davlo::BottleStore;
using davlo::test::GameResult;
using davlo::test::runGame;

namespace {
using Env = QMap<QString, QString>;
} // namespace

class TestBenchContract : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
};

void TestBenchContract::summary_data()
{
    QTest::addColumn<Env>("env");
    QTest::addColumn<QString>("summary");
    // 400 frames 16.667 ms apart, then 100 frames 33.333 ms apart: the first 300 intervals make the
    // 5-second warm-up; 100 short and 99 long ones are left.
    QTest::newRow("upscaled") << Env{{"DAVLO_UPSCALE", "1"}}
                              << "40.1 avg FPS, 30.0 1% low, 16.7 ms median, 0 min 10 s; D3DMetal 3.1, "
                                 "Boost on (1280x720 -> 1663x1080)";
    QTest::newRow("recording only") << Env{}
                                    << "40.1 avg FPS, 30.0 1% low, 16.7 ms median, 0 min 10 s; D3DMetal 3.1, "
                                       "Boost off";
}

void TestBenchContract::summary()
{
    QFETCH(Env, env);
    davlo::test::TempHome home;
    QVERIFY(home.isValid());
    const davlo::Bottle bottle = home.makeBottle(QStringLiteral("Game"));
    BottleStore store(home.services());
    // The value the application gives the library: the bench folder, with a slash for "one file per
    // process".
    env.insert("DAVLO_BENCH_FILE", store.benchDirectory(bottle) + '/');
    const QString d3dmetal = davlo::test::makeD3DMetal(home.scratch("d3dmetal"), "3.1");
    const GameResult r = runGame(env,
                                 {"--quiet", "--load", d3dmetal + "@0", "--step-ns", "16666667", "--frames",
                                  "400", "--step-ns", "33333333", "--frames", "100"},
                                 home.scratch("game"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.line("validation errors="), QByteArray("validation errors=0"));

    const QList<BenchRun> runs = store.loadBenchRuns(bottle);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().frameCount(), 100 + 99);
    QTEST(runs.first().summary(), "summary");
    QCOMPARE(store.alertMessage(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestBenchContract)
#include "tst_benchcontract.moc"
