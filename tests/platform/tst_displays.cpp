/*
 * Tests the xrandr output parser and XRandrDisplays without an X server, by running a bash script
 * in place of xrandr. The script answers --verbose from a fixed listing and appends the arguments
 * of other calls to a log. The listing and the script are written once into a temporary folder,
 * and the log is removed before each test. A test can therefore tell from the log whether a mode
 * change was requested, and with which arguments.
 */
#include "platform/Displays.h"
#include "tests/support/TempHome.h"

#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

namespace {

// Two connected outputs (one of them off) and a disconnected one, as `xrandr --verbose` prints them.
const QByteArray kListing = R"(Screen 0: minimum 8 x 8, current 2560 x 1440, maximum 32767 x 32767
DP-1 connected primary 2560x1440+0+0 (0x4a) normal (normal left inverted right x axis y axis) 597mm x 336mm
	Identifier: 0x42
	EDID: 
		00ffffffffffff00
	CRTC:       0
  2560x1440 (0x4a) 586.550MHz +HSync -VSync *current +preferred
        h: width  2560 start 2568 end 2600 total 2640 skew    0 clock 222.18KHz
        v: height 1440 start 1443 end 1448 total 1481           clock 150.02Hz
  2560x1440 (0x4b) 241.500MHz +HSync -VSync
        h: width  2560 start 2608 end 2640 total 2720 skew    0 clock  88.79KHz
        v: height 1440 start 1443 end 1448 total 1481           clock  59.95Hz
  1920x1080i (0x4c) 74.250MHz +HSync +VSync Interlace
        h: width  1920 start 2008 end 2052 total 2200 skew    0 clock  33.75KHz
        v: height 1080 start 1084 end 1094 total 1125           clock  60.00Hz
HDMI-1 connected (normal left inverted right x axis y axis)
  1920x1080 (0x50) 148.500MHz +HSync +VSync +preferred
        h: width  1920 start 2008 end 2052 total 2200 skew    0 clock  67.50KHz
        v: height 1080 start 1084 end 1089 total 1125           clock  60.00Hz
DP-2 disconnected (normal left inverted right x axis y axis)
screen connected 1920x1080+0+0 (0x3a) normal (normal) 0mm x 0mm
  1920x1080 (0x3a)  0.000MHz *current
        h: width  1920 start    0 end    0 total    0 skew    0 clock   0.00KHz
        v: height 1080 start    0 end    0 total    0           clock   0.00Hz
)";

// Prints the listing when asked for it and logs every other call.
QByteArray fakeTool(const QString& listing, const QString& log)
{
    // The --verbose branch exits before the echo, so queries leave no trace in the log and do not
    // depend on FAKE_XRANDR_STATUS. A call that is made to fail is still logged first.
    return QStringLiteral("#!/bin/bash\nif [ \"$1\" = --verbose ]; then cat '%1'; exit 0; fi\n"
                          "echo \"$*\" >> '%2'\nexit \"${FAKE_XRANDR_STATUS:-0}\"\n")
        .arg(listing, log)
        .toUtf8();
}

} // namespace

class TestDisplays : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tool;
    // Exists only once the script has been called for something other than a listing, so its
    // absence proves that no change was requested.
    QString m_log;

    // The inherited DISPLAY is removed first, so an empty argument gives an environment without
    // one even on a desktop machine. The default value needs no server behind it, because the
    // script never connects.
    QProcessEnvironment environment(const QString& display = QStringLiteral(":9")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

private slots:
    void initTestCase()
    {
        m_tool = m_dir.filePath(QStringLiteral("xrandr"));
        m_log = m_dir.filePath(QStringLiteral("calls.log"));
        test::TempHome::writeFile(m_dir.filePath(QStringLiteral("listing.txt")), kListing);
        test::TempHome::writeFile(m_tool, fakeTool(m_dir.filePath(QStringLiteral("listing.txt")), m_log),
                                  true);
    }
    // The script appends to the log, so calls of an earlier test would otherwise show up in the
    // next one.
    void init() { QFile::remove(m_log); }

    void parsesOutputsAndRates()
    {
        const QList<XRandrOutput> outputs = parseXRandrVerbose(QString::fromUtf8(kListing));
        // The disconnected DP-2 counts as an output too, while the "Screen 0:" header does not,
        // although the last output is itself named "screen".
        QCOMPARE(outputs.size(), 4);
        QCOMPARE(outputs[0].name, QStringLiteral("DP-1"));
        QVERIFY(outputs[0].primary);
        QVERIFY(!outputs[1].primary && !outputs[3].primary);
        QCOMPARE(outputs[0].currentModeId, QStringLiteral("0x4a"));
        QCOMPARE(outputs[0].modes.size(), 3);
        const DisplayMode& fast = outputs[0].modes[0];
        QCOMPARE(fast.id, QStringLiteral("0x4a"));
        QCOMPARE(fast.pixelWidth, 2560);
        QCOMPARE(fast.pixelHeight, 1440);
        QCOMPARE(fast.width, 2560);
        // The rate is the pixel clock over the total pixels of a frame: 586.550 MHz / (2640 x
        // 1481) is about 150.02 Hz. For the interlaced mode below, 74.250 MHz / (2200 x 1125)
        // gives 30 full frames, hence 60 Hz.
        QVERIFY(qAbs(fast.refreshRate - 150.02) < 0.01);
        QVERIFY(qAbs(outputs[0].modes[1].refreshRate - 59.95) < 0.01);
        // An interlaced mode shows twice the frame rate.
        QVERIFY(qAbs(outputs[0].modes[2].refreshRate - 60.0) < 0.01);
        QCOMPARE(outputs[1].name, QStringLiteral("HDMI-1"));
        // HDMI-1 is connected but off: its preferred mode must not be taken for a current one.
        QVERIFY(outputs[1].currentModeId.isEmpty());
        QVERIFY(outputs[2].currentModeId.isEmpty());
        QVERIFY(outputs[2].modes.isEmpty());
        // A virtual screen without timings reports no rate.
        QCOMPARE(outputs[3].modes[0].refreshRate, 0.0);
    }

    void listsActiveDisplaysAndModes()
    {
        XRandrDisplays displays(m_tool, environment());
        // Connected is not enough to be active: HDMI-1 has a mode but is switched off, so it is
        // left out. The argument caps the length of the list, as the call with 1 shows.
        QCOMPARE(displays.activeDisplays(16),
                 QStringList({QStringLiteral("DP-1"), QStringLiteral("screen")}));
        QCOMPARE(displays.activeDisplays(1), QStringList({QStringLiteral("DP-1")}));
        QCOMPARE(displays.currentMode(QStringLiteral("DP-1"))->id, QStringLiteral("0x4a"));
        QVERIFY(!displays.currentMode(QStringLiteral("HDMI-1")).has_value());
        QCOMPARE(displays.allModes(QStringLiteral("DP-1")).size(), 3);
        QVERIFY(displays.allModes(QStringLiteral("nope")).isEmpty());
    }

    void mainDisplayWidth()
    {
        XRandrDisplays displays(m_tool, environment());
        QCOMPARE(displays.mainDisplayPixelWidth(), 2560);
        // Without a primary output the first active one is the main display.
        QString listing = QString::fromUtf8(kListing).replace(QStringLiteral(" connected primary "),
                                                              QStringLiteral(" connected "));
        // This pattern matches only after "primary" is gone, so the order of the two replacements
        // matters. It takes the geometry from DP-1 but leaves the *current mark on its mode, so
        // the missing geometry must be enough to count it as off. The width then comes from
        // "screen", 1920 instead of 2560.
        listing.replace(QStringLiteral("DP-1 connected 2560x1440+0+0 (0x4a)"),
                        QStringLiteral("DP-1 connected (0x4a)"));
        const QString file = m_dir.filePath(QStringLiteral("no-primary.txt"));
        test::TempHome::writeFile(file, listing.toUtf8());
        const QString tool = m_dir.filePath(QStringLiteral("xrandr-no-primary"));
        test::TempHome::writeFile(tool, fakeTool(file, m_log), true);
        QCOMPARE(XRandrDisplays(tool, environment()).mainDisplayPixelWidth(), 1920);
        // Without a display server the width is 0, even though the script would still print its
        // listing.
        QCOMPARE(XRandrDisplays(m_tool, environment(QString())).mainDisplayPixelWidth(), 0);
    }

    void switchesModesTogetherOnCompletion()
    {
        XRandrDisplays displays(m_tool, environment());
        QVERIFY(displays.activeDisplays(16).has_value());
        QVERIFY(displays.beginConfiguration());
        const QList<DisplayMode> modes = displays.allModes(QStringLiteral("DP-1"));
        QVERIFY(displays.configure(QStringLiteral("DP-1"), modes[1]));
        QVERIFY(displays.configure(QStringLiteral("screen"), displays.allModes(QStringLiteral("screen"))[0]));
        // A mode the display does not have, or a display that is not there, is refused.
        QVERIFY(!displays.configure(QStringLiteral("screen"), modes[1]));
        // Passed on to xrandr, this name would be read as an option rather than as an output.
        QVERIFY(!displays.configure(QStringLiteral("--off"), modes[1]));
        // Up to here the choices are only collected; nothing reaches the tool before completion.
        QVERIFY(!QFile::exists(m_log));
        QVERIFY(displays.completeConfiguration());
        // One line means one call for both displays, in the order they were configured. The two
        // refused requests left no trace, and "screen" keeps its earlier choice of 0x3a.
        QCOMPARE(test::TempHome::readFile(m_log),
                 QByteArray("--output DP-1 --mode 0x4b --output screen --mode 0x3a\n"));
    }

    void cancelledConfigurationChangesNothing()
    {
        XRandrDisplays displays(m_tool, environment());
        QVERIFY(displays.beginConfiguration());
        QVERIFY(displays.configure(QStringLiteral("DP-1"), displays.allModes(QStringLiteral("DP-1"))[1]));
        displays.cancelConfiguration();
        // Cancelling drops the collected choice, so completing afterwards succeeds with nothing to
        // do and does not call the tool for a change.
        QVERIFY(displays.completeConfiguration());
        QVERIFY(!QFile::exists(m_log));
    }

    void failingToolFailsCompletion()
    {
        QProcessEnvironment env = environment();
        // Only the change call fails with this status; the listing still works, so configure can
        // find the mode and the failure first appears at completion.
        env.insert(QStringLiteral("FAKE_XRANDR_STATUS"), QStringLiteral("1"));
        XRandrDisplays displays(m_tool, env);
        QVERIFY(displays.beginConfiguration());
        QVERIFY(displays.configure(QStringLiteral("DP-1"), displays.allModes(QStringLiteral("DP-1"))[1]));
        QVERIFY(!displays.completeConfiguration());
    }

    void noDisplayServerNoDisplays()
    {
        XRandrDisplays displays(m_tool, environment(QString()));
        // No display server is a valid answer with an empty list, unlike a tool that cannot be
        // run, which gives no value at all.
        QCOMPARE(displays.activeDisplays(16), QStringList());
        QVERIFY(!displays.beginConfiguration());
    }

    void missingToolCannotList()
    {
        XRandrDisplays displays(m_dir.filePath(QStringLiteral("absent")), environment());
        QVERIFY(!displays.activeDisplays(16).has_value());
    }
};

// The guiless main creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestDisplays)
#include "tst_displays.moc"
