/*
 * Serves prepared responses over HTTP on the loopback address from a thread of its own. The
 * constructor returns once the worker has tried to listen, so the port is settled before url() is
 * used. The worker collects a request up to its blank line, gets the answer from responseFor and
 * closes the connection. The responses and the request list are shared with the test's thread
 * under m_mutex.
 */
#include "tests/support/LocalHttpServer.h"

#include <QHostAddress>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

namespace davlo::test {

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

// Lives on the server's thread; created and destroyed there.
class LocalHttpServer::Worker : public QObject
{
public:
    explicit Worker(LocalHttpServer* owner) : m_owner(owner)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 listen()
    {
        // Port 0 lets the system pick a free port; a result of 0 means that listening failed.
        return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : quint16(0);
    }

private:
    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& pending = m_pending[socket];
            pending += socket->readAll();
            // A request can arrive in pieces, so the bytes are kept per socket until the blank
            // line that ends the headers.
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
            // `pending` refers into the map and is gone after this; the request line was copied
            // out before.
            m_pending.remove(socket);
            // value() gives an empty text for a missing part, so a malformed line does not read
            // out of range.
            const QString method = QString::fromLatin1(requestLine.value(0));
            const QString target = QString::fromLatin1(requestLine.value(1));
            const Response response = m_owner->responseFor(method, target);
            if (response.dropConnection) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                              reasonPhrase(response.status) + "\r\n";
            head += "Content-Type: " + response.contentType + "\r\n";
            if (!response.location.isEmpty())
                head += "Location: " + response.location + "\r\n";
            // A negative announcedLength means the real size. Announcing 100 for a body of 40
            // bytes makes the client see a transfer that was cut short.
            const qint64 length =
                response.announcedLength < 0 ? response.body.size() : response.announcedLength;
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            // HEAD gets the same headers, length included, but no body.
            if (method != QLatin1String("HEAD"))
                socket->write(response.body);
            // Closes only after the written data has been sent, unlike abort() above.
            socket->disconnectFromHost();
        });
    }

    LocalHttpServer* m_owner;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

LocalHttpServer::LocalHttpServer()
{
    m_thread.start();
    // The worker is made on the server thread, so its sockets belong there, and deleted there
    // when the thread ends.
    QObject* anchor = new QObject;
    anchor->moveToThread(&m_thread);
    QSemaphore ready;
    // The anchor lives on the server thread, so this runs there once its event loop is up.
    QMetaObject::invokeMethod(anchor, [this, anchor, &ready] {
        Worker* worker = new Worker(this);
        m_port = worker->listen();
        // The direct connection runs the deletion on the ending thread itself, where the worker's
        // sockets belong.
        QObject::connect(
            &m_thread, &QThread::finished, worker,
            [worker, anchor] {
                delete worker;
                delete anchor;
            },
            Qt::DirectConnection);
        ready.release();
    });
    // Waiting also keeps `ready` alive while the other thread refers to it, and makes m_port
    // readable afterwards.
    ready.acquire();
}

LocalHttpServer::~LocalHttpServer()
{
    m_thread.quit();
    // The worker uses this object's members, so they must outlive the thread.
    m_thread.wait();
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LocalHttpServer::setResponse(const QString& path, const Response& response)
{
    QMutexLocker lock(&m_mutex);
    m_responses.insert(path, response);
}

QStringList LocalHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

LocalHttpServer::Response LocalHttpServer::responseFor(const QString& method, const QString& target)
{
    // The query is ignored for the lookup but kept in the record: "/a?x=1" is answered as "/a" and
    // recorded as "GET /a?x=1".
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    QMutexLocker lock(&m_mutex);
    m_requests.append(method + QLatin1Char(' ') + target);
    const auto it = m_responses.constFind(path);
    if (it != m_responses.constEnd())
        return *it;
    return Response{404, "not found\n", "text/plain"};
}

} // namespace davlo::test
