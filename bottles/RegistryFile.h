#pragma once

#include "bottles/Bottle.h"

#include <QList>
#include <QMap>
#include <QString>

namespace davlo {

// Readers of a prefix's Wine registry files (user.reg, system.reg), without running Wine.
// They read outside files: anything unreadable or malformed gives an empty or partial result.
namespace RegistryFile {

// The values of one key ("Software\Wine\DllOverrides": single backslashes, no hive) as they
// stand in the file: escapes are kept and only one pair of surrounding quotes is taken off
// (string values lose their quotes, "dword:00000001" keeps its prefix). Only the first section
// whose header matches (in any letter case) is read; a later line with the same name wins.
// Only lone line feeds end lines, so a file with CRLF line ends reads as empty.
QMap<QString, QString> readRegistrySection(const QString& file, const QString& key);

// The values under Software\Wine\Mac Driver in the prefix's user.reg, as readRegistrySection
// gives them; empty when the file cannot be read. Any thread.
QMap<QString, QString> macDriverValues(const Bottle& bottle);

// "Windows 11", "Windows 10", "Windows 8.1", "Windows 8", "Windows 7", "Windows XP" or
// "Unknown", from the build number in the prefix's system.reg.
QString windowsVersion(const Bottle& bottle);

} // namespace RegistryFile

// The key the Mac driver's values are imported under.
inline const QString macDriverKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Mac Driver");

struct WindowsVersionChoice
{
    QString code; // what winecfg -v takes
    QString title;
};
// The versions a bottle can be set to, newest first.
const QList<WindowsVersionChoice>& windowsVersions();

// The five DLL override modes (registry data), in menu order; the empty mode is "disabled".
const QStringList& dllOverrideModes();
// "disabled" for the empty mode; otherwise the mode with ", " between its parts.
QString overrideModeTitle(const QString& mode);

} // namespace davlo
