#pragma once

#include "steam/SteamGame.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <variant>

namespace davlo {

// The setup script's "@@" output lines, read one complete line at a time (without its line
// feed). Pure functions: what a line means for the Steam setup model is InstallerModel's.
namespace SetupProtocol {

// "@@PHASE|" + name: the script enters a step.
struct Phase
{
    QString name;
};
// "@@NOTICE|renderer_kept|" + app id.
struct RendererKept
{
    QString appId;
};
// "@@MESSAGE|" or "@@ERROR|" + text: the one status or error sentence for the user.
struct Message
{
    QString text;
};
// "@@PROGRESS|" + percent, already clamped to 0...100.
struct Progress
{
    double percent = 0;
};
// "@@DOWNLOAD|" + label + "|" + bytes done + "|" + bytes total.
struct Download
{
    QString label;
    qint64 done = 0;
    qint64 total = 0;
};
// "@@GAME64|" + app id + "|" + Base64 name + "|" + Base64 folder + "|" + Base64 icon path.
struct Game
{
    SteamGame game;
};
// "@@DLSS|" + app id + "|" + level word.
struct Dlss
{
    QString appId;
    QString level;
};
// "@@SHORTCUT|" + anything.
struct ShortcutCreated
{
};
// The whole lines "@@STATE|ready", "@@STATE|running", "@@STATE|partial", "@@STATE|not_installed".
enum class SteamState { ready, running, partial, notInstalled };
struct StateReport
{
    SteamState state = SteamState::ready;
};
// The whole line "@@ACTION|steam_installer".
struct InstallerAction
{
};

using Line = std::variant<Phase, RendererKept, Message, Progress, Download, Game, Dlss, ShortcutCreated,
                          StateReport, InstallerAction>;

// The meaning of one output line; none for any line that is not a well-formed protocol line.
// Prefixes are case-sensitive, whole-line forms must match exactly (a trailing "\r" fails).
std::optional<Line> parseLine(const QString& line);

// The text key whose lookup names a phase ("phase.installing" for names outside the map).
QString phaseKey(const QString& name);

// The text of a running download: label, " · ", bytes done, and " / " total when total >= 1.
QString formatTransfer(const QString& label, qint64 done, qint64 total);

// A finite decimal number with nothing around it ("nan", "inf", " 5" and "5x" are none).
std::optional<double> parseNumber(QStringView text);
// A decimal 64-bit signed integer: an optional sign, then digits only; none on overflow.
std::optional<qint64> parseInteger(QStringView text);
// Standard Base64 (RFC 4648, "=" fill only at the end, no white space) of UTF-8 text.
std::optional<QString> decodeBase64Text(QStringView text);

} // namespace SetupProtocol
} // namespace davlo
