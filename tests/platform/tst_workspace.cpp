/*
 * Checks moving items to the trash and giving a folder its own icon, on real files in temporary
 * folders. The trash tests read back both halves of the result, the item under files and its
 * .trashinfo record under info, and after a failure they look for leftovers. Two subclasses
 * replace the steps that depend on mounts: one names the top of the file system, the other refuses
 * the rename into the home trash. That lets the fallback to a trash at the top of a volume run
 * without mounting anything; tests that need a real second file system skip when there is none.
 */
#include "platform/Workspace.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace davlo;

namespace {
// Treats the given folder as the top of its file system, so a test's top-level trash stays
// inside its own temporary folder.
class TopFolderWorkspace : public Workspace
{
public:
    // The base class keeps the home trash path; the top is held here because it serves the
    // override alone.
    TopFolderWorkspace(const QString& homeTrash, QString top) : Workspace(homeTrash), m_top(std::move(top)) {}

protected:
    // Ignores its argument, so an item anywhere counts as lying below the same top; a test must
    // keep its items there for the relative Path in the record to make sense.
    QString mountRoot(const QString&) const override { return m_top; }

private:
    QString m_top;
};

// A folder of the home's file system mounted (bound) at `top`: rename(2) refuses to cross
// into the home trash (EXDEV), though both lie on one device.
class BindMountWorkspace : public TopFolderWorkspace
{
public:
    using TopFolderWorkspace::TopFolderWorkspace;
    // Mutable because the override that fills it is const. It keeps the destinations in the order
    // they were tried, refused ones included.
    mutable QStringList renames;

protected:
    // Reports a failure as the error number in its return value, so a refusal can be played by
    // returning EXDEV without touching the disk. Destinations outside the home trash go on to the
    // real rename.
    int renameIntoTrash(const QString& from, const QString& to) const override
    {
        renames << to;
        // The slash at the end of the prefix keeps a sibling such as Trash-1000 from counting as
        // inside Trash.
        if (to.startsWith(homeTrash() + QLatin1Char('/')))
            return EXDEV;
        return Workspace::renameIntoTrash(from, to);
    }
};
} // namespace

class TestWorkspace : public QObject
{
    Q_OBJECT
private slots:
    // A link and the bundle it points to are trashed in one call. Both are named Games.app, so the
    // test covers the clash of names as well as the rule that a link is moved and not followed.
    void linkAndTargetBothGoToTrash()
    {
        test::TempHome home;
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash");
        Workspace workspace(trash);
        const QString real = home.scratch(QStringLiteral("vol")) + QStringLiteral("/Games.app");
        test::TempHome::writeFile(real + QStringLiteral("/Contents/file"), "x");
        const QString link = home.scratch(QStringLiteral("apps")) + QStringLiteral("/Games.app");
        QVERIFY(QFile::link(real, link));

        // The link comes first, so its target still exists when it is moved; following it would
        // take the bundle away and leave the second item missing.
        QCOMPARE(workspace.moveToTrash({link, real}), std::nullopt);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(real));
        // The link went as a link; the bundle (a clash of names) as Games.app.2.
        QVERIFY(QFileInfo(trash + QStringLiteral("/files/Games.app")).isSymLink());
        QCOMPARE(test::TempHome::readFile(trash + QStringLiteral("/files/Games.app.2/Contents/file")),
                 QByteArray("x"));
        const QByteArray info = test::TempHome::readFile(trash + QStringLiteral("/info/Games.app.trashinfo"));
        // In the home trash the record holds an absolute path, hence the slash right after
        // "Path=".
        QVERIFY(info.startsWith("[Trash Info]\nPath=/"));
        QVERIFY2(info.contains("/apps/Games.app\nDeletionDate="), info.constData());
        // The record takes the same changed name as the item, Games.app.2, as the two halves are
        // matched by name.
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/info/Games.app.2.trashinfo")));
    }

    void linkAloneLeavesTargetAlone()
    {
        test::TempHome home;
        Workspace workspace(home.home() + QStringLiteral("/.local/share/Trash"));
        const QString real = home.scratch(QStringLiteral("vol")) + QStringLiteral("/B.app");
        test::TempHome::writeFile(real + QStringLiteral("/Contents/file"), "x");
        const QString link = home.scratch(QStringLiteral("apps")) + QStringLiteral("/B.app");
        QVERIFY(QFile::link(real, link));
        QCOMPARE(workspace.moveToTrash({link}), std::nullopt);
        // Reading the file through its real path shows that the bundle was neither moved nor
        // emptied.
        QCOMPARE(test::TempHome::readFile(real + QStringLiteral("/Contents/file")), QByteArray("x"));
    }

    // The item's name holds a space and a percent sign. Both are escaped in the Path value, while
    // the record's own file name keeps them as they are.
    void pathIsPercentEncoded()
    {
        test::TempHome home;
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash");
        Workspace workspace(trash);
        const QString item = home.scratch(QStringLiteral("a")) + QStringLiteral("/My Game%.app");
        QDir().mkpath(item);
        QCOMPARE(workspace.moveToTrash({item}), std::nullopt);
        const QByteArray info =
            test::TempHome::readFile(trash + QStringLiteral("/info/My Game%.app.trashinfo"));
        // The space becomes %20 and the percent sign %25, but the slash before the name stays a
        // slash, so folders can still be told apart.
        QVERIFY2(info.contains("/My%20Game%25.app\n"), info.constData());
    }

    // A name at the file system's limit still goes to the trash, and its record keeps it whole.
    void longestNameGoesToTrash()
    {
        test::TempHome home;
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash");
        Workspace workspace(trash);
        // 251 letters and the 4 characters of ".app" make 255 bytes, the usual limit for one name
        // on Linux file systems. Adding ".trashinfo" would need 10 more, so the record cannot be
        // named after the item in full.
        const QString name = QString(251, QLatin1Char('g')) + QStringLiteral(".app");
        const QString item = home.scratch(QStringLiteral("a")) + QLatin1Char('/') + name;
        test::TempHome::writeFile(item + QStringLiteral("/Contents/file"), "x");
        QCOMPARE(workspace.moveToTrash({item}), std::nullopt);
        QVERIFY(!QFileInfo::exists(item));
        // The shortened name is not laid down here: the test takes the one record it finds,
        // whatever it is called.
        const QStringList infos = QDir(trash + QStringLiteral("/info")).entryList(QDir::Files);
        QCOMPARE(infos.size(), 1);
        // The slash before and the line feed after the name make sure that it stands in the record
        // uncut, even though the record's file name is not the full one.
        QVERIFY2(test::TempHome::readFile(trash + QStringLiteral("/info/") + infos.constFirst())
                     .contains("/" + name.toUtf8() + "\n"),
                 qPrintable(infos.constFirst()));
    }

    void missingItemFails()
    {
        test::TempHome home;
        Workspace workspace(home.home() + QStringLiteral("/.local/share/Trash"));
        // Nothing is created at this path, so the move has no item to work on.
        const std::optional<QString> error =
            workspace.moveToTrash({home.home() + QStringLiteral("/nothing.app")});
        QVERIFY(error);
        // The message shows the last part of the path in curly quotes, not the whole path.
        QVERIFY2(error->contains(QStringLiteral("“nothing.app”")), qPrintable(*error));
    }

    // An item on a second file system goes to a trash at the top of that system instead of the one
    // in the home, so its contents stay on the same volume.
    void otherFileSystemUsesItsOwnTrash()
    {
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const QString homeTrash = home.home() + QStringLiteral("/.local/share/Trash");
        TopFolderWorkspace workspace(homeTrash, other.path());
        const QString real = other.path() + QStringLiteral("/Fennow Bottles/Games.app");
        test::TempHome::writeFile(real + QStringLiteral("/Contents/file"), "x");

        QCOMPARE(workspace.moveToTrash({real}), std::nullopt);
        // The per-user folder carries the numeric user id, for example .Trash-1000, as the
        // freedesktop.org trash specification lays down.
        const QString topTrash = other.path() + QStringLiteral("/.Trash-") + QString::number(::getuid());
        QCOMPARE(test::TempHome::readFile(topTrash + QStringLiteral("/files/Games.app/Contents/file")),
                 QByteArray("x"));
        // Relative to the top, so the volume can come back under another mount point.
        const QByteArray info =
            test::TempHome::readFile(topTrash + QStringLiteral("/info/Games.app.trashinfo"));
        QVERIFY2(info.contains("\nPath=Fennow%20Bottles/Games.app\n"), info.constData());
        // Nothing may be left in the home trash, neither a copy nor a half-finished move.
        QCOMPARE(test::folderEntries(homeTrash + QStringLiteral("/files")), QStringList());
    }

    // A bottles folder that is a bind mount of a folder on the home's file system.
    void bindMountUsesTheTrashAtTheTopOfItsMount()
    {
        test::TempHome home;
        const QString homeTrash = home.home() + QStringLiteral("/.local/share/Trash");
        const QString top = home.scratch(QStringLiteral("bound"));
        BindMountWorkspace workspace(homeTrash, top);
        const QString item = top + QStringLiteral("/Games.app");
        test::TempHome::writeFile(item + QStringLiteral("/Contents/file"), "x");

        // One call covers both attempts: the rename into the home trash is refused with EXDEV,
        // then the trash at the top of the mount is tried.
        const std::optional<QString> error = workspace.moveToTrash({item});
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        // Two renames and no more: the refused one and the one that worked. The next check pins
        // the order, the home trash first.
        QCOMPARE(workspace.renames.size(), 2);
        QVERIFY(workspace.renames.first().startsWith(homeTrash + QLatin1Char('/')));
        const QString topTrash = top + QStringLiteral("/.Trash-") + QString::number(::getuid());
        QCOMPARE(test::TempHome::readFile(topTrash + QStringLiteral("/files/Games.app/Contents/file")),
                 QByteArray("x"));
        const QByteArray info =
            test::TempHome::readFile(topTrash + QStringLiteral("/info/Games.app.trashinfo"));
        // The record is relative to the top of the mount, so an item lying directly in it is
        // listed by its bare name.
        QVERIFY2(info.contains("\nPath=Games.app\n"), info.constData());
        // The record made for the home trash went with the failed rename.
        QCOMPARE(test::folderEntries(homeTrash + QStringLiteral("/info")), QStringList());
        QCOMPARE(test::folderEntries(homeTrash + QStringLiteral("/files")), QStringList());
    }

    // The trash record cannot be written on a full disk: the system's reason is told.
    void fullDiskTellsTheRealReason()
    {
        test::TempHome home;
        const QString homeTrash = home.home() + QStringLiteral("/.local/share/Trash");
        const QString item = home.scratch(QStringLiteral("a")) + QStringLiteral("/Games.app");
        test::TempHome::writeFile(item + QStringLiteral("/Contents/file"), "x");
        // The trash folders are made beforehand, outside the size limit, so that the step that
        // fails is the writing of the record.
        QDir().mkpath(homeTrash + QStringLiteral("/info"));
        QDir().mkpath(homeTrash + QStringLiteral("/files"));

        // Two results are folded into one here. The outer optional says whether the child gave an
        // answer at all, and a move that succeeded would come back as an empty string, which the
        // check of the message's beginning then rejects.
        const std::optional<QString> error = test::underFileSizeLimit(
            0, [&] { return Workspace(homeTrash).moveToTrash({item}).value_or(QString()); });
        QVERIFY(error);
        // A write beyond the file size limit fails with EFBIG, so the message must end in the
        // system's words for that error, not in a general phrase.
        QVERIFY2(error->startsWith(QStringLiteral("“Games.app” couldn’t be moved to the Trash: ")) &&
                     error->endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(*error));
        // A failed move leaves the item where it was, and the next check wants no empty record
        // left under info.
        QCOMPARE(test::TempHome::readFile(item + QStringLiteral("/Contents/file")), QByteArray("x"));
        QCOMPARE(test::folderEntries(homeTrash + QStringLiteral("/info")), QStringList());
    }

    // Another local user may have made the trash folders at the top of a disk. Ours must be
    // ours, no link and writable by nobody else (one others may read is made private); the
    // shared .Trash must be sticky and no link.
    void topTrashMustBeSafe_data()
    {
        // Holds words separated by spaces, each one a step that the test carries out in order. The
        // second column names the trash expected to take the item: "shared" for the user's folder
        // in .Trash, "own" for .Trash-uid, "none" for a refusal.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("used");
        QTest::newRow("shared trash") << "shared"
                                      << "shared";
        // A folder for the user that already exists with mode 0700 is used as it stands; in the
        // row above it does not exist beforehand.
        QTest::newRow("shared trash holding our folder") << "shared mine"
                                                         << "shared";
        QTest::newRow("shared trash not sticky") << "shared-not-sticky"
                                                 << "own";
        QTest::newRow("shared trash is a link") << "shared-link"
                                                << "own";
        // The shared folder itself is fine here, so the fault of the user's folder inside it
        // decides, and the move falls back to the own trash.
        QTest::newRow("our folder in the shared trash is a link") << "shared mine-link"
                                                                  << "own";
        QTest::newRow("our folder in the shared trash is open to others") << "shared mine-open"
                                                                          << "own";
        QTest::newRow("our folder in the shared trash belongs to another user") << "shared mine-foreign"
                                                                                << "own";
        QTest::newRow("own trash") << ""
                                   << "own";
        QTest::newRow("own trash is a link") << "own-link"
                                             << "none";
        QTest::newRow("own trash is open to others") << "own-open"
                                                     << "none";
        // Reading by others is put right, unlike writing by others in the row above: the folder is
        // used, and the test's last line wants it at 0700.
        QTest::newRow("own trash others may read, as other trash clients make it") << "own-readable"
                                                                                    << "own";
        QTest::newRow("own trash belongs to another user") << "own-foreign"
                                                           << "none";
        // The check reaches below the trash folder itself: a files folder that is a link would
        // carry the item out of the trash.
        QTest::newRow("files folder of the own trash is a link") << "own-files-link"
                                                                 << "none";
        // Both places are spoilt, so there is no further fallback and the item must stay where it
        // is.
        QTest::newRow("neither can be used") << "shared mine-open own-open"
                                             << "none";
    }
    void topTrashMustBeSafe()
    {
        QFETCH(QString, setup);
        QFETCH(QString, used);
        // Skipping empty parts turns the empty setup of the "own trash" row into no steps at all;
        // otherwise the loop would meet an empty word and fail on it.
        const QStringList steps = setup.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool foreign = setup.contains(QLatin1String("foreign"));
        if (foreign && ::getuid() != 0)
            QSKIP("making a folder of another user needs root");
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const QString top = other.path();
        const QString uid = QString::number(::getuid());
        const QString shared = top + QStringLiteral("/.Trash");
        const QString mine = shared + QLatin1Char('/') + uid;
        const QString own = top + QStringLiteral("/.Trash-") + uid;
        // Where a link leads: it must stay empty.
        const QString elsewhere = top + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // The mode is set by chmod after the folder is made, because the umask would cut bits from
        // a mode given at creation. A mode such as 0777 or the sticky bit in 01777 has to be exact
        // for these rows.
        const auto makeFolder = [](const QString& path, mode_t mode) {
            return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
        const auto giveAway = [](const QString& path) {
            return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
        };
        // The order of the words matters: the user's folder lies inside the shared one, so
        // "shared" has to come before any "mine" step.
        for (const QString& step : steps) {
            if (step == QLatin1String("shared"))
                QVERIFY(makeFolder(shared, 01777));
            else if (step == QLatin1String("shared-not-sticky"))
                QVERIFY(makeFolder(shared, 0777));
            else if (step == QLatin1String("shared-link"))
                QVERIFY(makeFolder(elsewhere, 01777) && QFile::link(elsewhere, shared));
            else if (step == QLatin1String("mine"))
                QVERIFY(makeFolder(mine, 0700));
            else if (step == QLatin1String("mine-link"))
                QVERIFY(makeFolder(elsewhere, 0700) && QFile::link(elsewhere, mine));
            else if (step == QLatin1String("mine-open"))
                QVERIFY(makeFolder(mine, 0777));
            else if (step == QLatin1String("mine-foreign"))
                QVERIFY(makeFolder(mine, 0700) && giveAway(mine));
            else if (step == QLatin1String("own-link"))
                QVERIFY(makeFolder(elsewhere, 0700) && QFile::link(elsewhere, own));
            else if (step == QLatin1String("own-open"))
                QVERIFY(makeFolder(own, 0775));
            else if (step == QLatin1String("own-readable"))
                QVERIFY(makeFolder(own, 0755));
            else if (step == QLatin1String("own-foreign"))
                QVERIFY(makeFolder(own, 0700) && giveAway(own));
            else if (step == QLatin1String("own-files-link"))
                QVERIFY(makeFolder(own, 0700) && QFile::link(elsewhere, own + QStringLiteral("/files")));
            else
                QFAIL(qPrintable(step));
        }
        TopFolderWorkspace workspace(home.home() + QStringLiteral("/.local/share/Trash"), top);
        const QString real = top + QStringLiteral("/Fennow Bottles/Games.app");
        test::TempHome::writeFile(real + QStringLiteral("/Contents/file"), "x");

        const std::optional<QString> error = workspace.moveToTrash({real});
        // Checked before the rows part ways, so it holds for a refusal as well as for a success:
        // nothing may have been written through a link.
        QCOMPARE(test::folderEntries(elsewhere), QStringList());
        if (used == QLatin1String("none")) {
            QVERIFY(error);
            // The reason after the colon is left open, since the rows fail for different reasons.
            QVERIFY2(error->startsWith(QStringLiteral("“Games.app” couldn’t be moved to the Trash: ")),
                     qPrintable(*error));
            QCOMPARE(test::TempHome::readFile(real + QStringLiteral("/Contents/file")), QByteArray("x"));
            return;
        }
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        // The user's part of the shared trash is the folder named after the user id, not .Trash
        // itself.
        const QString trash = used == QLatin1String("shared") ? mine : own;
        QCOMPARE(test::TempHome::readFile(trash + QStringLiteral("/files/Games.app/Contents/file")),
                 QByteArray("x"));
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/info/Games.app.trashinfo")));
        // lstat does not follow a link, so the mode read is that of the trash folder itself.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(trash).constData(), &st), 0);
        // The mask leaves just the permission bits. In the row that starts at 0755 this shows that
        // the folder was made private, and in rows where no folder existed that it was created so.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

    void customIconOfAFolder_data()
    {
        QTest::addColumn<QByteArray>("image");
        // The empty string stands for an image that is refused; otherwise this is the name that
        // the icon file must get.
        QTest::addColumn<QString>("iconFile");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n....", 12) << QStringLiteral(".icon.png");
        // The length is given because the data holds zero bytes: without it, QByteArray would stop
        // at the first one and be empty.
        QTest::newRow("ico") << QByteArray("\0\0\1\0\1\0....", 10) << QStringLiteral(".icon.ico");
        // Differs from the row above in the fifth byte alone, 0 instead of 1, so a check of the
        // first four bytes could not tell the two apart.
        QTest::newRow("ico without images") << QByteArray("\0\0\1\0\0\0....", 10) << QString();
        QTest::newRow("text") << QByteArray("not an image") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void customIconOfAFolder()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, iconFile);
        test::TempHome home;
        Workspace workspace(home.home() + QStringLiteral("/.local/share/Trash"));
        const QString folder = home.scratch(QStringLiteral("Game.app"));

        // The file name follows from the bytes of the image, as no type is passed in. The return
        // value must agree with whether a name is expected.
        QCOMPARE(workspace.setCustomIcon(folder, image), !iconFile.isEmpty());
        if (iconFile.isEmpty()) {
            // A refused image leaves the folder empty, with neither an icon file nor a .directory
            // file that points to one.
            QCOMPARE(test::folderEntries(folder), QStringList());
            return;
        }
        QCOMPARE(test::TempHome::readFile(folder + QLatin1Char('/') + iconFile), image);
        // The Icon entry holds the full path, so the test builds it from the folder of this run.
        QCOMPARE(test::TempHome::readFile(folder + QStringLiteral("/.directory")),
                 "[Desktop Entry]\nIcon=" + (folder + QLatin1Char('/') + iconFile).toUtf8() + '\n');
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
