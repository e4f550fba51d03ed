#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

namespace davlo::test {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) with fixed answers per path, so that
// downloads are tested for real without leaving the machine. It runs on its own thread, so a
// test may block on a child process (curl) that talks to it. Every answer closes the connection.
class LocalHttpServer
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        // The connection is closed after the request is read, with no answer at all.
        bool dropConnection = false;
        // Sent as the Location header when not empty (for redirects).
        QByteArray location = {};
        // The Content-Length announced; -1 for the body's size. A larger one makes the answer
        // end early, as a connection lost half-way would.
        qint64 announcedLength = -1;
    };

    // Listens at once; isListening() says whether that worked.
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool isListening() const { return m_port != 0; }
    // http://127.0.0.1:<port> followed by the path.
    QUrl url(const QString& path = QString()) const;
    // The answer for a path (without query); unknown paths get 404.
    void setResponse(const QString& path, const Response& response);
    // "GET /path" for every request received, in order.
    QStringList requests() const;

private:
    class Worker;
    friend class Worker;
    Response responseFor(const QString& method, const QString& target);

    mutable QMutex m_mutex;
    QHash<QString, Response> m_responses;
    QStringList m_requests;
    quint16 m_port = 0;
    QThread m_thread;
};

} // namespace davlo::test
