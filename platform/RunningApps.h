#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace davlo {

// A running desktop application: its identifier (in the reverse-domain form applications are
// known by elsewhere) and the folder that holds it and its helpers.
struct RunningApp
{
    QString identifier;
    // Empty when the application has no folder of its own.
    QString path;
};

// One process and the absolute path of its executable.
struct ProcessInfo
{
    qint32 pid = 0;
    QString executable;
};

// The running applications and processes of this user.
class RunningApps
{
public:
    virtual ~RunningApps() = default;

    // Applications known by identifier, each once, in the order of their first process id.
    virtual QList<RunningApp> applications() const = 0;
    // Every process of this user whose executable can be read, by process id; none when the
    // process table cannot be read at all.
    virtual std::optional<QList<ProcessInfo>> processes() const = 0;
};

// Reads /proc. An application is a process whose executable's file name is in the table; its
// folder is the executable's folder, unless that folder is shared with unrelated programs
// (/usr/bin, /opt, the home folder...), in which case it has none.
class LinuxRunningApps : public RunningApps
{
public:
    // Executable file name -> application identifier.
    using Table = QHash<QString, QString>;

    explicit LinuxRunningApps(Table table = knownApplications());

    QList<RunningApp> applications() const override;
    std::optional<QList<ProcessInfo>> processes() const override;

    // The Linux executables of well-known desktop applications.
    static Table knownApplications();
    // Whether a folder holding an executable may stand for that application alone.
    static bool isApplicationFolder(const QString& folder, const QString& home);

private:
    Table m_table;
};

} // namespace davlo
