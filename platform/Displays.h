#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace davlo {

// One mode of a display.
struct DisplayMode
{
    // The display system's handle for the mode.
    QString id;
    // Size in points (the logical size the desktop lays out).
    qint64 width = 0;
    qint64 height = 0;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    // Hz; 0 when the display does not report one.
    double refreshRate = 0;
};

// The active displays, their modes, and switching modes in one configuration.
class Displays
{
public:
    virtual ~Displays() = default;

    // Identifiers of the active displays, at most `max` of them; none when they cannot be listed.
    virtual std::optional<QStringList> activeDisplays(int max) = 0;
    virtual std::optional<DisplayMode> currentMode(const QString& display) = 0;
    // Every mode of the display, low-resolution duplicates included, in the system's order.
    virtual QList<DisplayMode> allModes(const QString& display) = 0;

    // A configuration collects mode changes and applies them together on completion.
    virtual bool beginConfiguration() = 0;
    virtual bool configure(const QString& display, const DisplayMode& mode) = 0;
    virtual bool completeConfiguration() = 0;
    virtual void cancelConfiguration() = 0;

    // The pixel width of the main display's current mode; 0 when there is none. By default the
    // first active display is the main one.
    virtual qint64 mainDisplayPixelWidth();
};

// One output of `xrandr --verbose`.
struct XRandrOutput
{
    QString name;
    // Id of the current mode; empty when the output is off or disconnected.
    QString currentModeId;
    QList<DisplayMode> modes;
    // XRandR's main display.
    bool primary = false;
};

// The outputs of an `xrandr --verbose` listing, in its order. Refresh rates are computed from
// the dot clock and the totals, as xrandr itself does.
QList<XRandrOutput> parseXRandrVerbose(const QString& text);

// XRandR through the xrandr tool. Without a display server (no DISPLAY) there are no displays.
// XRandR has no per-application modes: a changed mode holds for the whole session.
class XRandrDisplays : public Displays
{
public:
    explicit XRandrDisplays(QString tool = QStringLiteral("xrandr"),
                            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    std::optional<QStringList> activeDisplays(int max) override;
    std::optional<DisplayMode> currentMode(const QString& display) override;
    QList<DisplayMode> allModes(const QString& display) override;
    bool beginConfiguration() override;
    bool configure(const QString& display, const DisplayMode& mode) override;
    bool completeConfiguration() override;
    void cancelConfiguration() override;
    // The primary output's, else the first active one's.
    qint64 mainDisplayPixelWidth() override;

private:
    std::optional<QString> runTool(const QStringList& arguments) const;
    const XRandrOutput* output(const QString& name);

    QString m_tool;
    QProcessEnvironment m_environment;
    // The listing that the last activeDisplays() read.
    QList<XRandrOutput> m_outputs;
    bool m_listed = false;
    QList<QPair<QString, QString>> m_pending;
};

} // namespace davlo
