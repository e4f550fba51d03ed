#pragma once

#include "bottles/Bottle.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

namespace davlo::test {

// One recorded run of a program, in the log format of the launcher stand-in: "call <pid>",
// "argv <argument>" lines, "env <NAME>=<value>" lines, later "exit <pid> <status>".
struct RecordedCall
{
    QString pid;
    QStringList argv;
    QMap<QString, QString> env;
    // The exit status it recorded, or -1 when it recorded none.
    int exitStatus = -1;
};

// The runs recorded in a log, oldest first (empty when there is no log).
QList<RecordedCall> readCallLog(const QString& log);
// The runs of the bottle's launcher stand-in (Contents/Logs/launcher.log).
QList<RecordedCall> readLauncherLog(const Bottle& bottle);

// Whether the log holds exactly `runs` runs and every one of them has ended: a run still
// being written has no exit line yet.
bool callsEnded(const QString& log, int runs);
// Whether the bottle's launcher recorded exactly `runs` runs and every one of them has ended.
bool launcherEnded(const Bottle& bottle, int runs);

// Writes an executable script at `program` that appends its arguments and its whole
// environment to `log`, prints `output` and exits with `status`.
void writeRecordingProgram(const QString& program, const QString& log, int status = 0,
                           const QByteArray& output = {});

} // namespace davlo::test
