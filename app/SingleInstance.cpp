#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace davlo {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");
// Sent once the window is in front: a request only written into the socket says nothing, as
// nobody may ever read it (a stopped or hung instance).
const QByteArray kShown = QByteArrayLiteral("shown\n");

QString lockPath(const QString& folder)
{
    return folder + QStringLiteral("/davlo-instance.lock");
}

QString socketPath(const QString& folder)
{
    return folder + QStringLiteral("/davlo-instance.socket");
}

bool fitsSocketName(const QString& folder)
{
    return QFile::encodeName(socketPath(folder)).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

enum class Asked {
    // The holder brought its window to the front.
    shown,
    // Nobody listens, or the listener went before it answered (it is quitting).
    nobody,
    // The listener's queue is full: it takes no connection, so it reads none either.
    full,
    // The request went in but no answer came within the limit.
    silent,
};

// Asks the holder's socket to show its window and waits for its answer; never longer than
// `answerLimit`.
Asked askToShow(const QByteArray& path, std::chrono::milliseconds answerLimit)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return Asked::nobody;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Not blocking: a full queue would otherwise hold connect() for as long as the holder is stopped.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Asked::nobody;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return errno == EAGAIN ? Asked::full : Asked::nobody;
    if (::send(fd, kShow.constData(), size_t(kShow.size()), MSG_NOSIGNAL) != kShow.size())
        return Asked::nobody;
    const QDeadlineTimer deadline(answerLimit);
    QByteArray answer;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno != EINTR)
            return Asked::nobody;
        if (ready > 0) {
            char buffer[16];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // The end before the answer: the listener closed, as a quitting instance does.
            if (n <= 0)
                return Asked::nobody;
            answer.append(buffer, n);
            if (answer == kShown)
                return Asked::shown;
            if (!kShown.startsWith(answer))
                return Asked::silent;
        }
        if (deadline.hasExpired())
            return Asked::silent;
    }
}

// Each folder from the root down to `path` belongs to this user or to root, and no one else
// can rename or replace what is in it (not writable by others, or sticky as the temporary
// folder is): nobody else can put a folder of theirs where ours is expected.
bool nobodyElseCanReplace(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    QString walked;
    const QStringList parts = canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            walked += QLatin1Char('/') + parts.at(i);
        struct stat info = {};
        if (::lstat(QFile::encodeName(walked.isEmpty() ? QStringLiteral("/") : walked).constData(), &info) !=
            0)
            return false;
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            return false;
        if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)
            return false;
    }
    return true;
}

// `base`/davlo-<uid>, made private when missing; empty when it is not ours alone.
QString ownFolderIn(const QString& base)
{
    if (!QDir::isAbsolutePath(base))
        return QString();
    const QString own = QDir::cleanPath(base) + QStringLiteral("/davlo-%1").arg(::geteuid());
    if (!fitsSocketName(own))
        return QString();
    QDir().mkpath(base);
    // Someone else may have made it first: only a folder that turns out to be ours alone counts.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return SingleInstance::isPrivateFolder(own) && nobodyElseCanReplace(own) ? own : QString();
}

QString xdgFolder(const char* variable, const QString& inHome)
{
    const QString set = qEnvironmentVariable(variable);
    // A relative value counts as unset, as the XDG folders are defined.
    if (QDir::isAbsolutePath(set))
        return set;
    const QString home = qEnvironmentVariable("HOME");
    return QDir::isAbsolutePath(home) ? home + inHome : QString();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    close();
    if (m_lock >= 0)
        ::close(m_lock);
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience,
                                            std::chrono::milliseconds answerLimit)
{
    if (m_lock >= 0)
        return Claim::first;
    if (m_folder.isEmpty() || !fitsSocketName(m_folder))
        return Claim::unavailable;
    const QByteArray socket = QFile::encodeName(socketPath(m_folder));
    // Never through a link: the folder is ours alone, but the name must stay a plain file.
    const int fd = ::open(QFile::encodeName(lockPath(m_folder)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Claim::unavailable;
    const auto closeLock = qScopeGuard([this, fd] {
        if (m_lock != fd)
            ::close(fd);
    });
    const QDeadlineTimer deadline(patience);
    // Since when the listener's queue has been full.
    std::optional<QDeadlineTimer> fullUntil;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lock = fd;
            return Claim::first;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Claim::unavailable;
        switch (askToShow(socket, answerLimit)) {
        case Asked::shown:
            return Claim::shown;
        case Asked::silent:
            return Claim::unanswered;
        case Asked::full:
            if (!fullUntil)
                fullUntil = QDeadlineTimer(answerLimit);
            else if (fullUntil->hasExpired())
                return Claim::unanswered;
            break;
        case Asked::nobody:
            // Starting, or quitting: it listens soon, or lets go of the lock.
            fullUntil.reset();
            break;
        }
        if (deadline.hasExpired())
            return Claim::unanswered;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    if (m_lock < 0)
        return false;
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // A slot may have closed the server (a quit decided) while this went through them.
        while (QLocalSocket* peer = m_server ? m_server->nextPendingConnection() : nullptr) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            const auto read = [this, peer] {
                if (peer->state() != QLocalSocket::ConnectedState || peer->bytesAvailable() < kShow.size())
                    return;
                if (peer->read(kShow.size()) != kShow) {
                    peer->abort();
                    return;
                }
                const QPointer<QLocalSocket> asking(peer);
                emit showRequested();
                // A quit decided meanwhile took the request with it: that start waits for the lock.
                if (!asking)
                    return;
                // Only now: the start that asked ends once it hears this.
                peer->write(kShown);
                peer->disconnectFromServer();
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            read();
        }
    });
    // Whoever held the lock before us is gone: a socket left at the name is theirs.
    const QString path = socketPath(m_folder);
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

void SingleInstance::close()
{
    // Gone with its socket file, also before the application object (it outlives that in main).
    delete m_server;
    m_server = nullptr;
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime) && fitsSocketName(runtime))
        return runtime;
    // Not the temporary folder first: another user can make our name there before us. The
    // cache and state folders are in the home, where nobody else makes anything.
    for (const QString& base :
         {xdgFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")),
          xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state")), QDir::tempPath()}) {
        const QString own = ownFolderIn(base);
        if (!own.isEmpty())
            return own;
    }
    return QString();
}

bool SingleInstance::isPrivateFolder(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

void bringToFront(QWidget* window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QMessageBox* tellUnchecked(QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("uncheckedInstance"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("DAVLO"));
    box->setText(QStringLiteral("Davlo cannot tell whether it is already running."));
    box->setInformativeText(QStringLiteral("No private folder could be made for the check that keeps it from "
                                           "running twice. Start it only once."));
    box->open();
    return box;
}

} // namespace davlo
