#include "app/SingleInstance.h"
#include "tests/support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <cerrno>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace davlo;
using Claim = SingleInstance::Claim;

Q_DECLARE_METATYPE(SingleInstance::Claim)

namespace {

// A folder of this user alone, as the runtime folder is.
struct PrivateFolder
{
    QTemporaryDir dir;
    PrivateFolder() { ::chmod(QFile::encodeName(dir.path()).constData(), 0700); }
    QString path() const { return dir.path(); }
};

// A claim from another thread, as a second start is another process: the holder answers from
// its event loop, which this thread runs meanwhile.
Claim claimElsewhere(SingleInstance& instance, std::chrono::milliseconds patience = std::chrono::seconds(20),
                     std::chrono::milliseconds answerLimit = std::chrono::seconds(30))
{
    std::future<Claim> claimed = std::async(std::launch::async, [&instance, patience, answerLimit] {
        return instance.claim(patience, answerLimit);
    });
    while (claimed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return claimed.get();
}

// A socket at the instance's name that takes connections into its queue and never reads them,
// as the socket of a stopped instance does.
struct DeafListener
{
    QByteArray path;
    int fd = -1;
    QList<int> clients;

    DeafListener(const QString& folder, int backlog)
        : path(QFile::encodeName(folder + QStringLiteral("/davlo-instance.socket")))
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = this->address();
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, backlog) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~DeafListener()
    {
        for (const int client : std::as_const(clients))
            ::close(client);
        if (fd >= 0)
            ::close(fd);
    }
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;

    sockaddr_un address() const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
        return address;
    }
    // Connects until the queue takes no more; the connections stay open as long as this does.
    bool fillQueue()
    {
        const sockaddr_un address = this->address();
        for (int i = 0; i < 1000; ++i) {
            const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                const int error = errno;
                ::close(client);
                return error == EAGAIN;
            }
            clients.append(client);
        }
        return false;
    }
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartAsksTheFirstToShowItsWindow()
    {
        PrivateFolder folder;
        SingleInstance first(folder.path());
        QCOMPARE(first.claim(), Claim::first);
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::showRequested);

        SingleInstance second(folder.path());
        QCOMPARE(claimElsewhere(second), Claim::shown);
        QCOMPARE(asked.size(), 1);
        SingleInstance third(folder.path());
        QCOMPARE(claimElsewhere(third), Claim::shown);
        QCOMPARE(asked.size(), 2);
        // Only the user can reach the socket.
        const QFileInfo socket(folder.path() + QStringLiteral("/davlo-instance.socket"));
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    // A killed instance leaves its socket file behind; its lock went with it.
    void aLeftoverSocketDoesNotStopTheNextStart()
    {
        PrivateFolder folder;
        const QByteArray path = QFile::encodeName(folder.path() + QStringLiteral("/davlo-instance.socket"));
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            QCOMPARE(::listen(fd, 1), 0);
            ::close(fd);
        }
        QVERIFY(QFile::exists(QFile::decodeName(path)));

        SingleInstance next(folder.path());
        QCOMPARE(next.claim(std::chrono::seconds(30)), Claim::first);
        QVERIFY(next.listen());
        QSignalSpy asked(&next, &SingleInstance::showRequested);
        SingleInstance later(folder.path());
        QCOMPARE(claimElsewhere(later), Claim::shown);
        QCOMPARE(asked.size(), 1);
    }

    // The start that asked hears back only once the window has been brought forward.
    void theAnswerComesAfterTheWindow()
    {
        PrivateFolder folder;
        SingleInstance first(folder.path());
        QCOMPARE(first.claim(), Claim::first);
        QVERIFY(first.listen());
        SingleInstance second(folder.path());
        std::future<Claim> claimed = std::async(std::launch::async, [&second] { return second.claim(); });
        std::optional<bool> answeredBeforeTheWindow;
        connect(&first, &SingleInstance::showRequested, this, [&] {
            answeredBeforeTheWindow =
                claimed.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answeredBeforeTheWindow, 30000);
        QCOMPARE(*answeredBeforeTheWindow, false);
        QTRY_VERIFY_WITH_TIMEOUT(claimed.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                                 30000);
        QCOMPARE(claimed.get(), Claim::shown);
        first.disconnect(this);
    }

    // A stopped or hung holder: its socket takes the request but nobody reads it, or takes no
    // more connections at all. The start says it got no answer, within its limits.
    void aHolderThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("request taken, never read") << false;
        QTest::newRow("queue full") << true;
    }
    void aHolderThatDoesNotAnswer()
    {
        QFETCH(bool, queueFull);
        PrivateFolder folder;
        SingleInstance holder(folder.path());
        QCOMPARE(holder.claim(), Claim::first);
        DeafListener deaf(folder.path(), 2);
        QVERIFY(deaf.fd >= 0);
        if (queueFull)
            QVERIFY(deaf.fillQueue());
        SingleInstance next(folder.path());
        const test::Watchdog guard(std::chrono::seconds(60), "a start against a holder that does not answer");
        QCOMPARE(next.claim(std::chrono::minutes(10), std::chrono::milliseconds(300)), Claim::unanswered);
    }

    // The holder decides to quit while a start waits for its answer: that start gets none and
    // waits for the lock instead, then runs on its own.
    void aRequestTakenWhenTheQuitIsDecided()
    {
        PrivateFolder folder;
        auto quitting = std::make_unique<SingleInstance>(folder.path());
        QCOMPARE(quitting->claim(), Claim::first);
        QVERIFY(quitting->listen());
        QPointer<SingleInstance> holder = quitting.get();
        connect(quitting.get(), &SingleInstance::showRequested, this, [holder] { holder->close(); });
        SingleInstance next(folder.path());
        std::future<Claim> claimed =
            std::async(std::launch::async, [&next] { return next.claim(std::chrono::minutes(5)); });
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder.path() + QStringLiteral("/davlo-instance.socket")),
                                 30000);
        QCOMPARE(claimed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        quitting.reset();
        QCOMPARE(claimed.get(), Claim::first);
    }

    // An instance that is quitting has stopped listening but still holds the lock: a start then
    // waits for it to end and runs on its own.
    void aStartDuringAQuitRunsOnceTheOtherIsGone()
    {
        PrivateFolder folder;
        auto quitting = std::make_unique<SingleInstance>(folder.path());
        QCOMPARE(quitting->claim(), Claim::first);
        QVERIFY(quitting->listen());
        quitting->close();
        QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/davlo-instance.socket")));

        SingleInstance next(folder.path());
        std::future<Claim> claimed =
            std::async(std::launch::async, [&next] { return next.claim(std::chrono::minutes(5)); });
        quitting.reset();
        QCOMPARE(claimed.get(), Claim::first);
    }

    void anInstanceThatNeverListensIsNotWaitedForForever()
    {
        PrivateFolder folder;
        SingleInstance hung(folder.path());
        QCOMPARE(hung.claim(), Claim::first);
        SingleInstance next(folder.path());
        QCOMPARE(next.claim(std::chrono::milliseconds(200)), Claim::unanswered);
    }

    void noFolderNoLock()
    {
        SingleInstance instance{QString()};
        QCOMPARE(instance.claim(), Claim::unavailable);
        QVERIFY(!instance.listen());
    }

    void privateFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("owner only") << "0700" << true;
        QTest::newRow("group may read") << "0750" << false;
        QTest::newRow("anyone may write") << "1777" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void privateFolders()
    {
        QFETCH(QString, kind);
        QFETCH(bool, isPrivate);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run"));
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkdir(target));
        ::chmod(QFile::encodeName(target).constData(), 0700);
        if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        } else if (kind != QLatin1String("missing")) {
            QVERIFY(QDir().mkdir(path));
            ::chmod(QFile::encodeName(path).constData(), mode_t(kind.toUInt(nullptr, 8)));
        }
        QCOMPARE(SingleInstance::isPrivateFolder(path), isPrivate);
    }

    // The desktop's runtime folder when it is private; else a private folder of our own in the
    // cache folder, the state folder or the temporary folder, never one another user could have
    // made or could swap, and only one whose socket name fits.
    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("runtime");      // XDG_RUNTIME_DIR's mode, "relative" or unset
        QTest::addColumn<QStringList>("unusable"); // of "cache", "state", "temp"
        QTest::addColumn<QString>("how");          // how those are made unusable
        QTest::addColumn<QString>("expected");
        QTest::newRow("private runtime folder") << "0700" << QStringList() << ""
                                                << "runtime";
        QTest::newRow("none set") << "" << QStringList() << ""
                                  << "cache";
        QTest::newRow("runtime folder not private") << "0755" << QStringList() << ""
                                                    << "cache";
        QTest::newRow("relative") << "relative" << QStringList() << ""
                                  << "cache";
        QTest::newRow("cache folder taken, not private") << "" << QStringList{"cache"} << "taken"
                                                         << "state";
        QTest::newRow("cache folder in a folder others may change")
            << "" << QStringList{"cache"} << "shared parent"
            << "state";
        QTest::newRow("cache folder's socket name too long") << "" << QStringList{"cache"} << "long"
                                                             << "state";
        QTest::newRow("only the temporary folder") << "" << QStringList{"cache", "state"} << "taken"
                                                   << "temp";
        QTest::newRow("temporary folder taken too") << "" << QStringList{"cache", "state", "temp"} << "taken"
                                                    << "none";
    }
    void runtimeFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QStringList, unusable);
        QFETCH(QString, how);
        QFETCH(QString, expected);
        PrivateFolder dir;
        const QString runtimePath = dir.path() + QStringLiteral("/run");
        QMap<QString, QString> bases{
            {QStringLiteral("cache"), dir.path() + QStringLiteral("/home/.cache")},
            {QStringLiteral("state"), dir.path() + QStringLiteral("/home/.local/state")},
            {QStringLiteral("temp"), dir.path() + QStringLiteral("/tmp")}};
        QVERIFY(QDir().mkpath(bases[QStringLiteral("temp")]));
        QString value;
        if (runtime == QLatin1String("relative")) {
            value = QStringLiteral("run");
        } else if (!runtime.isEmpty()) {
            QVERIFY(QDir().mkdir(runtimePath));
            ::chmod(QFile::encodeName(runtimePath).constData(), mode_t(runtime.toUInt(nullptr, 8)));
            value = runtimePath;
        }
        const QString name = QStringLiteral("/davlo-%1").arg(::geteuid());
        for (const QString& which : std::as_const(unusable)) {
            QString& base = bases[which];
            if (how == QLatin1String("taken")) {
                QVERIFY(QDir().mkpath(base + name));
                ::chmod(QFile::encodeName(base + name).constData(), 0777);
            } else if (how == QLatin1String("shared parent")) {
                QVERIFY(QDir().mkpath(base));
                ::chmod(QFile::encodeName(base).constData(), 0777);
            } else if (how == QLatin1String("long")) {
                base += QLatin1Char('/') + QString(90, QLatin1Char('x'));
            }
        }
        const auto saved = [](const char* name) {
            return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        };
        const auto put = [](const char* name, const std::optional<QByteArray>& value) {
            value ? qputenv(name, *value) : qunsetenv(name);
        };
        const char* const variables[] = {"XDG_RUNTIME_DIR", "TMPDIR", "HOME", "XDG_CACHE_HOME",
                                         "XDG_STATE_HOME"};
        QList<std::optional<QByteArray>> old;
        for (const char* variable : variables)
            old.append(saved(variable));
        const auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < old.size(); ++i)
                put(variables[i], old[i]);
        });
        if (value.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
        qputenv("TMPDIR", QFile::encodeName(bases[QStringLiteral("temp")]));
        // The state folder as the home gives it; the cache folder as set.
        qputenv("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
        qunsetenv("XDG_STATE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(bases[QStringLiteral("cache")]));
        const QString folder = SingleInstance::runtimeFolder();
        if (expected == QLatin1String("runtime"))
            QCOMPARE(folder, runtimePath);
        else if (expected == QLatin1String("none"))
            QVERIFY(folder.isEmpty());
        else
            QCOMPARE(folder, bases[expected] + name);
        if (!folder.isEmpty()) {
            QVERIFY(SingleInstance::isPrivateFolder(folder));
            SingleInstance instance(folder);
            QCOMPARE(instance.claim(), Claim::first);
            QVERIFY(instance.listen());
        }
    }

    // Running unchecked is told in the window, not only on standard error.
    void uncheckedIsToldInTheWindow()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QMessageBox> box = tellUnchecked(&window);
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 30000);
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->text(), QStringLiteral("Davlo cannot tell whether it is already running."));
        box->accept();
        QTRY_VERIFY_WITH_TIMEOUT(!box, 30000);
    }

    void theWindowComesToTheFront()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 30000);
        window.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window.isMinimized(), 30000);

        bringToFront(&window);
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 30000);
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
