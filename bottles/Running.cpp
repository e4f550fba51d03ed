#include "bottles/Running.h"

#include "bottles/BottleStore.h"
#include "bottles/PathMatch.h"
#include "bottles/ProcessRunner.h"
#include "bottles/WinBinary.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QPointer>

namespace davlo {

namespace {

QString lowerExtension(const QString& file)
{
    return QFileInfo(file).suffix().toLower();
}

// The .exe whose graphics needs decide the layer: the file itself, or the target of a shortcut
// when it lies in the bottle (matched without regard to case, as Wine would find it).
QString graphicsTarget(const QString& file, const Bottle& bottle)
{
    if (lowerExtension(file) != QLatin1String("lnk"))
        return file;
    const WinBinary::Shortcut shortcut = WinBinary::readShortcut(file);
    if (!shortcut.localBasePath)
        return file;
    const std::optional<QString> target = bottle.macURL(*shortcut.localBasePath);
    return target ? resolveCaseInsensitive(*target) : file;
}

} // namespace

const QStringList& piracyMarkers()
{
    static const QStringList markers{QStringLiteral("luatools"),  QStringLiteral("steamtools"),
                                     QStringLiteral("greenluma"), QStringLiteral("creamapi"),
                                     QStringLiteral("smokeapi"),  QStringLiteral("goldberg"),
                                     QStringLiteral("steam_emu"), QStringLiteral("steamless")};
    return markers;
}

std::optional<QString> piracyMarker(const QString& file)
{
    QString text = QFileInfo(file).absoluteFilePath();
    const QString extension = lowerExtension(file);
    if (extension == QLatin1String("lnk"))
        text += QLatin1Char(' ') + WinBinary::readShortcut(file).localBasePath.value_or(QString());
    else if (extension == QLatin1String("bat"))
        text += QLatin1Char(' ') + readUtf8File(file).value_or(QString());
    text = text.toLower();
    for (const QString& marker : piracyMarkers()) {
        if (text.contains(marker))
            return marker;
    }
    return std::nullopt;
}

void BottleStore::checkPiracyRisk(const QString& file, std::function<void()> proceed)
{
    if (const std::optional<QString> marker = piracyMarker(file)) {
        setRiskPrompt(RiskPrompt{QFileInfo(file).completeBaseName(), *marker, std::move(proceed)});
        return;
    }
    if (proceed)
        proceed();
}

void BottleStore::runInstaller(const QString& file, const Bottle& bottle)
{
    // The answer to a prompt may come long after this store has closed with its window.
    checkPiracyRisk(file, [self = QPointer<BottleStore>(this), file, bottle] {
        if (self)
            self->installIntoBottle(file, bottle);
    });
}

void BottleStore::installIntoBottle(const QString& file, const Bottle& bottle)
{
    const quint64 line = beginActivity(QStringLiteral("Installing ") + QFileInfo(file).fileName() +
                                       QStringLiteral(" into ") + bottle.name() + QStringLiteral("…"));
    launchBottle(bottle, {QStringLiteral("WSS-installer"), file},
                 [self = QPointer<BottleStore>(this), file, bottle, line](int status, const QString& output) {
                     if (!self)
                         return;
                     self->endActivity(line);
                     self->finishInstall(file, bottle, status, output);
                 });
}

void BottleStore::finishInstall(const QString& file, const Bottle& bottle, int status, const QString& output)
{
    if (status != 0)
        setAlertMessage(QFileInfo(file).fileName() + QStringLiteral(" did not finish installing:\n") +
                        textTail(output, 400));
    // Installers leave their shortcuts in the Start Menu: show them now.
    refreshPrograms(bottle);
}

void BottleStore::runProgram(const QString& file, const Bottle& bottle)
{
    // The Steam bottle's layer belongs to the Steam setup.
    if (!bottle.isSteam() && plistFlag(bottle, GraphicsKeys::autoGraphics)) {
        const QString target = graphicsTarget(file, bottle);
        if (lowerExtension(target) == QLatin1String("exe")) {
            QVariantMap flags = backendPlistFlags(recommendedBackend(target));
            // The bottle stays on the automatic choice; only the wrapper's layer flags change.
            flags.insert(GraphicsKeys::autoGraphics, qlonglong(1));
            writePlist(bottle, flags);
        }
    }
    launchBottle(bottle, {QStringLiteral("WSS-installer"), file});
}

} // namespace davlo
