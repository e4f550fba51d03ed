/*
 * Moves, copies, links and removes small bundles in temporary folders, then checks the result and
 * that nothing else is left in the folders involved. Most tests build a bundle with makeBundle,
 * run an operation from FileMoves.h on it and call verifyBundle on the path where the bundle must
 * now be whole. MoveCase supplies source and destination, and data rows repeat a test within one
 * file system and across two, where contents have to be copied. FailingCopies makes copying break
 * off for as long as it is in scope. Cases that need a second file system are skipped where there
 * is none.
 */
#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "platform/ProcessPriority.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <unistd.h>

using namespace davlo;

namespace {
// A small bundle with an executable, a relative link and a link to "/" like a Wine prefix.
QString makeBundle(const QString& path)
{
    test::TempHome::writeFile(path + QStringLiteral("/Contents/bin/wine"), "#!/bin/sh\n", true);
    test::TempHome::writeFile(path + QStringLiteral("/Contents/data.txt"), "data");
    QDir().mkpath(path + QStringLiteral("/Contents/prefix/dosdevices"));
    // Resolved from dosdevices, three steps up is the bundle itself, so this leads to its own
    // Contents wherever the bundle stands. The link also forms a loop: a copy that followed it
    // would never come to an end.
    QFile::link(QStringLiteral("../../../Contents"), path + QStringLiteral("/Contents/prefix/dosdevices/c:"));
    // An operation that followed this link would copy or delete the whole root file system.
    QFile::link(QStringLiteral("/"), path + QStringLiteral("/Contents/prefix/dosdevices/z:"));
    return path;
}

// A failed check in here marks the test as failed but returns only from this function, so the
// caller goes on with its next line.
void verifyBundle(const QString& path)
{
    QVERIFY(QFileInfo(path + QStringLiteral("/Contents/bin/wine")).isExecutable());
    QCOMPARE(test::TempHome::readFile(path + QStringLiteral("/Contents/data.txt")), QByteArray("data"));
    const QFileInfo z(path + QStringLiteral("/Contents/prefix/dosdevices/z:"));
    QVERIFY(z.isSymLink());
    // Only z: has its target compared. symLinkTarget gives an absolute path, so for the relative
    // c: the answer would change with the bundle's place.
    QCOMPARE(QFile::symLinkTarget(z.filePath()), QStringLiteral("/"));
    QVERIFY(QFileInfo(path + QStringLiteral("/Contents/prefix/dosdevices/c:")).isSymLink());
}
// A bundle B.app in a scratch folder and the place to move it to: a folder beside it, or one
// on another file system.
struct MoveCase
{
    // Members are initialized in the order of their declaration, not of this list: from needs
    // home, folder needs home or other, and to needs folder. Moving a declaration can make one of
    // them read a member that is not yet built.
    explicit MoveCase(bool otherFileSystem)
        : ready(!otherFileSystem || other.isValid()),
          from(makeBundle(home.scratch(QStringLiteral("a")) + QStringLiteral("/B.app"))),
          folder(otherFileSystem ? other.path() : home.scratch(QStringLiteral("b"))),
          to(folder + QStringLiteral("/B.app"))
    {
    }
    test::TempHome home;
    test::OtherFileSystem other;
    // False only when a second file system was asked for and none is available. Tests check it
    // before they use folder or to.
    bool ready;
    QString from;
    QString folder;
    // Nothing is created here, so each test decides what stands at the destination.
    QString to;
};
} // namespace

class TestFileMoves : public QObject
{
    Q_OBJECT
private slots:
    // The tests look for English words in the error texts, so the language must not depend on the
    // system's settings.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    void neverReplaces_data()
    {
        QTest::addColumn<QString>("occupant");
        QTest::addColumn<bool>("otherFileSystem");
        // Three occupants on each of two file system settings make six rows; the suffix keeps
        // their names apart.
        for (bool other : {false, true}) {
            const char* fs = other ? " across file systems" : "";
            QTest::addRow("empty folder%s", fs) << "folder" << other;
            QTest::addRow("file%s", fs) << "file" << other;
            QTest::addRow("dangling link%s", fs) << "link" << other;
        }
    }
    // Whatever stands at the destination, both the move and the copy have to refuse and leave the
    // source whole.
    void neverReplaces()
    {
        QFETCH(QString, occupant);
        QFETCH(bool, otherFileSystem);
        const MoveCase c(otherFileSystem);
        if (!c.ready)
            QSKIP("no second file system");
        const QString &from = c.from, &folder = c.folder, &to = c.to;
        // Each occupant can slip past a simple check: a plain rename of a folder replaces an empty
        // folder, and an existence test that follows links reports a dangling link as absent.
        if (occupant == QLatin1String("folder"))
            QDir().mkpath(to);
        else if (occupant == QLatin1String("file"))
            test::TempHome::writeFile(to, "mine");
        else
            QFile::link(QStringLiteral("/nowhere"), to);

        QString error;
        QVERIFY(!moveItemNoReplace(from, to, &error));
        QVERIFY2(error.contains(QStringLiteral("same name already exists")), qPrintable(error));
        verifyBundle(from);
        // For the dangling link this holds only because itemExists looks at the link itself and
        // not at its target.
        QVERIFY(itemExists(to));
        // folderEntries lists hidden names too, so a forgotten work file beside the occupant would
        // fail the comparison.
        QCOMPARE(test::folderEntries(folder), QStringList{QStringLiteral("B.app")});
        QVERIFY(!copyItemNoReplace(from, to, &error));
        QCOMPARE(test::folderEntries(folder), QStringList{QStringLiteral("B.app")});
    }

    void moveKeepsLinks_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("same file system") << false;
        QTest::newRow("across file systems") << true;
    }
    void moveKeepsLinks()
    {
        QFETCH(bool, otherFileSystem);
        const MoveCase c(otherFileSystem);
        if (!c.ready)
            QSKIP("no second file system");
        const QString &from = c.from, &folder = c.folder, &to = c.to;
        QString error;
        QVERIFY2(moveItemNoReplace(from, to, &error), qPrintable(error));
        verifyBundle(to);
        // The source must be gone altogether, with no set-aside copy left in its folder.
        QCOMPARE(test::folderEntries(QFileInfo(from).path()), QStringList());
        QCOMPARE(test::folderEntries(folder), QStringList{QStringLiteral("B.app")});
        // And back again.
        QVERIFY2(moveItemNoReplace(to, from, &error), qPrintable(error));
        // In the second row the bundle has now crossed in both directions, so the other file
        // system has served as source as well.
        verifyBundle(from);
    }

    void failedCopyLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("filesBeforeFailure");
        // The bundle has two regular files. With 0 the first copy already fails; with 1 one file
        // is copied and the second fails, so there is a partial copy to clean up.
        QTest::newRow("first file") << 0;
        QTest::newRow("half way") << 1;
    }
    // The move needs a second file system to fail this way, because within one file system it
    // copies no files.
    void failedCopyLeavesNothingBehind()
    {
        QFETCH(int, filesBeforeFailure);
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const QString from = makeBundle(home.scratch(QStringLiteral("a")) + QStringLiteral("/B.app"));
        const QString to = other.path() + QStringLiteral("/B.app");
        QString error;
        {
            // The failure lasts as long as this object, so the block ends it before the results
            // are checked.
            FailingCopies failing(filesBeforeFailure);
            QVERIFY(!moveItemNoReplace(from, to, &error));
        }
        QVERIFY2(error.contains(QStringLiteral("B.app")), qPrintable(error));
        verifyBundle(from);
        QCOMPARE(test::folderEntries(other.path()), QStringList());

        // A copy reads and writes files even within one file system, so this destination can stay
        // in the home.
        const QString copy = home.scratch(QStringLiteral("c")) + QStringLiteral("/B copy.app");
        {
            FailingCopies failing(filesBeforeFailure);
            QVERIFY(!copyItemNoReplace(from, copy, &error));
        }
        QCOMPARE(test::folderEntries(home.scratch(QStringLiteral("c"))), QStringList());
    }

    // The link keeps leading to the item until the item is complete in its place.
    void moveOntoLink_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::addColumn<int>("filesBeforeFailure");
        // -1 means that no copy fails: the test expects success exactly when this number is
        // negative.
        QTest::newRow("same file system") << false << -1;
        QTest::newRow("across file systems") << true << -1;
        QTest::newRow("across file systems, copy fails half way") << true << 1;
    }
    void moveOntoLink()
    {
        QFETCH(bool, otherFileSystem);
        QFETCH(int, filesBeforeFailure);
        const MoveCase c(otherFileSystem);
        if (!c.ready)
            QSKIP("no second file system");
        const QString &from = c.from, &folder = c.folder, &to = c.to;
        // The destination starts as a link to the source, which the move has to replace with the
        // item itself.
        QVERIFY(makeSymbolicLink(from, to));
        QString error;
        bool moved = false;
        {
            FailingCopies failing(filesBeforeFailure);
            moved = moveItemOntoLink(from, to, &error);
        }
        QCOMPARE(moved, filesBeforeFailure < 0);
        QCOMPARE(test::folderEntries(folder), QStringList{QStringLiteral("B.app")});
        if (moved) {
            // Needed besides verifyBundle, which would also succeed through a link that still
            // leads to an intact bundle.
            QVERIFY(!QFileInfo(to).isSymLink());
            verifyBundle(to);
            QCOMPARE(test::folderEntries(QFileInfo(from).path()), QStringList());
        } else {
            QVERIFY2(error.contains(QStringLiteral("B.app")), qPrintable(error));
            // After a failure the link must be as it was, so the path that users of the item know
            // still works.
            QCOMPARE(QFile::symLinkTarget(to), from);
            verifyBundle(from);
            QCOMPARE(test::folderEntries(QFileInfo(from).path()), QStringList{QStringLiteral("B.app")});
        }
    }

    // The entry (the item itself, or a link to it) leads to the moved item: to the source until
    // the copy is complete, then to the copy; the source is set aside for removal only then.
    void moveAndLink_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::addColumn<bool>("entryIsLink");
        QTest::addColumn<int>("filesBeforeFailure");
        for (bool other : {false, true}) {
            const char* fs = other ? " across file systems" : "";
            QTest::addRow("entry is the item%s", fs) << other << false << -1;
            QTest::addRow("entry is a link%s", fs) << other << true << -1;
        }
        // A failing copy is tried only across file systems, since the other rows move without
        // copying.
        QTest::newRow("entry is the item, copy fails half way") << true << false << 1;
        QTest::newRow("entry is a link, copy fails half way") << true << true << 1;
    }
    void moveAndLink()
    {
        QFETCH(bool, otherFileSystem);
        QFETCH(bool, entryIsLink);
        QFETCH(int, filesBeforeFailure);
        const MoveCase c(otherFileSystem);
        if (!c.ready)
            QSKIP("no second file system");
        // The entry is either the source path itself, which must turn from a folder into a link,
        // or a link in a third folder, which must change its target.
        const QString entry =
            entryIsLink ? c.home.scratch(QStringLiteral("apps")) + QStringLiteral("/B.app") : c.from;
        if (entryIsLink)
            QVERIFY(makeSymbolicLink(c.from, entry));
        QString error, leftover;
        bool moved = false;
        {
            FailingCopies failing(filesBeforeFailure);
            moved = moveItemAndLink(c.from, c.to, entry, &error, &leftover);
        }
        QCOMPARE(moved, filesBeforeFailure < 0);
        if (!moved) {
            QVERIFY2(error.contains(QStringLiteral("B.app")), qPrintable(error));
            // With nothing set aside the caller has nothing to remove; the source is still the
            // real item.
            QVERIFY(leftover.isEmpty());
            QCOMPARE(QFileInfo(entry).isSymLink(), entryIsLink);
            verifyBundle(c.from);
            // Unlike in moveOntoLink, nothing stood at the destination before, so the folder must
            // be empty again.
            QCOMPARE(test::folderEntries(c.folder), QStringList());
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QFile::symLinkTarget(entry), c.to);
        verifyBundle(c.to);
        QCOMPARE(test::folderEntries(c.folder), QStringList{QStringLiteral("B.app")});
        // Only a copied source is left to remove, under a hidden name beside where it was.
        const QStringList beside = test::folderEntries(QFileInfo(c.from).path());
        if (!otherFileSystem) {
            QVERIFY(leftover.isEmpty());
            // When the entry was the item, the new link now has its name in the source folder.
            // When the entry is elsewhere, the source folder is empty.
            QCOMPARE(beside, entryIsLink ? QStringList() : QStringList{QStringLiteral("B.app")});
            return;
        }
        QCOMPARE(QFileInfo(leftover).path(), QFileInfo(c.from).path());
        QVERIFY(QFileInfo(leftover).fileName().startsWith(QStringLiteral(".B.app.davlo-removing-")));
        // The set-aside source is still complete here. Deleting it is a separate step that the
        // caller takes with removeSetAside.
        verifyBundle(leftover);
        removeSetAside(leftover);
        QCOMPARE(test::folderEntries(QFileInfo(c.from).path()),
                 entryIsLink ? QStringList() : QStringList{QStringLiteral("B.app")});
    }

    // The destination is an ordinary file and no link, so both functions that replace links must
    // refuse it and keep its contents.
    void moveOntoLinkLeavesOtherItemsAlone()
    {
        const MoveCase c(false);
        test::TempHome::writeFile(c.to, "mine");
        QString error;
        QVERIFY(!moveItemOntoLink(c.from, c.to, &error));
        QVERIFY2(error.contains(QStringLiteral("same name already exists")), qPrintable(error));
        QCOMPARE(test::TempHome::readFile(c.to), QByteArray("mine"));
        verifyBundle(c.from);
        QVERIFY(!replaceSymbolicLink(c.from, c.to, &error));
        QCOMPARE(test::TempHome::readFile(c.to), QByteArray("mine"));
    }

    void replaceSymbolicLinkInOneStep()
    {
        const MoveCase c(false);
        // The first call finds nothing at the path and creates the link, whose target need not
        // exist. The second call replaces that link.
        QVERIFY(replaceSymbolicLink(QStringLiteral("/nowhere"), c.to));
        QCOMPARE(QFile::symLinkTarget(c.to), QStringLiteral("/nowhere"));
        QVERIFY(replaceSymbolicLink(c.from, c.to));
        QCOMPARE(QFile::symLinkTarget(c.to), c.from);
        QCOMPARE(test::folderEntries(c.folder), QStringList{QStringLiteral("B.app")});
    }

    void copyKeepsLinksAndSource()
    {
        test::TempHome home;
        const QString from = makeBundle(home.scratch(QStringLiteral("a")) + QStringLiteral("/B.app"));
        const QString to = home.scratch(QStringLiteral("a")) + QStringLiteral("/B copy.app");
        QString error;
        QVERIFY2(copyItemNoReplace(from, to, &error), qPrintable(error));
        verifyBundle(from);
        verifyBundle(to);
        // A space sorts before a dot, so the copy comes first in the listing.
        QCOMPARE(test::folderEntries(home.scratch(QStringLiteral("a"))),
                 (QStringList{"B copy.app", "B.app"}));
    }

    // Work names stay within the file system's 255-byte limit whatever name the item has: a
    // long name moves to another file system and back onto its link, and is copied.
    void longNamesMoveAndCopy_data()
    {
        QTest::addColumn<QString>("name");
        // 190 letters and the four of ".app" make 194 bytes.
        QTest::newRow("190 characters") << QString(190, QLatin1Char('g')) + QStringLiteral(".app");
        // 251 + 4 = 255 bytes, exactly the limit: a work name that added even one character to the
        // full name could not be created.
        QTest::newRow("the longest name") << QString(251, QLatin1Char('g')) + QStringLiteral(".app");
        // Each of these characters takes three bytes in UTF-8: 83 * 3 + 4 = 253 bytes, though only
        // 87 characters. Counting characters instead of bytes would find plenty of room.
        QTest::newRow("three bytes a character") << QString(83, QChar(0xAC00)) + QStringLiteral(".app");
    }
    void longNamesMoveAndCopy()
    {
        QFETCH(QString, name);
        test::TempHome home;
        test::OtherFileSystem other;
        if (!other.isValid())
            QSKIP("no second file system");
        const QString entry = makeBundle(home.scratch(QStringLiteral("apps")) + QLatin1Char('/') + name);
        const QString away = other.path() + QLatin1Char('/') + name;
        QString error;
        // Source and entry are the same path, so a link takes the item's place. No leftover is
        // asked for, yet the listing at the end must show nothing but the item.
        QVERIFY2(moveItemAndLink(entry, away, entry, &error), qPrintable(error));
        QCOMPARE(QFile::symLinkTarget(entry), away);
        QVERIFY2(moveItemOntoLink(away, entry, &error), qPrintable(error));
        QVERIFY(!QFileInfo(entry).isSymLink());
        verifyBundle(entry);
        const QString copy = home.scratch(QStringLiteral("copies")) + QLatin1Char('/') + name;
        QVERIFY2(copyItemNoReplace(entry, copy, &error), qPrintable(error));
        verifyBundle(copy);
        QCOMPARE(test::folderEntries(QFileInfo(entry).path()), QStringList{name});
        QCOMPARE(test::folderEntries(other.path()), QStringList());
    }

    // The sweep reads a work name's marker and owner from its end: the item's own name may hold
    // a marker too (a bottle may be called "x.davlo-removing-y").
    void sweepReadsMarkersFromTheEnd_data()
    {
        QFile stat(QStringLiteral("/proc/self/stat"));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        // The owner part of a work name is a pid and the start ticks of that process. This test's
        // own values name an owner that is certainly running.
        const QString self = QStringLiteral("%1-%2").arg(::getpid()).arg(*statStartTicks(stat.readAll()));
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        // 999999999 is above the highest pid Linux can give out (4194304), so the owner cannot be
        // running. A staged copy is kept all the same.
        QTest::newRow("waiting copy of a bottle with a marker in its name")
            << ".x.davlo-partial-y.app.davlo-staged-999999999-1-ab" << false;
        // Kept because its owner still runs, although the earlier marker in the name is of another
        // kind.
        QTest::newRow("set-aside source of a running move")
            << ".x.davlo-partial-y.app.davlo-removing-" + self + "-cd" << false;
        // A journal is kept too, even with its owner gone.
        QTest::newRow("record of an operation") << ".x.davlo-removing-y.app.davlo-journal-999999999-1-ab" << false;
        // The one row that is removed: the last marker says partial and the owner is gone. Read
        // from the front, the name would pass for a staged copy and stay.
        QTest::newRow("partial copy of a process gone")
            << ".x.davlo-staged-y.app.davlo-partial-999999999-1-ab" << true;
        // Without the leading dot this is no work name, even though it ends like one.
        QTest::newRow("the bottle itself") << "x.davlo-removing-999999999-1-ab" << false;
    }
    void sweepReadsMarkersFromTheEnd()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        test::TempHome home;
        const QString folder = home.scratch(QStringLiteral("apps"));
        // Makes the named item a folder with contents, so removing it takes more than deleting an
        // empty entry.
        test::TempHome::writeFile(folder + QLatin1Char('/') + name + QStringLiteral("/Contents/Info.plist"),
                                  "x");
        QCOMPARE(removeAbandonedWork(folder), removed ? QStringList{name} : QStringList());
        QCOMPARE(test::folderEntries(folder), removed ? QStringList() : QStringList{name});
    }

    // Covers a link given directly, where only the link may go, and links met inside a folder that
    // is being removed.
    void removeItemNeverEntersLinks()
    {
        test::TempHome home;
        const QString target = makeBundle(home.scratch(QStringLiteral("vol")) + QStringLiteral("/B.app"));
        const QString link = home.scratch(QStringLiteral("apps")) + QStringLiteral("/B.app");
        QVERIFY(makeSymbolicLink(target, link));
        QVERIFY(removeItem(link));
        QVERIFY(!itemExists(link));
        verifyBundle(target);

        // A real folder holding a link to "/" is removed without touching "/".
        QVERIFY(removeItem(target));
        QVERIFY(!itemExists(target));
        // Stands for everything the bundle's z: link leads to.
        QVERIFY(QFileInfo::exists(QStringLiteral("/bin")));
    }

    void linkOntoExistingItemFails()
    {
        test::TempHome home;
        const QString link = home.scratch(QStringLiteral("a")) + QStringLiteral("/L");
        test::TempHome::writeFile(link, "x");
        QString error;
        QVERIFY(!makeSymbolicLink(QStringLiteral("/"), link, &error));
        QVERIFY(error.contains(QStringLiteral("same name already exists")));
        // The file that was in the way must keep its contents, not just its name.
        QCOMPARE(test::TempHome::readFile(link), QByteArray("x"));
    }
};

// No test needs a window, so a core application is enough. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFileMoves)
#include "tst_filemoves.moc"
