#pragma once

#include <QByteArray>
#include <QString>

namespace davlo::test {

// The property list at path as XML, converted by plistutil rather than by our own code; empty
// when plistutil fails.
QByteArray plistutilXml(const QString& path);

// The path of a committed property-list fixture (made by make-fixtures.py in its folder).
QString plistFixture(const QString& name);

} // namespace davlo::test
