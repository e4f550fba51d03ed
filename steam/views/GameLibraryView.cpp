/*
 * Lays out the games page and keeps it in step with the installer model, the bottle store and the
 * hidden-games setting. Their change signals go through scheduleRefresh to one refresh, which
 * redraws the header, then the content, then the message lines below it, reading the current state
 * afresh each time. User actions go the other way: plays to PlayFlow, Steam and list requests to
 * the model, the DXMT switch to the store. The two alerts are window-modal and answer through
 * their finished signal, so nothing here blocks.
 */
#include "steam/views/GameLibraryView.h"

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/AppSettings.h"
#include "look/FocusOrder.h"
#include "look/Look.h"
#include "look/RingedButton.h"
#include "look/ViewColors.h"
#include "steam/InstallerModel.h"
#include "steam/views/ContentStates.h"
#include "steam/views/GameGridView.h"
#include "steam/views/HiddenGames.h"
#include "steam/views/NetworkGameImageLoader.h"
#include "steam/views/PlayRoads.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace davlo {
namespace {

constexpr int kPageInset = 28;
// The gap under the header is 22 without the DXMT note. With it, the 8 above the note and the 14
// of its own bottom margin add up to the same 22, so change these three together.
constexpr int kHeaderGap = 22;
constexpr int kHeaderGapBeforeNote = 8;
constexpr int kNoteGap = 14;
constexpr int kShortcutGap = 12;
constexpr int kInlineSymbol = 14;

QString text(const char* key)
{
    // Keys are read as UTF-8 because some are whole English sentences with characters outside
    // ASCII, such as the × in the DXMT note.
    return L10n::tr(QString::fromUtf8(key));
}

// A reason put before a sentence of ours: a script's own text or a system error often has no
// full stop, and the two would run together.
QString asSentence(const QString& reason)
{
    const QString trimmed = reason.trimmed();
    static const QString ends = QStringLiteral(".!?\u2026\u3002\uFF01\uFF1F");
    // The test for empty comes first because back() needs a character. "No connection " becomes
    // "No connection.", while "Stopped!" and an empty reason gain no full stop.
    if (trimmed.isEmpty() || ends.contains(trimmed.back()))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

// A checked one (the DXMT toggle) is filled with the accent: the style's checked look is hardly
// darker than its raised one in the dark palette.
QPushButton* headerButton(const QString& objectName, QWidget* parent)
{
    auto* button = new RingedButton(QString(), parent);
    button->setObjectName(objectName);
    button->setFont(scaledFont(TextStyle::body));
    return button;
}

// A symbol and a wrapping text on one line, drawn in one colour.
QWidget* symbolLine(const QString& objectName, QLabel*& icon, QLabel*& text, QWidget* parent)
{
    // Hands back the two labels through `icon` and `text` so the caller can fill and recolour them
    // later; both are children of the returned line and go with it. The icon is held at the top so
    // that it stays beside the first row when the text wraps. Plain text keeps markup in a
    // script's message from being interpreted.
    auto* line = new QWidget(parent);
    line->setObjectName(objectName);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon = new QLabel(line);
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    text = new QLabel(line);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(scaledFont(TextStyle::callout));
    row->addWidget(text, 1);
    return line;
}

// A symbol line below the grid, a little apart from what is above it; `symbol` names the
// symbol drawn, when it does not change.
QWidget* lineBelowContent(const QString& objectName, const QString& symbol, QLabel*& icon, QLabel*& text,
                          QWidget* parent)
{
    // The gap above is a margin inside the line, not spacing in the page's layout, so it
    // disappears together with the line when that is hidden. The inner row gets its own object
    // name: "failureLine" holds "failureLineRow".
    auto* line = new QWidget(parent);
    line->setObjectName(objectName);
    auto* column = new QVBoxLayout(line);
    column->setContentsMargins(0, kShortcutGap, 0, 0);
    column->addWidget(symbolLine(objectName + QStringLiteral("Row"), icon, text, line));
    if (!symbol.isEmpty())
        setSymbolName(icon, symbol);
    return line;
}

// One pixmap at the button's icon size: rendering a symbol is not free, and the page is built
// every time the games section is opened.
QIcon buttonIcon(const QWidget* button, const QString& symbol, const QColor& color)
{
    // The colours are baked into the pixmaps, one each for the normal, checked and disabled looks.
    // A palette change therefore needs new icons, which applySymbols() and refreshHeader() make.
    QIcon icon(symbolPixmap(symbol, 16, color, button->devicePixelRatioF()));
    // Checked, the button is filled with the accent.
    icon.addPixmap(symbolPixmap(symbol, 16, button->palette().color(QPalette::HighlightedText),
                                button->devicePixelRatioF()),
                   QIcon::Normal, QIcon::On);
    icon.addPixmap(symbolPixmap(symbol, 16, button->palette().color(QPalette::Disabled, QPalette::ButtonText),
                                button->devicePixelRatioF()),
                   QIcon::Disabled);
    return icon;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // Changes a copy of the label's palette and sets it on the label alone. The page's own palette
    // stays as it was, so calling this from the page's PaletteChange handling does not set off
    // another one.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

GameLibraryView::GameLibraryView(InstallerModel& model, BottleStore& store, const Services& services,
                                 std::function<void()> openManagement, QWidget* parent)
    : GameLibraryView(model, store, services, std::move(openManagement), Options(), parent)
{
}

GameLibraryView::GameLibraryView(InstallerModel& model, BottleStore& store, const Services& services,
                                 std::function<void()> openManagement, Options options, QWidget* parent)
    : QWidget(parent), m_model(model), m_store(store), m_services(services),
      m_openManagement(std::move(openManagement)), m_loader(std::move(options.imageLoader))
{
    setObjectName(QStringLiteral("gameLibrary"));
    // Must be settled before buildContent(), which hands the loader to the grid.
    if (!m_loader)
        m_loader = std::make_shared<NetworkGameImageLoader>(m_services.webHosts);
    m_flow = new PlayFlow(model, store, services, std::move(options.play), this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(kPageInset, kPageInset, kPageInset, kPageInset);
    page->setSpacing(0);
    // Both builders append to the same column, so their order is the order on screen: header,
    // note, content, message lines.
    buildHeader();
    buildContent();

    // Each change is drawn once per event-loop turn, however many arrive together.
    for (auto signal : {&InstallerModel::stateChanged, &InstallerModel::operationInProgressChanged,
                        &InstallerModel::isSteamRunningChanged, &InstallerModel::gamesChanged,
                        &InstallerModel::localizedGameNamesChanged, &InstallerModel::dlssSupportChanged,
                        &InstallerModel::shortcutMessageChanged, &InstallerModel::taskFailureChanged,
                        &InstallerModel::gameListFailureChanged, &InstallerModel::queuedRequestsChanged,
                        &InstallerModel::queuedPlayChanged})
        connect(&m_model, signal, this, &GameLibraryView::scheduleRefresh);
    connect(&m_flow->roads(), &PlayRoads::gameModeNoticeChanged, this, &GameLibraryView::scheduleRefresh);
    connect(&m_flow->roads(), &PlayRoads::quitQuestionKept, this, &GameLibraryView::askKeptQuitQuestion);
    connect(&m_store, &BottleStore::bottlesChanged, this, &GameLibraryView::scheduleRefresh);
    connect(&m_store, &BottleStore::changed, this, &GameLibraryView::scheduleRefresh);
    if (AppSettings* settings = AppSettings::shared())
        connect(settings, &AppSettings::changed, this, [this](const QString& key) {
            // Other settings do not affect this page, so their changes cause no redraw.
            if (key == HiddenGames::key)
                scheduleRefresh();
        });
    // Runs at once, beside the queued redraw that the same signal asks for above, so the flow gets
    // the running state without waiting for the next event-loop turn.
    connect(&m_model, &InstallerModel::isSteamRunningChanged, this,
            [this] { m_flow->finishBenchmark(m_model.isSteamRunning()); });
    // Goes straight to the grid without a full refresh. refreshContent() passes the same ids
    // again, so both paths agree.
    connect(m_flow, &PlayFlow::startingIDChanged, this, [this] { m_grid->setStartingIDs(m_flow->startingIDs()); });
    connect(m_flow, &PlayFlow::promptChanged, this, &GameLibraryView::showProfilePrompt);

    // The order matters: applySymbols() clears the names of the state-dependent icons, refresh()
    // then draws those icons, and reserveHeaderSpace() measures the Steam button with its icon in
    // place.
    applySymbols();
    refresh();
    reserveHeaderSpace();
    // A page made while an older one still stands (a text-size change) asks once that one is gone.
    QMetaObject::invokeMethod(this, &GameLibraryView::askKeptQuitQuestion, Qt::QueuedConnection);
}

GameLibraryView::~GameLibraryView()
{
    // Done before keepQuitQuestion() below, so that a quitQuestionKept signal cannot come back to
    // the page being destroyed.
    disconnect(&m_flow->roads(), nullptr, this, nullptr);
    // The alerts belong to the page; their answers must not reach a half-destroyed page.
    if (m_quitAlert) {
        m_quitAlert->disconnect(this);
        // The user has not answered yet: the next page asks again.
        if (m_quitAlert->isVisible())
            m_flow->roads().keepQuitQuestion();
    }
    if (m_profileAlert)
        m_profileAlert->disconnect(this);
}

void GameLibraryView::buildHeader()
{
    // Relies on the constructor having installed a QVBoxLayout already; the cast is not checked.
    auto* page = static_cast<QVBoxLayout*>(layout());
    auto* header = new QHBoxLayout;
    header->setSpacing(8);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    m_title = new QLabel(text("games.title"), this);
    m_title->setObjectName(QStringLiteral("gamesTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = scaledFont(TextStyle::largeTitle);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    titleBlock->addWidget(m_title);
    m_subtitle = new QLabel(text("games.subtitle"), this);
    m_subtitle->setObjectName(QStringLiteral("gamesSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(scaledFont(TextStyle::body));
    m_subtitle->setWordWrap(true);
    titleBlock->addWidget(m_subtitle);
    header->addLayout(titleBlock, 1);

    // One widget around the buttons lets refreshHeader() hide them together when the model is not
    // ready, and gives focusNextPrevChild() a place in the header to park the focus.
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("gamesControls"));
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);

    m_steamButton = headerButton(QStringLiteral("steamButton"), m_controls);
    connect(m_steamButton, &QPushButton::clicked, this, [this] { m_model.launchSteam(); });
    controls->addWidget(m_steamButton);

    m_dxmtToggle = headerButton(QStringLiteral("dxmtToggle"), m_controls);
    m_dxmtToggle->setCheckable(true);
    m_dxmtToggle->setText(QStringLiteral("DXMT"));
    m_dxmtToggle->setToolTip(
        text("DirectX 11 compatibility mode (DXMT): only for DirectX 11 games that look wrong or "
             "run worse on the default. Restart Steam to apply."));
    // Listens to clicked, which a programmatic setChecked() does not emit, so redrawing the toggle
    // never writes to the store. When there is no Steam bottle nothing is written, and the refresh
    // puts the toggle back to off.
    connect(m_dxmtToggle, &QPushButton::clicked, this, [this](bool on) {
        if (const std::optional<Bottle> steam = m_flow->steamBottle())
            m_store.setDXMTMetalFX(*steam, on, true);
        // A refused switch snaps back.
        refresh();
    });
    controls->addWidget(m_dxmtToggle);

    m_quitButton = headerButton(QStringLiteral("quitSteamButton"), m_controls);
    m_quitButton->setText(text("Quit Steam"));
    m_quitButton->setToolTip(text("Closes Windows Steam completely, including the icon in the menu bar"));
    connect(m_quitButton, &QPushButton::clicked, this, &GameLibraryView::confirmQuitSteam);
    controls->addWidget(m_quitButton);

    m_refreshButton = headerButton(QStringLiteral("refreshButton"), m_controls);
    m_refreshButton->setText(escapeMnemonic(text("common.refresh")));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { m_model.requestRefresh(); });
    controls->addWidget(m_refreshButton);

    m_hiddenToggle = headerButton(QStringLiteral("hiddenToggle"), m_controls);
    m_hiddenToggle->setToolTip(text("Show or hide the games you hid"));
    connect(m_hiddenToggle, &QPushButton::clicked, this, [this] {
        // Held in the page alone, unlike the list of hidden games, which is stored in the
        // settings.
        m_showHidden = !m_showHidden;
        refresh();
    });
    controls->addWidget(m_hiddenToggle);

    header->addWidget(m_controls, 0, Qt::AlignTop);
    page->addLayout(header);

    // A widget instead of layout spacing, because refreshHeader() changes its height whenever the
    // note appears or goes.
    m_headerGap = new QWidget(this);
    m_headerGap->setObjectName(QStringLiteral("headerGap"));
    m_headerGap->setFixedHeight(kHeaderGap);
    page->addWidget(m_headerGap);

    m_note = new QWidget(this);
    auto* noteColumn = new QVBoxLayout(m_note);
    noteColumn->setContentsMargins(0, 0, 0, kNoteGap);
    noteColumn->setSpacing(0);
    QWidget* noteLine = symbolLine(QStringLiteral("dxmtNoteLine"), m_noteIcon, m_noteText, m_note);
    m_note->setObjectName(QStringLiteral("dxmtNote"));
    m_noteText->setText(
        text("Boost is on: in each game's video settings choose 1600\u00D7900 (fullscreen). DirectX 11 "
             "games only; restart Steam if it was open."));
    setSymbolName(m_noteIcon, QStringLiteral("bolt.badge.clock"));
    noteColumn->addWidget(noteLine);
    page->addWidget(m_note);
}

void GameLibraryView::buildContent()
{
    auto* page = static_cast<QVBoxLayout*>(layout());
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("gamesContent"));

    // The grid is given a WebHosts object even when the services carry none, so it does not
    // receive a null pointer here.
    m_grid = new GameGridView(
        m_loader, m_services.webHosts ? m_services.webHosts : std::make_shared<WebHosts>(), m_content);
    connect(m_grid, &GameGridView::playRequested, this,
            [this](const SteamGame& game) { m_flow->beginPlay(game); });
    connect(m_grid, &GameGridView::contextMenuRequested, this, [this](int index, const QPoint& at) {
        // The index counts into the grid's current entries, which each refresh replaces, so it is
        // checked before use. The menu takes its own copy of the game and popup() returns at once;
        // the close attribute then frees the menu, which otherwise would live as long as the page.
        if (index < 0 || index >= m_grid->entries().size())
            return;
        QMenu* menu = makeContextMenu(m_grid->entries()[index].game, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    m_content->addWidget(m_grid);
    // The stretch gives the content the height that is left over, which keeps the message lines at
    // the bottom of the page.
    page->addWidget(m_content, 1);

    // No symbol is named here because applyShortcutLook() chooses it from the message.
    m_shortcutLine =
        lineBelowContent(QStringLiteral("shortcutLine"), QString(), m_shortcutIcon, m_shortcutText, this);
    page->addWidget(m_shortcutLine);

    // A play, shortcut, Steam start or quit, or a list beside the shown games, that failed is told
    // here, where it was asked for.
    m_failureLine = lineBelowContent(QStringLiteral("failureLine"), QStringLiteral("xmark.octagon"),
                                     m_failureIcon, m_failureText, this);
    page->addWidget(m_failureLine);

    // A play, Start Steam, Quit Steam or Refresh pressed while a task runs: done when it ends.
    m_queuedLine =
        lineBelowContent(QStringLiteral("queuedLine"), QStringLiteral("arrow.triangle.2.circlepath"),
                         m_queuedIcon, m_queuedText, this);
    page->addWidget(m_queuedLine);

    // What Game Mode said about the game started here (it ran hot, or it left the other apps
    // alone): Home's setup card, which shows the model's message, is hidden while Steam is ready.
    m_gameModeLine = lineBelowContent(QStringLiteral("gameModeLine"), QStringLiteral("thermometer.medium"),
                                      m_gameModeIcon, m_gameModeText, this);
    page->addWidget(m_gameModeLine);
}

// Made once and kept, so refreshContent() can ask for it on each redraw. It has to be added to the
// stack here, since setCurrentWidget() accepts only a widget that is already in it.
QWidget* GameLibraryView::loadingPage()
{
    // The pages of the other states are made when first shown.
    if (!m_loading) {
        m_loading = new BusyStateView(text("games.loading"), m_content);
        m_loading->setObjectName(QStringLiteral("loadingState"));
        m_content->addWidget(m_loading);
    }
    return m_loading;
}

// Used when the model is ready and has no games yet but a task is running, so that an unfinished
// search does not read as an empty library.
QWidget* GameLibraryView::findingPage()
{
    if (!m_finding) {
        m_finding = new BusyStateView(text("games.finding"), m_content);
        m_finding->setObjectName(QStringLiteral("findingState"));
        m_content->addWidget(m_finding);
    }
    return m_finding;
}

QWidget* GameLibraryView::emptyPage()
{
    if (!m_empty) {
        m_empty = new EmptyStateView(QStringLiteral("gamecontroller"), text("games.empty"),
                                     text("games.empty.detail"), m_content);
        m_empty->setObjectName(QStringLiteral("emptyState"));
        m_content->addWidget(m_empty);
    }
    return m_empty;
}

QWidget* GameLibraryView::listFailedPage()
{
    if (!m_listFailed) {
        m_listFailed = new EmptyStateView(QStringLiteral("xmark.octagon"), text("games.listFailed"),
                                          QString(), m_content);
        m_listFailed->setObjectName(QStringLiteral("listFailedState"));
        m_listFailed->addAction(text("common.refresh"), [this] { m_model.requestRefresh(); });
        m_content->addWidget(m_listFailed);
    }
    // Set on each call, not only when the page is made, because the reason can differ from one
    // failure to the next. asSentence() closes the reason so that it does not run into the text
    // around it; with no reason it is an empty string.
    m_listFailed->setDescription(L10n::format(QStringLiteral("games.listFailed.detail"),
                                              {asSentence(m_model.gameListFailure().value_or(QString()))}));
    return m_listFailed;
}

QWidget* GameLibraryView::setupRequiredPage()
{
    if (!m_setupRequired) {
        m_setupRequired =
            new EmptyStateView(QStringLiteral("externaldrive.badge.plus"), text("games.setupRequired"),
                               text("games.setupRequired.detail"), m_content);
        m_setupRequired->setObjectName(QStringLiteral("setupRequiredState"));
        m_setupRequired->addAction(text("games.openManagement"), [this] {
            // The callback may be empty, and calling an empty std::function throws.
            if (m_openManagement)
                m_openManagement();
        });
        m_content->addWidget(m_setupRequired);
    }
    return m_setupRequired;
}

// Redraws what depends on the palette. It runs once in the constructor and again on each palette
// change, and in both places refresh() has to follow it to restore the icons of the Steam and
// hidden-games buttons.
void GameLibraryView::applySymbols()
{
    const QPalette& p = palette();
    const qreal ratio = devicePixelRatioF();
    // Symbols grow with the text: at a text scale of 1.25, 14 becomes 17.5 and is rounded to 18.
    const int inline_ = qRound(kInlineSymbol * textScale());
    m_noteIcon->setPixmap(symbolPixmap(QStringLiteral("bolt.badge.clock"), inline_, fennowAccent(p), ratio));
    setTextColor(m_noteText, fennowAccent(p));
    applyShortcutLook();
    m_failureIcon->setPixmap(
        symbolPixmap(QStringLiteral("xmark.octagon"), inline_, ViewColors::red(p), ratio));
    setTextColor(m_failureText, ViewColors::red(p));
    m_queuedIcon->setPixmap(
        symbolPixmap(QStringLiteral("arrow.triangle.2.circlepath"), inline_, secondaryTextColor(p), ratio));
    setTextColor(m_queuedText, secondaryTextColor(p));
    m_gameModeIcon->setPixmap(
        symbolPixmap(QStringLiteral("thermometer.medium"), inline_, fennowAccent(p), ratio));
    setTextColor(m_gameModeText, p.color(QPalette::WindowText));
    setTextColor(m_subtitle, secondaryTextColor(p));
    const QColor buttonText = p.color(QPalette::ButtonText);
    m_dxmtToggle->setIcon(buttonIcon(m_dxmtToggle, QStringLiteral("bolt.badge.clock"), buttonText));
    m_quitButton->setIcon(buttonIcon(m_quitButton, QStringLiteral("power"), buttonText));
    m_refreshButton->setIcon(buttonIcon(m_refreshButton, QStringLiteral("arrow.clockwise"), buttonText));
    // The state-dependent symbols are drawn again by refresh().
    setSymbolName(m_steamButton, QString());
    setSymbolName(m_hiddenToggle, QString());
    setSymbolName(m_dxmtToggle, QStringLiteral("bolt.badge.clock"));
    setSymbolName(m_quitButton, QStringLiteral("power"));
    setSymbolName(m_refreshButton, QStringLiteral("arrow.clockwise"));
}

void GameLibraryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applySymbols();
        refresh();
    }
}

void GameLibraryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming into view, not a window coming back from the dock.
    if (!event->spontaneous() && m_model.state() == InstallerModel::State::ready)
        m_model.refreshGames();
}

// Qt also calls this when the focused widget is disabled or hidden, not just for Tab. The button
// losing the focus is remembered in m_parkedFocus, and refresh() gives the focus back once that
// button can take it. Returning true tells Qt that the focus has been dealt with; other cases get
// the usual behaviour.
bool GameLibraryView::focusNextPrevChild(bool next)
{
    // Refresh or Start Steam turning disabled while a task runs, or Quit Steam going: Qt would
    // hand focus on to the next action (a card's Play). It waits in the header instead.
    if (QWidget* leaving = focusGoingAway(this); leaving && m_controls->isAncestorOf(leaving)) {
        m_parkedFocus = leaving;
        (m_controls->isVisible() ? m_controls : static_cast<QWidget*>(this))->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void GameLibraryView::scheduleRefresh()
{
    // Three signals in one turn queue one refresh: the first sets the flag and the other two
    // return here. refresh() clears it before doing anything else, so a change that arrives while
    // it draws queues another.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &GameLibraryView::refresh, Qt::QueuedConnection);
}

QString GameLibraryView::hiddenText() const
{
    // The shared settings come first and the services' defaults second, in the same order as in
    // writeHidden(); if the two differed, a written list would not be read back. With neither
    // present the text is empty, and a write is dropped.
    if (AppSettings* settings = AppSettings::shared())
        return HiddenGames::storedText(settings->defaults().value(HiddenGames::key));
    if (m_services.defaults)
        return HiddenGames::storedText(m_services.defaults->value(HiddenGames::key));
    return {};
}

void GameLibraryView::writeHidden(const QString& text)
{
    if (AppSettings* settings = AppSettings::shared())
        settings->setValue(HiddenGames::key, text);
    else if (m_services.defaults)
        m_services.defaults->setValue(HiddenGames::key, text);
    // The page listens for changes of the shared settings but not of the services' defaults, so
    // the second path needs this call. On the first it merges with the refresh that the changed
    // signal asks for.
    scheduleRefresh();
}

void GameLibraryView::setGameHidden(const SteamGame& game, bool hidden)
{
    // Reads the stored text afresh and writes it back whole, so the ids of the other games have to
    // pass through withGame().
    writeHidden(HiddenGames::withGame(hiddenText(), game.id, hidden));
}

void GameLibraryView::refresh()
{
    m_refreshQueued = false;
    const QSet<QString> hidden = HiddenGames::parse(hiddenText());
    const int hiddenCount = HiddenGames::hiddenCount(m_model.games(), hidden);
    // Header and content come first because later steps use their result: the failure line looks
    // at the page now shown, and the parked focus at which buttons are visible and enabled.
    refreshHeader(m_flow->steamBottle(), hiddenCount);
    refreshContent(hidden);

    // A failed list with no games is told by the content itself.
    const std::optional<InstallerModel::TaskFailure>& failure = m_model.taskFailure();
    const bool listFailed = failure && failure->command == QLatin1String("list-games");
    // If the list fails while games are shown, the grid is current and the line appears. If it
    // fails with no games, the failure page is current and already gives the reason, so the line
    // stays hidden. Failures of other commands get the line on whichever page is current.
    const bool shown = failure && !(listFailed && m_content->currentWidget() == m_listFailed);
    // Says which action failed, not only the script's reason.
    QString failureKey;
    if (failure && failure->command == QLatin1String("list-games"))
        failureKey = QStringLiteral("games.listFailed.line");
    else if (failure && failure->command == QLatin1String("play"))
        failureKey = QStringLiteral("games.playFailed.line");
    else if (failure && failure->command == QLatin1String("create-shortcut"))
        failureKey = QStringLiteral("games.shortcutFailed.line");
    // `failure` is read only when `shown` is true, which implies that it holds a value. A command
    // without a sentence of its own shows the bare reason.
    m_failureText->setText(!shown                 ? QString()
                           : failureKey.isEmpty() ? failure->text
                                                  : L10n::format(failureKey, {failure->text}));
    m_failureLine->setVisible(shown);

    // A failed shortcut's "Creating…" line would read as success.
    const bool shortcutFailed = failure && failure->command == QLatin1String("create-shortcut");
    const QString& shortcut = m_model.shortcutMessage();
    m_shortcutText->setText(shortcut);
    m_shortcutLine->setVisible(!shortcut.isEmpty() && !shortcutFailed);
    applyShortcutLook();

    // One row for each waiting request, the play first. The game goes by its localized name, or by
    // its own name if there is none.
    QStringList queued;
    if (const std::optional<SteamGame> play = m_model.queuedPlay())
        queued << L10n::format(QStringLiteral("play.queued"),
                               {m_model.localizedGameNames().value(play->id, play->name)});
    for (const QString& command : m_model.queuedRequests())
        queued << InstallerModel::queuedText(command);
    m_queuedText->setText(queued.join(QLatin1Char('\n')));
    m_queuedLine->setVisible(!queued.isEmpty());

    const QString& notice = m_flow->roads().gameModeNotice();
    m_gameModeText->setText(notice);
    m_gameModeLine->setVisible(!notice.isEmpty());

    // The focus goes back only if it still rests where it was parked; if the user has moved on, it
    // is left alone. Until the button is visible and enabled again it stays remembered for a later
    // refresh.
    if (m_parkedFocus && m_parkedFocus->isVisible() && m_parkedFocus->isEnabled() &&
        (m_controls->hasFocus() || hasFocus())) {
        m_parkedFocus->setFocus(Qt::OtherFocusReason);
        m_parkedFocus = nullptr;
    }
}

void GameLibraryView::applyShortcutLook()
{
    // Only the script's word that the shortcut exists reads as done; "Creating…" is work still to
    // come, and "another task is running" a refusal: nothing follows it.
    const QString& message = m_model.shortcutMessage();
    // The state is recognised by comparing whole translated texts, so the model has to use these
    // same keys for its messages. Other wording gets the arrows of unfinished work.
    const bool done = message == text("shortcut.created");
    const bool refused = message == text("shortcut.busy");
    const QString symbol = done      ? QStringLiteral("checkmark.circle.fill")
                           : refused ? QStringLiteral("exclamationmark.circle")
                                     : QStringLiteral("arrow.triangle.2.circlepath");
    const QPalette& p = palette();
    const QColor colour = done ? ViewColors::green(p) : secondaryTextColor(p);
    m_shortcutIcon->setPixmap(
        symbolPixmap(symbol, qRound(kInlineSymbol * textScale()), colour, devicePixelRatioF()));
    setTextColor(m_shortcutText, colour);
    setSymbolName(m_shortcutIcon, symbol);
}

// Sets each control from the current state without regard to what was shown before, so it can be
// called at any time after buildHeader().
void GameLibraryView::refreshHeader(const std::optional<Bottle>& steam, int hiddenCount)
{
    const bool ready = m_model.state() == InstallerModel::State::ready;
    m_controls->setVisible(ready);
    const bool running = m_model.isSteamRunning();
    const QColor buttonText = palette().color(QPalette::ButtonText);

    const QString steamSymbol = running ? QStringLiteral("macwindow") : QStringLiteral("play.fill");
    m_steamButton->setText(escapeMnemonic(text(running ? "games.showSteam" : "games.startSteam")));
    // The name stored on the button tells which icon it carries, so the three pixmaps are rendered
    // only when the symbol changes and not on each refresh.
    if (m_steamButton->property("symbolName").toString() != steamSymbol) {
        m_steamButton->setIcon(buttonIcon(m_steamButton, steamSymbol, buttonText));
        setSymbolName(m_steamButton, steamSymbol);
    }
    m_steamButton->setEnabled(!m_model.operationInProgress());

    const bool dxmtOn = steam && m_store.isDXMTBoostOn(*steam);
    m_dxmtToggle->setVisible(steam.has_value());
    {
        // The state comes from the store here, not from a press, so setChecked() is kept from
        // announcing it through toggled.
        const QSignalBlocker block(m_dxmtToggle);
        m_dxmtToggle->setChecked(dxmtOn);
    }

    m_quitButton->setVisible(running);
    m_refreshButton->setEnabled(!m_model.operationInProgress());

    m_hiddenToggle->setVisible(hiddenCount > 0);
    const QString hideHidden = text("Hide Hidden");
    // Cast to qlonglong to match the %lld in the key.
    const QString showHidden =
        escapeMnemonic(L10n::format(QStringLiteral("Hidden (%lld)"), {qlonglong(hiddenCount)}));
    if (hiddenCount > 0) {
        // Once shown, the toggle keeps its place and never narrows: the controls beside it stay.
        QSizePolicy policy = m_hiddenToggle->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_hiddenToggle->setSizePolicy(policy);
        // Starts from the width already reserved and tries both labels. If they need 110 and 96
        // pixels the minimum becomes 110; a later count that needs 120 raises it to 120, and there
        // it stays. The label left by the loop is replaced just below.
        int widest = m_hiddenToggle->minimumWidth();
        for (const QString& label : {hideHidden, showHidden}) {
            m_hiddenToggle->setText(label);
            widest = qMax(widest, m_hiddenToggle->sizeHint().width());
        }
        m_hiddenToggle->setMinimumWidth(widest);
    }
    m_hiddenToggle->setText(m_showHidden ? hideHidden : showHidden);
    const QString hiddenSymbol = m_showHidden ? QStringLiteral("eye.slash") : QStringLiteral("eye");
    if (m_hiddenToggle->property("symbolName").toString() != hiddenSymbol) {
        m_hiddenToggle->setIcon(buttonIcon(m_hiddenToggle, hiddenSymbol, buttonText));
        setSymbolName(m_hiddenToggle, hiddenSymbol);
    }

    m_note->setVisible(dxmtOn);
    // Changes together with the note's visibility, so that the space around the note adds up as
    // the constants intend.
    m_headerGap->setFixedHeight(dxmtOn ? kHeaderGapBeforeNote : kHeaderGap);
}

void GameLibraryView::refreshContent(const QSet<QString>& hidden)
{
    using State = InstallerModel::State;
    // Each state has to choose a page already in the stack; a new state needs a case here, or this
    // stays null.
    QWidget* content = nullptr;
    switch (m_model.state()) {
    case State::checking:
        content = loadingPage();
        break;
    case State::ready:
        // Looks at the model's whole list, not at the visible part. The grid therefore stays when
        // the user has hidden every game, and also while a task runs over a list that is already
        // known. Without games, a running task gives the finding page, then a list failure its own
        // page, and otherwise the library is empty.
        if (!m_model.games().isEmpty())
            content = m_grid;
        else if (m_model.operationInProgress())
            content = findingPage();
        else
            content = m_model.gameListFailure() ? listFailedPage() : emptyPage();
        break;
    case State::notInstalled:
    case State::partial:
    case State::installing:
    case State::failed:
        content = setupRequiredPage();
        break;
    }
    m_content->setCurrentWidget(content);

    // Stays empty for the other pages, so the grid keeps no cards of an earlier state behind them.
    QList<GameGridEntry> entries;
    if (content == m_grid) {
        const QMap<QString, QString>& names = m_model.localizedGameNames();
        const QMap<QString, QString>& dlss = m_model.dlssSupport();
        for (const SteamGame& game : HiddenGames::visibleGames(m_model.games(), hidden, m_showHidden)) {
            GameGridEntry entry;
            entry.game = game;
            entry.name = names.value(game.id, game.name);
            // A game missing from the map keeps the entry's default, so "not known" is not turned
            // into a value.
            if (const auto it = dlss.constFind(game.id); it != dlss.constEnd())
                entry.dlss = it.value();
            entry.dimmed = hidden.contains(game.id);
            entries << entry;
        }
    }
    m_grid->setEntries(entries);
    m_grid->setStartingIDs(m_flow->startingIDs());
    // The play that waits for the running task, if there is one; passing none clears the mark from
    // an earlier refresh.
    const std::optional<SteamGame> waiting = m_model.queuedPlay();
    m_grid->setWaitingID(waiting ? std::optional<QString>(waiting->id) : std::nullopt);
    m_grid->setPlayDisabled(m_model.operationInProgress());
}

QMenu* GameLibraryView::makeContextMenu(const SteamGame& game, QWidget* parent)
{
    // The caller decides when the menu is deleted; failing that, it goes with `parent`. The
    // actions capture the game by value, so they still mean the same game if a refresh replaces
    // the grid's entries while the menu is open.
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("gameContextMenu"));
    QAction* play = menu->addAction(escapeMnemonic(text("Play")));
    play->setObjectName(QStringLiteral("playAction"));
    connect(play, &QAction::triggered, this, [this, game] { m_flow->beginPlay(game); });
    QAction* shortcut = menu->addAction(escapeMnemonic(text("games.createShortcut")));
    shortcut->setObjectName(QStringLiteral("shortcutAction"));
    connect(shortcut, &QAction::triggered, this, [this, game] { m_model.createShortcut(game); });
    // Read once for both the label and the action: an entry that says "Unhide Game" unhides, even
    // if the setting changes while the menu is open.
    const bool hidden = HiddenGames::parse(hiddenText()).contains(game.id);
    QAction* hide = menu->addAction(escapeMnemonic(text(hidden ? "Unhide Game" : "Hide Game")));
    hide->setObjectName(QStringLiteral("hideAction"));
    connect(hide, &QAction::triggered, this, [this, game, hidden] { setGameHidden(game, !hidden); });
    return menu;
}

void GameLibraryView::confirmQuitSteam()
{
    // Both the button and a kept question lead here, so a second request while the alert is open
    // adds nothing.
    if (m_quitAlert)
        return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("quitSteamAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(text("alert.stop.title"));
    alert->setText(text("alert.stop.title"));
    alert->setInformativeText(text("alert.stop.message"));
    alert->setTextFormat(Qt::PlainText);
    QPushButton* cancel = alert->addButton(escapeMnemonic(text("common.cancel")), QMessageBox::RejectRole);
    QPushButton* confirm =
        alert->addButton(escapeMnemonic(text("alert.stop.confirm")), QMessageBox::DestructiveRole);
    // Cancel is both the default and the Escape button, so pressing Return at once or dismissing
    // the alert does not quit Steam.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // open() returns immediately, so the answer is handled here. Only the confirm button stops
    // Steam. `this` is the receiver so that the destructor can cut the connection with
    // disconnect(this).
    connect(alert, &QMessageBox::finished, this, [this, alert, confirm] {
        if (alert->clickedButton() == confirm)
            m_model.stopSteam();
    });
    // Kept so that the destructor can see a question still unanswered and pass it on.
    m_quitAlert = alert;
    alert->open();
}

void GameLibraryView::askKeptQuitQuestion()
{
    // Only the newest page asks, and only while there is a Steam to quit.
    if (m_flow->roads().page() != m_flow)
        return;
    if (!m_flow->roads().takeQuitQuestion())
        return;
    // If Steam has stopped in the meantime, the question has been taken but nothing is asked.
    if (m_model.isSteamRunning())
        confirmQuitSteam();
}

void GameLibraryView::reserveHeaderSpace()
{
    // "Start Steam" and "Show Steam" take the same width.
    const QString shown = m_steamButton->text();
    int widest = 0;
    for (const char* key : {"games.startSteam", "games.showSteam"}) {
        m_steamButton->setText(escapeMnemonic(text(key)));
        widest = qMax(widest, m_steamButton->sizeHint().width());
    }
    m_steamButton->setText(shown);
    m_steamButton->setMinimumWidth(widest);
    // Quit Steam keeps its place while Steam is not running.
    QSizePolicy quit = m_quitButton->sizePolicy();
    quit.setRetainSizeWhenHidden(true);
    m_quitButton->setSizePolicy(quit);
}

// Brings the alert in line with the flow's prompt, in three cases: no prompted game closes an open
// alert, an open alert gets the new texts, and otherwise one is made.
void GameLibraryView::showProfilePrompt()
{
    const std::optional<SteamGame>& game = m_flow->promptedGame();
    if (!game) {
        if (m_profileAlert) {
            // The prompt has already ended, so closing must not count as an answer. Closing a
            // dialog emits finished, whose handler would call answerPrompt() with cancel; the
            // connection is therefore cut first.
            QMessageBox* alert = m_profileAlert;
            m_profileAlert = nullptr;
            alert->disconnect(this);
            alert->close();
        }
        return;
    }
    // A later prompt replaces the game of one still open.
    if (m_profileAlert) {
        // The buttons and their connection remain. The answer names no game, so it applies to
        // whatever the flow is prompting for when it is given.
        m_profileAlert->setWindowTitle(m_flow->promptTitle());
        m_profileAlert->setText(m_flow->promptTitle());
        m_profileAlert->setInformativeText(m_flow->promptMessage());
        return;
    }
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("profileAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Question);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(m_flow->promptTitle());
    alert->setText(m_flow->promptTitle());
    alert->setInformativeText(m_flow->promptMessage());
    QPushButton* apply =
        alert->addButton(escapeMnemonic(text("play.profile.apply")), QMessageBox::AcceptRole);
    apply->setObjectName(QStringLiteral("applyButton"));
    QPushButton* skip = alert->addButton(escapeMnemonic(text("play.profile.skip")), QMessageBox::ActionRole);
    skip->setObjectName(QStringLiteral("skipButton"));
    QPushButton* cancel = alert->addButton(escapeMnemonic(text("common.cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    alert->setDefaultButton(apply);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::finished, this, [this, alert, apply, skip] {
        // Cleared before the flow hears the answer: if that changes the prompt,
        // showProfilePrompt() runs from within this call and has to make a new alert instead of
        // rewriting the one that is closing.
        m_profileAlert = nullptr;
        const QAbstractButton* clicked = alert->clickedButton();
        // Whatever is neither apply nor skip counts as cancel, which covers Escape and closing the
        // window.
        m_flow->answerPrompt(clicked == apply  ? PlayFlow::PromptAnswer::apply
                             : clicked == skip ? PlayFlow::PromptAnswer::skip
                                               : PlayFlow::PromptAnswer::cancel);
    });
    m_profileAlert = alert;
    alert->open();
}

} // namespace davlo
