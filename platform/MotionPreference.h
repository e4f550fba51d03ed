#pragma once

#include <QString>
#include <memory>

namespace davlo {

// The desktop's accessibility wish that applications keep still (reduce motion).
class MotionPreference
{
public:
    virtual ~MotionPreference() = default;
    virtual bool reduceMotion() const = 0;

    // The application's instance: a SystemMotionPreference until another is installed.
    static MotionPreference& shared();
    // Installs the instance shared() returns; null puts the system's back.
    static void setShared(std::shared_ptr<MotionPreference> preference);
};

// $DAVLO_REDUCE_MOTION when it is set ("1", "true", "yes" or "on": reduce; anything else: do
// not); else GNOME's org.gnome.desktop.interface enable-animations, read through gsettings
// ("false": reduce); else no wish. Asked at every call, so a change counts from the next one.
class SystemMotionPreference : public MotionPreference
{
public:
    // `gsettings`: the program asked for GNOME's setting (a name looked up in PATH, or a path).
    explicit SystemMotionPreference(QString gsettings = QStringLiteral("gsettings"));
    bool reduceMotion() const override;

private:
    QString m_gsettings;
};

} // namespace davlo
