#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace davlo::plist {

// Property lists as QVariant: text QString, integer qlonglong (qulonglong above the signed
// range), real double, boolean bool, date QDateTime (UTC), data QByteArray, array QVariantList,
// dictionary QVariantMap. This is the only place that knows the library underneath.

// Far above any real property list; larger files are not read.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// Parses XML or binary property-list bytes. None for anything that is not a property list.
// Texts and keys holding U+0000 come back whole where the library keeps them (UTF-16 texts of
// binary lists); it cuts ASCII ones of binary lists and those of XML at that character.
std::optional<QVariant> parse(const QByteArray& bytes);

// The top-level dictionary of a property-list file; none when the file is missing, no
// regular file (a FIFO is refused without blocking), unreadable, larger than maxBytes, not a
// property list or not a dictionary.
std::optional<QVariantMap> readDictionary(const QString& path, qint64 maxBytes = kMaxFileSize);

// An XML property list of the value; empty when a value has a type no property list has.
QByteArray toXml(const QVariant& value);
// A binary property list of the value; empty as for toXml.
QByteArray toBinary(const QVariant& value);

enum class UpdateFailure {
    // The bytes are no property list with a dictionary at the top.
    notDictionary,
    // The library reads some value of the file other than it is written (a NUL or a byte beyond
    // ASCII inside an ASCII text or key of a binary list, any NUL byte in XML, a text that is no
    // UTF-8), or would not read back what it writes (a text with U+0000 and otherwise only
    // ASCII), so writing the file would change it; or a key to change is hidden behind such a
    // key.
    notKeptExactly,
    // A new value has a type no property list has or a text the library would not read back
    // whole, or a key to change holds U+0000.
    badValue,
};

// The property-list file with the top-level dictionary of `bytes` changed: every key of
// `values` set (in its place when it is there), every key of `removed` taken out, and every
// other entry written back exactly as the file has it, node for node. The result is XML, or
// binary when a value is one XML cannot carry as written (a text with a control character other
// than tab and line feed, a date with a fraction of a second or outside the years 1000 to 9999).
// None on failure, with the reason in *failure.
std::optional<QByteArray> updateDictionary(const QByteArray& bytes, const QVariantMap& values,
                                           const QStringList& removed = {}, UpdateFailure* failure = nullptr);

} // namespace davlo::plist
