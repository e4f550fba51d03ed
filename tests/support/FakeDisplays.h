#pragma once

#include "platform/Displays.h"

#include <QMap>
#include <functional>

namespace davlo::test {

// Displays with their modes in memory. Records configure and complete calls as texts
// ("configure <display> <mode id>", "complete", "cancel") and can fail at each step.
class FakeDisplays : public Displays
{
public:
    struct Display
    {
        QString name;
        QList<DisplayMode> modes;
        QString currentModeId;
    };
    QList<Display> displays;
    bool failListing = false;
    bool failBegin = false;
    bool failComplete = false;
    QStringList failConfigureFor;
    // Completing applies the other displays, one after the other as xrandr does, then fails.
    QStringList failApplyFor;
    QStringList calls;
    // Runs as a configuration begins.
    std::function<void()> onBegin;

    // A mode whose point size equals its pixel size.
    static DisplayMode mode(const QString& id, qint64 w, qint64 h, double rate)
    {
        return {id, w, h, w, h, rate};
    }
    QString currentModeId(const QString& name) const
    {
        const Display* d = find(name);
        return d ? d->currentModeId : QString();
    }

    // Ignores `max`, so that callers must keep to their own limit.
    std::optional<QStringList> activeDisplays(int) override
    {
        if (failListing)
            return std::nullopt;
        QStringList names;
        for (const Display& d : std::as_const(displays))
            names.append(d.name);
        return names;
    }
    std::optional<DisplayMode> currentMode(const QString& name) override
    {
        const Display* d = find(name);
        if (!d)
            return std::nullopt;
        for (const DisplayMode& m : d->modes) {
            if (m.id == d->currentModeId)
                return m;
        }
        return std::nullopt;
    }
    QList<DisplayMode> allModes(const QString& name) override
    {
        const Display* d = find(name);
        return d ? d->modes : QList<DisplayMode>();
    }
    bool beginConfiguration() override
    {
        calls.append(QStringLiteral("begin"));
        if (onBegin)
            onBegin();
        m_pending.clear();
        return !failBegin;
    }
    bool configure(const QString& name, const DisplayMode& mode) override
    {
        calls.append(QStringLiteral("configure %1 %2").arg(name, mode.id));
        if (failConfigureFor.contains(name) || !find(name))
            return false;
        m_pending.insert(name, mode.id);
        return true;
    }
    bool completeConfiguration() override
    {
        calls.append(QStringLiteral("complete"));
        if (failComplete)
            return false;
        bool ok = true;
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            if (failApplyFor.contains(it.key())) {
                ok = false;
                continue;
            }
            for (Display& d : displays) {
                if (d.name == it.key())
                    d.currentModeId = it.value();
            }
        }
        m_pending.clear();
        return ok;
    }
    void cancelConfiguration() override
    {
        calls.append(QStringLiteral("cancel"));
        m_pending.clear();
    }

private:
    const Display* find(const QString& name) const
    {
        for (const Display& d : displays) {
            if (d.name == name)
                return &d;
        }
        return nullptr;
    }
    QMap<QString, QString> m_pending;
};

} // namespace davlo::test
