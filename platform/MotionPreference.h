#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace davlo {

// The desktop's accessibility wish that applications keep still (reduce motion).
class MotionPreference
{
public:
    virtual ~MotionPreference() = default;
    virtual bool reduceMotion() const = 0;
    // The same answer, given to `answer` on the calling thread while `context` lives. This one
    // answers at once; a preference that has to ask another program answers later.
    virtual void askReduceMotion(QObject* context, std::function<void(bool)> answer) const;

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
    // `gsettings`: the program asked for GNOME's setting (a name looked up in PATH, or a path);
    // a desktop that has not answered within `answerWithin` has no say.
    explicit SystemMotionPreference(QString gsettings = QStringLiteral("gsettings"),
                                    std::chrono::milliseconds answerWithin = std::chrono::seconds(1));
    bool reduceMotion() const override;
    // Without waiting for gsettings: the window's first paint must not.
    void askReduceMotion(QObject* context, std::function<void(bool)> answer) const override;

private:
    QString program() const;
    static void askDesktop(QObject* context, const QString& gsettings, std::chrono::milliseconds within,
                           std::function<void(bool)> answer);
    QString m_gsettings;
    std::chrono::milliseconds m_answerWithin;
};

} // namespace davlo
