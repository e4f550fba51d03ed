#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace davlo::plist {

// Property lists as QVariant: text QString, integer qlonglong, real double, boolean bool,
// date QDateTime (UTC), data QByteArray, array QVariantList, dictionary QVariantMap.
// This is the only place that knows the library underneath.

// Parses XML or binary property-list bytes. None for anything that is not a property list.
std::optional<QVariant> parse(const QByteArray& bytes);

// The top-level dictionary of a property-list file; none when the file is missing, no
// regular file (a FIFO is refused without blocking), unreadable, larger than maxBytes, not a
// property list or not a dictionary.
std::optional<QVariantMap> readDictionary(const QString& path, qint64 maxBytes = 64 * 1024 * 1024);

// An XML property list of the value; empty when a value has a type no property list has.
QByteArray toXml(const QVariant& value);
// A binary property list of the value; empty as for toXml.
QByteArray toBinary(const QVariant& value);

} // namespace davlo::plist
