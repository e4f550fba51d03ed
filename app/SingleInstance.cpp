#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace davlo {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");

QString lockPath(const QString& folder)
{
    return folder + QStringLiteral("/davlo-instance.lock");
}

QString socketPath(const QString& folder)
{
    return folder + QStringLiteral("/davlo-instance.socket");
}

// Connects to the holder's socket and sends the request; false when nobody listens there.
bool askToShow(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                ::send(fd, kShow.constData(), size_t(kShow.size()), MSG_NOSIGNAL) == kShow.size();
    ::close(fd);
    return sent;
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

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience)
{
    if (m_lock >= 0)
        return Claim::first;
    if (m_folder.isEmpty())
        return Claim::unavailable;
    const QByteArray socket = QFile::encodeName(socketPath(m_folder));
    if (socket.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return Claim::unavailable;
    // Never through a link: the folder is ours alone, but the name must stay a plain file.
    const int fd = ::open(QFile::encodeName(lockPath(m_folder)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Claim::unavailable;
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_lock = fd;
            return Claim::first;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return Claim::unavailable;
        }
        if (askToShow(socket)) {
            ::close(fd);
            return Claim::shown;
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            return Claim::unanswered;
        }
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
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            const auto read = [this, peer] {
                if (peer->bytesAvailable() < kShow.size())
                    return;
                if (peer->read(kShow.size()) == kShow)
                    emit showRequested();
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
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/davlo-%1").arg(::geteuid());
    // Someone else may have made it first: only a folder that turns out to be ours alone counts.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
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

} // namespace davlo
