/*
 * Turns a bottle's Windows programs into macOS .app shortcuts, writes and runs batch scripts, and
 * clears Steam and game-profile leftovers. The free functions at the top build text and maps,
 * which makeMacApp and runCommand then put on disk. In both, each step runs only if the one before
 * it succeeded, and a failed write ends in setAlertMessage. The Steam repair depends on order:
 * stop Wine, clear the web cache, launch again.
 */
#include "bottles/MacApps.h"

#include "bottles/BottleFiles.h"
#include "bottles/BottleSettings.h"
#include "bottles/BottleStore.h"
#include "bottles/FileMoves.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

namespace davlo {

namespace {
const QString kGameProfilePrefix = QStringLiteral("DavloGameProfile_");
} // namespace

QString shellQuoted(const QString& text)
{
    QString inner = text;
    // Bash has no escape inside single quotes, so the text is closed, a quote is added with a
    // backslash, and the text is opened again: it's becomes 'it'\''s'.
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString macAppFileName(const QString& programName)
{
    static const QRegularExpression unsafe(QStringLiteral("[/:\\x{00}-\\x{1F}]"));
    QString name = programName;
    return name.replace(unsafe, QStringLiteral("-"));
}

QString macAppIdentifier(const QString& programPath)
{
    // FNV-1a: unsigned all the way, so every path gives a non-negative number (the absolute
    // value of a signed hash overflows for the smallest one).
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : programPath.toUtf8()) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise widen to a
        // negative number and flip the upper 56 bits too. An empty path skips the loop and gives
        // the start value itself.
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    return QStringLiteral("local.fennow.app.") + QString::number(hash);
}

QByteArray macAppLaunchScript(const QString& launcher, const QString& programPath)
{
    // With exec the launcher takes the place of bash, so no shell waits behind it.
    return (QStringLiteral("#!/bin/bash\nexec ") + shellQuoted(launcher) + QStringLiteral(" WSS-installer ") +
            shellQuoted(programPath) + QStringLiteral(" >/dev/null 2>&1\n"))
        .toUtf8();
}

QVariantMap macAppInfoPlist(const WinProgram& program)
{
    // Must equal the name of the script that makeMacApp writes into Contents/MacOS, or macOS finds
    // nothing to start.
    return {{QStringLiteral("CFBundleExecutable"), QStringLiteral("launch")},
            {QStringLiteral("CFBundleIdentifier"), macAppIdentifier(program.path)},
            {QStringLiteral("CFBundleName"), program.name},
            {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")},
            {QStringLiteral("LSUIElement"), true},
            {QStringLiteral("LSApplicationCategoryType"), QStringLiteral("public.app-category.games")}};
}

QString runCommandFileName(const QString& trimmedName)
{
    // Unnamed runs share this one file, so each overwrites the script of the last.
    if (trimmedName.isEmpty())
        return QStringLiteral("last-run");
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9 _.-]"));
    QString name = trimmedName;
    return name.replace(unsafe, QStringLiteral("-"));
}

QByteArray runCommandScript(const QString& script)
{
    QString text = script;
    // First down to LF, then up to CR LF. The second step alone would turn an existing CR LF into
    // CR CR LF; this way "a\r\nb\n" becomes "a\r\nb\r\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return (QStringLiteral("@echo off\r\n") + text + QStringLiteral("\r\n")).toUtf8();
}

void clearSteamWebCache(const Bottle& bottle)
{
    const QString users = bottle.driveCURL() + QStringLiteral("/users");
    const QStringList entries =
        QDir(users).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& user : entries) {
        // Every folder on the way must be a real one: a linked user folder or AppData would
        // have the cache of some other place deleted. The cache itself goes as a link when it is one.
        QString folder = users + QLatin1Char('/') + user;
        bool real = isRealFolder(folder);
        for (const char* step : {"AppData", "Local", "Steam"}) {
            folder += QLatin1Char('/') + QLatin1String(step);
            // Once false it stays false, and the short circuit leaves everything below a link
            // unchecked.
            real = real && isRealFolder(folder);
        }
        if (real)
            removeItem(folder + QStringLiteral("/htmlcache"));
    }
}

std::optional<QString> BottleStore::makeMacApp(const WinProgram& program, const Bottle& bottle)
{
    const QString bundle = m_services.paths->macAppsFolder() + QLatin1Char('/') +
                           macAppFileName(program.name) + QStringLiteral(".app");
    const QString macOS = bundle + QStringLiteral("/Contents/MacOS");
    const QString launch = macOS + QStringLiteral("/launch");
    QString error;
    // An earlier bundle goes first, so none of its files mix with the new ones. The chain stops at
    // the first failure, and error then holds that step's reason.
    bool written = (!itemExists(bundle) || removeItem(bundle, &error)) && makeFolder(macOS, &error) &&
                   saveFile(launch, macAppLaunchScript(bottle.launcherURL(), program.path), &error);
    if (written) {
        QFile script(launch);
        // Mode 0755: without the execute bits macOS could not run the script as the bundle's
        // executable.
        written =
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (!written)
            error = script.errorString();
    }
    if (written)
        written = saveFile(bundle + QStringLiteral("/Contents/Info.plist"),
                           plist::toXml(macAppInfoPlist(program)), &error);
    if (!written) {
        setAlertMessage(error);
        return std::nullopt;
    }
    // The icon comes last because it is set on the finished bundle; a program without one still
    // counts as made.
    if (program.iconData)
        m_services.workspace->setCustomIcon(bundle, *program.iconData);
    return bundle;
}

void BottleStore::addAllToLaunchpad(const Bottle& bottle)
{
    QStringList written;
    for (const WinProgram& program : m_programs.value(bottle.id())) {
        // A program that fails is left out and the loop goes on, so the rest still get their
        // shortcuts.
        if (const auto bundle = makeMacApp(program, bottle))
            written.append(*bundle);
    }
    if (!written.isEmpty())
        m_services.workspace->revealItems(written);
}

void BottleStore::runCommand(const QString& script, const Bottle& bottle, const QString& saveName)
{
    // Trimmed before the test further down, so a name of blanks alone counts as unnamed: it runs
    // as last-run.bat and is not added to the programs.
    const QString name = trimSpacesAndTabs(saveName);
    const QString file =
        bottle.scriptsURL() + QLatin1Char('/') + runCommandFileName(name) + QStringLiteral(".bat");
    QString error;
    if (!writeBottleFileMakingFolders(bottle, file, runCommandScript(script), &error)) {
        setAlertMessage(error);
        return;
    }
    if (!name.isEmpty())
        addCustomProgram(file, name, bottle);
    runProgram(file, bottle);
}

void BottleStore::repairSteamLogin(const Bottle& bottle)
{
    // The cache is cleared in the completion, after the kill command has ended, whatever its
    // status. The bottle is captured by value because the callback can outlive this call; with the
    // store gone the cache is still cleared, but nothing is launched.
    launchBottle(bottle, {QStringLiteral("WSS-wineserverkill")},
                 [self = QPointer<BottleStore>(this), bottle](int, const QString&) {
                     if (self)
                         self->finishSteamLoginRepair(bottle);
                     else
                         clearSteamWebCache(bottle);
                 });
}

void BottleStore::finishSteamLoginRepair(const Bottle& bottle)
{
    clearSteamWebCache(bottle);
    launchBottle(bottle, {});
}

void BottleStore::resetGameProfiles(const Bottle& bottle)
{
    QStringList profiles = bottlePlist(bottle).keys();
    profiles.removeIf([](const QString& key) { return !key.startsWith(kGameProfilePrefix); });
    // With no matching key there is neither a write nor an announcement.
    if (profiles.isEmpty())
        return;
    // Nothing to tell the user: the choices are asked for again either way.
    updateInfoPlist(bottle, {}, profiles);
    // Dropped before the announcement, so that a listener reading the plist again does not get the
    // removed keys from the cache.
    m_plistCache.remove(bottle.url());
    announceChange();
}

std::optional<QString> BottleStore::chooseWindowsProgram(const std::optional<Bottle>& bottle,
                                                         const QString& title)
{
    const QString start =
        bottle ? bottle->driveCURL() : m_services.paths->home() + QStringLiteral("/Downloads");
    if (!m_services.fileChooser)
        return std::nullopt;
    return m_services.fileChooser->chooseFile(title, start);
}

} // namespace davlo
