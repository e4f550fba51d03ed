#include "bottles/BottleStore.h"
#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "bottles/LifeCycle.h"
#include "bottles/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

namespace davlo {

namespace {

// Runs work on the global pool and hands its result to done on the main thread.
template <typename Result>
void inBackground(std::function<Result()> work, std::function<void(const Result&)> done)
{
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)] {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

} // namespace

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
    setActivity(L10n::format(QStringLiteral("bottle.creating"), {name}));
    QMap<QString, QString> environment = scriptEnvironment(*m_services.paths);
    if (const std::optional<QString> folder = customBottleDirectory())
        environment.insert(QStringLiteral("FENNOW_BOTTLE_DIR"), *folder);
    QPointer<BottleStore> self(this);
    runProcess(QStringLiteral("/bin/bash"), {script, QStringLiteral("create-bottle"), name}, environment,
               [self, name, completion](int status, const QString& output) {
                   if (self)
                       self->finishBottleCreation(status, output, name, completion);
               });
}

void BottleStore::finishBottleCreation(int status, const QString& output, const QString& name,
                                       const std::function<void(const std::optional<Bottle>&)>& completion)
{
    setActivity(std::nullopt);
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
    const QString newURL = defaultBottlesFolder() + QLatin1Char('/') + newName + QStringLiteral(".app");
    QPointer<BottleStore> self(this);
    stopBottleThen(bottle, [self, bottle, newName, newURL] {
        // The files change even when the window went away meanwhile.
        const std::optional<QString> error = renameBottleFiles(bottle, newName, newURL);
        if (self)
            self->finishRename(bottle, newName, newURL, error);
    });
}

void BottleStore::finishRename(const Bottle&, const QString& newName, const QString& newURL,
                               const std::optional<QString>& error)
{
    if (error)
        setAlertMessage(*error);
    else
        writePlist(Bottle(newURL), {{QStringLiteral("CFBundleName"), newName}});
    reloadBottles();
}

// ---- Duplicate ----

void BottleStore::duplicateBottle(const Bottle& bottle)
{
    const QString base = bottle.name();
    const QString candidate = duplicateName(defaultBottlesFolder(), base);
    const QString newURL = defaultBottlesFolder() + QLatin1Char('/') + candidate + QStringLiteral(".app");
    setActivity(QStringLiteral("Duplicating ") + base + QChar(0x2026));
    QPointer<BottleStore> self(this);
    inBackground<std::optional<QString>>(
        [bottle, newURL, candidate] { return duplicateBottleFiles(bottle, newURL, candidate); },
        [self, newURL, candidate](const std::optional<QString>& error) {
            if (self)
                self->finishDuplicate(error, newURL, candidate);
        });
}

void BottleStore::finishDuplicate(const std::optional<QString>& errorText, const QString& newURL,
                                  const QString& newName)
{
    setActivity(std::nullopt);
    if (errorText) {
        setAlertMessage(*errorText);
        return;
    }
    const QString identifier = QStringLiteral("local.vantrel.bottle.") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const Bottle copy(newURL);
    writePlist(copy, {{QStringLiteral("CFBundleName"), newName},
                      {QStringLiteral("CFBundleIdentifier"), identifier}});
    QFile::remove(copy.contentsURL() + QStringLiteral("/.vantrelsetup-owner"));
    reloadBottles();
}

// ---- Delete ----

void BottleStore::deleteBottle(const Bottle& bottle, std::function<void()> onDeleted)
{
    if (bottle.isSteam())
        return;
    QPointer<BottleStore> self(this);
    std::shared_ptr<Workspace> workspace = m_services.workspace;
    stopBottleThen(bottle, [self, workspace, bottle, onDeleted = std::move(onDeleted)] {
        // The user asked for the delete: it ends even when the store went meanwhile (the
        // window's content made anew), only without the store's own report.
        recycleBottle(self, workspace, bottle, onDeleted);
    });
}

void BottleStore::recycleBottle(QPointer<BottleStore> self, std::shared_ptr<Workspace> workspace,
                                const Bottle& bottle, std::function<void()> onDeleted)
{
    QStringList urls{bottle.url()};
    if (const std::optional<QString> target = symlinkTarget(bottle.url()))
        urls << *target;
    inBackground<std::optional<QString>>(
        [workspace, urls] { return workspace->moveToTrash(urls); },
        [self, onDeleted = std::move(onDeleted)](const std::optional<QString>& error) {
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
    const QString place = destination ? QFileInfo(QFileInfo(QDir::cleanPath(*destination)).path()).fileName()
                                      : QStringLiteral("This Mac");
    setActivity(QStringLiteral("Moving ") + bottle.name() + QStringLiteral(" to ") + place + QChar(0x2026));
    QPointer<BottleStore> self(this);
    stopBottleThen(bottle, [self, bottle, destination, destBundle, source] {
        inBackground<std::optional<QString>>(
            [bottle, destination, destBundle, source] {
                return moveBottleFiles(destination, destBundle, bottle, source);
            },
            [self, bottle](const std::optional<QString>& message) {
                if (self)
                    self->finishMove(message, bottle);
            });
    });
}

void BottleStore::finishMove(const std::optional<QString>& message, const Bottle& bottle)
{
    setActivity(std::nullopt);
    if (message)
        setAlertMessage(QStringLiteral("Could not move ") + bottle.name() + QStringLiteral(": ") + *message);
    reloadBottles();
}

// ---- Engine switch ----

void BottleStore::requestEngineSwitch(const Engine& engine, const Bottle& bottle,
                                      std::function<void()> completion)
{
    if (engine == currentEngine(bottle)) {
        if (completion)
            completion();
        return;
    }
    setActivity(QStringLiteral("Switching ") + bottle.name() + QStringLiteral(" to ") + engine.title +
                QChar(0x2026));
    QPointer<BottleStore> self(this);
    stopBottleThen(bottle, [self, bottle, engine, completion = std::move(completion)] {
        if (self)
            self->swapEngineLink(bottle, engine, completion);
    });
}

void BottleStore::swapEngineLink(const Bottle& bottle, const Engine& engine,
                                 const std::function<void()>& completion)
{
    if (const std::optional<QString> error = swapEngineLinkFiles(bottle, engine))
        setAlertMessage(QStringLiteral("Could not switch engine: ") + *error);
    setActivity(std::nullopt);
    // The engine in use is read from the files, not published: views must look again.
    announceChange();
    if (completion)
        completion();
}

} // namespace davlo
