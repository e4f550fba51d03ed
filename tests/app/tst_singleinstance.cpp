#include "app/SingleInstance.h"
#include "tests/support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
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
#include <poll.h>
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

sockaddr_un socketAddress(const QString& folder)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path,
             QFile::encodeName(folder + QStringLiteral("/davlo-instance.socket")).constData(),
             sizeof(address.sun_path));
    return address;
}

// A socket at the instance's name that takes connections into its queue and never reads them,
// as the socket of a stopped instance does.
struct DeafListener
{
    sockaddr_un address;
    int fd = -1;
    QList<int> clients;

    DeafListener(const QString& folder, int backlog) : address(socketAddress(folder))
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

    // Connects until the queue takes no more; the connections stay open as long as this does.
    bool fillQueue()
    {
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

// A folder in `parent` named so that the socket in it, below `suffix`, has a name of `bytes` bytes.
QString withSocketName(const QString& parent, const QString& suffix, int bytes)
{
    const qsizetype fixed =
        QFile::encodeName(parent + QLatin1Char('/') + suffix + QStringLiteral("/davlo-instance.socket"))
            .size();
    return parent + QLatin1Char('/') + QString(bytes - fixed, QLatin1Char('x'));
}

// Puts something at the lock's name in `folder` where no lock file can be opened, even by root.
void refuseTheLock(const QString& folder, const QString& how = QStringLiteral("folder"))
{
    const QString lock = folder + QStringLiteral("/davlo-instance.lock");
    if (how == QLatin1String("link"))
        QFile::link(folder + QStringLiteral("/elsewhere"), lock);
    else
        QDir().mkdir(lock);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartAsksTheFirstToShowItsWindow()
    {
        PrivateFolder folder;
        SingleInstance first({folder.path()});
        QCOMPARE(first.claim(), Claim::first);
        QVERIFY(first.listen());
        QSignalSpy asked(&first, &SingleInstance::showRequested);

        SingleInstance second({folder.path()});
        QCOMPARE(claimElsewhere(second), Claim::shown);
        QCOMPARE(asked.size(), 1);
        SingleInstance third({folder.path()});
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

        SingleInstance next({folder.path()});
        QCOMPARE(next.claim(std::chrono::seconds(30)), Claim::first);
        QVERIFY(next.listen());
        QSignalSpy asked(&next, &SingleInstance::showRequested);
        SingleInstance later({folder.path()});
        QCOMPARE(claimElsewhere(later), Claim::shown);
        QCOMPARE(asked.size(), 1);
    }

    // The start that asked hears back only once the window has been brought forward.
    void theAnswerComesAfterTheWindow()
    {
        PrivateFolder folder;
        SingleInstance first({folder.path()});
        QCOMPARE(first.claim(), Claim::first);
        QVERIFY(first.listen());
        SingleInstance second({folder.path()});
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
        SingleInstance holder({folder.path()});
        QCOMPARE(holder.claim(), Claim::first);
        DeafListener deaf(folder.path(), 2);
        QVERIFY(deaf.fd >= 0);
        if (queueFull)
            QVERIFY(deaf.fillQueue());
        SingleInstance next({folder.path()});
        const test::Watchdog guard(std::chrono::seconds(60), "a start against a holder that does not answer");
        QCOMPARE(next.claim(std::chrono::minutes(10), std::chrono::milliseconds(300)), Claim::unanswered);
    }

    // The holder decides to quit while a start waits for its answer: that start gets none and
    // waits for the lock instead, then runs on its own.
    void aRequestTakenWhenTheQuitIsDecided()
    {
        PrivateFolder folder;
        auto quitting = std::make_unique<SingleInstance>(QStringList{folder.path()});
        QCOMPARE(quitting->claim(), Claim::first);
        QVERIFY(quitting->listen());
        QPointer<SingleInstance> holder = quitting.get();
        connect(quitting.get(), &SingleInstance::showRequested, this, [holder] { holder->close(); });
        SingleInstance next({folder.path()});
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
        auto quitting = std::make_unique<SingleInstance>(QStringList{folder.path()});
        QCOMPARE(quitting->claim(), Claim::first);
        QVERIFY(quitting->listen());
        quitting->close();
        QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/davlo-instance.socket")));

        SingleInstance next({folder.path()});
        std::future<Claim> claimed =
            std::async(std::launch::async, [&next] { return next.claim(std::chrono::minutes(5)); });
        quitting.reset();
        QCOMPARE(claimed.get(), Claim::first);
    }

    void anInstanceThatNeverListensIsNotWaitedForForever()
    {
        PrivateFolder folder;
        SingleInstance hung({folder.path()});
        QCOMPARE(hung.claim(), Claim::first);
        SingleInstance next({folder.path()});
        QCOMPARE(next.claim(std::chrono::milliseconds(200)), Claim::unanswered);
    }

    void noFolderNoLock()
    {
        SingleInstance instance{QStringList()};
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

    // A folder the lock may live in, and the path it is used through: the real one, whose every
    // folder from the root down was checked, never a link above it that someone else could swap.
    void usableFolder_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("expected"); // "itself", "real" or "none"
        QTest::newRow("a private folder") << "plain"
                                          << "itself";
        QTest::newRow("below a link in a private folder") << "link in private"
                                                          << "real";
        QTest::newRow("below a link in a folder others may change") << "link in shared"
                                                                    << "real";
        QTest::newRow("below a link into a folder others may change") << "link to shared"
                                                                      << "none";
        QTest::newRow("in a folder others may change") << "in shared"
                                                       << "none";
        QTest::newRow("itself a link") << "itself a link"
                                       << "none";
        QTest::newRow("not private") << "0750"
                                     << "none";
        QTest::newRow("socket name of 106 bytes") << "106"
                                                  << "itself";
        QTest::newRow("socket name of 107 bytes") << "107"
                                                  << "none";
        QTest::newRow("socket name of 108 bytes") << "108"
                                                  << "none";
    }
    void usableFolder()
    {
        QFETCH(QString, layout);
        QFETCH(QString, expected);
        PrivateFolder dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString real = root + QStringLiteral("/real");
        const QString shared = root + QStringLiteral("/shared");
        QVERIFY(QDir().mkdir(real));
        QVERIFY(QDir().mkdir(shared));
        ::chmod(QFile::encodeName(shared).constData(), 0777);
        QString path = real + QStringLiteral("/own");
        QString realPath = path;
        if (layout == QLatin1String("link in private")) {
            QVERIFY(QFile::link(real, root + QStringLiteral("/link")));
            path = root + QStringLiteral("/link/own");
        } else if (layout == QLatin1String("link in shared")) {
            QVERIFY(QFile::link(real, shared + QStringLiteral("/link")));
            path = shared + QStringLiteral("/link/own");
        } else if (layout == QLatin1String("link to shared")) {
            QVERIFY(QFile::link(shared, root + QStringLiteral("/link")));
            path = root + QStringLiteral("/link/own");
            realPath = shared + QStringLiteral("/own");
        } else if (layout == QLatin1String("in shared")) {
            path = realPath = shared + QStringLiteral("/own");
        } else if (layout.size() == 3 && layout.startsWith(QLatin1Char('1'))) {
            path = realPath = withSocketName(real, QString(), layout.toInt());
        }
        QVERIFY(QDir().mkdir(realPath));
        ::chmod(QFile::encodeName(realPath).constData(), layout == QLatin1String("0750") ? 0750 : 0700);
        if (layout == QLatin1String("itself a link")) {
            path = root + QStringLiteral("/own-link");
            QVERIFY(QFile::link(realPath, path));
        }

        const QString usable = SingleInstance::usableFolder(path);
        if (expected == QLatin1String("none")) {
            QCOMPARE(usable, QString());
            return;
        }
        QCOMPARE(usable, expected == QLatin1String("itself") ? path : realPath);
        // Usable means it: the lock is taken there and later starts are answered.
        SingleInstance first({path});
        QCOMPARE(first.claim(), Claim::first);
        QCOMPARE(first.folder(), realPath);
        QVERIFY(QFile::exists(realPath + QStringLiteral("/davlo-instance.lock")));
        QVERIFY(first.listen());
        SingleInstance second({path});
        QCOMPARE(claimElsewhere(second), Claim::shown);
    }

    // The desktop's runtime folder when it is usable; else a private folder of our own in the
    // cache folder, the state folder or the temporary folder, never one another user could have
    // made or could swap, only one whose socket name the server takes, and only one where the
    // lock can be made.
    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR's mode and how it is, "relative" or unset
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
        QTest::newRow("runtime folder in a folder others may change")
            << "0700 in shared" << QStringList() << ""
            << "cache";
        QTest::newRow("runtime folder where the lock cannot be made")
            << "0700 refusing" << QStringList() << ""
            << "cache";
        QTest::newRow("runtime folder's socket name of 106 bytes") << "0700 106" << QStringList() << ""
                                                                   << "runtime";
        QTest::newRow("runtime folder's socket name of 107 bytes") << "0700 107" << QStringList() << ""
                                                                   << "cache";
        QTest::newRow("cache folder taken, not private") << "" << QStringList{"cache"} << "taken"
                                                         << "state";
        QTest::newRow("cache folder in a folder others may change")
            << "" << QStringList{"cache"} << "shared parent"
            << "state";
        QTest::newRow("cache folder behind a link in a folder others may change")
            << "" << QStringList{"cache"} << "linked"
            << "linked cache";
        QTest::newRow("cache folder's socket name too long") << "" << QStringList{"cache"} << "long"
                                                             << "state";
        QTest::newRow("cache folder's socket name of 107 bytes") << "" << QStringList{"cache"} << "107"
                                                                 << "state";
        QTest::newRow("cache folder where the lock cannot be made")
            << "" << QStringList{"cache"} << "refusing"
            << "state";
        QTest::newRow("only the temporary folder") << "" << QStringList{"cache", "state"} << "taken"
                                                   << "temp";
        QTest::newRow("temporary folder taken too") << "" << QStringList{"cache", "state", "temp"} << "taken"
                                                    << "none";
        QTest::newRow("no folder takes the lock")
            << "0700 refusing" << QStringList{"cache", "state", "temp"} << "refusing"
            << "none";
    }
    void runtimeFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QStringList, unusable);
        QFETCH(QString, how);
        QFETCH(QString, expected);
        PrivateFolder privateDir;
        const QString dir = QFileInfo(privateDir.path()).canonicalFilePath();
        const QString shared = dir + QStringLiteral("/shared");
        QVERIFY(QDir().mkdir(shared));
        ::chmod(QFile::encodeName(shared).constData(), 0777);
        QString runtimePath = dir + QStringLiteral("/run");
        if (runtime.endsWith(QLatin1String(" in shared")))
            runtimePath = shared + QStringLiteral("/run");
        else if (runtime.endsWith(QLatin1String(" 106")) || runtime.endsWith(QLatin1String(" 107")))
            runtimePath = withSocketName(dir, QString(), runtime.right(3).toInt());
        QMap<QString, QString> bases{{QStringLiteral("cache"), dir + QStringLiteral("/home/.cache")},
                                     {QStringLiteral("state"), dir + QStringLiteral("/home/.local/state")},
                                     {QStringLiteral("temp"), dir + QStringLiteral("/tmp")}};
        QVERIFY(QDir().mkpath(bases[QStringLiteral("temp")]));
        QString value;
        if (runtime == QLatin1String("relative")) {
            value = QStringLiteral("run");
        } else if (!runtime.isEmpty()) {
            QVERIFY(QDir().mkdir(runtimePath));
            ::chmod(QFile::encodeName(runtimePath).constData(), mode_t(runtime.left(4).toUInt(nullptr, 8)));
            if (runtime.endsWith(QLatin1String(" refusing")))
                refuseTheLock(runtimePath);
            value = runtimePath;
        }
        const QString name = QStringLiteral("/davlo-%1").arg(::geteuid());
        const QString linkedCache = dir + QStringLiteral("/elsewhere/cache");
        for (const QString& which : std::as_const(unusable)) {
            QString& base = bases[which];
            if (how == QLatin1String("taken")) {
                QVERIFY(QDir().mkpath(base + name));
                ::chmod(QFile::encodeName(base + name).constData(), 0777);
            } else if (how == QLatin1String("shared parent")) {
                QVERIFY(QDir().mkpath(base));
                ::chmod(QFile::encodeName(base).constData(), 0777);
            } else if (how == QLatin1String("linked")) {
                // A cache folder kept on another disk, through a link in a folder others may change.
                QVERIFY(QDir().mkpath(linkedCache));
                base = shared + QStringLiteral("/cache");
                QVERIFY(QFile::link(linkedCache, base));
            } else if (how == QLatin1String("long")) {
                base += QLatin1Char('/') + QString(90, QLatin1Char('x'));
            } else if (how == QLatin1String("107")) {
                base = withSocketName(base, name, 107);
            } else if (how == QLatin1String("refusing")) {
                QVERIFY(QDir().mkpath(base + name));
                ::chmod(QFile::encodeName(base + name).constData(), 0700);
                refuseTheLock(base + name);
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
        qputenv("HOME", QFile::encodeName(dir + QStringLiteral("/home")));
        qunsetenv("XDG_STATE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(bases[QStringLiteral("cache")]));

        SingleInstance instance(SingleInstance::runtimeFolders());
        const Claim claimed = instance.claim();
        if (expected == QLatin1String("none")) {
            QCOMPARE(claimed, Claim::unavailable);
            QCOMPARE(instance.folder(), QString());
            QVERIFY(!instance.listen());
            return;
        }
        QCOMPARE(claimed, Claim::first);
        if (expected == QLatin1String("runtime"))
            QCOMPARE(instance.folder(), runtimePath);
        else if (expected == QLatin1String("linked cache"))
            QCOMPARE(instance.folder(), linkedCache + name);
        else
            QCOMPARE(instance.folder(), bases[expected] + name);
        QVERIFY(SingleInstance::isPrivateFolder(instance.folder()));
        QVERIFY(instance.listen());
        // A later start of the same user, with the same folders, finds it.
        SingleInstance later(SingleInstance::runtimeFolders());
        QCOMPARE(claimElsewhere(later), Claim::shown);
        QCOMPARE(later.folder(), instance.folder());
    }

    // The server refuses a socket name that sockaddr_un would take: such a folder is passed over
    // for the next one, never one where the first start cannot listen and later ones call it hung.
    void aSocketNameTheServerRefuses_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("used");
        QTest::newRow("106 bytes") << 106 << true;
        QTest::newRow("107 bytes") << 107 << false;
        QTest::newRow("108 bytes") << 108 << false;
    }
    void aSocketNameTheServerRefuses()
    {
        QFETCH(int, bytes);
        QFETCH(bool, used);
        PrivateFolder dir;
        PrivateFolder next;
        const QString folder = withSocketName(QFileInfo(dir.path()).canonicalFilePath(), QString(), bytes);
        QVERIFY(QDir().mkdir(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        const QStringList folders{folder, QFileInfo(next.path()).canonicalFilePath()};

        SingleInstance first(folders);
        QCOMPARE(first.claim(), Claim::first);
        QCOMPARE(first.folder(), used ? folders[0] : folders[1]);
        QVERIFY(first.listen());
        SingleInstance second(folders);
        QCOMPARE(claimElsewhere(second), Claim::shown);
    }

    // Where the lock cannot be made (a read-only or full file system, its name taken), the next
    // folder is used, by every start alike.
    void aFolderThatRefusesTheLock_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the lock's name is a folder") << "folder";
        QTest::newRow("the lock's name is a link") << "link";
        QTest::newRow("no writing in the folder") << "read-only";
    }
    void aFolderThatRefusesTheLock()
    {
        QFETCH(QString, how);
        PrivateFolder refusing;
        PrivateFolder next;
        if (how == QLatin1String("read-only")) {
            if (::geteuid() == 0)
                QSKIP("root writes in a folder without write access");
            ::chmod(QFile::encodeName(refusing.path()).constData(), 0500);
        } else {
            refuseTheLock(refusing.path(), how);
        }
        const auto writable =
            qScopeGuard([&] { ::chmod(QFile::encodeName(refusing.path()).constData(), 0700); });
        const QStringList folders{refusing.path(), next.path()};

        SingleInstance first(folders);
        QCOMPARE(first.claim(), Claim::first);
        QCOMPARE(first.folder(), QFileInfo(next.path()).canonicalFilePath());
        QVERIFY(first.listen());
        SingleInstance second(folders);
        QCOMPARE(claimElsewhere(second), Claim::shown);
        QCOMPARE(second.folder(), first.folder());
    }

    // Without a socket the lock is let go: later starts run on their own instead of waiting for
    // an answer that cannot come and calling a healthy instance hung.
    void aFailedListenLetsGoOfTheLock()
    {
        PrivateFolder folder;
        // A name the server cannot take: a folder with something in it is not removed for it.
        QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/davlo-instance.socket/kept")));
        SingleInstance first({folder.path()});
        QCOMPARE(first.claim(), Claim::first);
        QVERIFY(!first.listen());
        QVERIFY(!first.listen());
        SingleInstance next({folder.path()});
        QCOMPARE(next.claim(std::chrono::seconds(2)), Claim::first);
    }

    // A start that gave up waiting (this instance was stopped or busy) has said so and gone: its
    // request brings no window over that message.
    void aRequestWhoseStartHasGoneIsDropped()
    {
        PrivateFolder folder;
        SingleInstance holder({folder.path()});
        QCOMPARE(holder.claim(), Claim::first);
        QVERIFY(holder.listen());
        QSignalSpy asked(&holder, &SingleInstance::showRequested);
        {
            // Asks and leaves while the holder takes nothing (it runs no event loop meanwhile).
            const sockaddr_un address = socketAddress(folder.path());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            QCOMPARE(::write(fd, "show\n", 5), ssize_t(5));
            ::close(fd);
        }
        // A start still waiting is answered, after the one that left.
        SingleInstance waiting({folder.path()});
        QCOMPARE(claimElsewhere(waiting), Claim::shown);
        QTRY_VERIFY_WITH_TIMEOUT(holder.findChildren<QLocalSocket*>().isEmpty(), 30000);
        QCOMPARE(asked.size(), 1);
    }

    // The start that said the holder does not respond hears it answer once it is back, and its
    // message goes: it does not stay hidden behind the window that came to the front.
    void aStartThatGaveUpEndsWhenTheHolderAnswers()
    {
        PrivateFolder folder;
        SingleInstance holder({folder.path()});
        QCOMPARE(holder.claim(), Claim::first);
        QVERIFY(holder.listen());
        QSignalSpy asked(&holder, &SingleInstance::showRequested);
        // The holder is as good as stopped: this thread runs no event loop while it waits.
        SingleInstance gaveUp({folder.path()});
        QCOMPARE(gaveUp.claim(std::chrono::seconds(30), std::chrono::milliseconds(300)), Claim::unanswered);

        QPointer<QMessageBox> box = tellUnanswered(gaveUp);
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Davlo is already running but does not respond."));
        QTRY_VERIFY_WITH_TIMEOUT(!box, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(holder.findChildren<QLocalSocket*>().isEmpty(), 30000);
        // Once, for the start still there, not for the request it left behind.
        QCOMPARE(asked.size(), 1);
    }

    // A listener that takes requests and closes without answering (a quitting instance) brings
    // no answer: the message stays, and the start asks again.
    void anEndWithoutAnAnswerKeepsTheMessage()
    {
        PrivateFolder folder;
        SingleInstance holder({folder.path()});
        QCOMPARE(holder.claim(), Claim::first);
        DeafListener deaf(folder.path(), 4);
        QVERIFY(deaf.fd >= 0);
        SingleInstance gaveUp({folder.path()});
        QCOMPARE(gaveUp.claim(std::chrono::seconds(30), std::chrono::milliseconds(300)), Claim::unanswered);
        QSignalSpy answered(&gaveUp, &SingleInstance::answered);
        QPointer<QMessageBox> box = tellUnanswered(gaveUp);

        int taken = -1;
        QByteArray request;
        int hungUp = 0;
        const auto closed = qScopeGuard([&] {
            if (taken >= 0)
                ::close(taken);
        });
        // Takes each request whole and closes on it.
        const auto takeAndHangUp = [&] {
            pollfd waiting{deaf.fd, POLLIN, 0};
            if (taken < 0 && ::poll(&waiting, 1, 0) > 0) {
                taken = ::accept4(deaf.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                request.clear();
            }
            char buffer[16];
            const ssize_t n = taken >= 0 ? ::read(taken, buffer, sizeof buffer) : -1;
            if (n > 0)
                request.append(buffer, n);
            if (request == "show\n") {
                ::close(taken);
                taken = -1;
                request.clear();
                ++hungUp;
            }
            return hungUp;
        };
        // The claim's own request, the first of the box's, and the one it asks again with.
        QTRY_VERIFY_WITH_TIMEOUT(takeAndHangUp() >= 3, 60000);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(answered.size(), 0);
        box->accept();
        QTRY_VERIFY_WITH_TIMEOUT(!box, 30000);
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
