#include "bottles/BottleStore.h"
#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "bottles/LifeCycle.h"
#include "bottles/ProcessRunner.h"
#include "bottles/Programs.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

namespace davlo {

namespace {

// Runs work on the pool and hands its result to done on the main thread.
template <typename Result>
void inBackground(std::function<Result()> work, std::function<void(const Result&)> done,
                  QThreadPool* pool = QThreadPool::globalInstance())
{
    pool->start([work = std::move(work), done = std::move(done)] {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

QString busyText(const Bottle& bottle)
{
    return L10n::format(QStringLiteral("bottle.busy"), {bottle.name()});
}

struct DuplicateResult
{
    std::optional<QString> error;
    // The copy could not be given its own settings and was removed.
    std::optional<QString> settingsError;
    // The copy stands, but has no settings of its own to write.
    std::optional<QString> notice;
};

// The copy's own name and identity, and its variables' and programs' paths moved from the
// original into it, written while the copy is still under its temporary name. False when the
// copy must not take its name: it would pass for the original or lead into it.
bool prepareDuplicate(const QString& copy, const QString& newName,
                      const QList<CustomCommands::PathMove>& moves, DuplicateResult& result)
{
    const Bottle bottle(copy);
    const QVariantMap current = plist::readDictionary(bottle.infoPlistURL()).value_or(QVariantMap());
    // The setup script's marker says it made the original, not this copy.
    QFile::remove(bottle.contentsURL() + QStringLiteral("/.vantrelsetup-owner"));
    if (current.isEmpty()) {
        result.notice = QStringLiteral("Bottle settings file is missing.");
        return true;
    }
    QVariantMap values{{QStringLiteral("CFBundleName"), newName},
                       {QStringLiteral("CFBundleIdentifier"),
                        QStringLiteral("local.vantrel.bottle.") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}};
    addMovedCommands(values, current, moves);
    QString error;
    if (const std::optional<QString> failure = updateInfoPlist(bottle, values))
        error = *failure;
    else if (moveCustomProgramPaths(bottle, moves, &error))
        return true;
    // The hidden work name means nothing to the user; the copy's own name does.
    result.settingsError = error.replace(bottle.name(), newName);
    return false;
}

// Why the bottle cannot take the name: something, even a dangling link, has it already in the
// bottles folder or, for a bottle on a volume, beside its real bundle.
std::optional<QString> renameClash(const Bottle& bottle, const QString& newName, const QString& newURL)
{
    const std::optional<QString> target = symlinkTarget(bottle.url());
    const QString newReal =
        target ? QFileInfo(*target).path() + QLatin1Char('/') + newName + QStringLiteral(".app") : newURL;
    for (const QString& taken : {newURL, newReal})
        if (itemExists(taken))
            return L10n::format(QStringLiteral("file.moveFailed"),
                                {QFileInfo(target.value_or(bottle.url())).fileName(),
                                 QFileInfo(QFileInfo(taken).path()).fileName(),
                                 L10n::tr(QStringLiteral("file.exists"))});
    return std::nullopt;
}

// The renamed bottle takes its new name, and its variables and program list follow it; when
// its settings cannot be written the folder goes back, so the name and the settings agree.
// Needs no store: a rename ends whatever became of the window meanwhile. The text to show.
std::optional<QString> settleRename(const Bottle& bottle, const QString& newName, const QString& newURL,
                                    const QList<CustomCommands::PathMove>& moves)
{
    const Bottle renamed(newURL);
    const QVariantMap current = plist::readDictionary(renamed.infoPlistURL()).value_or(QVariantMap());
    // No settings to carry the name: the rename stands, as the bottle had none before.
    if (current.isEmpty())
        return QStringLiteral("Bottle settings file is missing.");
    QVariantMap values{{QStringLiteral("CFBundleName"), newName}};
    addMovedCommands(values, current, moves);
    if (const std::optional<QString> failure = updateInfoPlist(renamed, values)) {
        const std::optional<QString> undo = renameBottleFiles(renamed, bottle.name(), bottle.url());
        return L10n::format(undo ? QStringLiteral("bottle.renamedWithoutSettings")
                                 : QStringLiteral("bottle.renameUndone"),
                            {bottle.name(), newName, *failure});
    }
    QString listError;
    if (!moveCustomProgramPaths(renamed, moves, &listError))
        return L10n::format(QStringLiteral("bottle.renamedWithoutSettings"),
                            {bottle.name(), newName, listError});
    return std::nullopt;
}

} // namespace

// ---- Leftovers of earlier runs ----

void BottleStore::removeAbandonedWork(const Services& services)
{
    QStringList folders{services.paths->bottlesFolder()};
    for (const QString& volume : externalVolumes(services))
        folders << QDir::cleanPath(volume + QLatin1Char('/') + QLatin1String(volumeBottlesFolder));
    std::shared_ptr<Workspace> workspace = services.workspace;
    const std::shared_ptr<RunningOperations> operations =
        services.operations ? services.operations : std::make_shared<RunningOperations>();
    fileWorkPool().start([folders, workspace, operations] {
        // One sweep at a time: two volumes mounting together must not resolve one move twice.
        static QMutex sweeping;
        const QMutexLocker locker(&sweeping);
        // Records first: what their operations left may be the only copy, which the sweep must not
        // meet first. A bottle with an operation of this run under way is left to that operation.
        replayBottleJournal(folders.constFirst(),
                            {[operations](const QString& entry) { return operations->beginChange(entry); },
                             [operations](const QString& entry) { operations->endChange(entry); }},
                            workspace.get());
        for (const QString& folder : folders)
            davlo::removeAbandonedWork(folder);
    });
}

// ---- External volumes ----

QStringList BottleStore::externalVolumes() const
{
    return externalVolumes(m_services);
}

QStringList BottleStore::externalVolumes(const Services& services)
{
    Volumes* volumes = services.volumes.get();
    if (!volumes)
        return {};
    if (const std::optional<QStringList>& cached = volumes->cachedExternalVolumes())
        return *cached;
    const QStringList scanned = scanExternalVolumes(*volumes);
    volumes->setCachedExternalVolumes(scanned);
    return scanned;
}

std::optional<QString> BottleStore::customBottleDirectory() const
{
    const std::optional<QString> storage = m_services.defaults->bottleStorage();
    if (storage == QLatin1String("local"))
        return std::nullopt;
    const QStringList volumes = externalVolumes();
    QString volume;
    if (storage) {
        if (!volumes.contains(*storage))
            return std::nullopt;
        volume = *storage;
    } else if (!volumes.isEmpty()) {
        volume = volumes.first();
    } else {
        return std::nullopt;
    }
    return QDir::cleanPath(volume + QLatin1Char('/') + QLatin1String(volumeBottlesFolder));
}

// ---- Stop before a change ----

void BottleStore::stopBottleThen(const Bottle& bottle, std::function<void()> then)
{
    launchBottle(bottle, {QStringLiteral("WSS-wineserverkill")},
                 [then = std::move(then)](int, const QString&) { then(); });
}

// ---- Creation ----

void BottleStore::runCreateBottle(const QString& name,
                                  std::function<void(const std::optional<Bottle>&)> completion)
{
    const QString script = m_services.resources->setupScript();
    if (!QFileInfo(script).isFile()) {
        setAlertMessage(L10n::tr(QStringLiteral("error.internalScriptMissing")));
        if (completion)
            completion(std::nullopt);
        return;
    }
    const quint64 line = beginActivity(L10n::format(QStringLiteral("bottle.creating"), {name}));
    QMap<QString, QString> environment = scriptEnvironment(*m_services.paths);
    if (const std::optional<QString> folder = customBottleDirectory())
        environment.insert(QStringLiteral("FENNOW_BOTTLE_DIR"), *folder);
    QPointer<BottleStore> self(this);
    runProcess(QStringLiteral("/bin/bash"), {script, QStringLiteral("create-bottle"), name}, environment,
               [self, name, completion, line](int status, const QString& output) {
                   if (!self)
                       return;
                   self->endActivity(line);
                   self->finishBottleCreation(status, output, name, completion);
               });
}

void BottleStore::finishBottleCreation(int status, const QString& output, const QString& name,
                                       const std::function<void(const std::optional<Bottle>&)>& completion)
{
    reloadBottles();
    if (status != 0) {
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::optional<QString> message;
        for (auto it = lines.crbegin(); it != lines.crend() && !message; ++it)
            if (it->startsWith(QLatin1String("@@ERROR|")))
                message = it->mid(8);
        setAlertMessage(message
                            ? *message
                            : L10n::format(QStringLiteral("bottle.createFailed"), {textTail(output, 400)}));
        if (completion)
            completion(std::nullopt);
        return;
    }
    std::optional<Bottle> created;
    for (const Bottle& bottle : m_bottles) {
        if (bottle.name() == name) {
            created = bottle;
            break;
        }
    }
    if (completion)
        completion(created);
}

// ---- Rename ----

void BottleStore::renameBottle(const Bottle& bottle, const QString& newName)
{
    if (bottle.isSteam() || !isValidBottleName(newName)) {
        setAlertMessage(L10n::tr(QStringLiteral("bottle.invalidName")));
        return;
    }
    // Already its name: nothing to do, and no reason to stop what runs in it.
    if (newName == bottle.name())
        return;
    const QString newURL = defaultBottlesFolder() + QLatin1Char('/') + newName + QStringLiteral(".app");
    // A taken name is refused before anything in the bottle is stopped.
    if (const std::optional<QString> clash = renameClash(bottle, newName, newURL)) {
        setAlertMessage(*clash);
        return;
    }
    const std::shared_ptr<RunningOperations> operations = m_services.operations;
    if (!operations->beginChange(bottle.url())) {
        setAlertMessage(busyText(bottle));
        return;
    }
    QPointer<BottleStore> self(this);
    stopBottleThen(bottle, [self, operations, bottle, newName, newURL] {
        // Variables naming files of the bottle follow it: by its entry here and, for a volume
        // bottle, by where it really lies.
        QList<CustomCommands::PathMove> moves{{bottle.url(), newURL}};
        if (const std::optional<QString> target = symlinkTarget(bottle.url()))
            moves.append(
                {*target, QFileInfo(*target).path() + QLatin1Char('/') + newName + QStringLiteral(".app")});
        // The files and the settings change even when the window went away meanwhile.
        std::optional<QString> message = renameBottleFiles(bottle, newName, newURL);
        const bool renamed = !message;
        if (renamed)
            message = settleRename(bottle, newName, newURL, moves);
        operations->endChange(bottle.url());
        if (self)
            self->finishRename(newURL, renamed, message);
    });
}

void BottleStore::finishRename(const QString& newURL, bool renamed, const std::optional<QString>& message)
{
    if (message)
        setAlertMessage(*message);
    if (renamed) {
        m_plistCache.remove(newURL);
        announceChange();
    }
    reloadBottles();
}

// ---- Duplicate ----

void BottleStore::duplicateBottle(const Bottle& bottle)
{
    const QString base = bottle.name();
    const std::shared_ptr<RunningOperations> operations = m_services.operations;
    if (!operations->beginCopy(bottle.url())) {
        setAlertMessage(busyText(bottle));
        return;
    }
    // A name another duplicate is still copying to is taken, though nothing stands there yet.
    const std::optional<QString> target = symlinkTarget(bottle.url());
    const QString candidate = duplicateName(defaultBottlesFolder(), base, operations->reserved(),
                                            target ? QFileInfo(*target).path() : QString());
    const QString newURL = defaultBottlesFolder() + QLatin1Char('/') + candidate + QStringLiteral(".app");
    operations->reserve(newURL);
    const quint64 line = beginActivity(QStringLiteral("Duplicating ") + base + QChar(0x2026));
    QPointer<BottleStore> self(this);
    inBackground<DuplicateResult>(
        [bottle, newURL, candidate] {
            DuplicateResult result;
            result.error = duplicateBottleFiles(
                bottle, newURL, candidate, [&](const QString& copy, const QString& real) {
                    QList<CustomCommands::PathMove> moves{{bottle.url(), newURL}};
                    if (const std::optional<QString> target = symlinkTarget(bottle.url()))
                        moves.append({*target, real});
                    return prepareDuplicate(copy, candidate, moves, result);
                });
            if (result.settingsError)
                result.error = L10n::format(QStringLiteral("bottle.duplicateFailed"),
                                            {bottle.name(), *result.settingsError});
            return result;
        },
        [self, operations, bottle, newURL, candidate, line](const DuplicateResult& result) {
            operations->release(newURL);
            operations->endCopy(bottle.url());
            if (!self)
                return;
            self->endActivity(line);
            self->finishDuplicate(result.error, result.notice, newURL, candidate);
        },
        &fileWorkPool());
}

void BottleStore::finishDuplicate(const std::optional<QString>& errorText,
                                  const std::optional<QString>& notice, const QString& newURL, const QString&)
{
    if (errorText) {
        setAlertMessage(*errorText);
        return;
    }
    // The copy's settings were written before it took its name; views read them afresh.
    m_plistCache.remove(newURL);
    announceChange();
    if (notice)
        setAlertMessage(*notice);
    reloadBottles();
}

// ---- Delete ----

void BottleStore::deleteBottle(const Bottle& bottle, std::function<void()> onDeleted)
{
    if (bottle.isSteam())
        return;
    // Refused, the bottle stays where it is: onDeleted is not called.
    const std::shared_ptr<RunningOperations> operations = m_services.operations;
    if (!operations->beginChange(bottle.url())) {
        setAlertMessage(busyText(bottle));
        return;
    }
    QPointer<BottleStore> self(this);
    std::shared_ptr<Workspace> workspace = m_services.workspace;
    stopBottleThen(bottle, [self, workspace, operations, bottle, onDeleted = std::move(onDeleted)] {
        // The user asked for the delete: it ends even when the store went meanwhile (the
        // window's content made anew), only without the store's own report.
        recycleBottle(self, workspace, operations, bottle, onDeleted);
    });
}

void BottleStore::recycleBottle(QPointer<BottleStore> self, std::shared_ptr<Workspace> workspace,
                                std::shared_ptr<RunningOperations> operations, const Bottle& bottle,
                                std::function<void()> onDeleted)
{
    inBackground<std::optional<QString>>(
        [workspace, bottle] { return trashBottleFiles(*workspace, bottle); },
        [self, operations, bottle, onDeleted = std::move(onDeleted)](const std::optional<QString>& error) {
            operations->endChange(bottle.url());
            if (self) {
                if (error)
                    self->setAlertMessage(*error);
                self->reloadBottles();
            }
            if (onDeleted)
                onDeleted();
        });
}

// ---- Move between this machine and volumes ----

void BottleStore::moveBottle(const Bottle& bottle, const std::optional<QString>& destination)
{
    const QString source = symlinkTarget(bottle.url()).value_or(bottle.url());
    const QString destBundle = QDir::cleanPath(destination.value_or(defaultBottlesFolder())) +
                               QLatin1Char('/') + bottle.name() + QStringLiteral(".app");
    if (QDir::cleanPath(source) == destBundle)
        return;
    const std::shared_ptr<RunningOperations> operations = m_services.operations;
    if (!operations->beginChange(bottle.url())) {
        setAlertMessage(busyText(bottle));
        return;
    }
    const QString place = destination ? QFileInfo(QFileInfo(QDir::cleanPath(*destination)).path()).fileName()
                                      : QStringLiteral("This Mac");
    const quint64 line = beginActivity(QStringLiteral("Moving ") + bottle.name() + QStringLiteral(" to ") +
                                       place + QChar(0x2026));
    // Paths through the bottle's entry stay good; paths to where the bundle really lay follow it.
    QList<CustomCommands::PathMove> moves;
    if (QDir::cleanPath(source) != bottle.url())
        moves.append({QDir::cleanPath(source), destBundle});
    // The volume as it is mounted now: a disk unplugged meanwhile fails the move.
    const DestinationCheck stillThere =
        destination ? volumeCheck(m_services.volumes, QFileInfo(QDir::cleanPath(*destination)).path())
                    : DestinationCheck();
    QPointer<BottleStore> self(this);
    stopBottleThen(bottle, [self, operations, bottle, destination, destBundle, source, line, moves,
                            stillThere] {
        fileWorkPool().start([self, operations, bottle, destination, destBundle, source, line, moves,
                              stillThere]() mutable {
            BottleMoveOutcome outcome =
                moveBottleFiles(destination, destBundle, bottle, source, stillThere, moves);
            const bool moved = !outcome.error;
            std::optional<QString> message = outcome.notice;
            if (!moved)
                message =
                    QStringLiteral("Could not move ") + bottle.name() + QStringLiteral(": ") + *outcome.error;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                // The check holds the volume layer, a QObject: it ends here, on the main thread.
                [self, operations, bottle, line, moved, message, stillThere = std::move(stillThere)] {
                    operations->endChange(bottle.url());
                    if (!self)
                        return;
                    self->endActivity(line);
                    self->finishMove(bottle, moved, message);
                },
                Qt::QueuedConnection);
            // The bottle is whole at its new place and its settings follow it now; the old copy
            // may take long to go, and what a quit leaves of it the record names for the sweep.
            outcome.finish();
        });
    });
}

void BottleStore::finishMove(const Bottle& bottle, bool moved, const std::optional<QString>& message)
{
    if (message)
        setAlertMessage(*message);
    if (moved) {
        m_plistCache.remove(bottle.url());
        announceChange();
    }
    reloadBottles();
}

// ---- Engine switch ----

void BottleStore::requestEngineSwitch(const Engine& engine, const Bottle& bottle,
                                      std::function<void()> completion)
{
    // A wine link to an engine that is gone is not the built-in engine: picking that repairs it.
    if (engine == engineInUse(bottle)) {
        if (completion)
            completion();
        return;
    }
    const std::shared_ptr<RunningOperations> operations = m_services.operations;
    if (!operations->beginChange(bottle.url())) {
        setAlertMessage(busyText(bottle));
        if (completion)
            completion();
        return;
    }
    const quint64 line = beginActivity(QStringLiteral("Switching ") + bottle.name() + QStringLiteral(" to ") +
                                       engine.title + QChar(0x2026));
    QPointer<BottleStore> self(this);
    stopBottleThen(bottle, [self, operations, bottle, engine, line, completion = std::move(completion)] {
        operations->endChange(bottle.url());
        if (!self)
            return;
        self->endActivity(line);
        self->swapEngineLink(bottle, engine, completion);
    });
}

void BottleStore::swapEngineLink(const Bottle& bottle, const Engine& engine,
                                 const std::function<void()>& completion)
{
    if (const std::optional<QString> error = swapEngineLinkFiles(bottle, engine))
        setAlertMessage(QStringLiteral("Could not switch engine: ") + *error);
    // The engine in use is read from the files, not published: views must look again.
    announceChange();
    if (completion)
        completion();
}

} // namespace davlo
