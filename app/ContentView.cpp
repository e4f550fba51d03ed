/*
 * Builds the main window's content: a sidebar of sections, bottles and footer actions beside a
 * detail column that holds one page. Navigation runs through setSelection(), which marks the
 * sidebar row, swaps the page, refreshes the games where needed and then emits. Store and
 * installer signals join the same path: changed bottles rebuild the rows and recheck the page, and
 * installer states can move the selection. One sheet, one error alert and one risk alert are held
 * at most. The widgets refer to the models, so the destructor deletes the widgets first.
 */
#include "app/ContentView.h"

#include "app/HomeView.h"
#include "app/Placeholders.h"
#include "app/TutorialOverlay.h"
#include "app/UpdateButton.h"
#include "app/Updater.h"
#include "app/WindowModels.h"
#include "bottle-pages/BottleSidebarRow.h"
#include "bottle-pages/WindowsInstallerDrop.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/AppSettings.h"
#include "look/BusySpinner.h"
#include "look/ClampedLabel.h"
#include "look/FocusRing.h"
#include "look/KeyboardMenu.h"
#include "look/Look.h"
#include "look/SpinningD.h"
#include "look/Tones.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace davlo {

namespace {

// The kind is "header", "management", "games" or "bottle", and decides how a row is coloured,
// painted and selected. The bottle's identity is set on bottle rows alone; other rows return an
// empty string for it.
enum ItemRole { kindRole = Qt::UserRole + 1, bottleRole };
const QString kPiracyText = QStringLiteral(
    "\"%@\" looks like a piracy tool (matched \"%@\"). Using it to get games you have not bought is "
    "prohibited, "
    "violates the Steam Subscriber Agreement and can get your Steam account banned. This project does not "
    "support it. Are you sure you want to continue at your own risk?");

bool tutorialDone()
{
    // Without shared settings the tour counts as not yet done.
    const AppSettings* settings = AppSettings::shared();
    return settings && settings->defaults().boolValue(Tutorial::tutorialDoneKey, false);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A sidebar footer entry: symbol and label, drawn flat, in the accent or in the text colour.
// Its colours are set by colourFooterButton, again whenever the palette changes.
QToolButton* footerButton(const QString& text, const QString& symbol, const QFont& font, bool accent,
                          QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(escapeMnemonic(text));
    button->setFont(font);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // The symbol is as high as a line of the label's font, so the two stay matched when the text
    // size changes.
    const int side = QFontMetrics(font).height();
    button->setIconSize(QSize(side, side));
    setSymbolName(button, symbol);
    // Does two jobs: its presence marks the button as one that applyColours() must recolour, and
    // its value picks the accent or the text colour. It therefore has to be set even when it is
    // false.
    button->setProperty("footerAccent", accent);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

void colourFooterButton(QToolButton* button, const QPalette& palette)
{
    const QColor color = button->property("footerAccent").toBool() ? fennowAccent(palette)
                                                                   : palette.color(QPalette::WindowText);
    const QString symbol = button->property("symbolName").toString();
    // A pixmap has its colour fixed when drawn, so following a palette change means drawing the
    // symbol again.
    button->setIcon(
        QIcon(symbolPixmap(symbol, button->iconSize().width(), color, button->devicePixelRatioF())));
    // Starts from the button's current palette and changes the text colour alone, which leaves its
    // other roles as they were.
    QPalette own = button->palette();
    own.setColor(QPalette::ButtonText, color);
    button->setPalette(own);
}

// A sidebar row's symbol: in its colour, and in the selection's text colour on a selected row.
// Drawn at the size, ratio and mode it is first painted in: drawing every one ahead cost the
// window's start a good part of its first frame, and most are never painted.
class RowIconEngine : public QIconEngine
{
public:
    RowIconEngine(const QString& symbol, const QColor& color, const QColor& selected)
        : m_symbol(symbol), m_color(color), m_selected(selected)
    {
    }
    QIconEngine* clone() const override { return new RowIconEngine(*this); }
    bool isNull() override { return false; }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Symbols are square, so the shorter side counts: a space of 24 by 16 gives 16 by 16.
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // At least one pixel, so that an empty rectangle does not ask for a symbol without size.
        const int side = qMax(1, qMin(size.width(), size.height()));
        if (mode == QIcon::Selected)
            return symbolPixmap(m_symbol, side, m_selected, scale);
        const QPixmap normal = symbolPixmap(m_symbol, side, m_color, scale);
        if (mode != QIcon::Disabled)
            return normal;
        // As an icon of pixmaps would show it: greyed by the style.
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return QApplication::style()->generatedIconPixmap(QIcon::Disabled, normal, &option);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The ratio comes from the device painted on, so the symbol is drawn at that device's
        // resolution. The pixmap is square and gets stretched to the rectangle, which keeps its
        // shape as long as the rectangle follows actualSize().
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, painter->device()->devicePixelRatio()));
    }

private:
    QString m_symbol;
    QColor m_color;
    QColor m_selected;
};

QIcon rowIcon(const QString& symbol, const QColor& color, const QPalette& palette)
{
    // The QIcon takes ownership of the engine. Both colours are captured here, so an existing icon
    // does not follow a new palette; applyColours() makes new ones instead.
    return QIcon(new RowIconEngine(symbol, color, palette.color(QPalette::HighlightedText)));
}

// Sidebar rows, all of one height (the body text's, with some air), so the list never measures
// each of many bottle rows. No row asks for width: a text's width would make every row wider
// than the list, cut at its edge; rows as wide as the list end a long name in "…".
class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, m_height}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style marks the focused row in the highlight, which is lost on the selection filled
        // with it: the ring is our own, in a colour that reads on the row.
        QStyleOptionViewItem unringed = option;
        // Removed from a copy, because the test for the ring below still needs the state in the
        // original option.
        unringed.state &= ~QStyle::State_HasFocus;
        paintRow(painter, unringed, index);
        // The ring appears when the focus was moved by keyboard, not after a mere click on the
        // row.
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
            const QPalette& p = option.palette;
            // The colour lying under the ring: the highlight on a selected row, otherwise the
            // alternate base with which buildSidebar() fills the sidebar behind the transparent
            // list.
            const QColor fill = p.color((option.state & QStyle::State_Selected) ? QPalette::Highlight
                                                                                : QPalette::AlternateBase);
            paintFocusRing(*painter, QRectF(option.rect), 5, focusRingColor(p, fill));
        }
    }

private:
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        const auto* list = qobject_cast<const QListWidget*>(option.widget);
        // A bottle that placeVisibleBottleRows() has not yet given a widget is painted as an
        // ordinary item, so its name is readable in the meantime. Home, the games row and the
        // headers have no widget and come this way too.
        if (index.data(kindRole).toString() != QLatin1String("bottle") || !list ||
            !list->itemWidget(list->item(index.row()))) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // A bottle's row widget draws its name and symbol; the list draws only the selection.
        QStyleOptionViewItem plain = option;
        // Fills in text and icon from the model, so the clearing has to come after it.
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = QIcon();
        plain.features &= ~QStyleOptionViewItem::HasDisplay;
        plain.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Calls the style directly: the base class's paint() would run initStyleOption() again and
        // bring back the name underneath the row widget.
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
    }

    int m_height;
};

// The page shown for a selected bottle that the store no longer lists.
QWidget* bottleNotFound(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("bottleNotFound"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setObjectName(QStringLiteral("bottleNotFoundSymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    // Records the symbol's name but sets no pixmap. applyColours() draws it, finding the label by
    // its object name, once the page is in the detail column.
    setSymbolName(symbol, QStringLiteral("shippingbox"));
    column->addWidget(symbol);
    auto* title = plainLabel(L10n::tr(QStringLiteral("Bottle Not Found")), page);
    title->setObjectName(QStringLiteral("bottleNotFoundTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = scaledFont(TextStyle::title2);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

} // namespace

// Uses the default timing and the shared updater, then creates its own models by way of the next
// constructor.
ContentView::ContentView(const Services& services, QWidget* parent)
    : ContentView(services, InstallerModel::Timing(), Updater::shared(), parent)
{
}

ContentView::ContentView(const Services& services, const InstallerModel::Timing& timing, Updater& updater,
                         QWidget* parent)
    : ContentView(nullptr, std::make_unique<WindowModels>(services, timing, nullptr), services,
                  Options{timing, {}}, updater, parent)
{
}

ContentView::ContentView(WindowModels& models, const Services& services, const Options& options,
                         Updater& updater, QWidget* parent)
    : ContentView(&models, nullptr, services, options, updater, parent)
{
}

// The other constructors end here with exactly one of the two model sources: a borrowed pointer or
// an owned object. The owned one has been moved from the parameter by the time the store and model
// are looked up, so they read m_ownModels. Members are initialised in the order of their
// declaration, so m_ownModels must be declared ahead of m_store and m_model.
ContentView::ContentView(WindowModels* models, std::unique_ptr<WindowModels> own, const Services& services,
                         const Options& options, Updater& updater, QWidget* parent)
    : QWidget(parent), m_services(services), m_playOptions(options.play), m_updater(updater),
      m_ownModels(std::move(own)), m_store(&(models ? models : m_ownModels.get())->store()),
      m_model(&(models ? models : m_ownModels.get())->model())
{
    // Taken from the models in use, replacing whatever the passed options held.
    m_playOptions.roads = (models ? models : m_ownModels.get())->roads();
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(1080, 680);
    // Covers drags over the parts of the view that do not handle drops themselves; text fields are
    // dealt with in eventFilter().
    setAcceptDrops(true);
    // Drags over the window's text fields are seen first, before the field takes a file as text.
    qApp->installEventFilter(this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("contentSplit"));
    split->setChildrenCollapsible(false);
    outer->addWidget(split);
    buildSidebar(split);

    auto* detailColumn = new QWidget(split);
    detailColumn->setObjectName(QStringLiteral("contentDetail"));
    m_detailLayout = new QVBoxLayout(detailColumn);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(detailColumn);
    // buildSidebar() has added the sidebar as index 0. With no stretch it keeps its width when the
    // window grows, and the detail column takes the extra space.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({230, 850});

    // The page is rechecked along with the rows, because a bottle that vanished turns its open
    // page into the not-found page although the selection itself has not changed.
    connect(m_store, &BottleStore::bottlesChanged, this, [this] {
        rebuildBottleRows();
        updateDetail();
        // The tour's bottle step follows the first bottle.
        if (m_tutorialOverlay) {
            std::optional<QString> first;
            if (!m_store->bottles().isEmpty())
                first = m_store->bottles().constFirst().id();
            m_tutorialOverlay->setSteps(Tutorial::tutorialSteps(first));
        }
    });
    connect(m_store, &BottleStore::activityChanged, this, &ContentView::refreshActivity);
    connect(m_store, &BottleStore::alertMessageChanged, this, &ContentView::syncErrorAlert);
    connect(m_store, &BottleStore::riskPromptChanged, this, &ContentView::syncRiskAlert);
    connect(m_model, &InstallerModel::stateChanged, this, &ContentView::onInstallerStateChange);
    if (AppSettings* settings = AppSettings::shared())
        connect(settings, &AppSettings::changed, this, [this](const QString& key) {
            if (key == Tutorial::tutorialDoneKey)
                updateTutorialOverlay();
        });
    // Returns early when the store has no bottles, so the selection is synced separately
    // afterwards. The rows must exist before that, since a selected bottle is looked up among
    // them.
    rebuildBottleRows();
    syncSidebarSelection();
    updateDetail();
    // The headers, the fixed rows and the footer buttons were built without their colours or icons
    // and receive them here.
    applyColours();
    refreshActivity();
    updateTutorialOverlay();
    // Texts the store set while it was made (a failed first read) show as well.
    syncErrorAlert();
    syncRiskAlert();
}

ContentView::~ContentView()
{
    // Pages, rows, sheets and alerts go before the models they look at.
    for (QMessageBox* box : {m_errorAlert.data(), m_riskAlert.data()})
        if (box) {
            // Otherwise the deletion would reach the handler for destroyed, which queues another
            // sync on this view while it is being torn down.
            box->disconnect(this);
            delete box;
        }
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet;
    }
    // QWidget's destructor would delete the children as well, but it runs after this class's
    // members are destroyed, m_ownModels among them.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// ---- Sidebar ----

void ContentView::buildSidebar(QSplitter* split)
{
    auto* sidebar = new QWidget(split);
    sidebar->setObjectName(QStringLiteral("contentSidebar"));
    sidebar->setMinimumWidth(200);
    sidebar->setMaximumWidth(280);
    sidebar->setAutoFillBackground(true);
    // A role, not a colour: the fill follows the appearance.
    sidebar->setBackgroundRole(QPalette::AlternateBase);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 2, 14, 6);
    header->addWidget(new SpinningD(sidebar), 0, Qt::AlignLeft | Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);

    m_list = new QListWidget(sidebar);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    QPalette listPalette = m_list->palette();
    // The list and its viewport paint no background of their own, so the sidebar's fill shows
    // through and follows the appearance.
    listPalette.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(listPalette);
    m_list->viewport()->setAutoFillBackground(false);
    const int iconSide = QFontMetrics(scaledFont(TextStyle::body)).height();
    m_list->setItemDelegate(new RowDelegate(iconSide + 10, m_list));
    // Lets the list measure one row and use the result for all. This holds because RowDelegate
    // returns the same height for each row; a taller kind of row would be cut off.
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(iconSide, iconSide));
    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(8, 0, 8, 0);
    listRow->addWidget(m_list);
    column->addLayout(listRow, 1);

    // A header is an item without flags: it can be neither selected nor reached with the arrow
    // keys, so it does not lead to a page.
    const auto sectionHeader = [&](const QString& text) {
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(Qt::NoItemFlags);
        item->setData(kindRole, QStringLiteral("header"));
        QFont font = scaledFont(TextStyle::subheadline);
        font.setBold(true);
        item->setFont(font);
        return item;
    };
    // The symbol's name is kept on the item instead of an icon, because applyColours() needs it to
    // draw the icon again in the current accent.
    const auto row = [&](const QString& text, const QString& symbol, const QString& kind) {
        auto* item = new QListWidgetItem(text, m_list);
        item->setData(kindRole, kind);
        item->setData(Qt::AccessibleDescriptionRole, symbol);
        return item;
    };
    sectionHeader(L10n::tr(QStringLiteral("Library")));
    m_homeItem =
        row(L10n::tr(QStringLiteral("Home")), QStringLiteral("house.fill"), QStringLiteral("management"));
    m_gamesItem = row(L10n::tr(QStringLiteral("section.games")), QStringLiteral("gamecontroller.fill"),
                      QStringLiteral("games"));
    sectionHeader(L10n::tr(QStringLiteral("Bottles")));
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ContentView::sidebarSelectionChanged);
    // Bottle rows get their widgets when they first come into view, and scrolling is one way in
    // which that happens.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ContentView::placeVisibleBottleRows);
    // Kept for the comparison in eventFilter(). A taller viewport can uncover rows that have no
    // widget yet, which is why its resizes are watched.
    m_listViewport = m_list->viewport();
    m_listViewport->installEventFilter(this);
    // The list holds the focus, the bottle's row widget draws the item and owns its menu.
    openMenuFromKeyboard(m_list, [this] {
        QListWidgetItem* item = m_list->currentItem();
        if (!item || item->data(kindRole).toString() != QLatin1String("bottle"))
            return false;
        // The current row may be scrolled out of view and still lack the widget that owns the
        // menu. Scrolling there and placing the widgets creates it, and also gives the menu a
        // visible row to open at.
        m_list->scrollToItem(item);
        placeVisibleBottleRows();
        auto* row = qobject_cast<BottleSidebarRow*>(m_list->itemWidget(item));
        if (!row)
            return false;
        row->popUpContextMenu(keyboardMenuPos(m_list->viewport(), m_list->visualItemRect(item)));
        return true;
    });

    auto* footer = new QWidget(sidebar);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* items = new QVBoxLayout(footer);
    items->setContentsMargins(14, 14, 14, 14);
    items->setSpacing(10);

    m_activityLine = new QWidget(footer);
    m_activityLine->setObjectName(QStringLiteral("activityLine"));
    auto* activity = new QHBoxLayout(m_activityLine);
    activity->setContentsMargins(0, 0, 0, 0);
    activity->setSpacing(6);
    activity->addWidget(new BusySpinner(12, m_activityLine), 0, Qt::AlignVCenter);
    // At most two lines; a longer text ends in "…" rather than being cut mid-line.
    m_activityText = new ClampedLabel(QString(), 2, m_activityLine);
    m_activityText->setObjectName(QStringLiteral("activityText"));
    m_activityText->setFont(scaledFont(TextStyle::caption));
    activity->addWidget(m_activityText, 1);
    items->addWidget(m_activityLine);

    items->addWidget(new UpdateButton(m_updater, footer));
    auto* optimize = footerButton(L10n::tr(QStringLiteral("Optimize")), QStringLiteral("bolt.fill"),
                                  scaledFont(TextStyle::title3), true, footer);
    optimize->setObjectName(QStringLiteral("optimizeButton"));
    connect(optimize, &QToolButton::clicked, this, &ContentView::presentOptimize);
    items->addWidget(optimize);
    auto* install =
        footerButton(L10n::tr(QStringLiteral("Install from File")), QStringLiteral("plus.app.fill"),
                     scaledFont(TextStyle::title3), false, footer);
    install->setObjectName(QStringLiteral("installButton"));
    connect(install, &QToolButton::clicked, this, &ContentView::presentInstall);
    items->addWidget(install);
    auto* newBottle = footerButton(L10n::tr(QStringLiteral("New Bottle")), QStringLiteral("shippingbox"),
                                   scaledFont(TextStyle::body), false, footer);
    newBottle->setObjectName(QStringLiteral("newBottleButton"));
    connect(newBottle, &QToolButton::clicked, this, &ContentView::presentNewBottle);
    items->addWidget(newBottle);
    auto* settings = footerButton(L10n::tr(QStringLiteral("Settings")), QStringLiteral("gearshape"),
                                  scaledFont(TextStyle::body), false, footer);
    settings->setObjectName(QStringLiteral("settingsButton"));
    connect(settings, &QToolButton::clicked, this, &ContentView::settingsRequested);
    items->addWidget(settings);
    column->addWidget(footer);

    split->addWidget(sidebar);
    // Remembered so that applyColours() can find the footer's buttons.
    m_footer = footer;
}

void ContentView::applyColours()
{
    // Read from the palette each time: colours kept from when the sidebar was built would stay
    // in the old appearance after a switch.
    const QPalette& p = palette();
    // Bottle rows are passed over: they carry no icon here, and their widgets draw their own
    // symbol and name.
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const QString kind = item->data(kindRole).toString();
        if (kind == QLatin1String("header"))
            item->setForeground(secondaryTextColor(p));
        else if (kind == QLatin1String("management") || kind == QLatin1String("games"))
            item->setIcon(rowIcon(item->data(Qt::AccessibleDescriptionRole).toString(), fennowAccent(p), p));
    }
    // Tests whether the property exists, not its value, so buttons drawn in the text colour are
    // included while tool buttons not made by footerButton() keep their look.
    for (QToolButton* button : m_footer->findChildren<QToolButton*>())
        if (button->property("footerAccent").isValid())
            colourFooterButton(button, p);
    if (m_detail)
        if (auto* symbol = m_detail->findChild<QLabel*>(QStringLiteral("bottleNotFoundSymbol")))
            symbol->setPixmap(symbolPixmap(QStringLiteral("shippingbox"), 44, secondaryTextColor(p),
                                           symbol->devicePixelRatioF()));
}

void ContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void ContentView::rebuildBottleRows()
{
    QStringList ids;
    ids.reserve(m_store->bottles().size());
    for (const Bottle& bottle : m_store->bottles())
        ids.append(bottle.id());
    // The same bottles again: rows, and with them the selection, stay as they are.
    if (ids == m_rowIDs)
        return;
    // The row the keys were at: a renamed bottle comes back under a new identity.
    const QListWidgetItem* current = m_list->currentItem();
    QString currentID = current ? current->data(bottleRole).toString() : QString();
    // Only a single new identity is taken for the renamed bottle. With rows A, B, C and the keys
    // at B, a new list A, D, C moves them to D. If D and E are both new, the match is unclear and
    // the old place is given up.
    if (!currentID.isEmpty() && !ids.contains(currentID)) {
        QStringList added;
        for (const QString& id : ids)
            if (!m_rowIDs.contains(id))
                added.append(id);
        currentID = added.size() == 1 ? added.constFirst() : QString();
    }
    m_rowIDs = ids;
    // Removing and adding items can change the list's selection. Without the block,
    // sidebarSelectionChanged() would take that for the user's choice and open another page.
    const QSignalBlocker block(m_list);
    // Runs backwards so that a removal does not shift the rows still to be visited. takeItem()
    // hands over ownership, hence the delete.
    for (int i = m_list->count() - 1; i >= 0; --i)
        if (m_list->item(i)->data(kindRole).toString() == QLatin1String("bottle"))
            delete m_list->takeItem(i);
    for (const Bottle& bottle : m_store->bottles()) {
        auto* item = new QListWidgetItem(bottle.name(), m_list);
        item->setData(kindRole, QStringLiteral("bottle"));
        item->setData(bottleRole, bottle.id());
        item->setToolTip(bottle.name().toHtmlEscaped());
    }
    // The first visible rows get their widgets before the selection is synced, which then tells
    // those widgets whether they are selected.
    placeVisibleBottleRows();
    syncSidebarSelection();
    // A renamed bottle is no longer the selection, but the keys stay at its row: without a
    // current row the list would start again from Home.
    if (!m_list->currentItem() && !currentID.isEmpty())
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->data(bottleRole).toString() == currentID) {
                // NoUpdate moves the current row without selecting it, so the sidebar does not
                // claim a selection that m_selection does not have.
                m_list->setCurrentItem(m_list->item(i), QItemSelectionModel::NoUpdate);
                break;
            }
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // The filter is installed on the application and sees events for all its objects, so the
        // target is narrowed to text fields inside this view. isAncestorOf() is limited to the
        // same window, which leaves the fields of open sheets alone. The cast fits all three
        // cases, as Qt's drag enter and drag move events derive from QDropEvent.
        if (auto* field = qobject_cast<QWidget*>(watched); field && isTextField(field) && isAncestorOf(field))
            return takeInstallerDrag(static_cast<QDropEvent*>(event));
        break;
    default:
        break;
    }
    // Only the list's viewport is watched; the list is not asked, as it may be going away.
    if (event->type() == QEvent::Resize && watched == m_listViewport)
        placeVisibleBottleRows();
    return QWidget::eventFilter(watched, event);
}

void ContentView::placeVisibleBottleRows()
{
    const QRect view = m_list->viewport()->rect();
    // Every row's place first: a row widget set in the list has it lay out all its items again
    // before it can tell the next place.
    // The rows stand one under another in their order: the first one reaching the view is
    // found by halving, and the walk ends below the view.
    int first = 0;
    // With 20 rows and the view starting at row 10, the middles tried are 10, 5, 8 and 9. Row 10
    // reaches the view and lowers the end to 10; the others lie above it and raise the start to 6,
    // 9 and finally 10.
    for (int end = m_list->count(); first < end;) {
        const int middle = (first + end) / 2;
        if (m_list->visualItemRect(m_list->item(middle)).bottom() < view.top())
            first = middle + 1;
        else
            end = middle;
    }
    QList<QListWidgetItem*> shown;
    for (int i = first; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const QRect place = m_list->visualItemRect(item);
        if (place.top() > view.bottom())
            break;
        // A row keeps its widget after scrolling away, so each is created once and skipped on
        // later passes.
        if (item->data(kindRole).toString() == QLatin1String("bottle") && !m_list->itemWidget(item) &&
            place.intersects(view))
            shown.append(item);
    }
    QHash<QString, const Bottle*> bottles;
    for (QListWidgetItem* item : std::as_const(shown)) {
        // Placing an earlier widget may have caused a scroll or resize that led back into this
        // method and filled this row already.
        if (m_list->itemWidget(item))
            continue;
        // The lookup table is built when the first row needs it and serves the rest of this pass.
        // Its pointers refer to the store's bottles and are not kept beyond the call.
        if (bottles.isEmpty())
            for (const Bottle& bottle : m_store->bottles())
                bottles.insert(bottle.id(), &bottle);
        const QString id = item->data(bottleRole).toString();
        const Bottle* bottle = bottles.value(id);
        // The list can still show a bottle that the store has dropped; such a row stays without a
        // widget until the rows are rebuilt.
        if (!bottle)
            continue;
        auto* row =
            new BottleSidebarRow(*m_store, *bottle, m_services, whileShown(&ContentView::showHomeSection));
        // syncSidebarSelection() reaches just the rows that have a widget when it runs, so a row
        // created later has to learn its state here.
        row->setSelected(m_selection && m_selection->kind == AppSection::Kind::bottle &&
                         m_selection->bottleID == id);
        m_list->setItemWidget(item, row);
    }
}

void ContentView::syncSidebarSelection()
{
    // Marking a row from code must not come back through sidebarSelectionChanged(). When called
    // from rebuildBottleRows(), where signals are blocked already, this blocker restores that
    // blocked state at its end.
    const QSignalBlocker block(m_list);
    QListWidgetItem* wanted = nullptr;
    // Without a selection the detail column shows the games page, yet no sidebar row is marked.
    if (!m_selection || m_selection->kind == AppSection::Kind::games) {
        wanted = m_selection ? m_gamesItem : nullptr;
    } else if (m_selection->kind == AppSection::Kind::management) {
        wanted = m_homeItem;
    } else {
        for (int i = 0; i < m_list->count(); ++i) {
            QListWidgetItem* item = m_list->item(i);
            if (item->data(kindRole).toString() == QLatin1String("bottle") &&
                item->data(bottleRole).toString() == m_selection->bottleID) {
                wanted = item;
                break;
            }
        }
    }
    // Row widgets draw their own text over the list's selection, so each must be told whether it
    // is selected, including the one that just lost it.
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* row = qobject_cast<BottleSidebarRow*>(m_list->itemWidget(m_list->item(i))))
            row->setSelected(m_list->item(i) == wanted);
    if (wanted) {
        m_list->setCurrentItem(wanted);
    } else {
        // Reached without a selection, or with a bottle that has no row. Clearing the selection
        // alone would leave the current row in place, so that is reset as well.
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
}

void ContentView::sidebarSelectionChanged()
{
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    // An emptied selection is not a choice of page; the open one stays.
    if (chosen.isEmpty())
        return;
    const QListWidgetItem* item = chosen.constFirst();
    const QString kind = item->data(kindRole).toString();
    if (kind == QLatin1String("management"))
        setSelection(AppSection::management());
    else if (kind == QLatin1String("games"))
        setSelection(AppSection::games());
    else if (kind == QLatin1String("bottle"))
        setSelection(AppSection::bottle(item->data(bottleRole).toString()));
}

void ContentView::refreshActivity()
{
    const std::optional<QString>& activity = m_store->activity();
    m_activityText->setText(activity.value_or(QString()));
    // Hidden rather than left empty, so that the line takes no space in the footer while nothing
    // is going on.
    m_activityLine->setVisible(activity.has_value());
}

// ---- Selection and the detail column ----

void ContentView::setSelection(const Selection& selection)
{
    // Choosing the page that is already selected does nothing, so callers such as
    // onInstallerStateChange() may repeat a selection freely.
    if (selection == m_selection)
        return;
    // Stored first because the three steps after it read it. The signal comes last, so its
    // receivers find the sidebar and the page already switched.
    m_selection = selection;
    syncSidebarSelection();
    updateDetail();
    onSelectionChange();
    emit selectionChanged();
}

void ContentView::showHomeSection()
{
    setSelection(AppSection::management());
}

void ContentView::showGamesSection()
{
    setSelection(AppSection::games());
}

void ContentView::selectBottle(const Bottle& bottle)
{
    setSelection(AppSection::bottle(bottle.id()));
}

void ContentView::finishTutorial()
{
    // Only records the end. The overlay is taken down by updateTutorialOverlay(), which the
    // constructor connected to changes of this key.
    if (AppSettings* settings = AppSettings::shared())
        settings->setValue(Tutorial::tutorialDoneKey, true);
}

void ContentView::updateDetail()
{
    // Names the page that belongs to the selection: "games", "management", "missing", or "bottle:"
    // followed by the identity. Comparing it with the key of the open page shows whether a new one
    // is needed. All unlisted bottles share "missing", as that page names no bottle.
    QString key;
    if (!m_selection || m_selection->kind == AppSection::Kind::games) {
        key = QStringLiteral("games");
    } else if (m_selection->kind == AppSection::Kind::management) {
        key = QStringLiteral("management");
    } else {
        const QString& id = m_selection->bottleID;
        const bool found = std::any_of(m_store->bottles().cbegin(), m_store->bottles().cend(),
                                       [&](const Bottle& bottle) { return bottle.id() == id; });
        key = found ? QStringLiteral("bottle:") + id : QStringLiteral("missing");
    }
    // The same page stays, with everything the user did on it.
    if (key == m_detailKey && m_detail)
        return;
    m_detailKey = key;
    if (m_detail) {
        // Later: the old page may be the one whose button led here.
        m_detail->hide();
        m_detailLayout->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    m_detail = contentDetail();
    m_detailLayout->addWidget(m_detail);
    m_detail->show();
    // The not-found page arrives without a drawn symbol. applyColours() looks for it inside
    // m_detail, so this has to wait until the new page is stored there.
    if (m_detail->objectName() == QLatin1String("bottleNotFound"))
        applyColours();
}

QWidget* ContentView::contentDetail()
{
    QWidget* parent = m_detailLayout->parentWidget();
    // These branches must stay in step with the key chosen in updateDetail(): a page picked by a
    // condition the key does not reflect would not be replaced when that condition changes.
    if (!m_selection || m_selection->kind == AppSection::Kind::games)
        return makeGamesPage(*m_model, *m_store, m_services, whileShown(&ContentView::showHomeSection),
                             m_playOptions, parent);
    if (m_selection->kind == AppSection::Kind::management) {
        auto* home = new HomeView(*m_model, *m_store, whileShown(&ContentView::selectBottle), parent);
        home->setObjectName(QStringLiteral("homeView"));
        return home;
    }
    for (const Bottle& bottle : m_store->bottles())
        if (bottle.id() == m_selection->bottleID)
            return makeBottlePage(*m_store, bottle, m_services, whileShown(&ContentView::showGamesSection),
                                  parent);
    // The selected bottle is not in the store, the case for which updateDetail() uses the key
    // "missing".
    return bottleNotFound(parent);
}

void ContentView::onSelectionChange()
{
    // If the installer is not ready yet, the refresh is left to onInstallerStateChange(), which
    // makes it when the ready state arrives while the games page is selected.
    if (m_selection == AppSection::games() && m_model->state() == InstallerModel::State::ready)
        m_model->refreshGames();
}

void ContentView::onInstallerStateChange()
{
    using State = InstallerModel::State;
    switch (m_model->state()) {
    case State::notInstalled:
    case State::partial:
    case State::failed:
        // Held on Home, where the setup card is, unless a bottle page is open.
        if (!m_selection || m_selection->kind != AppSection::Kind::bottle)
            setSelection(AppSection::management());
        break;
    case State::ready:
        // The Steam bottle may be new.
        m_store->reloadBottles();
        // "ready" usually arrives as a line of the task still running: the list follows its end.
        if (m_selection == AppSection::games())
            m_model->refreshGames();
        break;
    // Passing states leave the user on the page they chose; the outcome that follows decides
    // whether to move.
    case State::checking:
    case State::installing:
        break;
    }
}

// ---- Sheets and the installer drop ----

void ContentView::presentSheet(QDialog* sheet, SheetKind kind)
{
    // Takes ownership of the sheet in both cases. Callers create it before knowing whether another
    // is open, so a surplus one is deleted here and the open one comes to the front.
    if (m_sheet) {
        delete sheet;
        m_sheet->raise();
        return;
    }
    m_sheet = sheet;
    m_sheetKind = kind;
    // Emitted for accepting and rejecting alike, so each way of closing the sheet ends in
    // sheetDismissed(). open() returns at once and does not wait for it.
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetDismissed(sheet); });
    sheet->open();
}

void ContentView::sheetDismissed(QDialog* sheet)
{
    // A sheet that is no longer the current one must not clear the state of its successor.
    if (m_sheet != sheet)
        return;
    // A dismissed install sheet forgets the dropped file: "Install from File" starts empty.
    if (m_sheetKind == SheetKind::install)
        m_droppedInstaller.reset();
    // Cleared before the delayed deletion, so another sheet can open while this object still
    // exists.
    m_sheet = nullptr;
    sheet->deleteLater();
}

void ContentView::presentNewBottle()
{
    presentSheet(makeNewBottleSheet(*m_store, whileShown(&ContentView::selectBottle), this),
                 SheetKind::newBottle);
}

void ContentView::presentOptimize()
{
    presentSheet(makeOptimizeSheet(*m_store, this), SheetKind::optimize);
}

void ContentView::presentInstall()
{
    // An open bottle page passes its bottle on to the sheet; from Home or the games page it starts
    // without one. The dropped file is set when openDroppedInstaller() led here and empty after
    // the footer button.
    std::optional<QString> bottleID;
    if (m_selection && m_selection->kind == AppSection::Kind::bottle)
        bottleID = m_selection->bottleID;
    presentSheet(makeInstallSheet(*m_store, bottleID, m_droppedInstaller, this), SheetKind::install);
}

bool ContentView::showNewBottle() const
{
    // The kind keeps its last value after a sheet closes, so it means something only together with
    // m_sheet. The same holds for the two methods below.
    return m_sheet && m_sheetKind == SheetKind::newBottle;
}

bool ContentView::showOptimize() const
{
    return m_sheet && m_sheetKind == SheetKind::optimize;
}

bool ContentView::showInstall() const
{
    return m_sheet && m_sheetKind == SheetKind::install;
}

void ContentView::openDroppedInstaller(const QString& file)
{
    // Another sheet is open: the drop would otherwise linger for the next install sheet.
    if (m_sheet)
        return;
    // Stored before the sheet is made, since presentInstall() reads it from here; sheetDismissed()
    // drops it again.
    m_droppedInstaller = file;
    presentInstall();
}

bool ContentView::isTextField(const QWidget* widget)
{
    // A text edit's drags arrive at its viewport.
    const QObject* owner = widget->parent();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(owner) ||
           qobject_cast<const QPlainTextEdit*>(owner);
}

bool ContentView::takeInstallerDrag(QDropEvent* event)
{
    // File managers' drags carry the path as plain text too, which a text field would take as
    // typing; an installer goes to the installer drop instead, other drags stay the field's.
    if (event->type() != QEvent::Drop) {
        // While the drag is moving, its content is merely examined; the installer is taken over at
        // the drop.
        if (!WindowsInstallerDrop::installerPath(event->mimeData()))
            return false;
        // Both steps are needed: accepting tells the drag's source that a drop is possible here,
        // and returning true keeps the event from the text field.
        event->acceptProposedAction();
        return true;
    }
    if (!WindowsInstallerDrop::loadInstallerURL(event->mimeData(), this,
                                                [this](const QString& file) { openDroppedInstaller(file); }))
        return false;
    event->acceptProposedAction();
    return true;
}

// Receives drags outside the text fields and applies the same test as takeInstallerDrag(). The
// test is repeated for each move below, because Qt asks again as the drag travels.
void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    if (WindowsInstallerDrop::installerPath(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::dragMoveEvent(QDragMoveEvent* event)
{
    if (WindowsInstallerDrop::installerPath(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::dropEvent(QDropEvent* event)
{
    // The file reaches openDroppedInstaller() through the callback, while the return value says
    // whether the drop was taken. Refusing it tells the source that nothing was done with its
    // data.
    if (WindowsInstallerDrop::loadInstallerURL(event->mimeData(), this,
                                               [this](const QString& file) { openDroppedInstaller(file); }))
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- Alerts ----

QMessageBox* ContentView::makeErrorAlert(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("errorAlert"));
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(L10n::tr(QStringLiteral("alert.error.title")));
    box->setText(L10n::tr(QStringLiteral("alert.error.title")));
    // As the single button, and with the reject role, it also answers the Escape key.
    box->addButton(escapeMnemonic(L10n::tr(QStringLiteral("OK"))), QMessageBox::RejectRole);
    return box;
}

QMessageBox* ContentView::makeRiskAlert(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("riskAlert"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(L10n::tr(QStringLiteral("Possible piracy software")));
    box->setText(L10n::tr(QStringLiteral("Possible piracy software")));
    QPushButton* cancel =
        box->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("riskCancel"));
    QPushButton* proceed = box->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Continue at My Own Risk"))),
                                          QMessageBox::DestructiveRole);
    // syncRiskAlert() finds the button by this name to tell consent from the other ways of closing
    // the box, so the two names must agree.
    proceed->setObjectName(QStringLiteral("riskContinue"));
    // Return must not start a flagged installer.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

QString ContentView::riskText(const QString& name, const QString& marker)
{
    // The arguments follow the order of the placeholders: the program's name, then the marker it
    // matched.
    return L10n::format(kPiracyText, {name, marker});
}

void ContentView::setAlertMessage(QMessageBox* box, const QString& text)
{
    // As written: texts from the store carry names, paths and program output, which
    // QMessageBox would otherwise take for rich text.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(withBreakChances(text));
    // QMessageBox creates this label when it first gets informative text, so the lookup must
    // follow the call above. The name is Qt's internal one; if the label is not found, these
    // adjustments are skipped and the text still shows.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(320);
    }
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
    }
}

QWidget* ContentView::alertParent()
{
    // Above an open sheet of this window, so the alert is not hidden behind it.
    QWidget* modal = QApplication::activeModalWidget();
    // Climbs from the active modal dialog through its parents. A dialog that does not lead up to
    // this view or its window belongs elsewhere, and the alert then stands on this view.
    for (QWidget* w = modal; w; w = w->parentWidget())
        if (w == this || w == window())
            return modal;
    return this;
}

void ContentView::syncErrorAlert()
{
    const std::optional<QString>& text = m_store->alertMessage();
    if (!text) {
        // The message was withdrawn while its box was open. Disconnecting comes before hiding and
        // deleting, so neither the finished nor the destroyed handler takes this for an answer or
        // a lost box.
        if (QMessageBox* box = m_errorAlert.data()) {
            m_errorAlert = nullptr;
            box->disconnect(this);
            box->hide();
            box->deleteLater();
        }
        return;
    }
    if (!m_errorAlert) {
        QMessageBox* box = makeErrorAlert(alertParent());
        m_errorAlert = box;
        connect(box, &QMessageBox::finished, this, [this, box] {
            if (m_errorAlert != box)
                return;
            // Forgotten and disconnected before the store's message is cleared, because clearing
            // it can lead straight back into this method, which must then find no box to close. It
            // also keeps the later deletion from queuing another sync.
            m_errorAlert = nullptr;
            box->disconnect(this);
            box->deleteLater();
            m_store->setAlertMessage(std::nullopt);
        });
        // Gone with the sheet it stood on: show the text again over the window.
        connect(box, &QObject::destroyed, this, [this] {
            // Queued because the sheet above is still being destroyed at this moment. The store's
            // text was not cleared, so the later call finds it and opens a new box.
            QMetaObject::invokeMethod(this, &ContentView::syncErrorAlert, Qt::QueuedConnection);
        });
        // Filled before opening, so the box appears at the size its text needs.
        setAlertMessage(box, *text);
        box->open();
    }
    // A later failure replaces the unread one in the same box.
    setAlertMessage(m_errorAlert, *text);
}

void ContentView::syncRiskAlert()
{
    const std::optional<BottleStore::RiskPrompt>& prompt = m_store->riskPrompt();
    if (!prompt) {
        // As with the error alert, a withdrawn prompt closes its box with the handlers
        // disconnected, so it does not count as an answer.
        if (QMessageBox* box = m_riskAlert.data()) {
            m_riskAlert = nullptr;
            box->disconnect(this);
            box->hide();
            box->deleteLater();
        }
        return;
    }
    if (!m_riskAlert) {
        QMessageBox* box = makeRiskAlert(alertParent());
        auto* proceed = box->findChild<QPushButton*>(QStringLiteral("riskContinue"));
        m_riskAlert = box;
        connect(box, &QMessageBox::finished, this, [this, box, proceed] {
            if (m_riskAlert != box)
                return;
            m_riskAlert = nullptr;
            box->disconnect(this);
            box->deleteLater();
            // The box is only scheduled for deletion, so its clicked button can still be read.
            // Cancel and Escape both compare unequal to the continue button and count as a
            // refusal.
            riskAlertAnswered(box->clickedButton() == proceed);
        });
        connect(box, &QObject::destroyed, this, [this] {
            QMetaObject::invokeMethod(this, &ContentView::syncRiskAlert, Qt::QueuedConnection);
        });
        box->open();
    }
    // Also runs for a box that is already open, so a newer prompt replaces the text in it. The
    // answer then applies to that newer prompt, as riskAlertAnswered() reads the store at that
    // time.
    setAlertMessage(m_riskAlert, riskText(prompt->name, prompt->marker));
}

void ContentView::riskAlertAnswered(bool proceed)
{
    // Read when answered, cleared before it runs: a prompt the action raises anew still shows.
    const std::optional<BottleStore::RiskPrompt> prompt = m_store->riskPrompt();
    // Empties the store's prompt along with its callback, which is why the copy above is needed
    // for the call below.
    m_store->setRiskPrompt(std::nullopt);
    if (proceed && prompt && prompt->proceed)
        prompt->proceed();
}

// ---- Tour and update checks ----

void ContentView::updateTutorialOverlay()
{
    // Called at the start and whenever the setting changes, so resetting it to false starts the
    // tour again in the running window.
    if (tutorialDone()) {
        if (m_tutorialOverlay) {
            m_tutorialOverlay->hide();
            // Deleted later because the call can come from the overlay's own finish callback, by
            // way of the changed setting.
            m_tutorialOverlay->deleteLater();
        }
        m_tutorialOverlay = nullptr;
        return;
    }
    // A tour in progress goes on; its steps are updated in the constructor's handler for changed
    // bottles.
    if (m_tutorialOverlay)
        return;
    // Built anew each time the tour starts, from the first bottle there is now.
    std::optional<QString> first;
    if (!m_store->bottles().isEmpty())
        first = m_store->bottles().constFirst().id();
    // The overlay moves through the pages with setSelection(), just as the sidebar does. Its
    // second callback records the end of the tour in the settings, and that change leads back here
    // to remove it.
    m_tutorialOverlay = new TutorialOverlay(
        Tutorial::tutorialSteps(first), [this](const AppSection& section) { setSelection(section); },
        [this] { finishTutorial(); }, this);
    m_tutorialOverlay->show();
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and do not start the update checks.
    if (!event->spontaneous())
        m_updater.startUpdateChecks();
}

} // namespace davlo
