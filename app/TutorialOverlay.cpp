/*
 * Runs a guided tour as a widget laid over its parent: a dimmed backdrop swallows pointer and key
 * input while a card shows one step at a time. Moving on or back goes through goToStep, which
 * stores the index, hands the step's page to the select callback and has refresh rewrite and place
 * the card. The overlay does not close itself: Skip, or Next on the last step, calls the finish
 * callback. An event filter on the parent keeps it on top and at full size, and a watch on the
 * application's focus keeps the keys here.
 */
#include "app/TutorialOverlay.h"

#include "bottles/L10n.h"
#include "look/Look.h"
#include "look/RingedButton.h"
#include "look/RoundedPanel.h"
#include "look/TextButton.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace davlo {

// The last three steps have no section, so going forward they leave the fourth step's page
// showing.
QList<TutorialStep> Tutorial::tutorialSteps(const std::optional<QString>& firstBottleID)
{
    return {
        {QStringLiteral("hand.wave.fill"), QStringLiteral("Welcome to DAVLO"),
         QStringLiteral("Run Windows games and apps on your Mac. No Windows license, no virtual machine. This quick "
                        "tour takes a minute."),
         AppSection::management()},
        {QStringLiteral("bag.fill"), QStringLiteral("Game Stores"),
         QStringLiteral("Home lists Steam, Epic, GOG, Battle.net, EA and Ubisoft. Press Set Up Steam once, then Open. "
                        "Sign in with your normal account."),
         AppSection::management()},
        {QStringLiteral("gamecontroller.fill"), QStringLiteral("Games"),
         QStringLiteral("Everything you install shows up here. Press Play. That's it."), AppSection::games()},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("Bottles"),
         QStringLiteral("A bottle is a separate Windows space for a set of games or apps. Open one to turn on Boost, "
                        "the FPS counter or Mac keyboard shortcuts."),
         firstBottleID ? AppSection::bottle(*firstBottleID) : AppSection::management()},
        {QStringLiteral("plus.app.fill"), QStringLiteral("Install from File"),
         QStringLiteral("Got any Windows .exe or .msi? Games, tools, mod managers, old apps. Install it from the "
                        "sidebar and it opens like a Mac app."),
         std::nullopt},
        {QStringLiteral("bolt.fill"), QStringLiteral("Optimize and New Bottle"),
         QStringLiteral("Optimize applies the best settings for you in one click. New Bottle makes a separate setup "
                        "if a game needs different settings."),
         std::nullopt},
        {QStringLiteral("gearshape.fill"), QStringLiteral("You're set"),
         QStringLiteral("Games with kernel anti-cheat won't run, everything else is worth a try. You can replay this "
                        "tour from Settings."),
         std::nullopt},
    };
}

namespace {

// Plain text format keeps QLabel from guessing at rich text, so a "<" or "&" in a string is shown
// as it stands.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TutorialOverlay::TutorialOverlay(QList<TutorialStep> steps, std::function<void(const AppSection&)> select,
                                 std::function<void()> finish, QWidget* parent)
    : QWidget(parent), m_steps(std::move(steps)), m_select(std::move(select)), m_finish(std::move(finish))
{
    setObjectName(QStringLiteral("tutorialOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);

    // The card: a rounded panel in the window colour with a soft shadow.
    const auto windowColour = [](const QPalette& palette) { return palette.color(QPalette::Window); };
    m_card = new RoundedPanel(16, windowColour, this);
    m_card->setObjectName(QStringLiteral("tutorialCard"));
    // placeCard works out the card's height for this same width of 380, so the two must change
    // together.
    m_card->setFixedWidth(380);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(48);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    m_card->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new QLabel(m_card);
    m_title = plainLabel(m_card);
    m_title->setWordWrap(true);
    m_counter = plainLabel(m_card);
    m_counter->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_icon);
    header->addWidget(m_title, 1);
    header->addWidget(m_counter);
    column->addLayout(header);
    m_text = plainLabel(m_card);
    m_text->setWordWrap(true);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    m_skip = new TextButton(QString(), TextButton::Tone::secondary, m_card);
    m_skip->setObjectName(QStringLiteral("tutorialSkip"));
    m_back = new RingedButton(QString(), m_card);
    m_back->setObjectName(QStringLiteral("tutorialBack"));
    // Filled with the accent: its focus ring must read on that fill.
    m_next = new RingedButton(QString(), m_card);
    m_next->setObjectName(QStringLiteral("tutorialNext"));
    // The card's buttons are the only stops of Tab while the tour shows; Return is always Next.
    for (QPushButton* button : {m_skip, m_back, m_next}) {
        button->setFocusPolicy(Qt::StrongFocus);
        // With autoDefault on, a focused Skip or Back would take Return as its own click; without
        // it the key can travel up to keyPressEvent, which moves on.
        button->setAutoDefault(false);
    }
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    column->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the test here and before the other callback
        // calls.
        if (m_finish)
            m_finish();
    });
    connect(m_back, &QPushButton::clicked, this, &TutorialOverlay::previousTourStep);
    connect(m_next, &QPushButton::clicked, this, &TutorialOverlay::nextTourStep);

    if (parent) {
        // No layout manages the overlay, so it takes the parent's size once here and follows later
        // changes through eventFilter.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Nothing under the backdrop may hold the focus: a page the tour opens, or a hidden Back
    // button, would otherwise hand the keys to the window below.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means the application has lost the focus, and a widget in another window,
        // such as a dialog, may keep it. Only a widget of this window outside the overlay loses
        // the focus to the card.
        if (isVisible() && now && now != this && !isAncestorOf(now) && now->window() == window())
            focusCard();
    });
    // Fills the card without calling select; the page first changes in showEvent.
    refresh();
}

// Next counts as visible only while the overlay itself is. Otherwise the overlay takes the focus,
// and its keyPressEvent still handles Return.
void TutorialOverlay::focusCard()
{
    if (m_next->isVisible())
        m_next->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool TutorialOverlay::focusNextPrevChild(bool next)
{
    QList<QWidget*> stops;
    for (QPushButton* button : {m_skip, m_back, m_next})
        if (button->isVisible() && button->isEnabled())
            stops << button;
    // Returning true tells Qt that Tab was dealt with, so it does not look for a stop outside the
    // card.
    if (stops.isEmpty())
        return true;
    const qsizetype count = stops.size();
    qsizetype at = stops.indexOf(QApplication::focusWidget());
    // The focus is on none of the buttons, for example on the overlay itself: Tab enters at the
    // first stop, Backtab at the last.
    if (at < 0)
        at = next ? 0 : count - 1;
    else
        at = (at + (next ? 1 : count - 1)) % count;
    stops.at(at)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TutorialOverlay::setSteps(QList<TutorialStep> steps)
{
    m_steps = std::move(steps);
    // A shorter list pulls the index back to its last step: index 6 with five steps becomes 4. The
    // select callback is not called, so the page behind stays.
    m_index = qBound(0, m_index, int(m_steps.size()) - 1);
    refresh();
}

// An index outside the list is ignored. Going to the step already shown still selects its page
// again, which showEvent relies on for step 0.
void TutorialOverlay::goToStep(int index)
{
    if (index < 0 || index >= m_steps.size())
        return;
    m_index = index;
    if (const std::optional<AppSection>& section = m_steps.at(index).section; section && m_select)
        m_select(*section);
    refresh();
}

void TutorialOverlay::nextTourStep()
{
    // With seven steps, index 6 is the last: 6 + 1 >= 7 finishes. The index stays where it is.
    if (m_index + 1 >= m_steps.size()) {
        if (m_finish)
            m_finish();
        return;
    }
    goToStep(m_index + 1);
}

void TutorialOverlay::previousTourStep()
{
    if (m_index >= 1)
        goToStep(m_index - 1);
}

// Rebuilds the whole card from m_steps and m_index, fonts and colours included, so callers only
// change the state and call this. An empty list has no step to read and leaves the card as it was.
void TutorialOverlay::refresh()
{
    if (m_steps.isEmpty())
        return;
    const TutorialStep& step = m_steps.at(m_index);
    const QFont iconFont = scaledFont(TextStyle::title2);
    // The icon is as tall as a line of its font, so it grows with the text size.
    const int iconSide = QFontMetrics(iconFont).height();
    m_icon->setPixmap(symbolPixmap(step.icon, iconSide, fennowAccent(palette()), devicePixelRatioF()));
    setSymbolName(m_icon, step.icon);
    QFont titleFont = scaledFont(TextStyle::title3);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setText(step.title);
    m_counter->setFont(scaledFont(TextStyle::caption));
    // The index counts from 0 and the reader from 1: index 0 of seven steps reads "1 of 7".
    m_counter->setText(L10n::format(QStringLiteral("%lld of %lld"), {m_index + 1, qlonglong(m_steps.size())}));
    m_text->setFont(scaledFont(TextStyle::body));
    m_text->setText(step.text);
    const QFont buttonFont = scaledFont(TextStyle::body);
    for (QPushButton* button : {m_skip, m_back, m_next})
        button->setFont(buttonFont);
    m_skip->setText(L10n::tr(QStringLiteral("Skip tour")));
    m_back->setText(L10n::tr(QStringLiteral("Back")));
    m_back->setVisible(m_index >= 1);
    const bool last = m_index + 1 >= m_steps.size();
    m_next->setText(L10n::tr(last ? QStringLiteral("Start playing") : QStringLiteral("Next")));
    // The accent comes from the overlay's palette, since the button's own was overwritten by an
    // earlier refresh. Setting it on the button alone sends the palette change there and not to
    // the overlay, so changeEvent does not call refresh again.
    QPalette accent = m_next->palette();
    accent.setColor(QPalette::Button, fennowAccent(palette()));
    accent.setColor(QPalette::ButtonText, onFennowAccent());
    m_next->setPalette(accent);
    // Comes last, because the texts, the fonts and the visibility of Back all affect the card's
    // height.
    placeCard();
}

// Puts the card 24 pixels in from the bottom right corner: in an overlay of 1000 by 700, a card
// 200 high lands at x = 1000 - 380 - 24 = 596 and y = 700 - 200 - 24 = 476.
void TutorialOverlay::placeCard()
{
    m_card->adjustSize();
    // The wrapped labels make the height depend on the width, so it is asked for at 380; a layout
    // without such a dependence reports -1, and the size hint serves instead.
    const QSize size(380, m_card->heightForWidth(380) > 0 ? m_card->heightForWidth(380) : m_card->sizeHint().height());
    m_card->resize(size);
    m_card->move(width() - size.width() - 24, height() - size.height() - 24);
}

void TutorialOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black at 64 of 255, about a quarter, dims the page but leaves it readable behind the card.
    painter.fillRect(rect(), QColor(0, 0, 0, 64));
}

void TutorialOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise();
    focusCard();
    // Every start of the tour, first or replayed, begins on Home.
    if (!m_started) {
        // Hiding and showing the same overlay keeps its step, as the flag is not reset; a replay
        // from the first step takes a new overlay.
        m_started = true;
        goToStep(0);
    }
}

void TutorialOverlay::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the keypad's key. Tab does not get this far: QWidget hands it to
    // focusNextPrevChild first, which returns true.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        nextTourStep();
        return;
    }
    // Nothing under the tour is used while it shows: keys stop here too.
    event->accept();
}

// The backdrop takes every pointer event over the window; only the card acts.
void TutorialOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TutorialOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void TutorialOverlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void TutorialOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

bool TutorialOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // A child added later is stacked above its siblings, so the overlay raises itself again. The
    // card moves too, since its place is counted from the bottom right. The event is only watched,
    // and the parent still gets it.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        raise();
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

void TutorialOverlay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icon is a pixmap already drawn in the old accent, and Next holds a copied colour;
    // neither follows a new palette until refresh makes them again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace davlo
