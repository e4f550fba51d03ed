/*
 * Checks the game cover card and its parts, the badge, the Play button and the icon view, against
 * a loader that answers only when a test says so. A card asks for the portrait art first, then
 * once for the header image, and falls back to icon and name if both fail; tests step through
 * these phases by answering one path at a time. Others grab the widgets as images and measure
 * colours and contrast in the light and dark appearance. The appearance applies to the whole
 * application, so each test that sets it also puts it back.
 */
#include "look/ImageCache.h"
#include "look/Look.h"
#include "steam/views/DLSSBadge.h"
#include "steam/views/GameCoverCard.h"
#include "steam/views/GameIconView.h"
#include "tests/steam/views/FakeGameImageLoader.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/ViewSettings.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace davlo;
using Phase = GameCoverCard::CoverPhase;
using test::FakeGameImageLoader;

namespace {

// The fake loader matches requests by path alone, without the host. The 10 in both paths is the
// default id of game(), so the two have to change together.
const QString kArt = QStringLiteral("/steam/apps/10/library_600x900.jpg");
const QString kHeader = QStringLiteral("/steam/apps/10/header.jpg");

// The address must be https: with a plain http host the card fetches nothing and goes straight to
// the failed phase.
WebHosts hosts()
{
    WebHosts h;
    h.steamImages = QUrl(QStringLiteral("https://images.example"));
    return h;
}

SteamGame game(const QString& id = QStringLiteral("10"), std::optional<QString> icon = std::nullopt)
{
    return SteamGame{id, QStringLiteral("Harbor Lights"), QStringLiteral("Harbor Lights"), icon};
}

// The order of the members matters: card is built with a reference to loader and a callback that
// counts in plays, so both must exist before it and outlive it. The callback holds this, so a Card
// must stay where it was made.
struct Card
{
    explicit Card(const SteamGame& g = game(), std::optional<QString> dlss = std::nullopt,
                  bool starting = false, bool disabled = false)
        : card(
              g, g.name, dlss, starting, disabled, [this] { ++plays; }, loader, hosts())
    {
        // The pixel checks rely on this size: at 200 by 300, the point (100, 75) is the middle of
        // the card a quarter of the way down.
        card.resize(200, 300);
        card.show();
    }
    FakeGameImageLoader loader;
    int plays = 0;
    GameCoverCard card;
};

// WCAG's relative luminance and contrast ratio of two opaque colours.
double luminance(const QColor& color)
{
    // Undoes the sRGB curve, since luminance is a weighted sum of linear light. The weights add up
    // to 1, so white gives 1 and black 0; the loading grey of 0.16 gives about 0.022.
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The order of the arguments does not matter, as the lighter colour always goes on top. White on
// the 0.16 grey gives 1.05 / 0.072, about 14.6; equal colours give 1.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Blends a translucent colour onto an opaque one, because contrast() is only meaningful for opaque
// colours. White at half alpha over 0.16 gives 0.16 * 0.5 + 0.5 = 0.58 in each channel.
QColor over(const QColor& top, const QColor& below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                            top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// isVisible() is true only when the parents are shown too, so the card must have been shown before
// this is asked. A card that has not built its fallback has no icon view, which counts as not
// shown.
bool fallbackShown(const GameCoverCard& card)
{
    const auto* name = card.findChild<QLabel*>();
    return card.iconView() && card.iconView()->isVisible() && name && name->isVisible() &&
           name->text() == card.name();
}

} // namespace

class TestGameCoverCard : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this first and skips the remaining tests if it fails. Without the picture,
    // later tests would fail in ways that do not point to the missing file.
    void initTestCase()
    {
        QVERIFY2(!test::themeIcon().isNull(), "the icon theme's PNG is missing (scripts/deps.sh)");
    }

    void artThatLoadsAsksForNoHeader()
    {
        Card c;
        // The request is made while the card is being built, so it is already recorded here
        // without the event loop turning.
        QCOMPARE(c.loader.requests, QStringList{kArt});
        QCOMPARE(c.card.coverPhase(), Phase::loadingArt);
        // Still loading: a flat dark grey.
        const QImage loading = c.card.grab().toImage();
        QCOMPARE(loading.pixelColor(100, 75).rgb(), QColor::fromRgbF(0.16f, 0.16f, 0.16f).rgb());

        c.loader.answer(kArt, test::themeIcon());
        QCOMPARE(c.card.coverPhase(), Phase::art);
        QCOMPARE(c.loader.requests, QStringList{kArt});
        // The fallback is built only when it is needed: with art that loads the first time there
        // is no icon view at all, not merely a hidden one.
        QVERIFY(!c.card.iconView());
        QVERIFY(c.card.grab().toImage().pixelColor(100, 75).rgb() != loading.pixelColor(100, 75).rgb());
    }

    void failedArtFallsBackToTheHeaderOnce()
    {
        Card c;
        // answer() calls the card back before it returns, and the card asks for the header from
        // inside that call. The fake takes the due requests off its list first, so the new one can
        // be added meanwhile.
        c.loader.answer(kArt, std::nullopt);
        QCOMPARE(c.loader.requests, (QStringList{kArt, kHeader}));
        // While the header loads the card already shows the icon and the name.
        QCOMPARE(c.card.coverPhase(), Phase::loadingHeader);
        QVERIFY(fallbackShown(c.card));

        c.loader.answer(kHeader, test::themeIcon());
        QCOMPARE(c.card.coverPhase(), Phase::header);
        // The fallback was built while the header loaded, so here the icon view exists and is only
        // hidden.
        QVERIFY(!c.card.iconView()->isVisible());
        QCOMPARE(c.loader.requests, (QStringList{kArt, kHeader}));
    }

    void bothImagesFailing()
    {
        FakeGameImageLoader loader;
        // An entry holding nullopt is a prepared failure, which differs from having no entry,
        // where the request would stay pending. These answers come through the event loop, hence
        // the QTRY_COMPARE below.
        loader.answers.insert(kArt, std::nullopt);
        loader.answers.insert(kHeader, std::nullopt);
        GameCoverCard card(game(), QStringLiteral("Harbor Lights"), std::nullopt, false, false, {}, loader,
                           hosts());
        card.resize(200, 300);
        card.show();
        QTRY_COMPARE(card.coverPhase(), Phase::failed);
        QVERIFY(fallbackShown(card));
        // Nothing is asked again, however long the card stays.
        QTest::qWait(50);
        QCOMPARE(loader.requests, (QStringList{kArt, kHeader}));
        QCOMPARE(loader.pendingCount(), 0);
    }

    // The phase is read straight after construction: a cached image has to be taken up
    // synchronously, so the card never passes through the loading grey.
    void cachedArtShowsAtOnce()
    {
        FakeGameImageLoader loader;
        loader.cached.insert(kArt, test::themeIcon());
        GameCoverCard card(game(), QStringLiteral("Harbor Lights"), std::nullopt, false, false, {}, loader,
                           hosts());
        QCOMPARE(card.coverPhase(), Phase::art);
        QVERIFY(loader.requests.isEmpty());
    }

    // The id becomes part of the image's path, so only plain digits may pass: "10/../../x" would
    // lead to another path and "10?x=1" would add a query. Arabic-Indic digits are digits to
    // Unicode, so a test such as QChar::isDigit would let them through.
    void idsThatAreNoNumberAreNeverFetched_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("letters") << "abc";
        QTest::newRow("path") << "10/../../x";
        QTest::newRow("query") << "10?x=1";
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662");
        QTest::newRow("empty") << "";
    }
    void idsThatAreNoNumberAreNeverFetched()
    {
        QFETCH(QString, id);
        FakeGameImageLoader loader;
        GameCoverCard card(game(id), QStringLiteral("X"), std::nullopt, false, false, {}, loader, hosts());
        // Nothing is awaited: an id that is refused puts the card into the failed phase during
        // construction.
        QCOMPARE(card.coverPhase(), Phase::failed);
        QVERIFY(loader.requests.isEmpty());
        QVERIFY(card.iconView());
    }

    void plainHttpHostIsNeverFetched()
    {
        FakeGameImageLoader loader;
        WebHosts plain;
        plain.steamImages = QUrl(QStringLiteral("http://images.example"));
        GameCoverCard card(game(), QStringLiteral("X"), std::nullopt, false, false, {}, loader, plain);
        QCOMPARE(card.coverPhase(), Phase::failed);
        QVERIFY(loader.requests.isEmpty());
    }

    // The button shows only the verb, so its accessible name has to add the game, or the buttons
    // of several cards would sound the same.
    void playButton()
    {
        Card c;
        CoverPlayButton* play = c.card.playButton();
        QCOMPARE(play->text(), QStringLiteral("Play"));
        QCOMPARE(play->accessibleName(), QStringLiteral("Play Harbor Lights"));
        QCOMPARE(c.card.toolTip(), QStringLiteral("Harbor Lights"));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(c.plays, 1);
    }

    void namesAreShownAsWritten()
    {
        FakeGameImageLoader loader;
        const QString name = QStringLiteral("<b>Tags</b> & Co.");
        // The id is no number, so the card shows its fallback at once and the label exists without
        // any answer from the loader.
        GameCoverCard card(game(QStringLiteral("x")), name, std::nullopt, false, false, {}, loader, hosts());
        // Tool tips detect rich text by themselves, so a name that looks like markup has to be
        // escaped and wrapped to appear literally. The accessible name and the plain-text label
        // take no markup and must keep the raw name.
        QCOMPARE(card.toolTip(), QStringLiteral("<qt>&lt;b&gt;Tags&lt;/b&gt; &amp; Co.</qt>"));
        QCOMPARE(card.playButton()->accessibleName(), QStringLiteral("Play ") + name);
        const auto* label = card.findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), name);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void startingAndDisabled()
    {
        // Starting and disabled are separate flags: the first changes the text and the accessible
        // name, the second blocks the click. Both are cleared below before a click counts again.
        Card c(game(), std::nullopt, true, true);
        CoverPlayButton* play = c.card.playButton();
        QCOMPARE(play->text(), QString::fromUtf8("Starting…"));
        QVERIFY(play->isStarting());
        QCOMPARE(play->accessibleName(), QStringLiteral("Starting Harbor Lights"));
        QVERIFY(!play->isEnabled());
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(c.plays, 0);

        c.card.setStarting(false);
        c.card.setPlayDisabled(false);
        QCOMPARE(play->text(), QStringLiteral("Play"));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(c.plays, 1);
    }

    // The column is a QVariant so that a row can tell "no level" (an invalid variant) from an
    // empty string. Both end without a badge, as does "DLSS", since levels are matched with their
    // case.
    void dlssBadge_data()
    {
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("framegen") << QVariant("framegen") << "DLSS + Frame Gen"
                                  << "sparkles";
        QTest::newRow("dlss") << QVariant("dlss") << "DLSS"
                              << "sparkles";
        QTest::newRow("none") << QVariant("none") << "No DLSS"
                              << "minus.circle";
        QTest::newRow("upper case") << QVariant("DLSS") << ""
                                    << "";
        QTest::newRow("empty") << QVariant("") << ""
                               << "";
        QTest::newRow("other word") << QVariant("fsr") << ""
                                    << "";
        QTest::newRow("no level") << QVariant() << ""
                                  << "";
    }
    void dlssBadge()
    {
        QFETCH(QVariant, level);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        const std::optional<QString> dlss = level.isValid() ? std::optional(level.toString()) : std::nullopt;
        Card c(game(), dlss);
        DLSSBadge* badge = c.card.badge();
        // A card without a known level may have no badge at all or a hidden one; either passes.
        QCOMPARE(badge && badge->isVisible(), !title.isEmpty());
        if (!title.isEmpty()) {
            QCOMPARE(badge->title(), title);
            QCOMPARE(badge->property("symbolName").toString(), symbol);
            QVERIFY(!badge->toolTip().isEmpty());
            // Top-right corner, 8 in from both edges.
            QCOMPARE(badge->geometry().right(), c.card.width() - 8 - 1);
            QCOMPARE(badge->geometry().top(), 8);
        }

        // The badge alone, for the same level.
        DLSSBadge alone(dlss);
        QCOMPARE(alone.title(), title);
        QCOMPARE(alone.property("symbolName").toString(), symbol);
        QCOMPARE(alone.isHidden(), title.isEmpty());
        // An empty size hint keeps a badge without a title from claiming room wherever it is
        // placed.
        QCOMPARE(alone.sizeHint().isEmpty(), title.isEmpty());

        // A level that arrives later, in its corner too.
        c.card.setDlss(QStringLiteral("dlss"));
        QVERIFY(c.card.badge() && c.card.badge()->isVisible());
        // QRect::right() is the last column inside the rectangle, one less than x + width. On a
        // card 200 wide with a margin of 8 that makes 191.
        QCOMPARE(c.card.badge()->geometry().right(), c.card.width() - 8 - 1);
        QCOMPARE(c.card.badge()->geometry().top(), 8);
        // Going back to the row's own level must hide the badge again when that level has no
        // title, so it follows changes in both directions.
        c.card.setDlss(dlss);
        QCOMPARE(c.card.badge()->isVisible(), !title.isEmpty());
    }

    void badgeReadsOnTheCardInBothAppearances_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("dark");
        for (const char* level : {"framegen", "dlss", "none"}) {
            QTest::addRow("%s light", level) << QString::fromLatin1(level) << false;
            QTest::addRow("%s dark", level) << QString::fromLatin1(level) << true;
        }
    }
    void badgeReadsOnTheCardInBothAppearances()
    {
        QFETCH(QString, level);
        QFETCH(bool, dark);
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        // Runs even when a check fails and returns early; otherwise the tests that follow would be
        // drawn in this row's appearance.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });

        // The surfaces the badge sits on before and without art: loading grey, the fallback's
        // grey while the header loads, and the band above a fitted header image.
        Card loading(game(), level);
        // The three cards are taken to different phases by what is answered: nothing, a failed
        // art, or a failed art followed by a header that loads.
        Card fallback(game(), level);
        fallback.loader.answer(kArt, std::nullopt);
        Card header(game(), level);
        header.loader.answer(kArt, std::nullopt);
        header.loader.answer(kHeader, test::themeIcon());
        for (Card* c : {&loading, &fallback, &header}) {
            const DLSSBadge* badge = c->card.badge();
            QVERIFY(badge && badge->isVisible());
            QCOMPARE(isDark(badge->palette()), dark);
            // Inside the capsule, in the padding above the title: the card and the capsule's fill.
            const QRect at = badge->geometry();
            // Taken from the grabbed card, so the capsule's fill is already blended with the
            // surface under it. One pixel below the top edge stays clear of the title's letters,
            // which would spoil the sample.
            const QColor behind = c->card.grab().toImage().pixelColor(at.center().x(), at.top() + 1);
            // The text colour may be translucent, so it is blended with the sampled background
            // before it is measured.
            const QColor text = over(badge->textColor(), behind);
            const double ratio = contrast(text, behind);
            QVERIFY2(ratio >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), behind.name()).arg(ratio)));
        }
    }

    // The Play button's focus ring reads (3:1) on the button's white fill in both appearances:
    // in the accent it was a grey ring in the dark one.
    void playButtonFocusRingReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void playButtonFocusRingReads()
    {
        QFETCH(bool, dark);
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        Card c;
        c.card.activateWindow();
        // A widget has keyboard focus only while its window is active, so without this wait
        // hasFocus() below could fail.
        QVERIFY(QTest::qWaitForWindowActive(&c.card));
        CoverPlayButton* play = c.card.playButton();
        // Focus goes to the card first, so the two pictures of the button differ by its focus and
        // not by the window being active in only one of them.
        c.card.setFocus(Qt::OtherFocusReason);
        const QImage unfocused = test::rendered(play);
        // Focus is given as if by the Tab key, the case in which a ring matters; a style may draw
        // none for focus that came from the mouse.
        play->setFocus(Qt::TabFocusReason);
        QVERIFY(play->hasFocus());
        const QImage focused = test::rendered(play);
        // About a pixel's width all the way round at least.
        const int ring = test::focusRingPixels(unfocused, focused, play->rect());
        QVERIFY2(ring >= play->width() + play->height(), qPrintable(QString::number(ring)));
    }

    // A card without art (loading, the fallback, a fitted header) keeps an edge that stands 3:1
    // off the page behind it, in both appearances: its grey nearly equals the dark page.
    void cardWithoutArtHasAVisibleEdge_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardWithoutArtHasAVisibleEdge()
    {
        QFETCH(bool, dark);
        applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        Card loading;
        Card fallback;
        fallback.loader.answer(kArt, std::nullopt);
        Card header;
        header.loader.answer(kArt, std::nullopt);
        header.loader.answer(kHeader, test::themeIcon());
        for (Card* c : {&loading, &fallback, &header}) {
            // The grab holds the card alone, so the page it would sit on is taken from the window
            // colour of its palette.
            const QColor page = c->card.palette().color(QPalette::Window);
            const QImage image = c->card.grab().toImage();
            // The straight left and right edges, in the upper half, above the shade.
            for (const int x : {0, image.width() - 1}) {
                // The coordinates come from the image's own size, so both edge columns are hit
                // even when the screen is scaled. At a scale of 1 the row is 300 / 4 = 75.
                const QColor edge = image.pixelColor(x, image.height() / 4);
                QVERIFY2(contrast(edge, page) >= 3.0,
                         qPrintable(QStringLiteral("%1 on %2, phase %3")
                                        .arg(edge.name(), page.name())
                                        .arg(int(c->card.coverPhase()))));
            }
        }
    }

    void hoverZoomsOnlyTheArt()
    {
        Card c(game(), QStringLiteral("dlss"));
        c.loader.answer(kArt, test::themeIcon());
        const QRect button = c.card.playButton()->geometry();
        const QRect badge = c.card.badge()->geometry();
        c.card.setHovering(true);
        // The zoom may take time to get there, so the value is awaited. The geometries are
        // compared only at full zoom, when any shift of the button or badge would show.
        QTRY_COMPARE(c.card.artScale(), 1.04);
        QCOMPARE(c.card.playButton()->geometry(), button);
        QCOMPARE(c.card.badge()->geometry(), badge);
        c.card.setHovering(false);
        QTRY_COMPARE(c.card.artScale(), 1.0);
    }

    // The cache is asked by the icon's file path, the same string the view was given. An icon that
    // cannot be read and no icon at all both end in the same symbol, so the view is never blank.
    void iconViewUsesTheImageCache()
    {
        const QString icon = test::themeIconFile();
        GameIconView withIcon(game(QStringLiteral("10"), icon));
        QVERIFY(withIcon.showsIcon());
        QVERIFY(ImageCache::contains(icon));
        QCOMPARE(withIcon.size(), QSize(40, 40));

        GameIconView broken(game(QStringLiteral("10"), QStringLiteral("/nonexistent/icon.png")));
        QVERIFY(!broken.showsIcon());
        QCOMPARE(broken.property("symbolName").toString(), QStringLiteral("gamecontroller.fill"));
        QCOMPARE(broken.accessibleName(), QStringLiteral("Game icon"));

        GameIconView none(game());
        QVERIFY(!none.showsIcon());
        QCOMPARE(none.property("symbolName").toString(), QStringLiteral("gamecontroller.fill"));
    }

    // The game's own icon file has to reach the icon view inside the card, where the other
    // fallback tests have only the symbol.
    void fallbackShowsTheIconFile()
    {
        FakeGameImageLoader loader;
        loader.answers.insert(kArt, std::nullopt);
        loader.answers.insert(kHeader, std::nullopt);
        GameCoverCard card(game(QStringLiteral("10"), test::themeIconFile()), QStringLiteral("Harbor Lights"),
                           std::nullopt, false, false, {}, loader, hosts());
        QTRY_COMPARE(card.coverPhase(), Phase::failed);
        QVERIFY(card.iconView()->showsIcon());
    }

private:
    // Held as a member so that it exists before the first test runs and lasts until the last one
    // is over.
    test::ViewSettings m_settings;
};

// Widgets need a full QApplication, so a platform to draw on is required here, though an offscreen
// one can serve.
QTEST_MAIN(TestGameCoverCard)
#include "tst_gamecovercard.moc"
