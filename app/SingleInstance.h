#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QMessageBox;
class QWidget;

namespace davlo {

// One running application per user: the first start holds a lock in a folder only this user
// can reach and listens on a socket beside it; a later start asks that one to bring its window
// to the front and ends once it has answered. The lock goes with the process, however it ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        // This process holds the lock: it is the one instance.
        first,
        // Another instance holds it and answered that its window is in front.
        shown,
        // Another instance holds it but did not answer: it took no request within the patience,
        // or took one and said nothing within the answer limit (stopped, hung).
        unanswered,
        // No lock could be taken in any of the folders (none private, failing file systems).
        unavailable,
    };

    // `folders`: where the lock and the socket may live, in order of preference; a missing one
    // is made, private.
    explicit SingleInstance(QStringList folders, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock in the first usable folder (see usableFolder) where it can be made, or asks
    // its holder there to show its window. An instance that is still starting or already
    // quitting holds the lock without listening: waits up to `patience` for it to listen or to
    // let go. A request it took must be answered within `answerLimit`. Every wait is bounded by
    // these two. Needs no application object.
    Claim claim(std::chrono::milliseconds patience = std::chrono::seconds(20),
                std::chrono::milliseconds answerLimit = std::chrono::seconds(5));
    // The folder of the claim (links resolved), where the lock was taken or its holder asked;
    // empty before a claim and when none was usable.
    QString folder() const { return m_folder; }
    // Listens for later starts (after a successful claim; needs the application object). Each
    // request emits showRequested and is answered when its slots have returned, so connect
    // them first; a request whose start has stopped waiting is dropped. When no socket can be
    // made, lets go of the lock and returns false: later starts run on their own rather than
    // wait for an answer that cannot come.
    bool listen();
    // After an unanswered claim: asks the holder again, without blocking, until it answers, and
    // then emits answered (needs the application object).
    void keepAsking();
    // Stops listening, so a start from now on waits for the lock instead of asking this one.
    // Requests taken and not yet answered go unanswered: their starts wait for the lock too.
    // Stops asking as well.
    void close();

    // The folders for the lock, in order: XDG_RUNTIME_DIR when it is there, then "davlo-<uid>"
    // in the user's cache folder, the user's state folder and the temporary folder.
    static QStringList runtimeFolders();
    // The real path of `path` (links above it resolved) when that is a private folder (see
    // isPrivateFolder) that nobody else can swap, from the root down, and that is short enough
    // for the socket's name; empty otherwise. The lock and the socket are used through this
    // path, the one checked, never through the links.
    static QString usableFolder(const QString& path);
    // A real folder (not a link), owned by this user, with no access for group or others.
    static bool isPrivateFolder(const QString& path);

signals:
    // A later start asked for the window.
    void showRequested();
    // The holder asked by keepAsking brought its window to the front.
    void answered();

private:
    // The claim in one folder whose lock file `fd` is; none when locks do not work there.
    std::optional<Claim> claimIn(const QString& folder, int fd, std::chrono::milliseconds patience,
                                 std::chrono::milliseconds answerLimit);

    QStringList m_folders;
    QString m_folder;
    int m_lock = -1;
    QLocalServer* m_server = nullptr;
    QLocalSocket* m_asking = nullptr;
};

// Shows the window, not minimised, raised and active.
void bringToFront(QWidget* window);
// Tells over `window` that there is no check, so a second start is not stopped; the box is
// open, not waited for.
QMessageBox* tellUnchecked(QWidget* window);
// Tells that the holder `instance` asked does not respond; the box goes by itself once that
// one answers after all (its window is then in front, over the box). Open, not waited for.
QMessageBox* tellUnanswered(SingleInstance& instance);

} // namespace davlo
