/*
 * Checks how a stored, comma-separated text of game ids is read, changed and applied to a list of
 * games. Each of the three table-driven tests pairs a _data slot, which fills the rows, with the
 * slot of the same name, which Qt Test runs once per row. The last two tests pass a parsed set on
 * to the counting and filtering calls.
 */
#include "steam/views/HiddenGames.h"

#include <QTest>

using namespace davlo;

namespace {
SteamGame game(const QString& id)
{
    return SteamGame{id, QStringLiteral("Game ") + id, QStringLiteral("Folder") + id, {}};
}
} // namespace

class TestHiddenGames : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one") << "730" << QStringList{"730"};
        QTest::newRow("commas at both ends and doubled") << ",730,,10," << QStringList{"10", "730"};
        QTest::newRow("only commas") << ",,," << QStringList{};
        // Pieces are taken as they are: no trimming, no check.
        QTest::newRow("spaces kept") << " 730,abc" << QStringList{" 730", "abc"};
    }
    void parse()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, ids);
        // Comparing as sets makes the order of ids in a row irrelevant.
        QCOMPARE(HiddenGames::parse(stored), QSet<QString>(ids.cbegin(), ids.cend()));
    }

    void storedText_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << QVariant() << "";
        // Stray commas survive this step; dropping the empty pieces is left to parse().
        QTest::newRow("text") << QVariant(QStringLiteral(",730,,10,")) << ",730,,10,";
        // What the INI backend gives back for an unquoted value with commas.
        QTest::newRow("list") << QVariant(QStringList{"730", "", "10"}) << "730,,10";
    }
    void storedText()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        QCOMPARE(HiddenGames::storedText(stored), text);
    }

    void writing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("written");
        QTest::newRow("hide into nothing") << ""
                                           << "730" << true << "730";
        // Text order, not number order.
        QTest::newRow("sorted as text") << "730,10"
                                        << "220" << true << "10,220,730";
        // The empty pieces vanish even though only "9" was added, and "9" lands last because text
        // order compares first characters.
        QTest::newRow("messy value rewritten clean") << ",730,,10,"
                                                     << "9" << true << "10,730,9";
        QTest::newRow("hide twice") << "10"
                                    << "10" << true << "10";
        QTest::newRow("unhide") << "10,220,730"
                                << "220" << false << "10,730";
        QTest::newRow("unhide the last") << "10"
                                         << "10" << false << "";
        // Removing an absent id leaves the text as it was.
        QTest::newRow("unhide one not hidden") << "10"
                                               << "99" << false << "10";
    }
    void writing()
    {
        QFETCH(QString, stored);
        QFETCH(QString, id);
        QFETCH(bool, hide);
        QFETCH(QString, written);
        QCOMPARE(HiddenGames::withGame(stored, id, hide), written);
    }

    void staleIdsAreNotCounted()
    {
        const QList<SteamGame> games{game("10"), game("20"), game("30")};
        // Only "10" is both hidden and in the list, so the count is 1 although the set holds three
        // ids.
        QCOMPARE(HiddenGames::hiddenCount(games, HiddenGames::parse("10,999,888")), 1);
        QCOMPARE(HiddenGames::hiddenCount(games, HiddenGames::parse("999")), 0);
    }

    void visibleGamesKeepTheListOrder()
    {
        const QList<SteamGame> games{game("30"), game("10"), game("20")};
        const QSet<QString> hidden = HiddenGames::parse("10");
        // "30" before "20" shows that list order is kept, not sorted. The outer parentheses stop
        // the macro from splitting its arguments at the commas inside the braces.
        QCOMPARE(HiddenGames::visibleGames(games, hidden, false), (QList<SteamGame>{game("30"), game("20")}));
        QCOMPARE(HiddenGames::visibleGames(games, hidden, true), games);
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHiddenGames)
#include "tst_hiddengames.moc"
