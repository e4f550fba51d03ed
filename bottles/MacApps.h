#pragma once

#include "bottles/Bottle.h"
#include "bottles/WinProgram.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace davlo {

// The pieces of a Mac-app shortcut and of a Run Command script. Pure; any thread.

// The text between single quotes for bash, every single quote inside written as '\''.
QString shellQuoted(const QString& text);

// The bundle's file name (without ".app"): the program's name with every "/", ":" and
// control character U+0000 to U+001F replaced by "-".
QString macAppFileName(const QString& programName);

// "local.fennow.app." and the decimal digits of an unsigned 64-bit hash of the program's path.
QString macAppIdentifier(const QString& programPath);

// The shortcut's Contents/MacOS/launch: bash that execs the launcher with "WSS-installer" and
// the program, both quoted, output discarded.
QByteArray macAppLaunchScript(const QString& launcher, const QString& programPath);

// The shortcut's Info.plist: exactly its six keys.
QVariantMap macAppInfoPlist(const WinProgram& program);

// The Run Command file name (without ".bat") for a save name already trimmed of spaces and
// tabs: "last-run" when empty, else every character outside A-Z, a-z, 0-9, space, "_", "."
// and "-" replaced by "-".
QString runCommandFileName(const QString& trimmedName);

// The batch file's bytes: "@echo off", the script with every line end as CR LF, one more CR LF.
QByteArray runCommandScript(const QString& script);

// Removes drive_c/users/<user>/AppData/Local/Steam/htmlcache for every user of the bottle. A
// link there goes as the link; its target is never entered. Failures are ignored.
void clearSteamWebCache(const Bottle& bottle);

} // namespace davlo
