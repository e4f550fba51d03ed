/*
 * Builds the start page once, then keeps it in step with the installer model and the bottle store.
 * Signals from both, and palette changes, lead to refresh(), which recolours the page, updates the
 * setup card and hands syncCards() a keyed list of wanted cards per grid. realizeCards() then
 * makes missing widgets, for bottles in batches driven by paint events and zero timers, and
 * applySearch() decides what is shown. A card's fields come from closures over the models, so they
 * can be remade at will. buildPage() has to run before everything else, since the rest uses its
 * widgets without null checks.
 */
#include "app/HomeView.h"

#include "app/AdaptiveGrid.h"
#include "bottles/BottleStore.h"
#include "bottles/Graphics.h"
#include "bottles/L10n.h"
#include "look/CatalogCard.h"
#include "look/FocusOrder.h"
#include "look/Look.h"
#include "look/RoundedPanel.h"
#include "look/Tones.h"
#include "steam/InstallerModel.h"
#include "steam/views/StatusCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace davlo {

namespace {

constexpr int kColumnMinimum = 290;
constexpr int kColumnMaximum = 380;
constexpr int kColumnSpacing = 14;

// Key of the Steam card in m_storeCards, which it shares with the launchers, keyed by their names.
// focusSuccessor() finds the card by it.
const QString kSteamKey = QStringLiteral("steam");

QWidget* makeCardWidget(const CatalogCardFields& f, QWidget* parent)
{
    return new CatalogCard(f.title, f.detail, f.icon, f.tint, f.logo, f.actionTitle, f.busy, f.action,
                           parent);
}

// A card changed in place; the icon tile only when its look changed.
void updateCardWidget(QWidget* widget, const CatalogCardFields& was, const CatalogCardFields& f)
{
    // The cast is unchecked: it holds because each Card::widget comes from makeCardWidget().
    auto* card = static_cast<CatalogCard*>(widget);
    // Set before the early return, because looksLike() ignores the action and a new closure may
    // hold a newer bottle or offer behind the same look.
    card->setAction(f.action);
    if (was.looksLike(f))
        return;
    card->setTitle(f.title);
    card->setDetail(f.detail);
    card->setActionTitle(f.actionTitle);
    card->setBusy(f.busy);
    if (was.icon != f.icon)
        card->iconTile()->setIcon(f.icon);
    if (was.tint != f.tint)
        card->iconTile()->setTint(f.tint);
    if (was.logo != f.logo)
        card->iconTile()->setLogo(f.logo);
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default, so text that happens to look like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Sets two roles so that one helper serves both kinds of widget: a QLabel draws its text with
// WindowText, a QLineEdit with Text.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

int gridColumns(int width)
{
    return adaptiveColumns(width, kColumnMinimum, kColumnSpacing);
}

HomeView::HomeView(InstallerModel& model, BottleStore& store, std::function<void(const Bottle&)> openBottle,
                   QWidget* parent)
    : QWidget(parent), m_model(model), m_store(store), m_openBottle(std::move(openBottle))
{
    // The widgets have to exist before a signal can lead to refresh(), and the direct refresh() at
    // the end fills the page before it is first shown. Each signal list works as a loop only while
    // its signals share one signature; one with other parameters needs its own connect.
    buildPage();
    for (auto signal : {&InstallerModel::stateChanged, &InstallerModel::operationInProgressChanged,
                        &InstallerModel::isSteamRunningChanged, &InstallerModel::progressChanged,
                        &InstallerModel::transferTextChanged, &InstallerModel::needsUserActionChanged,
                        &InstallerModel::runtimeStatusTitleChanged})
        connect(&m_model, signal, this, &HomeView::scheduleRefresh);
    for (auto signal : {&BottleStore::bottlesChanged, &BottleStore::programsChanged,
                        &BottleStore::activityChanged, &BottleStore::changed})
        connect(&m_store, signal, this, &HomeView::scheduleRefresh);
    refresh();
}

// ---- Cards ----

bool HomeView::matches(const QString& search, const QString& candidate)
{
    return search.isEmpty() || candidate.contains(search, Qt::CaseInsensitive);
}

// Reads the model once for the looks, but the action holds a reference and reads the state again
// when pressed, so a card drawn as "Set Up Steam" launches Steam if the setup finished in between.
// The model must outlive the card.
CatalogCardFields HomeView::steamCard(InstallerModel& model)
{
    const bool ready = model.state() == InstallerModel::State::ready;
    const bool running = model.isSteamRunning();
    CatalogCardFields card;
    card.title = QStringLiteral("Steam");
    card.detail = ready ? (running ? QStringLiteral("Running") : QStringLiteral("Installed and ready"))
                        : QStringLiteral("Valve's store and your Steam library");
    // A quit may take long (up to the stop's limit); "Running" beside a busy card would not say why.
    if (ready && model.runningCommand() == QLatin1String("stop"))
        card.detail = L10n::tr(QStringLiteral("steam.stopping"));
    card.icon = QStringLiteral("cloud.fill");
    card.tint = colorFromHex(0x1B2838);
    card.logo = QStringLiteral("steam");
    // "Show" and "Open" both end in launchSteam(); only the wording depends on whether Steam is
    // running.
    card.actionTitle =
        ready ? (running ? QStringLiteral("Show") : QStringLiteral("Open")) : QStringLiteral("Set Up Steam");
    card.busy = model.isBusy();
    card.action = [&model] {
        if (model.state() == InstallerModel::State::ready)
            model.launchSteam();
        else
            model.performPrimaryAction();
    };
    return card;
}

namespace {

// The launcher's bottle: the first one named exactly like the offer.
std::optional<Bottle> launcherBottle(const Launcher& offer, const BottleStore& store)
{
    // The containment test is only a cheap first pass, the comparison after it decides: for an
    // offer "Abc", a bottle "Abc 2" passes the first and fails the second.
    for (const Bottle& bottle : store.bottles())
        // The name is part of the path: most bottles are passed over without building it.
        if (bottle.url().contains(offer.name) && bottle.name() == offer.name)
            return bottle;
    return std::nullopt;
}

// A bottle alone is not enough, it must also have programs. value() gives an empty list for a
// missing key, so a bottle without a scan result counts the same as one whose scan found nothing.
bool isLauncherInstalled(const std::optional<Bottle>& bottle, const BottleStore& store)
{
    return bottle && !store.programs().value(bottle->id()).isEmpty();
}

} // namespace

// The action copies the offer and the callback, so it does not depend on the caller's objects, but
// it refers to the store, which must outlive the card.
CatalogCardFields HomeView::launcherCard(const Launcher& offer, BottleStore& store,
                                         const std::function<void(const Bottle&)>& openBottle)
{
    const std::optional<Bottle> bottle = launcherBottle(offer, store);
    const bool installed = isLauncherInstalled(bottle, store);
    CatalogCardFields card;
    card.title = offer.name;
    card.detail = offer.detail;
    card.icon = offer.icon;
    card.tint = colorFromHex(offer.brand);
    card.logo = offer.logo;
    card.actionTitle = installed ? QStringLiteral("Open") : QStringLiteral("Install");
    // Any activity in the store makes every launcher not yet installed busy, not just the one
    // being installed. Installed ones can still be opened meanwhile.
    card.busy = store.activity().has_value() && !installed;
    // Decided when pressed, from the store as it is then.
    card.action = [offer, &store, openBottle] {
        const std::optional<Bottle> current = launcherBottle(offer, store);
        if (isLauncherInstalled(current, store)) {
            // Calling an empty std::function throws, so a view made without a callback does
            // nothing here.
            if (openBottle)
                openBottle(*current);
        } else {
            store.installLauncher(offer);
        }
    };
    return card;
}

CatalogCardFields HomeView::bottleCard(const Bottle& bottle, BottleStore& store,
                                       const std::function<void(const Bottle&)>& openBottle)
{
    CatalogCardFields card;
    card.title = bottle.name();
    // Three programs give "3 apps", followed by the graphics backend. A bottle with no scan result
    // yet shows "0 apps" until the store reports its programs and a refresh updates the card.
    card.detail = QString::number(store.programs().value(bottle.id()).size()) +
                  QStringLiteral(" apps \u00b7 ") + rawValue(store.graphicsBackend(bottle)) +
                  QStringLiteral(" graphics");
    card.icon = QStringLiteral("shippingbox.fill");
    card.tint = QColor(0x8E, 0x8E, 0x93);
    card.actionTitle = QStringLiteral("Open");
    // Holds the bottle as it was when the fields were made. It is not looked up again on a press;
    // syncCards() brings in a new copy with each refresh.
    card.action = [bottle, openBottle] {
        if (openBottle)
            openBottle(bottle);
    };
    return card;
}

// ---- Page ----

void HomeView::buildPage()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the grids get the width that is really
    // there; with the horizontal bar off, anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It only scrolls: a Tab stop there would show nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("homeContent"));
    // Its paint is the page being drawn.
    m_pageContent = content;
    // The content widget receives its own paint events, not this view, so a filter is needed to
    // learn when the page is drawn.
    content->installEventFilter(this);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(28, 28, 28, 28);
    page->setSpacing(26);
    scroll->setWidget(content);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = textLabel(L10n::tr(QStringLiteral("Home")), content);
    title->setObjectName(QStringLiteral("homeTitle"));
    title->setFont(bold(scaledFont(TextStyle::largeTitle)));
    auto* subtitle =
        textLabel(L10n::tr(QStringLiteral("Install and run Windows games and apps on your Mac.")), content);
    subtitle->setObjectName(QStringLiteral("homeSubtitle"));
    header->addWidget(title);
    header->addWidget(subtitle);
    page->addLayout(header);

    // Search: a rounded field behind the symbol and the text.
    const auto fieldFill = [](const QPalette& palette) { return quaternaryFill(palette, 0.5); };
    auto* searchField = new RoundedPanel(10, fieldFill, content);
    searchField->setObjectName(QStringLiteral("homeSearchField"));
    auto* searchRow = new QHBoxLayout(searchField);
    searchRow->setContentsMargins(10, 10, 10, 10);
    auto* glass = new QLabel(searchField);
    glass->setObjectName(QStringLiteral("homeSearchSymbol"));
    setSymbolName(glass, QStringLiteral("magnifyingglass"));
    glass->setAccessibleName(QString());
    m_search = new QLineEdit(searchField);
    m_search->setObjectName(QStringLiteral("homeSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(L10n::tr(QStringLiteral("Search stores, launchers and your bottles")));
    m_search->setFont(scaledFont(TextStyle::body));
    // The line edit would paint its own base colour over the rounded panel; a transparent base
    // lets the panel's fill show through.
    QPalette field = m_search->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(field);
    searchRow->addWidget(glass);
    searchRow->addWidget(m_search, 1);
    // The field has no frame of its own to show focus: the rounded field shows it.
    searchField->showFocusOf(m_search);
    page->addWidget(searchField);
    // Typing only shows and hides cards. No card is remade, so the models are not read on each key
    // press.
    connect(m_search, &QLineEdit::textChanged, this, &HomeView::applySearch);

    // Steam setup card.
    m_setupCard = new QWidget(content);
    m_setupCard->setObjectName(QStringLiteral("setupStatusCard"));
    auto* setup = new QVBoxLayout(m_setupCard);
    setup->setContentsMargins(0, 0, 0, 0);
    setup->setSpacing(12);
    m_statusCard = new StatusCard(m_model, m_setupCard);
    setup->addWidget(m_statusCard);
    m_progress = new QProgressBar(m_setupCard);
    m_progress->setObjectName(QStringLiteral("setupProgress"));
    // refreshSetupCard() bounds its value to this same range.
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    setup->addWidget(m_progress);
    m_transfer = textLabel(QString(), m_setupCard);
    m_transfer->setObjectName(QStringLiteral("setupTransfer"));
    setup->addWidget(m_transfer);
    m_primary = new QPushButton(m_setupCard);
    m_primary->setObjectName(QStringLiteral("setupPrimaryButton"));
    m_primary->setMinimumHeight(36);
    connect(m_primary, &QPushButton::clicked, &m_model, &InstallerModel::performPrimaryAction);
    setup->addWidget(m_primary);
    page->addWidget(m_setupCard);

    // The two catalogs.
    const auto section = [&](const QString& name, const QString& titleText, AdaptiveGridLayout*& grid,
                             QWidget*& host) {
        // Fills the caller's grid and host members through the references, and derives the object
        // names from one stem: "gameStores" gives "gameStoresTitle" and "gameStoresGrid".
        auto* box = new QWidget(content);
        box->setObjectName(name);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* heading = textLabel(titleText, box);
        heading->setObjectName(name + QStringLiteral("Title"));
        heading->setFont(bold(scaledFont(TextStyle::title3)));
        column->addWidget(heading);
        host = new QWidget(box);
        host->setObjectName(name + QStringLiteral("Grid"));
        // Made with the host as its parent, which is how realizeCards() gets from the grid to the
        // widget that new cards belong in.
        grid = new AdaptiveGridLayout(kColumnMinimum, kColumnMaximum, kColumnSpacing, host);
        column->addWidget(host);
        page->addWidget(box);
        return box;
    };
    // Both section titles are shown as written, in every language.
    section(QStringLiteral("gameStores"), QStringLiteral("Game Stores"), m_storeGrid, m_storeGridHost);
    // Only this section is kept in a member, because applySearch() hides it as a whole when no
    // bottle matches. The store section keeps its heading even when the search hides all its
    // cards.
    m_bottlesSection = section(QStringLiteral("yourBottles"), QStringLiteral("Your Bottles"), m_bottleGrid,
                               m_bottleGridHost);

    // Disclaimer.
    auto* disclaimer = new QVBoxLayout;
    disclaimer->setSpacing(3);
    for (const QString& text :
         {L10n::tr(QStringLiteral("disclaimer.compatibility")),
          L10n::tr(
              QStringLiteral("Unofficial. Not affiliated with Valve, Apple, CodeWeavers or Sikarugir."))}) {
        auto* line = textLabel(text, content);
        // Both lines carry the same name on purpose of lookup: refresh() finds them with
        // findChildren() and recolours them together.
        line->setObjectName(QStringLiteral("homeDisclaimer"));
        line->setFont(scaledFont(TextStyle::caption));
        disclaimer->addWidget(line);
    }
    page->addLayout(disclaimer);
    // Takes up spare height, so on a tall window the sections stay together at the top.
    page->addStretch(1);
}

void HomeView::scheduleRefresh()
{
    m_refreshSoon.schedule();
}

// Can run at any time and any number of times. The order matters: syncCards() settles which cards
// exist, realizeCards() works through the order it leaves behind, and applySearch() comes last
// because names and matches may have changed.
void HomeView::refresh()
{
    // Colours follow the palette being drawn with.
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("homeSubtitle")))
        setTextColor(label, secondaryTextColor(palette()));
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("homeDisclaimer")))
        setTextColor(label, tertiaryTextColor(palette()));
    setTextColor(m_transfer, secondaryTextColor(palette()));
    setTextColor(m_search, palette().color(QPalette::WindowText));
    // The symbol is a pixmap with colour and pixel density baked in, so it has to be drawn again
    // here; a palette change would not reach it.
    const int glass = scaledFont(TextStyle::body).pixelSize();
    findChild<QLabel*>(QStringLiteral("homeSearchSymbol"))
        ->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), glass, secondaryTextColor(palette()),
                                 devicePixelRatioF()));

    refreshSetupCard();

    // The order of this list becomes the order of the grid: Steam first, then the launchers as the
    // store lists them. The candidate is wider than the title, so typing "valve" finds Steam.
    QList<QPair<QString, Card>> stores;
    stores.append(
        {kSteamKey, Card{[this] { return steamCard(m_model); }, QStringLiteral("Steam Valve"), nullptr, {}}});
    for (const Launcher& offer : m_store.launcherOffers())
        stores.append({offer.name, Card{[this, offer] { return launcherCard(offer, m_store, m_openBottle); },
                                        offer.name + QLatin1Char(' ') + offer.detail,
                                        nullptr,
                                        {}}});
    syncCards(m_storeCards, m_storeOrder, m_storeGrid, stores);
    // No limit here: all store cards get their widgets at once.
    realizeCards(m_storeCards, m_storeOrder, m_storeGrid, -1);

    // The candidate is kept beside the closure, so a search can judge a bottle whose card has not
    // been made.
    QList<QPair<QString, Card>> bottles;
    bottles.reserve(m_store.bottles().size());
    for (const Bottle& bottle : m_store.bottles())
        bottles.append(
            {bottle.id(), Card{[this, bottle] { return bottleCard(bottle, m_store, m_openBottle); },
                               bottle.name(),
                               nullptr,
                               {}}});
    syncCards(m_bottleCards, m_bottleOrder, m_bottleGrid, bottles);
    // The first two rows or so at once; with more bottles the rest follow once the page is drawn.
    m_populatePending = realizeCards(m_bottleCards, m_bottleOrder, m_bottleGrid, m_populatePending ? 0 : 6);

    applySearch();
}

void HomeView::refreshSetupCard()
{
    using State = InstallerModel::State;
    const State state = m_model.state();
    // Hidden while the state is still being checked as well as when Steam is ready, so the setup
    // is offered only once it is known to be needed.
    m_setupCard->setVisible(state != State::ready && state != State::checking);
    const bool installing = state == State::installing;
    m_progress->setVisible(installing);
    // QProgressBar ignores a value outside its range and would keep the old one, so 103 is cut to
    // 100. 41.6 is shown as 42.
    m_progress->setValue(qBound(0, qRound(m_model.progress()), 100));
    QPalette bar = m_progress->palette();
    bar.setColor(QPalette::Highlight,
                 m_model.needsUserAction() ? QColor(0xFF, 0x95, 0x00) : fennowAccent(palette()));
    m_progress->setPalette(bar);
    m_progress->setProperty("userAction", m_model.needsUserAction());
    m_transfer->setFont(scaledFont(TextStyle::caption));
    m_transfer->setText(m_model.transferText());
    // A hidden label takes no room in the layout, so an empty transfer text leaves no gap above
    // the button.
    m_transfer->setVisible(installing && !m_model.transferText().isEmpty());
    m_primary->setVisible(!installing);
    // A button reads a single & in its text as a shortcut mark.
    m_primary->setText(escapeMnemonic(m_model.primaryActionTitle()));
    m_primary->setEnabled(!m_model.isBusy());
    // The style sheet has the colours written into it, so it is built again on each refresh. The
    // two half-transparent ones need the HexArgb form, since plain name() drops the alpha.
    const QColor accent = fennowAccent(palette());
    const QColor on = onFennowAccent();
    m_primary->setFont(scaledFont(TextStyle::body));
    // The focus ring takes the padding's place, so focus moves nothing. It is drawn in the colour
    // drawn on the accent: a ring in the accent's own family would hardly show on it.
    m_primary->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 4px 12px; }"
            "QPushButton:focus { border: 2px solid %2; padding: 2px 10px; }"
            "QPushButton:pressed { background: %3; }"
            "QPushButton:disabled { background: %4; color: %5; }")
            .arg(accent.name(), on.name(), accent.darker(115).name(),
                 withAlpha(accent, 0.4).name(QColor::HexArgb), withAlpha(on, 0.5).name(QColor::HexArgb)));
}

// Cards that stay keep their widget and are changed in place, so focus on them survives a refresh.
// With a, b, c present and c, a, d wanted, b is deleted, d is added without a widget, and the
// order becomes c, a, d.
void HomeView::syncCards(QHash<QString, Card>& cards, QList<QString>& order, AdaptiveGridLayout* grid,
                         const QList<QPair<QString, Card>>& wanted)
{
    QList<QString> newOrder;
    newOrder.reserve(wanted.size());
    QSet<QString> keep;
    for (const auto& [key, card] : wanted) {
        // Two entries with one key (never in practice) keep the first.
        if (keep.contains(key))
            continue;
        keep.insert(key);
        newOrder.append(key);
        auto found = cards.find(key);
        if (found == cards.end()) {
            cards.insert(key, card);
            continue;
        }
        // Replaced for every card that stays, drawn or not: a closure from an earlier refresh
        // holds an older bottle or offer. Without a widget, make() is not run now; realizeCards()
        // runs the new one later.
        found->make = card.make;
        found->candidate = card.candidate;
        if (found->widget) {
            // Also when it looks the same: the action is the new one.
            const CatalogCardFields fields = found->make();
            updateCardWidget(found->widget, found->fields, fields);
            found->fields = fields;
        }
    }
    for (auto it = cards.begin(); it != cards.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->widget) {
            // Leaves the grid before it is deleted, so the layout keeps no item for a widget that
            // is gone.
            grid->removeWidget(it->widget);
            delete it->widget;
        }
        // erase() returns the next entry, so the loop moves on here without its own step.
        it = cards.erase(it);
    }
    order = newOrder;
}

bool HomeView::realizeCards(QHash<QString, Card>& cards, const QList<QString>& order,
                            AdaptiveGridLayout* grid, int budget)
{
    const QString search = m_search->text();
    QWidget* host = grid->parentWidget();
    int made = 0;
    bool remaining = false;
    QList<QWidget*> widgets;
    widgets.reserve(order.size());
    for (const QString& key : order) {
        // The order holds only keys that syncCards() put into the hash. An unknown key would
        // insert an empty card here, and its empty make would throw.
        Card& card = cards[key];
        if (!card.widget) {
            // Goes on instead of stopping: later cards may already have widgets, and those must
            // still reach reorder(). A budget of 0 makes nothing and only tells whether cards are
            // waiting, which is what refresh() wants while batches are under way.
            if (budget >= 0 && made == budget) {
                remaining = true;
                continue;
            }
            card.fields = card.make();
            card.widget = makeCardWidget(card.fields, host);
            card.widget->setObjectName(QStringLiteral("catalogCard"));
            // Before the page first shows, a card shows with it: showing it now would lay it out
            // twice.
            const bool shown = matches(search, card.candidate);
            // A child added to a visible host stays hidden until it is shown, so it needs the call
            // either way. On a page not yet visible only a card that fails the search needs it, as
            // an explicit hide lasts when the page appears.
            if (host->isVisible() || !shown)
                card.widget->setVisible(shown);
            grid->addWidget(card.widget);
            ++made;
        }
        widgets.append(card.widget);
    }
    // Gets only the widgets made so far, in the wanted order, so a later batch can also fill
    // places between existing cards.
    grid->reorder(widgets);
    return remaining;
}

// Continues what refresh() began. With 40 new bottles, refresh() makes 6 cards, the first batch 24
// and the second the last 10, after which nothing is pending. m_populatePending says that cards
// are missing, m_populateScheduled that a timer is already queued for them.
void HomeView::populateMore()
{
    m_populateScheduled = false;
    // A batch per turn of the event loop, so the window keeps drawing and answering meanwhile.
    m_populatePending = realizeCards(m_bottleCards, m_bottleOrder, m_bottleGrid, 24);
    if (m_populatePending) {
        m_populateScheduled = true;
        QTimer::singleShot(0, this, &HomeView::populateMore);
    }
}

bool HomeView::eventFilter(QObject* watched, QEvent* event)
{
    // The page is being drawn: what waited for that may start now.
    if (event->type() == QEvent::Paint && watched == m_pageContent) {
        if (m_scanPending) {
            // Cleared before the timer fires, so further paints in the meantime do not queue a
            // second scan. The zero timer moves the work out of the paint event itself.
            m_scanPending = false;
            QTimer::singleShot(0, this, &HomeView::scanMissingPrograms);
        }
        // Each repaint comes through here while cards are missing; the second flag keeps it to one
        // chain of batches.
        if (m_populatePending && !m_populateScheduled) {
            m_populateScheduled = true;
            QTimer::singleShot(0, this, &HomeView::populateMore);
        }
    }
    // The paint is only observed. Returning true would swallow it and leave the content undrawn.
    return QWidget::eventFilter(watched, event);
}

bool HomeView::focusNextPrevChild(bool next)
{
    // Qt would hand focus to the next Tab stop, another card's action that a second Space
    // would start; it goes to what replaces the control or to its card.
    if (QWidget* leaving = focusGoingAway(this)) {
        // No successor means that the control is neither in the setup card nor in a catalog card;
        // Qt's usual Tab order then applies.
        if (QWidget* successor = focusSuccessor(leaving)) {
            successor->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

QWidget* HomeView::focusSuccessor(QWidget* leaving) const
{
    // Passes null through, so a Steam card without a widget yet needs no test of its own.
    const auto shown = [](QWidget* widget) { return widget && widget->isVisible() ? widget : nullptr; };
    if (m_setupCard->isAncestorOf(leaving)) {
        // While the setup runs the status card holds the focus, and shows it.
        if (leaving != m_statusCard && shown(m_statusCard))
            return m_statusCard;
        // The setup is over: the Steam card's action (Open) carries on from here.
        const auto steam = m_storeCards.constFind(kSteamKey);
        if (steam != m_storeCards.constEnd() && shown(steam->widget)) {
            // A disabled or hidden button cannot usefully take focus, so the card itself gets it
            // instead.
            QPushButton* action = static_cast<CatalogCard*>(steam->widget)->button();
            return action->isVisible() && action->isEnabled() ? action : steam->widget;
        }
        // The view is the last resort, so focus still does not jump to an unrelated control. The
        // cast is needed because this const method hands the view out as a target.
        return const_cast<HomeView*>(this);
    }
    // Climbs from the control to the card around it, stopping at this view. If that card is hidden
    // too, for instance by the search, focus goes to the view.
    for (QWidget* widget = leaving->parentWidget(); widget && widget != this; widget = widget->parentWidget())
        if (qobject_cast<CatalogCard*>(widget))
            return shown(widget) ? widget : const_cast<HomeView*>(this);
    return nullptr;
}

// Safe to repeat: a widget is touched only when its state differs from the match. Cards without a
// widget still count towards the result, so the bottles heading stays while matching cards wait
// for their batch.
void HomeView::applySearch()
{
    const QString search = m_search->text();
    const auto filter = [&](QHash<QString, Card>& cards) {
        bool any = false;
        for (Card& card : cards) {
            const bool match = matches(search, card.candidate);
            any = any || match;
            // isHidden() tells whether the card itself was hidden. isVisible() would be false for
            // every card while the page is off screen, and the comparison would go wrong.
            if (card.widget && card.widget->isHidden() == match)
                card.widget->setVisible(match);
        }
        return any;
    };
    filter(m_storeCards);
    const bool anyBottle = filter(m_bottleCards);
    if (m_bottlesSection->isHidden() == anyBottle)
        m_bottlesSection->setVisible(anyBottle);
}

void HomeView::scanMissingPrograms()
{
    // Tests for an entry, not for its content: a bottle whose scan found no programs has an empty
    // entry and is not scanned again each time the page is shown.
    for (const Bottle& bottle : m_store.bottles()) {
        // A scan already under way delivers the entry soon; a second one would only repeat it.
        if (!m_store.programs().contains(bottle.id()) && !m_store.scanning().contains(bottle.id()))
            m_store.refreshPrograms(bottle);
    }
}

QList<HomeView::ShownCard> HomeView::shown(const QHash<QString, Card>& cards,
                                           const QList<QString>& order) const
{
    QList<ShownCard> result;
    for (const QString& key : order) {
        // On a const hash, [] returns a copy, which the reference keeps alive to the end of the
        // turn.
        const Card& card = cards[key];
        // A card with a widget reports the fields last drawn. One without is judged by the search
        // text and has its fields made on the spot, so the list is complete even before all
        // batches have run.
        if (card.widget ? !card.widget->isHidden() : matches(m_search->text(), card.candidate))
            result.append({card.widget ? card.fields : card.make(), card.widget});
    }
    return result;
}

QList<HomeView::ShownCard> HomeView::shownStoreCards() const
{
    return shown(m_storeCards, m_storeOrder);
}

QList<HomeView::ShownCard> HomeView::shownBottleCards() const
{
    // The section is hidden exactly when applySearch() found no matching bottle, so there is
    // nothing to list.
    return m_bottlesSection->isHidden() ? QList<ShownCard>() : shown(m_bottleCards, m_bottleOrder);
}

void HomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Scanned once the page is on screen: the scans compete with drawing it.
    m_scanPending = true;
}

void HomeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Text colours, the search symbol and the button's style sheet are fixed values taken from the
    // palette, so they must be set again. refresh() changes the palettes of child widgets only, so
    // it does not trigger itself through this event.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

} // namespace davlo
