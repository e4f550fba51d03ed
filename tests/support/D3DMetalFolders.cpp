/*
 * Makes folders that hold just an Info.plist with a version, and reads that version back. A folder
 * of such folders is turned into one line of text, such as "a=4.0 b=?", and can be built again
 * from it.
 */
#include "tests/support/D3DMetalFolders.h"

#include "platform/PropertyList.h"
#include "tests/support/TempHome.h"

#include <QDir>

namespace davlo::test {

namespace {
const QString kInfo = QStringLiteral("external/D3DMetal.framework/Versions/A/Resources/Info.plist");
}

void makeD3DMetalFolder(const QString& folder, const QString& version)
{
    TempHome::writeFile(folder + QLatin1Char('/') + kInfo,
                        plist::toXml(QVariantMap{{QStringLiteral("CFBundleShortVersionString"), version}}));
}

QString d3dmetalVersionIn(const QString& folder)
{
    const auto info = plist::readDictionary(folder + QLatin1Char('/') + kInfo);
    // "?" stands for a plist that could not be read; a dictionary without the key gives an empty
    // text.
    return info ? info->value(QStringLiteral("CFBundleShortVersionString")).toString() : QStringLiteral("?");
}

QString d3dmetalFolderState(const QString& folder)
{
    QStringList entries;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        entries.append(name + QLatin1Char('=') + d3dmetalVersionIn(folder + QLatin1Char('/') + name));
    return entries.join(QLatin1Char(' '));
}

void makeD3DMetalFolderState(const QString& folder, const QString& state)
{
    QDir().mkpath(folder);
    // Spaces separate the entries and the first "=" ends a name, so names can contain neither.
    for (const QString& entry : state.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        makeD3DMetalFolder(folder + QLatin1Char('/') + entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
}

} // namespace davlo::test
