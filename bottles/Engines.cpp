/*
 * Builds the list of Wine engines on offer from the fixed built-in entry and a fresh look at the
 * engines folder, and tells whether a bottle's linked wine can still be undone. Nothing is cached
 * but the built-in entry.
 */
#include "bottles/Engines.h"

#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <unistd.h>

namespace davlo {

const Engine& bundledEngine()
{
    static const Engine engine{QStringLiteral("bundled"), QStringLiteral("Wine 10 (stable)"), std::nullopt};
    return engine;
}

QList<Engine> listEngines(const Paths& paths)
{
    QList<Engine> result{bundledEngine()};
    const QString folder = paths.enginesFolder();
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Compares UTF-16 code units, not numbers or locale: "wine-10" comes before "wine-9".
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString entry = folder + QLatin1Char('/') + name;
        const QString wine = entry + QStringLiteral("/wine/bin/wine");
        const QFileInfo wineInfo(wine);
        // Execute permission alone would let a folder called wine pass, since a searchable folder
        // has it too.
        if (!wineInfo.isFile() || ::access(QFile::encodeName(wine).constData(), X_OK) != 0)
            continue;
        QString title = name;
        // Read without blocking: a title that is a pipe would stop the store's reload.
        if (const std::optional<QByteArray> bytes =
                readRegularFile(entry + QStringLiteral("/title"), 64 * 1024)) {
            // Stateless makes a character cut off at the end count as an error; invalid UTF-8
            // leaves the folder name as title.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(*bytes);
            if (!decoder.hasError())
                title = text.trimmed();
        }
        result.append(Engine{name, title, entry + QStringLiteral("/wine")});
    }
    return result;
}

bool engineLinkIntact(const Bottle& bottle)
{
    // A real folder passes, and so does a missing one.
    if (!QFileInfo(bottle.wineFolderURL()).isSymLink())
        return true;
    // A dangling link is nothing to switch back to.
    return QFileInfo::exists(bottle.wineFolderURL() + QStringLiteral(".sikarugir"));
}

} // namespace davlo
