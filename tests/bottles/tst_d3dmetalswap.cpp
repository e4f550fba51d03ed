/*
 * Exercises the switch of a renderer folder between two D3DMetal versions, and the download that
 * fills the store the switch copies from. Each test builds folders in a temporary home, calls the
 * code under test, then compares what is left on disk. Folder contents are written as one string
 * of "folder=version" pairs, so a single comparison catches a missing, changed or left-over
 * folder. The real curl, tar and ditto run behind a recorder, which lets tests check both the
 * outcome and the calls made. Failures come from an injected move, a local HTTP server or a bad
 * source.
 */
#include "bottles/D3DMetalSwap.h"
#include "bottles/FileMoves.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/SystemTools.h"
#include "platform/WebHosts.h"
#include "tests/support/D3DMetalFolders.h"
#include "tests/support/FakeSystemTools.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <atomic>
#include <thread>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace davlo;
using namespace davlo::D3DMetalSwap;
using namespace davlo::test;

namespace {
// Relative to a folder that holds "external", so the version tests put renderer/d3dmetal/ in front
// of it.
const QString kInfo = QStringLiteral("external/D3DMetal.framework/Versions/A/Resources/Info.plist");

// System tools that record each call and then really run it.
std::shared_ptr<test::FakeSystemTools> realTools()
{
    // Only the tools listed in runForReal are started for real; the swap needs ditto, the download
    // needs curl and tar.
    auto tools = std::make_shared<test::FakeSystemTools>();
    tools->runForReal = {QStringLiteral("curl"), QStringLiteral("tar"), QStringLiteral("ditto")};
    return tools;
}

// The default move, except that moving the item named `failing` fails once.
MoveItem failingMoveOf(const QString& failing)
{
    // The flag is shared through a pointer because the lambda's call operator is const and the
    // callable may be copied; every copy then sees that the failure has been used up. Failing only
    // once matters: a rollback that moves an item of the same name must be able to succeed. An
    // empty name never fails.
    auto failed = std::make_shared<bool>(false);
    return [failing, failed](const QString& from, const QString& to, QString* error) {
        if (!*failed && !failing.isEmpty() && QFileInfo(from).fileName() == failing) {
            *failed = true;
            if (error)
                *error = QStringLiteral("injected");
            return false;
        }
        return moveItemNoReplace(from, to, error);
    };
}

// Packs the contents of the folder rather than the folder itself: -C with "." makes entries such
// as ./external/..., so the archive unpacks straight into a store layout. The archive goes to
// standard output and never touches the disk. A failing tar aborts the whole run, since no
// download row could mean anything without it.
QByteArray tarXz(const QString& folder)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-cJf"), QStringLiteral("-"), QStringLiteral("-C"),
                                      folder, QStringLiteral(".")});
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        qFatal("tar failed");
    return tar.readAllStandardOutput();
}

// Lower-case hex computed by Qt, which gives the tests an expected value that does not come from
// sha256Hex itself.
QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Processes of this user whose command line holds the text.
int processesWith(const QString& text)
{
    // Arguments in /proc/<pid>/cmdline are separated by NUL bytes, so the text has to lie within
    // one argument to match. A process that ends between the listing and the open is simply not
    // counted.
    int found = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            ++found;
    }
    return found;
}

} // namespace

// Qt Test runs the private slots as tests, apart from those ending in _data, which supply the rows
// for the slot of the same name. Every test makes its own TempHome, so no folder state passes from
// one test or row to the next.
class TestD3DMetalSwap : public QObject
{
    Q_OBJECT
private slots:
    void version_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("present");
        const QVariantMap info{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("4.0b3")}};
        QTest::newRow("xml") << plist::toXml(info) << "4.0b3" << true;
        QTest::newRow("binary") << plist::toBinary(info) << "4.0b3" << true;
        // A value of the wrong type gives no version; the number 3 must not turn into the text
        // "3".
        QTest::newRow("number") << plist::toXml(
                                       QVariantMap{{QStringLiteral("CFBundleShortVersionString"), 3}})
                                << "" << false;
        QTest::newRow("other key only")
            << plist::toXml(QVariantMap{{QStringLiteral("CFBundleVersion"), QStringLiteral("3.0")}}) << ""
            << false;
        QTest::newRow("not a plist") << QByteArray("<plist") << "" << false;
        // Empty bytes tell version() to write no file at all, so this row covers an absent
        // Info.plist rather than an empty one.
        QTest::newRow("missing") << QByteArray() << "" << false;
    }
    void version()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, version);
        QFETCH(bool, present);
        TempHome home;
        const QString renderer = home.scratch(QStringLiteral("renderer"));
        if (!file.isEmpty())
            TempHome::writeFile(renderer + QStringLiteral("/d3dmetal/") + kInfo, file);
        const auto read = d3dmetalVersion(renderer);
        QCOMPARE(read.has_value(), present);
        // The optional may only be dereferenced in rows that expect a version.
        if (present)
            QCOMPARE(*read, version);
    }

    void versionFileThatIsAPipe()
    {
        TempHome home;
        const QString renderer = home.scratch(QStringLiteral("renderer"));
        // Opening a FIFO for reading blocks until a writer appears, so a pipe in place of
        // Info.plist could hang the caller. The read has to give no version, and the trap must not
        // have seen a reader.
        test::FifoTrap pipe(renderer + QStringLiteral("/d3dmetal/") + kInfo);
        QVERIFY(pipe.isValid());
        QCOMPARE(d3dmetalVersion(renderer), std::nullopt);
        QVERIFY(!pipe.caughtReader());
    }

    void installedAndStoreFolder()
    {
        TempHome home;
        const Paths paths(home.home());
        const QString store = storeFolder(paths);
        QCOMPARE(store, home.home() + QStringLiteral("/Library/Application Support/Fennow/D3DMetal/4.0b3"));
        QVERIFY(!isD3DMetal4Installed(store));
        // An "external" folder alone is not an installation; the answer changes only once the
        // framework is inside it.
        QDir().mkpath(store + QStringLiteral("/external"));
        QVERIFY(!isD3DMetal4Installed(store));
        makeD3DMetalFolder(store, QStringLiteral("4.0b3"));
        QVERIFY(isD3DMetal4Installed(store));
        WebHosts hosts;
        // The port is part of the test: archiveURL has to keep it and add only the path.
        hosts.downloadServer = QUrl(QStringLiteral("https://example.org:8443"));
        QCOMPARE(archiveURL(hosts).toString(),
                 QStringLiteral("https://example.org:8443/downloads/d3dmetal-4.0b3.tar.xz"));
    }

    // Only a framework that is really there counts; a link counts by its target.
    void installedFollowsLinks_data()
    {
        QTest::addColumn<QString>("framework");
        QTest::addColumn<bool>("installed");
        QTest::newRow("missing") << "" << false;
        QTest::newRow("folder") << "folder" << true;
        QTest::newRow("link to a folder") << "link" << true;
        QTest::newRow("dangling link") << "dangling" << false;
    }
    void installedFollowsLinks()
    {
        // The link is made before its target, which a symbolic link allows. Only the "link" row
        // then creates the target, so "link" and "dangling" differ in nothing but whether the
        // target exists.
        QFETCH(QString, framework);
        QFETCH(bool, installed);
        TempHome home;
        const QString store = home.scratch(QStringLiteral("store"));
        const QString real =
            home.scratch(QStringLiteral("elsewhere")) + QStringLiteral("/D3DMetal.framework");
        const QString placed = store + QStringLiteral("/external/D3DMetal.framework");
        QDir().mkpath(store + QStringLiteral("/external"));
        if (framework == QLatin1String("folder"))
            QDir().mkpath(placed);
        if (framework == QLatin1String("link") || framework == QLatin1String("dangling"))
            QVERIFY(QFile::link(real, placed));
        if (framework == QLatin1String("link"))
            QDir().mkpath(real);
        QCOMPARE(isD3DMetal4Installed(store), installed);
    }

    void sha256_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        // 70000 bytes do not fit in one 4096-byte page nor in a 64 KiB buffer, so a hash that
        // handled only the first block would differ.
        QTest::newRow("larger than a page") << QByteArray(70000, '\xA5');
    }
    void sha256()
    {
        QFETCH(QByteArray, bytes);
        TempHome home;
        const QString file = home.scratch(QStringLiteral("f")) + QStringLiteral("/data");
        TempHome::writeFile(file, bytes);
        QCOMPARE(sha256Hex(file), std::optional<QString>(digestOf(bytes)));
        // A file that cannot be opened gives no digest, not the digest of empty input; the "empty"
        // row shows that an empty file does have one.
        QVERIFY(!sha256Hex(file + QStringLiteral(".missing")));
        QCOMPARE(*sha256Hex(file), sha256Hex(file)->toLower());
    }
    // The download may be rewritten under us (a second copy of the program, a cleaner): a file
    // that shrinks while it is hashed gives some digest or none, never SIGBUS.
    void sha256OfAShrinkingFile()
    {
        TempHome home;
        const QString file = home.scratch(QStringLiteral("f")) + QStringLiteral("/big");
        // Large enough to span many pages, so that a truncation can land while a digest is being
        // computed. Touching a mapped page beyond the new end of a file is what raises SIGBUS.
        const QByteArray bytes(256 * 1024, 'x');
        TempHome::writeFile(file, bytes);
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        std::atomic<bool> stop{false};
        std::thread rewriter([&] {
            // The stop flag is read only between rounds, so a round that has begun always writes
            // the full 256 KiB back after truncating to 0. That is why the file is whole again
            // after the join.
            while (!stop.load()) {
                if (::ftruncate(fd, 0) != 0 ||
                    ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
                    break;
            }
        });
        // The results are ignored on purpose, because the digest depends on timing; getting
        // through 1000 rounds alive is the test.
        for (int i = 0; i < 1000; ++i)
            sha256Hex(file);
        stop = true;
        rewriter.join();
        ::close(fd);
        // With the writer joined, the content is settled and the digest has to be exact again.
        QCOMPARE(sha256Hex(file), std::optional<QString>(digestOf(bytes)));
    }
    void sha256KnownVector()
    {
        TempHome home;
        const QString file = home.scratch(QStringLiteral("f")) + QStringLiteral("/abc");
        TempHome::writeFile(file, "abc");
        // The published SHA-256 test value for "abc" pins the algorithm and the hex form without
        // relying on a second implementation.
        QCOMPARE(*sha256Hex(file),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // "before" and "after" list folders inside the renderer as name=version. d3dmetal is the live
    // folder, d3dmetal-3.0 the one kept for going back, and .d3dmetal-new the fresh copy of the
    // store. "failingMove" names the item whose first move fails, and "copies" says whether ditto
    // must have run.
    void swap_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("toV4");
        QTest::addColumn<QString>("failingMove");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("copies");

        QTest::newRow("first switch keeps 3.0")
            << "d3dmetal=3.0" << true << "" << true << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << true;
        // Being on the wanted version already counts as success and must not cost a copy.
        QTest::newRow("already on 4") << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << true << "" << true
                                      << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << false;
        // A kept 3.0 is never overwritten: the live 3.1 is dropped when 4.0b3 moves in, and
        // d3dmetal-3.0 still holds 3.0 afterwards.
        QTest::newRow("to 4 again with 3.0 kept") << "d3dmetal=3.1 d3dmetal-3.0=3.0" << true << "" << true
                                                  << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << true;
        // Going back is a matter of moves alone: the kept folder becomes the live one again, so
        // its old name disappears and ditto is not called.
        QTest::newRow("back to 3.0") << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << false << "" << true
                                     << "d3dmetal=3.0" << false;
        // With nothing to go back to, the call succeeds and leaves version 4 live.
        QTest::newRow("no kept folder")
            << "d3dmetal=4.0b3" << false << "" << true << "d3dmetal=4.0b3" << false;
        // The copy is made before the live folder is moved, so this failure leaves .d3dmetal-new
        // behind. The leftovers row below shows that the next switch clears it.
        QTest::newRow("no live folder") << "" << true << "" << false << ".d3dmetal-new=4.0b3" << true;
        QTest::newRow("no live folder, back to 3.0")
            << "d3dmetal-3.0=3.0" << false << "" << false << "d3dmetal-3.0=3.0" << false;
        QTest::newRow("leftovers of a failed swap go")
            << "d3dmetal=3.0 .d3dmetal-new=9 .d3dmetal-old=8" << true << "" << true
            << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << true;
        // The very first move fails, so the live folder never left its place; only the finished
        // copy remains beside it.
        QTest::newRow("failed move aside")
            << "d3dmetal=3.0" << true << "d3dmetal" << false << ".d3dmetal-new=4.0b3 d3dmetal=3.0" << true;
        // Here the live folder has already been moved aside when moving the copy in fails. It has
        // to return to d3dmetal, or the renderer would be left with no live folder.
        QTest::newRow("failed move in rolls back") << "d3dmetal=3.0" << true << ".d3dmetal-new" << false
                                                   << ".d3dmetal-new=4.0b3 d3dmetal=3.0" << true;
        // The same rollback with a kept folder present: 3.1 has to come back as the live version
        // without being mixed up with the kept 3.0.
        QTest::newRow("failed move in rolls back, 3.0 kept")
            << "d3dmetal=3.1 d3dmetal-3.0=3.0" << true << ".d3dmetal-new" << false
            << ".d3dmetal-new=4.0b3 d3dmetal=3.1 d3dmetal-3.0=3.0" << true;
        // The failing item is the kept folder on its way back, after version 4 was moved aside;
        // both must end under their old names.
        QTest::newRow("failed move back to 3.0 rolls back")
            << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << false << "d3dmetal-3.0" << false
            << "d3dmetal=4.0b3 d3dmetal-3.0=3.0" << false;
    }
    void swap()
    {
        QFETCH(QString, before);
        QFETCH(bool, toV4);
        QFETCH(QString, failingMove);
        QFETCH(bool, ok);
        QFETCH(QString, after);
        QFETCH(bool, copies);
        TempHome home;
        const QString renderer = home.scratch(QStringLiteral("bottle/renderer"));
        const QString store = home.scratch(QStringLiteral("store"));
        makeD3DMetalFolder(store, QStringLiteral("4.0b3"));
        makeD3DMetalFolderState(renderer, before);
        auto tools = realTools();

        Error error;
        // The result is compared before the folder state, and a failure must also explain itself
        // through the error's description.
        QCOMPARE(swapD3DMetal(*tools, renderer, store, toV4, &error, failingMoveOf(failingMove)), ok);
        QCOMPARE(d3dmetalFolderState(renderer), after);
        if (!ok)
            QVERIFY(!error.description.isEmpty());
        // Looks for the exact call, from the store to .d3dmetal-new inside the renderer. A copy
        // straight onto the live folder would not match.
        const bool copied = tools->calls().contains(
            {QStringLiteral("ditto"), {store, renderer + QStringLiteral("/.d3dmetal-new")}});
        QCOMPARE(copied, copies);
        // The store is only a source: whatever the outcome, it still holds 4.0b3 for the next
        // switch.
        QCOMPARE(d3dmetalVersionIn(store), QStringLiteral("4.0b3"));
    }

    void swapRenamesMetalFXLibrariesAndKeepsLinks()
    {
        TempHome home;
        const QString renderer = home.scratch(QStringLiteral("bottle/renderer"));
        const QString store = home.scratch(QStringLiteral("store"));
        makeD3DMetalFolder(store, QStringLiteral("4.0b3"));
        // Two cases side by side: the unix folder has no nvngx.so, so its nvngx-on-metalfx.so
        // takes that name, while the windows folder already has an nvngx.dll, so both files there
        // keep their names. The differing contents "own" and "metalfx" would reveal an overwrite.
        TempHome::writeFile(store + QStringLiteral("/wine/x86_64-unix/nvngx-on-metalfx.so"), "so");
        TempHome::writeFile(store + QStringLiteral("/wine/x86_64-windows/nvngx-on-metalfx.dll"), "metalfx");
        TempHome::writeFile(store + QStringLiteral("/wine/x86_64-windows/nvngx.dll"), "own");
        // A relative link, as frameworks use, which must be copied as a link and not as the folder
        // it points to.
        QVERIFY(QFile::link(QStringLiteral("A"),
                            store + QStringLiteral("/external/D3DMetal.framework/Versions/Current")));
        makeD3DMetalFolderState(renderer, QStringLiteral("d3dmetal=3.0"));
        auto tools = realTools();

        // Passing null for the error and leaving out the move function covers the defaults of the
        // call.
        QVERIFY(swapD3DMetal(*tools, renderer, store, true, nullptr));
        const QString wine = renderer + QStringLiteral("/d3dmetal/wine/");
        QCOMPARE(TempHome::readFile(wine + QStringLiteral("x86_64-unix/nvngx.so")), QByteArray("so"));
        QVERIFY(!QFileInfo::exists(wine + QStringLiteral("x86_64-unix/nvngx-on-metalfx.so")));
        QCOMPARE(TempHome::readFile(wine + QStringLiteral("x86_64-windows/nvngx.dll")), QByteArray("own"));
        QCOMPARE(TempHome::readFile(wine + QStringLiteral("x86_64-windows/nvngx-on-metalfx.dll")),
                 QByteArray("metalfx"));
        const QFileInfo current(renderer +
                                QStringLiteral("/d3dmetal/external/D3DMetal.framework/Versions/Current"));
        QVERIFY(current.isSymLink());
        // symLinkTarget gives an absolute path, so the relative "A" shows up as the A folder next
        // to the link in the renderer, not in the store.
        QCOMPARE(current.symLinkTarget(), current.absolutePath() + QStringLiteral("/A"));
        // The store keeps its own names.
        QVERIFY(QFileInfo::exists(store + QStringLiteral("/wine/x86_64-unix/nvngx-on-metalfx.so")));
    }

    void swapCopyFailureRemovesTheCopy()
    {
        TempHome home;
        const QString renderer = home.scratch(QStringLiteral("bottle/renderer"));
        makeD3DMetalFolderState(renderer, QStringLiteral("d3dmetal=3.0"));
        auto tools = realTools();
        Error error;
        // The source does not exist, so the copy itself fails. Unlike a failed move, which leaves
        // a complete .d3dmetal-new, a failed copy must leave nothing but the untouched live
        // folder.
        QVERIFY(!swapD3DMetal(*tools, renderer,
                              home.scratch(QStringLiteral("nothing")) + QStringLiteral("/gone"), true,
                              &error));
        QCOMPARE(error.code, Error::Code::fileWriteUnknown);
        QCOMPARE(d3dmetalFolderState(renderer), QStringLiteral("d3dmetal=3.0"));
    }

    // "previous" is the version already in the store folder, "code" matters only when "ok" is
    // false, and "requested" says whether the server may be contacted at all.
    void download_data()
    {
        QTest::addColumn<QString>("served"); // good, no framework, not an archive
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("digest");   // right, wrong, or a literal value
        QTest::addColumn<QString>("previous"); // version of an installed store, or empty
        QTest::addColumn<QString>("failingMove");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("requested");

        const int corrupt = int(Error::Code::fileReadCorruptFile);
        const int readUnknown = int(Error::Code::fileReadUnknown);
        const int fileManager = int(Error::Code::fileManager);
        QTest::newRow("good archive") << "good" << 200 << "right"
                                      << ""
                                      << "" << true << 0 << true;
        // Hex digits may come in either case, so the comparison of digests must ignore it.
        QTest::newRow("good archive, upper-case digest") << "good" << 200 << "RIGHT"
                                                         << ""
                                                         << "" << true << 0 << true;
        QTest::newRow("good archive replaces the store") << "good" << 200 << "right"
                                                         << "4.0b2"
                                                         << "" << true << 0 << true;
        QTest::newRow("wrong digest") << "good" << 200 << "wrong"
                                      << ""
                                      << "" << false << corrupt << true;
        QTest::newRow("wrong digest keeps the store") << "good" << 200 << "wrong"
                                                      << "4.0b2"
                                                      << "" << false << corrupt << true;
        QTest::newRow("all-zero digest") << "good" << 200 << QString(64, QLatin1Char('0')) << ""
                                         << "" << false << corrupt << true;
        QTest::newRow("empty digest") << "good" << 200 << ""
                                      << ""
                                      << "" << false << corrupt << false;
        // Text that is not hex fails with the same code as a mismatch, but before curl starts, so
        // the server sees no request.
        QTest::newRow("placeholder digest") << "good" << 200 << "REPLACE-WITH-RELEASE-DIGEST"
                                            << ""
                                            << "" << false << corrupt << false;
        // The digest matches and the archive unpacks, yet the result has no framework; it must be
        // rejected before it replaces anything.
        QTest::newRow("bad layout") << "no framework" << 200 << "right"
                                    << ""
                                    << "" << false << corrupt << true;
        // The digest is right for these bytes, so the failure comes from unpacking and carries the
        // read error instead of the corrupt-file one.
        QTest::newRow("not an archive") << "not an archive" << 200 << "right"
                                        << ""
                                        << "" << false << readUnknown << true;
        // curl's --fail turns the 403 into an error, so the body, though a good archive, is not
        // used and the installed version stays.
        QTest::newRow("server refuses") << "good" << 403 << "right"
                                        << "4.0b2"
                                        << "" << false << readUnknown << true;
        QTest::newRow("not found") << "good" << 404 << "right"
                                   << ""
                                   << "" << false << readUnknown << true;
        // "out" is the item moved into the store's place. When that move fails, the earlier 4.0b2
        // has to be put back.
        QTest::newRow("failed move in restores the store") << "good" << 200 << "right"
                                                           << "4.0b2"
                                                           << "out" << false << fileManager << true;
    }
    void download()
    {
        QFETCH(QString, served);
        QFETCH(int, status);
        QFETCH(QString, digest);
        QFETCH(QString, previous);
        QFETCH(QString, failingMove);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(bool, requested);

        TempHome home;
        const QString content = home.scratch(QStringLiteral("content"));
        if (served == QLatin1String("no framework"))
            TempHome::writeFile(content + QStringLiteral("/external/readme.txt"), "nothing here");
        else
            makeD3DMetalFolder(content, QStringLiteral("4.0b3"));
        const QByteArray body =
            served == QLatin1String("not an archive") ? QByteArray(4096, 'x') : tarXz(content);
        const QString path = QStringLiteral("/downloads/d3dmetal-4.0b3.tar.xz");
        test::LocalHttpServer server;
        QVERIFY(server.isListening());
        server.setResponse(path, {status, body});
        // The digest can only be worked out now, because the archive records file times and so
        // differs between runs. "wrong" hashes one extra byte, which gives a well-formed digest
        // that does not match.
        if (digest == QLatin1String("right"))
            digest = digestOf(body);
        else if (digest == QLatin1String("RIGHT"))
            digest = digestOf(body).toUpper();
        else if (digest == QLatin1String("wrong"))
            digest = digestOf(body + "x");

        const QString store = storeFolder(Paths(home.home()));
        if (!previous.isEmpty())
            makeD3DMetalFolder(store, previous);
        auto tools = realTools();
        Error error;
        WebHosts hosts;
        hosts.downloadServer = server.url();
        const QUrl archive = archiveURL(hosts);
        QCOMPARE(installD3DMetal4(*tools, archive, digest, store, &error, failingMoveOf(failingMove)), ok);
        if (!ok)
            QCOMPARE(int(error.code), code);
        // Exactly one GET is expected even for 403 and 404: curl's --retry repeats only transient
        // failures, and these are not among them.
        QCOMPARE(server.requests(), requested ? QStringList{QStringLiteral("GET ") + path} : QStringList());

        // Staging is gone; the store is new on success and untouched otherwise.
        const QString expected = ok ? QStringLiteral("4.0b3") : previous;
        // The parent folder is examined, not the store alone, and the store folder is named 4.0b3
        // whatever it contains. Keeping the older version therefore reads "4.0b3=4.0b2".
        QCOMPARE(d3dmetalFolderState(QFileInfo(store).absolutePath()),
                 expected.isEmpty() ? QString() : QStringLiteral("4.0b3=") + expected);
        // Without a request there may be no recorded call, and constFirst needs a non-empty list.
        if (requested) {
            const auto curl = tools->calls().constFirst();
            QCOMPARE(curl.tool, QStringLiteral("curl"));
            // The first 13 arguments, 0 to 12, are fixed and end with --output; number 13 is
            // therefore the output file and number 14 the URL. The cancel test below relies on the
            // same position, so a new option has to be matched in both places.
            QCOMPARE(curl.arguments.mid(0, 13),
                     QStringList({"--connect-timeout", "20", "--speed-limit", "1024", "--speed-time", "60",
                                  "--fail", "--location", "--retry", "2", "--silent", "--show-error",
                                  "--output"}));
            QVERIFY(curl.arguments.at(13).endsWith(QLatin1String("/d3dmetal.tar.xz")));
            // The staging folder lies beside the store, in the same parent folder.
            QVERIFY(QFileInfo(curl.arguments.at(13))
                        .absolutePath()
                        .contains(QLatin1String("/D3DMetal/.download-")));
            QCOMPARE(curl.arguments.at(14), archive.toString());
        }
    }

    // Quitting ends a download that hangs: curl is ended, the staging folder goes, the store
    // stays as it was, and it all happens at once rather than after curl's own time-outs.
    void cancelEndsTheRunningTool()
    {
        TempHome home;
        // Takes the connection and never answers.
        QTcpServer silent;
        // Listening is enough: the system completes the connection without an accept, so curl
        // connects and then waits for an answer.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString store = storeFolder(Paths(home.home()));
        makeD3DMetalFolder(store, QStringLiteral("4.0b2"));
        auto tools = realTools();
        WebHosts hosts;
        hosts.downloadServer = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        std::atomic<bool> cancel = false;
        std::atomic<bool> done = false;
        bool installed = true;
        Error error;
        std::thread worker([&] {
            // 64 times "a" has the form of a digest, so the download starts; it is never compared,
            // as no data arrives. The empty braces stand for the move function.
            installed = installD3DMetal4(*tools, archiveURL(hosts), QString(64, QLatin1Char('a')), store, &error,
                                         {}, [&] { return cancel.load(); });
            // Set after the result is stored, so once it reads true the install call has returned.
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(!tools->calls().isEmpty(), 30000);
        const QString staging = QFileInfo(tools->calls().constFirst().arguments.at(13)).absolutePath();
        // A recorded call does not prove that curl is up yet. Its command line holds the staging
        // path, so exactly one matching process means it is running.
        QTRY_COMPARE_WITH_TIMEOUT(processesWith(staging), 1, 30000);
        // A short wait shows that the download really hangs and has not already failed by itself.
        QTest::qWait(200);
        QVERIFY(!done);
        cancel = true;
        // Five seconds is well under curl's limits of 20 seconds to connect and 60 at low speed,
        // so finishing in time can only come from the cancellation.
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        worker.join();
        QVERIFY(!installed);
        QCOMPARE(processesWith(staging), 0);
        QVERIFY(!QFileInfo::exists(staging));
        QCOMPARE(d3dmetalFolderState(QFileInfo(store).absolutePath()), QStringLiteral("4.0b3=4.0b2"));
        // Only curl was called; no unpacking was tried after the cancel.
        QCOMPARE(tools->calls().size(), 1);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestD3DMetalSwap)
#include "tst_d3dmetalswap.moc"
