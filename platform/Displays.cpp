/*
 * Lists outputs and switches modes by running the xrandr tool and reading its verbose text.
 * activeDisplays() takes a fresh listing into m_outputs, which currentMode(), allModes() and
 * configure() then share through output(). Changes are queued between beginConfiguration() and
 * completeConfiguration(), which applies them in one run and marks the listing stale. The primary
 * output's pixel width is read from a separate listing and touches none of that shared state.
 */
#include "platform/Displays.h"

#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

namespace davlo {

namespace {

constexpr int kToolTimeoutMs = 10000;

struct ModeTimings
{
    double dotClockMHz = 0;
    qint64 hTotal = 0;
    qint64 vTotal = 0;
    bool interlaced = false;
    bool doubleScan = false;
};

// Frames per second are the pixel clock divided by the pixels of a whole frame, blanking included:
// 148.5 MHz over 2200 x 1125 gives 60 Hz. Interlacing counts fields, two per frame, and double
// scan draws each line twice, which halves the rate. A missing total gives 0 instead of a division
// by zero.
double refreshRate(const ModeTimings& t)
{
    if (t.hTotal <= 0 || t.vTotal <= 0)
        return 0;
    double rate = t.dotClockMHz * 1e6 / double(t.hTotal * t.vTotal);
    if (t.interlaced)
        rate *= 2;
    if (t.doubleScan)
        rate /= 2;
    return rate;
}

} // namespace

// Goes line by line: an output line opens an output, a mode line opens a mode in it, and the h:
// and v: lines below fill that mode. Lines before the first output are skipped.
QList<XRandrOutput> parseXRandrVerbose(const QString& text)
{
    static const QRegularExpression outputLine(QStringLiteral(
        R"(^(\S+) (?:connected|disconnected|unknown connection)(?: primary)?(?: (\d+)x(\d+)[+-]\d+[+-]\d+)?(?: \((0x[0-9a-fA-F]+)\))?)"));
    static const QRegularExpression modeLine(
        QStringLiteral(R"(^  (\S.*?) \((0x[0-9a-fA-F]+)\)\s+([0-9.]+)MHz(.*)$)"));
    static const QRegularExpression hLine(QStringLiteral(R"(^\s+h: width\s+(\d+)\b.*\btotal\s+(\d+))"));
    static const QRegularExpression vLine(QStringLiteral(R"(^\s+v: height\s+(\d+)\b.*\btotal\s+(\d+))"));

    QList<XRandrOutput> outputs;
    ModeTimings timings;
    DisplayMode* mode = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (const auto m = outputLine.match(line); m.hasMatch()) {
            XRandrOutput output;
            output.name = m.captured(1);
            output.primary = line.contains(QLatin1String(" connected primary"));
            // Only an output with a geometry such as 1920x1080+0+0 is showing a picture; without
            // one the id stays empty, which means off.
            if (m.hasCaptured(2))
                output.currentModeId = m.captured(4);
            outputs.append(output);
            mode = nullptr;
            continue;
        }
        if (outputs.isEmpty())
            continue;
        if (const auto m = modeLine.match(line); m.hasMatch()) {
            DisplayMode next;
            next.id = m.captured(2);
            outputs.last().modes.append(next);
            // Points into the list, so it holds only until the next append; each append to either
            // list is followed by setting it again or to null.
            mode = &outputs.last().modes.last();
            const QString flags = m.captured(4);
            timings = {m.captured(3).toDouble(), 0, 0, flags.contains(QLatin1String("Interlace")),
                       flags.contains(QLatin1String("DoubleScan"))};
            continue;
        }
        if (!mode)
            continue;
        if (const auto m = hLine.match(line); m.hasMatch()) {
            mode->pixelWidth = mode->width = m.captured(1).toLongLong();
            timings.hTotal = m.captured(2).toLongLong();
        } else if (const auto m = vLine.match(line); m.hasMatch()) {
            mode->pixelHeight = mode->height = m.captured(1).toLongLong();
            timings.vTotal = m.captured(2).toLongLong();
            // The rate needs both totals, so it is computed here, after the h: line has set the
            // first.
            mode->refreshRate = refreshRate(timings);
        } else if (!line.startsWith(QLatin1String("        "))) {
            // A line indented by less than eight spaces ends the mode, so later details are not
            // taken for its timings.
            mode = nullptr;
        }
    }
    return outputs;
}

XRandrDisplays::XRandrDisplays(QString tool, QProcessEnvironment environment)
    : m_tool(std::move(tool)), m_environment(std::move(environment))
{
}

// Blocks the calling thread, up to the timeout for the start and again for the finish. A timeout,
// a crash or a non-zero exit code all give nullopt, so a caller sees output only from a run that
// succeeded.
std::optional<QString> XRandrDisplays::runTool(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_tool, arguments);
    if (!process.waitForStarted(kToolTimeoutMs) || !process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<QStringList> XRandrDisplays::activeDisplays(int max)
{
    m_outputs.clear();
    m_listed = false;
    // No display server is an answer, an empty list, while nullopt is kept for a tool that failed.
    if (m_environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return QStringList();
    const auto listing = runTool({QStringLiteral("--verbose")});
    if (!listing)
        return std::nullopt;
    m_outputs = parseXRandrVerbose(*listing);
    m_listed = true;
    QStringList active;
    for (const XRandrOutput& o : std::as_const(m_outputs)) {
        // With max 0 this returns no names, but m_outputs is already filled; output() relies on
        // that to load the listing.
        if (active.size() >= max)
            break;
        if (!o.currentModeId.isEmpty())
            active.append(o.name);
    }
    return active;
}

// The pointer leads into m_outputs and is good only until the next listing. After a failed listing
// m_listed stays false, so the next call runs the tool again.
const XRandrOutput* XRandrDisplays::output(const QString& name)
{
    if (!m_listed)
        activeDisplays(0);
    for (const XRandrOutput& o : std::as_const(m_outputs)) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

std::optional<DisplayMode> XRandrDisplays::currentMode(const QString& display)
{
    const XRandrOutput* o = output(display);
    if (!o || o->currentModeId.isEmpty())
        return std::nullopt;
    for (const DisplayMode& mode : o->modes) {
        if (mode.id == o->currentModeId)
            return mode;
    }
    return std::nullopt;
}

QList<DisplayMode> XRandrDisplays::allModes(const QString& display)
{
    const XRandrOutput* o = output(display);
    return o ? o->modes : QList<DisplayMode>();
}

bool XRandrDisplays::beginConfiguration()
{
    m_pending.clear();
    return !m_environment.value(QStringLiteral("DISPLAY")).isEmpty();
}

// Only queues the change. The id must be in the display's listing, and the other fields of the
// mode are not looked at.
bool XRandrDisplays::configure(const QString& display, const DisplayMode& mode)
{
    const QList<DisplayMode> modes = allModes(display);
    const bool known =
        std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) { return m.id == mode.id; });
    if (!known)
        return false;
    m_pending.append({display, mode.id});
    return true;
}

bool XRandrDisplays::completeConfiguration()
{
    if (m_pending.isEmpty())
        return true;
    QStringList arguments;
    // All changes go into one command, as in --output A --mode 0x4a --output B --mode 0x4b.
    for (const auto& [display, modeId] : std::as_const(m_pending))
        arguments << QStringLiteral("--output") << display << QStringLiteral("--mode") << modeId;
    // Cleared before the run, so a failed run leaves nothing queued for the next configuration.
    m_pending.clear();
    // The next listing must see the new modes.
    m_listed = false;
    return runTool(arguments).has_value();
}

void XRandrDisplays::cancelConfiguration()
{
    m_pending.clear();
}

// A failed listing, no active display and no current mode all come back as 0.
qint64 Displays::mainDisplayPixelWidth()
{
    const std::optional<QStringList> active = activeDisplays(1);
    if (!active || active->isEmpty())
        return 0;
    const std::optional<DisplayMode> mode = currentMode(active->constFirst());
    return mode ? mode->pixelWidth : 0;
}

qint64 XRandrDisplays::mainDisplayPixelWidth()
{
    // A listing of its own: the booster may be using this object's listing on its queue.
    if (m_environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return 0;
    const std::optional<QString> listing = runTool({QStringLiteral("--verbose")});
    if (!listing)
        return 0;
    const QList<XRandrOutput> outputs = parseXRandrVerbose(*listing);
    const XRandrOutput* main = nullptr;
    for (const XRandrOutput& o : outputs) {
        if (o.currentModeId.isEmpty())
            continue;
        // The first active output stands until an active primary one turns up. A primary output
        // that is off was skipped above and cannot win.
        if (!main || (o.primary && !main->primary))
            main = &o;
    }
    if (!main)
        return 0;
    for (const DisplayMode& mode : main->modes) {
        if (mode.id == main->currentModeId)
            return mode.pixelWidth;
    }
    return 0;
}

} // namespace davlo
