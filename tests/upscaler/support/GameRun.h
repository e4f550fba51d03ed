#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace davlo::test {

struct GameResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // The line of standard output that starts with prefix, or empty.
    QByteArray line(const QByteArray& prefix) const;
    // Every line of standard output that starts with prefix.
    QByteArrayList lines(const QByteArray& prefix) const;
    // A counter of the stand-in layer's report, or -1.
    int counter(const QByteArray& name) const;
    // The frame lines without their frame numbers, slots and marks: "<real|proxy> texture=.. layer=..
    // size=..", or "none layer=.. size=.." when no drawable came. With "other", the second layer's.
    QByteArrayList frames(const QByteArray& layer = "frame") const;
    // The ring slot of each frame.
    QList<int> ringSlots() const;
    // The frames (of either layer) whose picture on the screen is not the one rendered for them, by
    // the marker the game draws into each: "frame 7 showed 5", "other 2 showed -1".
    QByteArrayList wrongPictures() const;
};

// Runs the test game with davlo_upscale preloaded (unless preload is false), in an environment that
// holds only the given variables, a home inside the temporary folder and the virtual clock.
GameResult runGame(const QMap<QString, QString>& env, const QStringList& args, const QString& home,
                   bool preload = true, const QStringList& preloadFirst = {});

// Upscaling on every layer with diagnostics, plus the given variables.
QMap<QString, QString> upscalingEnv(QMap<QString, QString> extra = {});

// The test game's four quadrants in BGRA, as the layer samples them from the frame it shows.
inline const QByteArray kQuadrants = "0000ffff 00ff00ff ff0000ff ffffffff";

// count copies of one frame line, for comparing with GameResult::frames().
QByteArrayList repeated(const QByteArray& frame, int count);

// A D3DMetal framework under root (root/external/D3DMetal.framework/Versions/A/D3DMetal) whose
// Info.plist gives the version; returns the image's path.
QString makeD3DMetal(const QString& root, const QString& version);

// Lines of a text file without their newlines; an empty list for a missing file.
QStringList fileLines(const QString& path);

} // namespace davlo::test
