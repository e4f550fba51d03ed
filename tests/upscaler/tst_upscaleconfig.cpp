/*
 * Checks how environment variables become a Config, without touching the environment of the test
 * process. Each row first fills a map, then readConfig asks for its variables through lookUp, and
 * the resulting fields are compared. The map is shared by both tests, so each row has to replace
 * its contents before it reads. One test covers the switches and the bench path, the other the two
 * size variables and their defaults.
 */
#include "upscaler/helpers/Config.h"

#include <QMap>
#include <QTest>

using davlo::upscale::Config;

namespace {

// readConfig takes a plain function; the table row's variables are handed to it through this.
QMap<QByteArray, QByteArray> gEnvironment;

// Tells an unset variable (null) from one set to nothing (an empty string), as getenv does. Some
// switches depend on that difference. The pointer belongs to the map and is good only until the
// map changes.
const char* lookUp(const char* name)
{
    auto it = gEnvironment.constFind(name);
    return it == gEnvironment.constEnd() ? nullptr : it->constData();
}

} // namespace

class TestUpscaleConfig : public QObject
{
    Q_OBJECT

private slots:
    void switches_data();
    void switches();
    void sizes_data();
    void sizes();
};

void TestUpscaleConfig::switches_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("upscale");
    QTest::addColumn<QString>("benchPath");
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("label");
    QTest::addColumn<bool>("anyLayer");

    // A null string stands for "no bench path expected", which the test tells apart by isNull().
    const QString none;
    QTest::newRow("nothing") << QStringList{} << false << none << false << false << false;
    QTest::newRow("upscale 1") << QStringList{"DAVLO_UPSCALE=1"} << true << none << false << false << false;
    // Only the exact value "1" turns upscaling on. A trailing blank, "true" or an empty value
    // leaves it off.
    QTest::newRow("upscale 1 and blank")
        << QStringList{"DAVLO_UPSCALE=1 "} << false << none << false << false << false;
    QTest::newRow("upscale true") << QStringList{"DAVLO_UPSCALE=true"} << false << none << false << false
                                  << false;
    QTest::newRow("upscale empty") << QStringList{"DAVLO_UPSCALE="} << false << none << false << false
                                   << false;
    // An empty bench file counts as none, so nothing is switched on here and the remaining
    // variables have no effect.
    QTest::newRow("off: log and label ignored")
        << QStringList{"DAVLO_UPSCALE=0", "DAVLO_UPSCALE_LOG=1", "DAVLO_UPSCALE_LABEL=1",
                       "DAVLO_UPSCALE_ANY_LAYER=1", "DAVLO_BENCH_FILE="}
        << false << none << false << false << false;
    QTest::newRow("bench file") << QStringList{"DAVLO_BENCH_FILE=/b/"} << false << "/b/" << false << false
                                << false;
    // The log switch goes by presence: even an empty value turns it on. The label rows below
    // differ, as "1" is accepted and "yes" is not.
    QTest::newRow("log empty value") << QStringList{"DAVLO_UPSCALE=1", "DAVLO_UPSCALE_LOG="} << true << none
                                     << true << false << false;
    QTest::newRow("label 1") << QStringList{"DAVLO_UPSCALE=1", "DAVLO_UPSCALE_LABEL=1"} << true << none
                             << false << true << false;
    QTest::newRow("label yes") << QStringList{"DAVLO_UPSCALE=1", "DAVLO_UPSCALE_LABEL=yes"} << true << none
                               << false << false << false;
    // A bench file alone is enough for this switch to be read, even with upscaling off, and an
    // empty value turns it on.
    QTest::newRow("any layer empty") << QStringList{"DAVLO_BENCH_FILE=f", "DAVLO_UPSCALE_ANY_LAYER="} << false
                                     << "f" << false << false << true;
}

void TestUpscaleConfig::switches()
{
    QFETCH(QStringList, variables);
    // Variables left over from the previous row would otherwise change this one.
    gEnvironment.clear();
    for (const QString& v : variables)
        gEnvironment.insert(v.section('=', 0, 0).toUtf8(), v.section('=', 1).toUtf8());
    const Config config = davlo::upscale::readConfig(lookUp);
    QTEST(config.upscale, "upscale");
    QFETCH(QString, benchPath);
    // Checks presence before the value, so that an absent path is never dereferenced.
    QCOMPARE(config.benchPath.has_value(), !benchPath.isNull());
    if (config.benchPath)
        QCOMPARE(QString::fromStdString(*config.benchPath), benchPath);
    QTEST(config.log, "log");
    QTEST(config.label, "label");
    QTEST(config.anyLayer, "anyLayer");
}

void TestUpscaleConfig::sizes_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<ulong>("width");
    QTest::addColumn<ulong>("height");

    QTest::newRow("max 2560x1440") << QByteArray("DAVLO_UPSCALE_MAX") << QByteArray("2560x1440") << 2560ul
                                   << 1440ul;
    QTest::newRow("max 64x64") << QByteArray("DAVLO_UPSCALE_MAX") << QByteArray("64x64") << 64ul << 64ul;
    // A side below 64 rejects the whole maximum: the valid height is not kept by itself, and both
    // sides fall back to 1920x1080.
    QTest::newRow("max 63x1080") << QByteArray("DAVLO_UPSCALE_MAX") << QByteArray("63x1080") << 1920ul
                                 << 1080ul;
    QTest::newRow("max 2560") << QByteArray("DAVLO_UPSCALE_MAX") << QByteArray("2560") << 1920ul << 1080ul;
    QTest::newRow("max upper X") << QByteArray("DAVLO_UPSCALE_MAX") << QByteArray("2560X1440") << 1920ul
                                 << 1080ul;
    // Leading blanks are skipped and text after the second number is ignored, but the separator
    // has to be a small x.
    QTest::newRow("max leading blanks, suffix")
        << QByteArray("DAVLO_UPSCALE_MAX") << QByteArray("  2560x1440p") << 2560ul << 1440ul;
    QTest::newRow("output 1280x720") << QByteArray("DAVLO_UPSCALE_OUTPUT") << QByteArray("1280x720") << 1280ul
                                     << 720ul;
    QTest::newRow("output 1280x720p")
        << QByteArray("DAVLO_UPSCALE_OUTPUT") << QByteArray("1280x720p") << 1280ul << 720ul;
    // Without a valid separator the width is dropped as well, so the result is 0x0 and not 1280x0.
    QTest::newRow("output 1280X720") << QByteArray("DAVLO_UPSCALE_OUTPUT") << QByteArray("1280X720") << 0ul
                                     << 0ul;
    // The output has no lower limit like the maximum's: the numbers are passed on as they were
    // read, even when one is zero.
    QTest::newRow("output 0x720") << QByteArray("DAVLO_UPSCALE_OUTPUT") << QByteArray("0x720") << 0ul
                                  << 720ul;
    QTest::newRow("output 0x0") << QByteArray("DAVLO_UPSCALE_OUTPUT") << QByteArray("0x0") << 0ul << 0ul;
    QTest::newRow("output empty") << QByteArray("DAVLO_UPSCALE_OUTPUT") << QByteArray("") << 0ul << 0ul;
}

void TestUpscaleConfig::sizes()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(ulong, width);
    QFETCH(ulong, height);
    // Assigning a new map drops the previous row's variables. Upscaling has to be on, or the size
    // would not be read at all.
    gEnvironment = {{"DAVLO_UPSCALE", "1"}, {variable, value}};
    const Config config = davlo::upscale::readConfig(lookUp);
    // Each row sets one of the two variables, and this picks the pair of fields that belongs to
    // it.
    const bool isMax = variable == "DAVLO_UPSCALE_MAX";
    QCOMPARE(isMax ? config.maxW : config.testOutW, width);
    QCOMPARE(isMax ? config.maxH : config.testOutH, height);

    // The size variables are not looked at while the library stays off.
    gEnvironment.remove("DAVLO_UPSCALE");
    // The size variable is still in the map, so the defaults can only come from upscaling being
    // off. With "2560x1440" as the maximum, for example, maxW has to be 1920 again.
    const Config off = davlo::upscale::readConfig(lookUp);
    QCOMPARE(off.maxW, 1920ul);
    QCOMPARE(off.testOutW, 0ul);
}

QTEST_GUILESS_MAIN(TestUpscaleConfig)
#include "tst_upscaleconfig.moc"
