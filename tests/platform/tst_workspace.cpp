#include "platform/Workspace.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <unistd.h>

using namespace davlo;

namespace {
// Treats the given folder as the top of its file system, so a test's top-level trash stays
// inside its own temporary folder.
class TopFolderWorkspace : public Workspace
{
public:
    TopFolderWorkspace(const QString& homeTrash, QString top) : Workspace(homeTrash), m_top(std::move(top)) {}

protected:
    QString mountRoot(const QString&) const override { return m_top; }

private:
    QString m_top;
};
} // namespace

class TestWorkspace : public QObject
{
    Q_OBJECT
private slots:
    void linkAndTargetBothGoToTrash()
    {
        test::TempHome home;
        const QString trash = home.home() + QStringLiteral("/.local/share/Trash");
        Workspace workspace(trash);
        const QString real = home.scratch(QStringLiteral("vol")) + QStringLiteral("/Games.app");
        test::TempHome::writeFile(real + QStringLiteral("/Contents/file"), "x");
        const QString link = home.scratch(QStringLiteral("apps")) + QStringLiteral("/Games.app");
        QVERIFY(QFile::link(real, link));

        QCOMPARE(workspace.moveToTrash({link, real}), std::nullopt);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(real));
        // The link went as a link; the bundle (a clash of names) as Games.app.2.
        QVERIFY(QFileInfo(trash + QStringLiteral("/files/Games.app")).isSymLink());
        QCOMPARE(test::TempHome::readFile(trash + QStringLiteral("/files/Games.app.2/Contents/file")),
                 QByteArray("x"));
        const QByteArray info = test::TempHome::readFile(trash + QStringLiteral("/info/Games.app.trashinfo"));
        QVERIFY(info.startsWith("[Trash Info]\nPath=/"));
        QVERIFY2(info.contains("/apps/Games.app\nDeletionDate="), info.constData());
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
        QCOMPARE(test::TempHome::readFile(real + QStringLiteral("/Contents/file")), QByteArray("x"));
    }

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
        QVERIFY2(info.contains("/My%20Game%25.app\n"), info.constData());
    }

    void missingItemFails()
    {
        test::TempHome home;
        Workspace workspace(home.home() + QStringLiteral("/.local/share/Trash"));
        const std::optional<QString> error =
            workspace.moveToTrash({home.home() + QStringLiteral("/nothing.app")});
        QVERIFY(error);
        QVERIFY2(error->contains(QStringLiteral("“nothing.app”")), qPrintable(*error));
    }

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
        const QString topTrash = other.path() + QStringLiteral("/.Trash-") + QString::number(::getuid());
        QCOMPARE(test::TempHome::readFile(topTrash + QStringLiteral("/files/Games.app/Contents/file")),
                 QByteArray("x"));
        // Relative to the top, so the volume can come back under another mount point.
        const QByteArray info =
            test::TempHome::readFile(topTrash + QStringLiteral("/info/Games.app.trashinfo"));
        QVERIFY2(info.contains("\nPath=Fennow%20Bottles/Games.app\n"), info.constData());
        QCOMPARE(test::folderEntries(homeTrash + QStringLiteral("/files")), QStringList());
    }

    void customIconOfAFolder_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("iconFile");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n....", 12) << QStringLiteral(".icon.png");
        QTest::newRow("ico") << QByteArray("\0\0\1\0\1\0....", 10) << QStringLiteral(".icon.ico");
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

        QCOMPARE(workspace.setCustomIcon(folder, image), !iconFile.isEmpty());
        if (iconFile.isEmpty()) {
            QCOMPARE(test::folderEntries(folder), QStringList());
            return;
        }
        QCOMPARE(test::TempHome::readFile(folder + QLatin1Char('/') + iconFile), image);
        QCOMPARE(test::TempHome::readFile(folder + QStringLiteral("/.directory")),
                 "[Desktop Entry]\nIcon=" + (folder + QLatin1Char('/') + iconFile).toUtf8() + '\n');
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
