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
#include <QTimer>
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

// QLocalServer::listen keeps room for a NUL before the name and one after it (the form of an
// abstract name), so it refuses a name of 107 bytes that sockaddr_un itself would take.
bool fitsSocketName(const QString& folder)
{
    return QFile::encodeName(socketPath(folder)).size() + 2 <= qsizetype(sizeof(sockaddr_un::sun_path));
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

// Each folder from the root down to `realPath` (a path without links) belongs to this user or
// to root, and no one else can rename or replace what is in it (not writable by others, or
// sticky as the temporary folder is): nobody else can put a folder of theirs where ours is
// expected.
bool nobodyElseCanReplace(const QString& realPath)
{
    QString walked;
    const QStringList parts = realPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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

// The peer has closed its end: a start that stopped waiting for the answer.
bool hasHungUp(const QLocalSocket* peer)
{
    pollfd state{int(peer->socketDescriptor()), POLLRDHUP, 0};
    return state.fd < 0 ||
           (::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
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

SingleInstance::SingleInstance(QStringList folders, QObject* parent)
    : QObject(parent), m_folders(std::move(folders))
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
    for (const QString& candidate : std::as_const(m_folders)) {
        if (!QDir::isAbsolutePath(candidate))
            continue;
        QDir().mkpath(QFileInfo(candidate).path());
        // Someone else may have made it first: only a folder that turns out to be ours alone counts.
        ::mkdir(QFile::encodeName(candidate).constData(), 0700);
        const QString folder = usableFolder(candidate);
        if (folder.isEmpty())
            continue;
        // Never through a link: the folder is ours alone, but the name must stay a plain file.
        const int fd = ::open(QFile::encodeName(lockPath(folder)).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A read-only or full file system, or the name taken: every start finds the same, so all
        // go on to the next.
        if (fd < 0)
            continue;
        const auto closeLock = qScopeGuard([this, fd] {
            if (m_lock != fd)
                ::close(fd);
        });
        if (const std::optional<Claim> claimed = claimIn(folder, fd, patience, answerLimit)) {
            m_folder = folder;
            return *claimed;
        }
    }
    return Claim::unavailable;
}

std::optional<SingleInstance::Claim> SingleInstance::claimIn(const QString& folder, int fd,
                                                             std::chrono::milliseconds patience,
                                                             std::chrono::milliseconds answerLimit)
{
    const QByteArray socket = QFile::encodeName(socketPath(folder));
    const QDeadlineTimer deadline(patience);
    // Since when the listener's queue has been full.
    std::optional<QDeadlineTimer> fullUntil;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lock = fd;
            return Claim::first;
        }
        // A file system without locks: no use here.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::nullopt;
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
        return true;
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
                // The start gave up (this instance was stopped or busy) and said so: the window
                // would come up over its message, and nobody waits for the answer.
                if (hasHungUp(peer)) {
                    peer->abort();
                    peer->deleteLater();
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
    if (m_server->listen(path))
        return true;
    close();
    // Held without a socket, the lock would have every later start wait and then call this
    // instance hung.
    ::close(m_lock);
    m_lock = -1;
    return false;
}

void SingleInstance::keepAsking()
{
    if (m_asking || m_folder.isEmpty() || m_lock >= 0)
        return;
    m_asking = new QLocalSocket(this);
    auto* again = new QTimer(m_asking);
    again->setSingleShot(true);
    again->setInterval(std::chrono::seconds(1));
    auto heard = std::make_shared<QByteArray>();
    const QString path = socketPath(m_folder);
    connect(again, &QTimer::timeout, m_asking, [socket = m_asking, heard, path] {
        heard->clear();
        socket->abort();
        socket->connectToServer(path);
    });
    connect(m_asking, &QLocalSocket::connected, m_asking, [socket = m_asking] { socket->write(kShow); });
    connect(m_asking, &QLocalSocket::readyRead, this, [this, heard] {
        heard->append(m_asking->readAll());
        if (*heard != kShown)
            return;
        close();
        emit answered();
    });
    // Quitting, not listening yet, or gone: a later holder may answer.
    connect(m_asking, &QLocalSocket::disconnected, again, qOverload<>(&QTimer::start));
    connect(m_asking, &QLocalSocket::errorOccurred, again, qOverload<>(&QTimer::start));
    m_asking->connectToServer(path);
}

void SingleInstance::close()
{
    // Gone with its socket file, also before the application object (it outlives that in main).
    delete m_server;
    m_server = nullptr;
    if (m_asking) {
        m_asking->disconnect();
        m_asking->deleteLater();
        m_asking = nullptr;
    }
}

QStringList SingleInstance::runtimeFolders()
{
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The desktop makes that one: a missing one is not ours to make.
    if (QDir::isAbsolutePath(runtime) && QFileInfo::exists(runtime))
        folders.append(runtime);
    // Not the temporary folder first: another user can make our name there before us. The
    // cache and state folders are in the home, where nobody else makes anything.
    for (const QString& base :
         {xdgFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")),
          xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state")), QDir::tempPath()}) {
        if (QDir::isAbsolutePath(base))
            folders.append(QDir::cleanPath(base) + QStringLiteral("/davlo-%1").arg(::geteuid()));
    }
    return folders;
}

QString SingleInstance::usableFolder(const QString& path)
{
    if (!isPrivateFolder(path))
        return QString();
    // Links above it (a cache folder kept on another disk) are resolved: the real folders are the
    // ones checked, and the lock goes through them, never through a link that may sit where
    // someone else can swap it.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty() || !isPrivateFolder(real) || !nobodyElseCanReplace(real) || !fitsSocketName(real))
        return QString();
    return real;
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
    box->setInformativeText(QStringLiteral("No private folder could be used for the check that keeps it from "
                                           "running twice. Start it only once."));
    box->open();
    return box;
}

QMessageBox* tellUnanswered(SingleInstance& instance)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("DAVLO"),
                                QStringLiteral("Davlo is already running but does not respond."));
    box->setObjectName(QStringLiteral("unansweredInstance"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(&instance, &SingleInstance::answered, box, &QMessageBox::accept);
    instance.keepAsking();
    box->open();
    return box;
}

} // namespace davlo
