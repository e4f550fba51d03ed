#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace davlo {

class Bottle;

// The format of the wrapper's "CLI Custom Commands" key: "export NAME=VALUE" entries
// separated by ";". There is no quoting, so a value can never hold ";".
namespace CustomCommands {

inline const QString key = QStringLiteral("CLI Custom Commands");

// The variables of the text; a later entry with the same name wins; other pieces are ignored.
QMap<QString, QString> parse(const QString& text);
// One entry per variable, sorted by name in code-point order, joined by "; ".
QString format(const QMap<QString, QString>& variables);
// False for text the key cannot hold as written: ";", line breaks and other control characters.
bool isSafe(const QString& text);

// A folder that paths in the variables may lie in, and the folder they are to lie in instead.
struct PathMove
{
    QString from;
    QString to;
};
// The text with every path of an entry's value (the whole value and each of its
// ":"-separated parts, every part of a list) that is a `from` folder or lies in one rewritten
// to lie in its `to` folder, the first matching move winning; every other character stays as
// it was.
QString movePaths(const QString& text, const QList<PathMove>& moves);
// One path (never a list) moved by the first move whose `from` folder it is or lies in; as it
// was otherwise.
QString movePath(const QString& path, const QList<PathMove>& moves);
// The absolute paths in the entries' values: each whole value and each ":"-separated part.
QStringList valuePaths(const QString& text);

} // namespace CustomCommands

// The text without leading and trailing spaces and tabs; other white space stays.
QString trimSpacesAndTabs(const QString& text);

// A property-list value that counts as an on flag: a number whose integer value is 1.
bool isFlagOn(const QVariant& value);

// Sets the values and takes out the removed keys in the bottle's Info.plist, node by node, so
// every other entry is written back exactly as the file has it; the file is replaced
// atomically. None on success, else the text to show.
std::optional<QString> updateInfoPlist(const Bottle& bottle, const QVariantMap& values,
                                       const QStringList& removed = {});

} // namespace davlo
