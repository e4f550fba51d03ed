#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace davlo {

// How hot the machine runs, and a notice when that changes.
class ThermalState : public QObject
{
    Q_OBJECT
public:
    enum class Level { nominal, fair, serious, critical };

    using QObject::QObject;
    ~ThermalState() override = default;

    virtual Level state() const = 0;

    // Changes are announced only while someone watches. Each watcher starts and stops its own
    // watch: the layer watches from the first start to the last stop. Main thread.
    void startWatching();
    void stopWatching();
    bool isWatching() const { return m_watchers > 0; }

signals:
    // The state changed; read state() for the new one.
    void changed();

protected:
    // The first start (true) and the last stop (false).
    virtual void watchingChanged(bool watching);

private:
    int m_watchers = 0;
};

// The thermal zones under /sys/class/thermal against their trip points: at or above a critical
// or hot trip is critical, a passive (throttling) trip serious, an active (fan) trip fair.
// Without zones the state is nominal. Zones are looked at every `pollMs` while watched.
class SysfsThermalState : public ThermalState
{
    Q_OBJECT
public:
    explicit SysfsThermalState(QString root = QStringLiteral("/sys/class/thermal"), int pollMs = 5000,
                               QObject* parent = nullptr);

    Level state() const override;

protected:
    void watchingChanged(bool watching) override;

private:
    void poll();

    QString m_root;
    QTimer* m_timer;
    Level m_last = Level::nominal;
};

} // namespace davlo
