// Shots of the shared look: the palette swatch with the text styles and common controls, and
// every symbol.

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/Launchers.h"
#include "look/CatalogCard.h"
#include "look/Look.h"
#include "look/SpinningD.h"
#include "tests/support/FakeMotionPreference.h"
#include "tools/screenshots/Shots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

// Colour tiles of the palette's roles and the look's own colours, resolved when painted.
class Swatch : public QWidget
{
public:
    using QWidget::QWidget;
    // Four columns by four rows, 600 by 176, just enough for the sixteen tiles listed in
    // paintEvent. A seventeenth tile would land in a fifth row, below the widget's edge, unless
    // the fours here and in paintEvent grow with the list.
    QSize sizeHint() const override { return {4 * 150, 4 * 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPalette& p = palette();
        const QList<std::pair<QString, QColor>> tiles = {
            {QStringLiteral("Window"), p.color(QPalette::Window)},
            {QStringLiteral("WindowText"), p.color(QPalette::WindowText)},
            {QStringLiteral("Base"), p.color(QPalette::Base)},
            {QStringLiteral("Text"), p.color(QPalette::Text)},
            {QStringLiteral("Button"), p.color(QPalette::Button)},
            {QStringLiteral("ButtonText"), p.color(QPalette::ButtonText)},
            {QStringLiteral("Highlight"), p.color(QPalette::Highlight)},
            {QStringLiteral("HighlightedText"), p.color(QPalette::HighlightedText)},
            {QStringLiteral("Placeholder"), p.color(QPalette::PlaceholderText)},
            {QStringLiteral("Link"), p.color(QPalette::Link)},
            {QStringLiteral("Mid"), p.color(QPalette::Mid)},
            {QStringLiteral("Disabled text"), p.color(QPalette::Disabled, QPalette::WindowText)},
            {QStringLiteral("fennowAccent"), fennowAccent(p)},
            {QStringLiteral("onFennowAccent"), onFennowAccent()},
            {QStringLiteral("secondary text"), secondaryTextColor(p)},
            {QStringLiteral("quaternary fill"), quaternaryFill(p)},
        };
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The cell size comes from the real size, not the hint, so the tiles follow when the
        // layout stretches the widget. At the hinted 600 by 176 a cell is 150 by 44.
        const int w = width() / 4;
        const int h = height() / 4;
        for (int i = 0; i < tiles.size(); ++i) {
            // Fills row by row: tile 6 goes to column 2, row 1, which is x 300 and y 44 at the
            // hinted size.
            const QRect cell(i % 4 * w, i / 4 * h, w, h);
            // The chip is a square sized by the cell's height alone, 36 px in a 44 px cell with 4
            // px around it. The cell must stay clearly wider than tall or the name has no room.
            const QRect chip(cell.left() + 4, cell.top() + 4, h - 8, h - 8);
            // The outline keeps a chip visible when its fill matches the background, as the Window
            // tile does. It is set again in each pass because the name below changes the pen.
            painter.setPen(p.color(QPalette::Mid));
            painter.setBrush(tiles[i].second);
            painter.drawRoundedRect(chip, 6, 6);
            painter.setPen(p.color(QPalette::WindowText));
            // The name starts h + 2 from the cell's left, 46 px in a 44 px cell, which leaves 6 px
            // after the chip's end at 40.
            painter.drawText(cell.adjusted(h + 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, tiles[i].first);
        }
    }
};

QWidget* paletteSwatch(ShotContext& ctx)
{
    // The sample texts are written out here in both languages instead of going through L10n; any
    // language other than "ko" gets the English ones.
    const bool korean = ctx.language == QLatin1String("ko");
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new Swatch);

    const QList<std::pair<QString, TextStyle>> styles = {
        {QStringLiteral("largeTitle"), TextStyle::largeTitle}, {QStringLiteral("title"), TextStyle::title},
        {QStringLiteral("title2"), TextStyle::title2},         {QStringLiteral("title3"), TextStyle::title3},
        {QStringLiteral("headline"), TextStyle::headline},     {QStringLiteral("subheadline"), TextStyle::subheadline},
        {QStringLiteral("body"), TextStyle::body},             {QStringLiteral("callout"), TextStyle::callout},
        {QStringLiteral("caption"), TextStyle::caption},
    };
    const QString sample = korean ? QStringLiteral("다람쥐 헌 쳇바퀴에 타고파 — 보틀 설치")
                                  : QStringLiteral("The quick brown fox — Install a bottle");
    for (const auto& [name, style] : styles) {
        // The printed pixel size is read from the same scaledFont call that sets the label's font,
        // so the caption matches what is drawn.
        auto* label = new QLabel(QStringLiteral("%1 %2px: %3")
                                     .arg(name)
                                     .arg(scaledFont(style).pixelSize())
                                     .arg(sample));
        label->setTextFormat(Qt::PlainText);
        label->setFont(scaledFont(style));
        layout->addWidget(label);
    }
    auto* secondary = new QLabel(korean ? QStringLiteral("보조 글자") : QStringLiteral("Secondary text"));
    // QLabel draws its text in the WindowText role, so a copy of the palette with just that role
    // replaced is enough. The secondary colour is computed from the copy before the role is
    // overwritten.
    QPalette secondaryPalette = secondary->palette();
    secondaryPalette.setColor(QPalette::WindowText, secondaryTextColor(secondaryPalette));
    secondary->setPalette(secondaryPalette);
    layout->addWidget(secondary);

    auto* controls = new QGridLayout;
    auto* button = new QPushButton(korean ? QStringLiteral("설치") : QStringLiteral("Install"));
    auto* disabled = new QPushButton(korean ? QStringLiteral("사용 안 함") : QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    auto* defaultButton = new QPushButton(korean ? QStringLiteral("확인") : QStringLiteral("OK"));
    // Lets the style draw its default-button look beside the plain and the disabled button.
    defaultButton->setDefault(true);
    auto* check = new QCheckBox(korean ? QStringLiteral("고급 옵션 보기") : QStringLiteral("Show advanced options"));
    check->setChecked(true);
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(korean ? QStringLiteral("보틀 이름") : QStringLiteral("Bottle name"));
    auto* combo = new QComboBox;
    combo->addItems({korean ? QStringLiteral("시스템") : QStringLiteral("System"),
                     korean ? QStringLiteral("다크") : QStringLiteral("Dark")});
    auto* slider = new QSlider(Qt::Horizontal);
    // Inside QSlider's default range of 0 to 99; the progress bar's 42 likewise relies on its
    // default 0 to 100.
    slider->setValue(60);
    auto* progress = new QProgressBar;
    progress->setValue(42);
    controls->addWidget(button, 0, 0);
    controls->addWidget(disabled, 0, 1);
    controls->addWidget(defaultButton, 0, 2);
    // The grid has three columns: the check box and the slider span two and leave the third to the
    // combo box and the progress bar, while the line edit spans all three.
    controls->addWidget(check, 1, 0, 1, 2);
    controls->addWidget(combo, 1, 2);
    controls->addWidget(edit, 2, 0, 1, 3);
    controls->addWidget(slider, 3, 0, 1, 2);
    controls->addWidget(progress, 3, 2);
    layout->addLayout(controls);
    return page;
}

// Every symbol of the resources in the text colour and in the accent.
class SymbolSheet : public QWidget
{
public:
    SymbolSheet()
    {
        // Sorting by name fixes the order, and with it the cell and colour a symbol gets. The loop
        // then cuts the four characters of ".svg", so "bag.fill.svg" would become "bag.fill", the
        // form symbolPixmap is given.
        const QStringList files = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
        for (const QString& file : files)
            m_names.append(file.chopped(4));
    }
    // Rounds the row count up: 17 names give (17 + 7) / 8 = 3 rows, so 672 by 252. With no names
    // it still keeps one row, so the hint never has zero height.
    QSize sizeHint() const override { return {kColumns * kCell, qMax(1, int((m_names.size() + kColumns - 1) / kColumns)) * kCell}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont small = scaledFont(TextStyle::caption2);
        small.setPixelSize(9);
        painter.setFont(small);
        for (int i = 0; i < m_names.size(); ++i) {
            // Uses the same constants as sizeHint, so the last row ends at the hinted height. Name
            // 10 goes to column 2, row 1, at x 168 and y 84.
            const QRect cell(i % kColumns * kCell, i / kColumns * kCell, kCell, kCell);
            // Each symbol is drawn once, in one of the two colours. As the column count is even,
            // the colours form vertical stripes; an odd count would turn them into a checkerboard.
            const QColor color = i % 2 ? fennowAccent(palette()) : palette().color(QPalette::WindowText);
            // Half of the 24 px size is taken off the centre to centre the symbol. It ends 34 px
            // below the cell's top, clear of the name, which starts at 40.
            painter.drawPixmap(cell.center().x() - 12, cell.top() + 10, symbolPixmap(m_names[i], 24, color));
            painter.setPen(secondaryTextColor(palette()));
            // Symbol names have dots but no spaces, so they may break at any character; otherwise
            // a long one would run into the next cell.
            painter.drawText(cell.adjusted(2, 40, -2, -2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                             m_names[i]);
        }
    }

private:
    static constexpr int kColumns = 8;
    static constexpr int kCell = 84;
    // Filled once in the constructor; the index of a name decides both its cell and its colour.
    QStringList m_names;
};

// The mark stands still in a shot; the mid-turn one is posed by hand.
QWidget* brandMark(qreal angle, qreal sweep)
{
    // A local object that lasts until this function returns. It has to come before the SpinningD,
    // so that the mark is built and posed while it is in place.
    test::InstalledMotionPreference still(true);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* mark = new SpinningD;
    mark->setAngle(angle);
    mark->setSweep(sweep);
    layout->addWidget(mark);
    return page;
}

// Built with the program's static objects; nothing else here refers to it. It pairs the shot's
// name with the function that makes its widget.
const shots::Registrar brandRest{QStringLiteral("look-brandmark-rest"),
                                 [](ShotContext&) { return brandMark(0, -1.0); }};
const shots::Registrar brandTurning{QStringLiteral("look-brandmark-turning"),
                                    [](ShotContext&) { return brandMark(50, 0.2); }};
// Stacks the cards in list order. The layout makes the page their parent, so the page deletes
// them; pass newly made cards that belong to nothing else.
QWidget* cardColumn(const QList<CatalogCard*>& cards)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(14);
    for (CatalogCard* card : cards)
        layout->addWidget(card);
    return page;
}

// The Steam card and the five store launchers, each with its logo.
QWidget* logoCards(ShotContext& ctx)
{
    QList<CatalogCard*> cards;
    cards.append(new CatalogCard(QStringLiteral("Steam"), QStringLiteral("Valve · Windows Steam in its own bottle"),
                                 QStringLiteral("cloud.fill"), colorFromHex(0x1B2838), QStringLiteral("steam"),
                                 L10n::tr(QStringLiteral("Open")), false, {}));
    // One card per offer, in the order returned, so the column grows with that list. The webHosts
    // pointer is dereferenced, so the services must hold one by now.
    for (const Launcher& offer : launcherOffers(*ctx.services().webHosts))
        cards.append(new CatalogCard(offer.name, offer.detail, offer.icon, colorFromHex(offer.brand), offer.logo,
                                     L10n::tr(QStringLiteral("Install")), false, {}));
    return cardColumn(cards);
}

// Cards without artwork: a bottle, a logo whose file is missing, texts too long for the card.
QWidget* symbolCards(ShotContext& ctx)
{
    // The second bottle of the store. With fewer than two, value() returns a default-made Bottle
    // instead of reading past the end.
    const QString bottle = ctx.store().bottles().value(1).name();
    // The first and last cards pass no logo, the middle one passes a name. The ampersands and the
    // tags are there on purpose: Qt can read them as a shortcut mark or as rich text, and the shot
    // shows whether they stay literal.
    return cardColumn({
        new CatalogCard(bottle, QStringLiteral("3 apps · DXVK"), QStringLiteral("shippingbox.fill"), Qt::gray,
                        std::nullopt, L10n::tr(QStringLiteral("Open")), false, {}),
        new CatalogCard(QStringLiteral("Missing Logo"), QStringLiteral("The logo file is not there"),
                        QStringLiteral("bag.fill"), colorFromHex(0x86328A), QStringLiteral("no-such-logo"),
                        L10n::tr(QStringLiteral("Install")), false, {}),
        new CatalogCard(QStringLiteral("A bottle with a very long name that cannot fit on one line of the card"),
                        QStringLiteral("A description that goes on and on, far longer than two lines of a card can "
                                       "hold, so that its end is cut off with an ellipsis & shown as plain <b>text</b>"),
                        QStringLiteral("shippingbox.fill"), Qt::gray, std::nullopt, QStringLiteral("Open & Run"),
                        false, {}),
    });
}

// A card while its action runs: the button is disabled, the rest unchanged.
QWidget* busyCards(ShotContext& ctx)
{
    // With an empty list this is a default-made Launcher, so the shot is still built, with that
    // launcher's values on the first card.
    const Launcher offer = launcherOffers(*ctx.services().webHosts).value(0);
    // Both cards set the flag that the other card shots leave false, one with the launcher's logo
    // and one without any.
    return cardColumn({
        new CatalogCard(offer.name, offer.detail, offer.icon, colorFromHex(offer.brand), offer.logo,
                        L10n::tr(QStringLiteral("Install")), true, {}),
        new CatalogCard(QStringLiteral("Office Apps"), QStringLiteral("3 apps · DXVK"), QStringLiteral("shippingbox.fill"),
                        Qt::gray, std::nullopt, L10n::tr(QStringLiteral("Open")), true, {}),
    });
}

// The three card shots ask for the same 440 width, so their cards can be compared; the palette and
// symbol shots below pass no size.
const shots::Registrar cardsLogos{QStringLiteral("look-cards-logos"), logoCards, QSize(440, 0)};
const shots::Registrar cardsSymbols{QStringLiteral("look-cards-symbols"), symbolCards, QSize(440, 0)};
const shots::Registrar cardsBusy{QStringLiteral("look-cards-busy"), busyCards, QSize(440, 0)};
const shots::Registrar paletteShot{QStringLiteral("look-palette"), paletteSwatch};
// The return type is spelled out because the lambda would otherwise return SymbolSheet*, unlike
// the other makers, which return QWidget*.
const shots::Registrar symbolsShot{QStringLiteral("look-symbols"), [](ShotContext&) -> QWidget* { return new SymbolSheet; }};

} // namespace
