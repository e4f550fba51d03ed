/*
 * Finds this user's running programs by walking /proc and maps the known ones to application
 * identifiers. processes() does the reading and sorts by process id; applications() takes that
 * list, looks each executable's file name up in the table and asks isApplicationFolder whether its
 * folder may be reported. Nothing is cached, so each call reads the process table anew.
 */
#include "platform/RunningApps.h"

#include "platform/StrictNumbers.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo {

namespace {

// The kernel marks an executable replaced on disk (an update while running) with this suffix.
QString withoutDeletedMark(QString path)
{
    // Without the cut, "chrome (deleted)" would miss the table entry "chrome" and a browser
    // updated while running would vanish from the list.
    const QLatin1String mark(" (deleted)");
    if (path.endsWith(mark))
        path.chop(mark.size());
    return path;
}

} // namespace

LinuxRunningApps::LinuxRunningApps(Table table) : m_table(std::move(table)) {}

// Keys match the file name exactly, upper and lower case included. Several names may lead to one
// identifier, as the three for Firefox do.
LinuxRunningApps::Table LinuxRunningApps::knownApplications()
{
    // Applications without a Linux client (the Arc browser, WhatsApp, Claude, ChatGPT) have no
    // executable to map.
    return {
        {QStringLiteral("chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("brave"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-bin"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("msedge"), QStringLiteral("com.microsoft.edgemac")},
        {QStringLiteral("opera"), QStringLiteral("com.operasoftware.Opera")},
        {QStringLiteral("Discord"), QStringLiteral("com.hnc.Discord")},
        {QStringLiteral("spotify"), QStringLiteral("com.spotify.client")},
        {QStringLiteral("slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("teams"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("code"), QStringLiteral("com.microsoft.VSCode")},
        {QStringLiteral("cursor"), QStringLiteral("com.todesktop.230313mzl4w4u92")},
    };
}

// Judges by the text of the path. A shared name counts wherever it is the last part, a shared
// folder only as the whole path: /usr/lib is refused by name and /opt as a folder, while
// /usr/lib/firefox and /opt/google/chrome pass.
bool LinuxRunningApps::isApplicationFolder(const QString& folder, const QString& home)
{
    static const QSet<QString> sharedNames = {
        QStringLiteral("bin"),   QStringLiteral("sbin"),  QStringLiteral("lib"),
        QStringLiteral("lib32"), QStringLiteral("lib64"), QStringLiteral("libexec"),
        QStringLiteral("games"), QStringLiteral("share"), QStringLiteral("x86_64-linux-gnu")};
    static const QSet<QString> sharedFolders = {QStringLiteral("/"),          QStringLiteral("/usr"),
                                                QStringLiteral("/usr/local"), QStringLiteral("/opt"),
                                                QStringLiteral("/app"),       QStringLiteral("/snap"),
                                                QStringLiteral("/tmp"),       QStringLiteral("/var/tmp")};
    const QString clean = QDir::cleanPath(folder);
    if (!QDir::isAbsolutePath(clean) || sharedFolders.contains(clean) ||
        sharedNames.contains(QFileInfo(clean).fileName()))
        return false;
    // The home folder and its direct children (~/bin, ~/Applications...) hold other programs,
    // the bottles and their Wine among them.
    const QString cleanHome = QDir::cleanPath(home);
    if (!cleanHome.isEmpty() && cleanHome != QLatin1String("/")) {
        // Folders above the home are refused too: for home /home/u, the folder /home is a prefix.
        // The added slash keeps /home/u from matching a home such as /home/u2.
        if (clean == cleanHome || cleanHome.startsWith(clean + QLatin1Char('/')))
            return false;
        // Only direct children are refused: ~/Applications is, ~/Applications/discord is not.
        if (QFileInfo(clean).absolutePath() == cleanHome)
            return false;
    }
    return true;
}

QList<RunningApp> LinuxRunningApps::applications() const
{
    QList<RunningApp> apps;
    const auto all = processes();
    // Callers of this method cannot tell an unreadable process table from no known application
    // running; processes() keeps the two apart.
    if (!all)
        return apps;
    const QString home = QDir::homePath();
    QSet<QString> seen;
    for (const ProcessInfo& process : *all) {
        const QFileInfo exe(process.executable);
        const auto id = m_table.constFind(exe.fileName());
        if (id == m_table.constEnd())
            continue;
        const QString folder = exe.absolutePath();
        const QString path = isApplicationFolder(folder, home) ? folder : QString();
        // The many processes of one browser share identifier and folder and give one entry; a copy
        // running from another folder of its own gives a second.
        const QString key = *id + QLatin1Char('\n') + path;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        apps.append({*id, path});
    }
    return apps;
}

std::optional<QList<ProcessInfo>> LinuxRunningApps::processes() const
{
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return std::nullopt;
    const uid_t me = getuid();
    QList<ProcessInfo> list;
    const QStringList names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // /proc also holds folders such as "sys" that are no process; names that do not parse to a
        // positive number are passed over.
        const auto pid = parseStrictInteger<qint32>(name.toLatin1());
        if (!pid || *pid <= 0)
            continue;
        const QByteArray dir = QStringLiteral("/proc/%1").arg(*pid).toLocal8Bit();
        struct stat st
        {
        };
        // A process may end between the listing and this call; the failed stat then drops that
        // process alone.
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        // Kernel threads have no executable.
        char target[4096];
        // readlink adds no terminating zero, so the length goes along with the buffer. A
        // completely filled buffer may hold a cut path, which would name another file, and is
        // skipped.
        const ssize_t size = ::readlink((dir + "/exe").constData(), target, sizeof target);
        if (size <= 0 || size == ssize_t(sizeof target))
            continue;
        const QString exe = withoutDeletedMark(QString::fromLocal8Bit(target, size));
        list.append({*pid, exe});
    }
    // The folder listing is ordered as text, with "1000" before "999". applications() keeps the
    // order made here for its own result.
    std::sort(list.begin(), list.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return list;
}

} // namespace davlo
