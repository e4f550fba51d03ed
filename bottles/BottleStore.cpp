#include "bottles/BottleStore.h"

#include "bottles/L10n.h"
#include "bottles/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace davlo {

namespace {

// A bottle whose wine leads nowhere (its engine folder renamed or deleted since, or a switch
// cut short with its own wine set aside) is still a bottle: listed, picking an engine repairs
// it. Only when the rest of the bundle is there, so folders that are no bottles stay out.
bool awaitsEngine(const QByteArray& contents)
{
    const QByteArray wine = contents + "/SharedSupport/wine";
    struct stat st;
    const bool noWine =
        ::lstat(wine.constData(), &st) == 0
            ? S_ISLNK(st.st_mode)
            : errno == ENOENT && ::access((wine + ".sikarugir/bin/wine").constData(), X_OK) == 0;
    return noWine && ::access((contents + "/MacOS/Sikarugir").constData(), X_OK) == 0 &&
           ::stat((contents + "/Info.plist").constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

BottleStore::BottleStore(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Services made without a registry still keep one operation per bottle within this store.
    if (!m_services.operations)
        m_services.operations = std::make_shared<RunningOperations>();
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

quint64 BottleStore::beginActivity(const QString& text)
{
    m_activityLines.append({++m_lastActivityToken, text});
    setActivity(text);
    return m_lastActivityToken;
}

void BottleStore::endActivity(quint64 token)
{
    const auto it = std::find_if(m_activityLines.begin(), m_activityLines.end(),
                                 [token](const auto& line) { return line.first == token; });
    if (it == m_activityLines.end())
        return;
    const QString text = it->second;
    m_activityLines.erase(it);
    // A line another operation put up meanwhile is not this one's to take down.
    if (m_activity != text)
        return;
    setActivity(m_activityLines.isEmpty() ? std::nullopt
                                          : std::optional<QString>(m_activityLines.last().second));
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

BottleStore::Engine BottleStore::engineInUse(const Bottle& bottle) const
{
    const QFileInfo link(bottle.wineFolderURL());
    if (!link.isSymLink())
        return link.exists() ? bundledEngine() : Engine{QString(), L10n::tr(QStringLiteral("No engine")), {}};
    const Engine current = currentEngine(bottle);
    if (current.url)
        return current;
    const QString target = QDir::cleanPath(link.symLinkTarget());
    const QString name = QFileInfo(QFileInfo(target).path()).fileName();
    const bool runs = QFileInfo(target + QStringLiteral("/bin/wine")).isExecutable();
    return Engine{target, runs ? name : L10n::format(QStringLiteral("%@ (missing)"), {name}), target};
}

void BottleStore::reloadBottles()
{
    const QString folder = defaultBottlesFolder();
    const QByteArray encodedFolder = QFile::encodeName(folder);
    QList<Bottle> found;
    QSet<QByteArray> unlisted;
    QStringList newlyUnlisted;
    // Listed by raw names: a name that does not survive decoding could never be opened again
    // through its text, and would otherwise vanish without a word.
    if (DIR* dir = ::opendir(encodedFolder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray raw(entry->d_name);
            if (!raw.endsWith(".app") || raw.size() <= 4)
                continue;
            // access() follows links: a linked bottle whose volume is gone is left out.
            const QByteArray contents = encodedFolder + '/' + raw + "/Contents";
            if (::access((contents + "/SharedSupport/wine/bin/wine").constData(), X_OK) != 0 &&
                !awaitsEngine(contents))
                continue;
            const QString name = QFile::decodeName(raw);
            if (QFile::encodeName(name) != raw) {
                unlisted.insert(raw);
                if (!m_unlistedFolders.contains(raw))
                    newlyUnlisted << name;
                continue;
            }
            found.append(Bottle(folder + QLatin1Char('/') + name));
        }
        ::closedir(dir);
    }
    m_unlistedFolders = unlisted;
    if (!newlyUnlisted.isEmpty())
        setAlertMessage(
            QStringLiteral("“%1” can’t be listed: its folder name is not valid UTF-8 text. Rename "
                           "the folder in the file manager to use the bottle.")
                .arg(newlyUnlisted.join(QStringLiteral("”, “"))));
    // Each name worked out once: from the path it costs more than comparing it.
    std::vector<std::pair<QString, qsizetype>> byName;
    byName.reserve(found.size());
    for (qsizetype i = 0; i < found.size(); ++i)
        byName.emplace_back(found.at(i).name(), i);
    std::stable_sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) {
        return localizedStandardCompare(a.first, b.first) < 0;
    });
    QList<Bottle> sorted;
    sorted.reserve(found.size());
    for (const auto& entry : byName)
        sorted.append(found.at(entry.second));
    found = std::move(sorted);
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
