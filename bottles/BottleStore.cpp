#include "bottles/BottleStore.h"

#include "bottles/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <unistd.h>

namespace davlo {

BottleStore::BottleStore(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    reloadBottles();
    if (m_services.workspace) {
        QPointer<BottleStore> self(this);
        connect(m_services.workspace.get(), &Workspace::applicationBecameActive, this, [self] {
            if (self)
                self->reloadBottles();
        });
    }
}

BottleStore::~BottleStore() = default;

void BottleStore::setActivity(const std::optional<QString>& text)
{
    if (m_activity == text)
        return;
    m_activity = text;
    emit activityChanged();
}

void BottleStore::setAlertMessage(const std::optional<QString>& text)
{
    if (m_alertMessage == text)
        return;
    m_alertMessage = text;
    emit alertMessageChanged();
}

void BottleStore::setRiskPrompt(const std::optional<RiskPrompt>& prompt)
{
    // The action cannot be compared; any new prompt counts as a change.
    if (!prompt && !m_riskPrompt)
        return;
    m_riskPrompt = prompt;
    emit riskPromptChanged();
}

void BottleStore::announceChange()
{
    emit changed();
}

void BottleStore::setPrograms(const QHash<QString, QList<WinProgram>>& programs)
{
    if (m_programs == programs)
        return;
    m_programs = programs;
    emit programsChanged();
}

void BottleStore::setScanning(const QSet<QString>& scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    emit scanningChanged();
}

QString BottleStore::defaultBottlesFolder() const
{
    return m_services.paths->bottlesFolder();
}

BottleStore::Engine BottleStore::currentEngine(const Bottle& bottle) const
{
    const QFileInfo link(bottle.wineFolderURL());
    if (!link.isSymLink())
        return bundledEngine();
    const QString target = QDir::cleanPath(link.symLinkTarget());
    for (const Engine& engine : m_engines)
        if (engine.url && *engine.url == target)
            return engine;
    return bundledEngine();
}

void BottleStore::reloadBottles()
{
    const QString folder = defaultBottlesFolder();
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<Bottle> found;
    for (const QString& entry : entries) {
        if (!entry.endsWith(QLatin1String(".app")) || entry.size() <= 4)
            continue;
        Bottle bottle(folder + QLatin1Char('/') + entry);
        // access() follows links: a linked bottle whose volume is gone is left out.
        if (::access(QFile::encodeName(bottle.wineURL()).constData(), X_OK) != 0)
            continue;
        found.append(bottle);
    }
    std::stable_sort(found.begin(), found.end(), [](const Bottle& a, const Bottle& b) {
        return localizedStandardCompare(a.name(), b.name()) < 0;
    });
    if (found != m_bottles) {
        m_bottles = found;
        emit bottlesChanged();
    }
    const QList<Engine> engines = listEngines(*m_services.paths);
    if (engines != m_engines) {
        m_engines = engines;
        emit enginesChanged();
    }
}

} // namespace davlo
