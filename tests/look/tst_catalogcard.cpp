/*
 * Checks the catalog card and the logo lookup its tile uses, first through the objects' own
 * answers and then through pixels of the rendered tile. The set-up notes where the shipped logos
 * are and then points the resource variable at a temporary folder, so the tests write their own
 * SVGs while the shipped ones are still read from the noted path. A logo once loaded stays loaded
 * for the whole run, so the lookup tests each use a logo name of their own.
 */
#include "look/BrandLogo.h"
#include "look/CatalogCard.h"
#include "look/ClampedLabel.h"
#include "look/Look.h"
#include "tests/support/TempHome.h"
#include "tests/support/ViewSettings.h"

#include <QDir>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

using namespace davlo;

namespace {

const QByteArray kSquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                           "<rect width=\"10\" height=\"10\"/></svg>";

// Compares each colour channel on its own and ignores alpha. With the tolerance of 6, a red of 249
// still counts as near 255, while 248 does not.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestCatalogCard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_resources;
    test::ViewSettings m_views;
    // The build's resources, with the logos the application ships.
    QString m_shipped;

    QString logoFile(const QString& name) const
    {
        return m_resources.filePath(QStringLiteral("Logos/%1.svg").arg(name));
    }
    void writeLogo(const QString& name, const QByteArray& bytes) const
    {
        test::TempHome::writeFile(logoFile(name), bytes);
    }

private slots:
    // Qt Test runs this once before the other tests. The shipped folder is noted before the
    // variable changes, so `m_shipped` does not depend on the new value.
    void initTestCase()
    {
        m_shipped = test::resourceDir();
        // The application's resources folder, with logos the tests write.
        qputenv("DAVLO_RESOURCE_DIR", m_resources.path().toLocal8Bit());
        // A fixed appearance keeps the accent and the tile colours from depending on the desktop's
        // own setting.
        applyAppearance(AppAppearance::light);
    }

    // Comparing pointers shows that the same renderer is handed out again; with the file removed,
    // a fresh load would have nothing to read. The test does not delete the renderer, which stays
    // with the cache.
    void aLoadedLogoIsKeptEvenWhenItsFileGoes()
    {
        writeLogo(QStringLiteral("kept"), kSquare);
        QSvgRenderer* first = BrandLogo::logoImage(QStringLiteral("kept"));
        QVERIFY(first);
        QVERIFY(QFile::remove(logoFile(QStringLiteral("kept"))));
        QCOMPARE(BrandLogo::logoImage(QStringLiteral("kept")), first);
    }

    // A failed lookup must not be remembered, or a logo that arrives later would stay hidden until
    // the next start.
    void aMissIsLookedForAgain()
    {
        QVERIFY(!BrandLogo::logoImage(QStringLiteral("later")));
        writeLogo(QStringLiteral("later"), kSquare);
        QVERIFY(BrandLogo::logoImage(QStringLiteral("later")));
    }

    // Bytes that do not parse count as a miss too, so a good file written under the same name is
    // picked up by the next call.
    void aFileThatIsNoSvgGivesNoLogo()
    {
        writeLogo(QStringLiteral("garbage"), "this is <not an svg");
        QVERIFY(!BrandLogo::logoImage(QStringLiteral("garbage")));
        writeLogo(QStringLiteral("garbage"), kSquare);
        QVERIFY(BrandLogo::logoImage(QStringLiteral("garbage")));
    }

    void theShippedLogosAreSvgs_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"steam", "epicgames", "gogdotcom", "battledotnet", "ea", "ubisoft"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void theShippedLogosAreSvgs()
    {
        QFETCH(QString, name);
        // Reads the file directly instead of through BrandLogo, whose resource folder is the
        // temporary one by now.
        QSvgRenderer renderer(m_shipped + QStringLiteral("/Logos/%1.svg").arg(name));
        QVERIFY(renderer.isValid());
    }

    // The tile's colours depend only on whether a logo is given.
    void iconTile_data()
    {
        QTest::addColumn<QString>("logo"); // empty: none
        QTest::addColumn<bool>("showsLogo");
        QTest::addColumn<bool>("white");
        QTest::newRow("no logo: the symbol in the accent") << QString() << false << false;
        QTest::newRow("logo: the artwork in white on the brand") << QStringLiteral("block") << true << true;
        // This logo is named but has no file. The tile falls back to the symbol, yet keeps the
        // white and brand colours, because those follow from a logo being given and not from its
        // being found.
        QTest::newRow("missing logo: the symbol in white on the brand") << QStringLiteral("missing") << false << true;
    }
    void iconTile()
    {
        QFETCH(QString, logo);
        QFETCH(bool, showsLogo);
        QFETCH(bool, white);
        writeLogo(QStringLiteral("block"), kSquare);
        const QColor tint = colorFromHex(0x86328A);
        // An empty column becomes nullopt, which keeps "no logo given" apart from "logo given but
        // missing".
        CatalogCard card(QStringLiteral("GOG Galaxy"), QStringLiteral("DRM-free games"), QStringLiteral("g.square.fill"),
                         tint, logo.isEmpty() ? std::nullopt : std::optional<QString>(logo),
                         QStringLiteral("Install"), false, {});
        card.show();
        CatalogIconTile* tile = card.iconTile();
        QCOMPARE(tile->size(), QSize(46, 46));
        QCOMPARE(tile->showsLogo(), showsLogo);
        QCOMPARE(tile->property("symbolName").toString(), QStringLiteral("g.square.fill"));
        // Without a logo the background is the accent at 16% opacity, while the foreground is the
        // same accent at full strength.
        QColor faintAccent = fennowAccent(tile->palette());
        faintAccent.setAlphaF(0.16f);
        QCOMPARE(tile->foregroundColor(), white ? QColor(Qt::white) : fennowAccent(tile->palette()));
        QCOMPARE(tile->backgroundColor(), white ? tint : faintAccent);

        // The pixel positions below are image pixels, so they fit the 46 by 46 tile at a scale of
        // one image pixel to one unit.
        const QImage image = tile->grab().toImage();
        // Near the bottom edge, beside the artwork: the background.
        const QColor edge = image.pixelColor(23, 43);
        // The painted faint accent depends on what lies under it, so without a logo the check only
        // rules out the brand colour: some channel must differ from it by more than 40.
        if (white)
            QVERIFY2(near(edge, tint, 12), qPrintable(edge.name()));
        else
            QVERIFY2(!near(edge, tint, 40), qPrintable(edge.name()));
        // The centre: the artwork (a filled square) or the symbol, in the foreground colour.
        if (showsLogo) {
            // The two points mirror each other about the centre, since 14 + 31 = 45, the last
            // pixel index. Both being white shows that the square reaches out both ways from the
            // middle.
            QVERIFY(near(image.pixelColor(14, 14), Qt::white));
            QVERIFY(near(image.pixelColor(31, 31), Qt::white));
        }
    }

    void longTextsAreCutAndShownVerbatim()
    {
        CatalogCard card(QStringLiteral("A bottle with a very long name that cannot possibly fit on one line"),
                         QStringLiteral("<b>Bold?</b> A description that goes on and on, far longer than two lines "
                                        "of a narrow card can hold, so its end is cut off"),
                         QStringLiteral("shippingbox.fill"), Qt::gray, std::nullopt, QStringLiteral("Open & Run"), false,
                         {});
        // A layout without height-for-width answers -1, and then the size hint gives the height.
        card.resize(360, card.heightForWidth(360) > 0 ? card.heightForWidth(360) : card.sizeHint().height());
        card.show();
        // The labels get their final widths when the card is laid out, and the line checks below
        // ask for lines at those widths.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QStringList title = card.titleLabel()->visibleLines(card.titleLabel()->width());
        // The title is held to one line and the detail to two; each ends in an ellipsis (U+2026)
        // because its text is longer than that.
        QCOMPARE(title.size(), 1);
        QVERIFY(title.first().endsWith(QChar(0x2026)));
        const QStringList detail = card.detailLabel()->visibleLines(card.detailLabel()->width());
        QCOMPARE(detail.size(), 2);
        QVERIFY(detail.first().startsWith(QStringLiteral("<b>Bold?</b>")));
        QVERIFY(detail.last().endsWith(QChar(0x2026)));
        QCOMPARE(card.detailLabel()->font().pixelSize(), scaledFont(TextStyle::caption).pixelSize());
        QVERIFY(card.detailLabel()->isSecondary());
        QCOMPARE(card.titleLabel()->font().weight(), QFont::DemiBold);
        // "&" is no mnemonic.
        QCOMPARE(card.button()->text(), QStringLiteral("Open && Run"));
    }

    // The card starts busy, so its button is disabled and the first click must not reach the
    // action. Clearing the busy state enables the same button, and the next click runs the action
    // exactly once.
    void theButtonRunsTheActionUnlessBusy()
    {
        int runs = 0;
        CatalogCard card(QStringLiteral("Steam"), QStringLiteral("Valve"), QStringLiteral("cloud.fill"),
                         colorFromHex(0x1B2838), QStringLiteral("steam"), QStringLiteral("Open"), true,
                         [&runs] { ++runs; });
        card.show();
        QVERIFY(!card.button()->isEnabled());
        QTest::mouseClick(card.button(), Qt::LeftButton);
        QCOMPARE(runs, 0);
        card.setBusy(false);
        QTest::mouseClick(card.button(), Qt::LeftButton);
        QCOMPARE(runs, 1);
    }
};

// Provides main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCatalogCard)
#include "tst_catalogcard.moc"
