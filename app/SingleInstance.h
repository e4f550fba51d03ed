#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;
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
        // No lock could be taken here (no private folder, a failing file system).
        unavailable,
    };

    // `folder`: where the lock and the socket live; a folder of this user alone.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks its holder to show its window. An instance that is still starting
    // or already quitting holds the lock without listening: waits up to `patience` for it to
    // listen or to let go. A request it took must be answered within `answerLimit`. Every wait
    // is bounded by these two. Needs no application object.
    Claim claim(std::chrono::milliseconds patience = std::chrono::seconds(20),
                std::chrono::milliseconds answerLimit = std::chrono::seconds(5));
    // Listens for later starts (after a successful claim; needs the application object). Each
    // request emits showRequested and is answered when its slots have returned, so connect
    // them first.
    bool listen();
    // Stops listening, so a start from now on waits for the lock instead of asking this one.
    // Requests taken and not yet answered go unanswered: their starts wait for the lock too.
    void close();

    // The folder for the lock: XDG_RUNTIME_DIR when it is private (see isPrivateFolder), else
    // "davlo-<uid>" made private in the user's cache folder, the user's state folder or the
    // temporary folder, the first that can be made private and is short enough for a socket
    // name; empty when none is.
    static QString runtimeFolder();
    // A real folder (not a link), owned by this user, with no access for group or others.
    static bool isPrivateFolder(const QString& path);

signals:
    // A later start asked for the window.
    void showRequested();

private:
    QString m_folder;
    int m_lock = -1;
    QLocalServer* m_server = nullptr;
};

// Shows the window, not minimised, raised and active.
void bringToFront(QWidget* window);
// Tells over `window` that no lock could be taken, so a second start is not stopped; the box
// is open, not waited for.
QMessageBox* tellUnchecked(QWidget* window);

} // namespace davlo
