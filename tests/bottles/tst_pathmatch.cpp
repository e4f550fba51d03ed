/*
 * Runs resolveCaseInsensitive on a real folder tree and checks which spelling of a path comes
 * back. The tree is built once, before the other slots, and those only read it, so a row can rely
 * on names that initTestCase created. Rows are written relative to the temporary root and made
 * absolute before the call; relativePath covers a relative and an empty path instead.
 */
#include "bottles/PathMatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

class TestPathMatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resolveCaseInsensitive_data();
    void resolveCaseInsensitive();
    void relativePath();

private:
    QTemporaryDir m_root;
};

void TestPathMatch::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir root(m_root.path());
    QVERIFY(root.mkpath(QStringLiteral("drive_c/Program Files/Game")));
    QVERIFY(root.mkpath(QStringLiteral("drive_c/both/Exact")));
    // This folder differs from the one before it only in case, so the tree needs a file system
    // that tells case apart.
    QVERIFY(root.mkpath(QStringLiteral("drive_c/both/exact")));
    for (const char* file : {"drive_c/Program Files/Game/Game.exe", "drive_c/both/Exact/a.txt",
                             "drive_c/both/exact/b.txt", "drive_c/both/ZED"}) {
        QFile f(root.filePath(QString::fromLatin1(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(root.filePath(QStringLiteral("drive_c/Program Files")),
                        root.filePath(QStringLiteral("drive_c/Linked"))));
}

void TestPathMatch::resolveCaseInsensitive_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // relative to the root; empty: the path unchanged
    QTest::newRow("exists as written") << "drive_c/Program Files/Game/Game.exe"
                                       << "drive_c/Program Files/Game/Game.exe";
    QTest::newRow("every component in other case") << "DRIVE_C/program files/GAME/game.EXE"
                                                   << "drive_c/Program Files/Game/Game.exe";
    QTest::newRow("folder only") << "drive_c/program files/Game"
                                 << "drive_c/Program Files/Game";
    QTest::newRow("exact component wins") << "drive_c/both/exact/b.txt"
                                          << "drive_c/both/exact/b.txt";
    // The folder exact exists as written, so the search stays in it and finds just b.txt. The
    // a.txt in Exact does not count, and the path comes back as given.
    QTest::newRow("the other variant is not searched") << "drive_c/both/exact/A.TXT"
                                                       << "";
    // EXACT fits both folders but equals neither. Upper-case E sorts before lower-case e, so Exact
    // is chosen, and a.txt is found there.
    QTest::newRow("first in name order") << "drive_c/both/EXACT/a.txt"
                                         << "drive_c/both/Exact/a.txt";
    QTest::newRow("through a link") << "drive_c/linked/game/game.exe"
                                    << "drive_c/Linked/Game/Game.exe";
    QTest::newRow("last component missing") << "drive_c/program files/Game/other.exe"
                                            << "";
    QTest::newRow("inside a file") << "drive_c/both/zed/x"
                                   << "";
    // The result has neither the doubled slash nor the one at the end.
    QTest::newRow("doubled slashes") << "drive_c//program files/GAME/"
                                     << "drive_c/Program Files/Game";
}

void TestPathMatch::resolveCaseInsensitive()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString full = m_root.path() + QLatin1Char('/') + path;
    const QString want = expected.isEmpty() ? full : m_root.path() + QLatin1Char('/') + expected;
    QCOMPARE(davlo::resolveCaseInsensitive(full), want);
}

void TestPathMatch::relativePath()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_root.path()));
    const QString resolved = davlo::resolveCaseInsensitive(QStringLiteral("DRIVE_C/Program files"));
    // The old folder is restored before the comparison, because a failing QCOMPARE returns at once
    // and would leave later tests in the temporary folder.
    QDir::setCurrent(previous);
    QCOMPARE(resolved, QStringLiteral("drive_c/Program Files"));
    QCOMPARE(davlo::resolveCaseInsensitive(QString()), QString());
}

QTEST_GUILESS_MAIN(TestPathMatch)
#include "tst_pathmatch.moc"
