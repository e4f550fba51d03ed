#pragma once

#include "bottles/Bottle.h"

#include <QMap>
#include <QString>
#include <chrono>
#include <functional>

namespace davlo {

// What a started child hands back on the main thread: its exit status (a signal's number when
// it was killed, so never 0 then) and its standard output and error together, decoded as UTF-8
// with invalid bytes replaced.
using ProcessCompletion = std::function<void(int status, const QString& output)>;
// What a wine run hands back: true for exit status 0, and the whole output.
using WineCompletion = std::function<void(bool success, const QString& output)>;

// How long a setup-script step may run before its whole process group is killed, so that a
// hung script can neither freeze quitting nor hold back every later start in the Steam bottle.
struct ScriptTimeouts
{
    // The quit waits for it with everything else, so a few seconds: what it leaves is ended.
    std::chrono::milliseconds stop{std::chrono::seconds(5)};
    std::chrono::milliseconds autorunOff{std::chrono::seconds(30)};
};

// A child's output as text: UTF-8 where each invalid or cut-off sequence becomes one U+FFFD.
QString decodeProcessOutput(const QByteArray& bytes);

// The end of a text: its last `characters` user-perceived characters (a surrogate pair or a
// base letter with its combining marks counts once), all of it when shorter.
QString textTail(const QString& text, int characters);

// Children started by the runners whose completion has not been delivered yet (main thread).
int runningChildren();

// The environment wine runs with in a bottle: the base environment plus WINEPREFIX,
// WINEDEBUG, DYLD_FALLBACK_LIBRARY_PATH, WINEMSYNC and WINEESYNC.
QMap<QString, QString> wineEnvironment(QMap<QString, QString> base, const Bottle& bottle, bool msync,
                                       bool esync);

} // namespace davlo
