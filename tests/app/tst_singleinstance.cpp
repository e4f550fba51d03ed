#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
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
        QCOMPARE(second.claim(), Claim::shown);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 30000);
        SingleInstance third(folder.path());
        QCOMPARE(third.claim(), Claim::shown);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 30000);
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
        QCOMPARE(later.claim(), Claim::shown);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 30000);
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
    // temporary folder, never one another user made there first.
    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("expected");
        QTest::newRow("private runtime folder") << "0700"
                                                << "runtime";
        QTest::newRow("none set") << ""
                                  << "own";
        QTest::newRow("not private") << "0755"
                                     << "own";
        QTest::newRow("relative") << "relative"
                                  << "own";
        QTest::newRow("own folder taken, not private") << ""
                                                       << "none";
    }
    void runtimeFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString runtimePath = dir.filePath(QStringLiteral("run"));
        const QString temp = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temp));
        QString value;
        if (runtime == QLatin1String("relative")) {
            value = QStringLiteral("run");
        } else if (!runtime.isEmpty()) {
            QVERIFY(QDir().mkdir(runtimePath));
            ::chmod(QFile::encodeName(runtimePath).constData(), mode_t(runtime.toUInt(nullptr, 8)));
            value = runtimePath;
        }
        const QString own = temp + QStringLiteral("/davlo-%1").arg(::geteuid());
        if (expected == QLatin1String("none")) {
            QVERIFY(QDir().mkdir(own));
            ::chmod(QFile::encodeName(own).constData(), 0777);
        }
        const auto saved = [](const char* name) {
            return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        };
        const auto put = [](const char* name, const std::optional<QByteArray>& value) {
            value ? qputenv(name, *value) : qunsetenv(name);
        };
        const std::optional<QByteArray> oldRuntime = saved("XDG_RUNTIME_DIR");
        const std::optional<QByteArray> oldTemp = saved("TMPDIR");
        const auto restore = qScopeGuard([&] {
            put("XDG_RUNTIME_DIR", oldRuntime);
            put("TMPDIR", oldTemp);
        });
        if (value.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
        qputenv("TMPDIR", QFile::encodeName(temp));
        const QString folder = SingleInstance::runtimeFolder();
        if (expected == QLatin1String("runtime"))
            QCOMPARE(folder, runtimePath);
        else if (expected == QLatin1String("own"))
            QCOMPARE(folder, own);
        else
            QVERIFY(folder.isEmpty());
        if (!folder.isEmpty())
            QVERIFY(SingleInstance::isPrivateFolder(folder));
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
