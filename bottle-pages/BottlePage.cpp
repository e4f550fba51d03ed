/*
 * Shows one bottle: a header with its Windows version and status, its programs or an empty state,
 * and a side panel. The store holds the data; its change signals are folded into one queued
 * refresh, which copies the program list and the scanning state into the widgets. When the page is
 * shown, it asks the store to refresh the programs and reads the Windows version on a worker
 * thread, whose answer comes back through the application object. Opening a program leads to
 * launchProgram, which either starts it and marks it as opening for a while, or parks it in
 * m_pendingLaunch until the optimize prompt is answered.
 */
#include "bottle-pages/BottlePage.h"

#include "bottle-pages/BottleActions.h"
#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/ElidedLabel.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottle-pages/ProgramGrid.h"
#include "bottle-pages/SymbolView.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/RegistryFile.h"
#include "look/Look.h"
#include "look/TimerSource.h"
#include "look/ViewWork.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace davlo {
namespace {

// How long a started program keeps its opening look. It is a fixed time and does not depend on
// when the program's window appears.
constexpr int kOpeningMillis = 5000;

QFrame* divider(QFrame::Shape shape, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setLineWidth(1);
    if (shape == QFrame::VLine)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The filled accent button of the empty state's main action.
class ProminentButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // The base class paints nothing here, so fill, text colour and label all come from this
    // method. TextShowMnemonic makes an ampersand in the label underline the next letter instead
    // of being drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintAccentFill(painter, *this);
        painter.setPen(onFennowAccent());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    QSize sizeHint() const override
    {
        const QSize base = QPushButton::sizeHint();
        return QSize(base.width() + 8, base.height());
    }
};

} // namespace

// The order of the steps matters: the column needs its layout before buildHeader adds to it,
// m_content must exist before buildEmptyState uses it as parent, and m_sideSlot needs its layout
// before setSidePanel fills it.
BottlePage::BottlePage(BottleStore& store, const Bottle& bottle, const Services& services, QWidget* parent)
    : QWidget(parent), m_store(store), m_bottle(bottle), m_services(services),
      m_clock(TimerSource::eventLoop().get()),
      m_versionReader([](const Bottle& b) { return RegistryFile::windowsVersion(b); }),
      m_windowsVersion(QStringLiteral("…"))
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(28, 20, 28, 0);
    columnLayout->setSpacing(0);
    buildHeader(column);
    columnLayout->addWidget(divider(QFrame::HLine, column));

    m_content = new QStackedWidget(column);
    m_grid = new ProgramGrid(m_content);
    m_emptyState = buildEmptyState();
    m_content->addWidget(m_grid);
    m_content->addWidget(m_emptyState);
    columnLayout->addWidget(m_content, 1);
    root->addWidget(column, 1);

    root->addWidget(divider(QFrame::VLine, this));

    m_sideSlot = new QWidget(this);
    m_sideSlot->setObjectName(QStringLiteral("sidePanelSlot"));
    m_sideSlot->setFixedWidth(sidePanelWidth);
    auto* slotLayout = new QVBoxLayout(m_sideSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    auto* placeholder = new QWidget(m_sideSlot);
    placeholder->setObjectName(QStringLiteral("sidePanelPlaceholder"));
    slotLayout->addWidget(placeholder);
    // Gives setSidePanel a panel to delete on its first call, so it has no special case for an
    // empty slot.
    m_sidePanel = placeholder;
    root->addWidget(m_sideSlot);

    // The side panel keeps this callback and may call it late, so it checks that the page still
    // exists before emitting.
    const QPointer<BottlePage> self(this);
    setSidePanel(new BottleSidePanel(store, bottle, services, [self] {
        if (self)
            emit self->bottleDeleted();
    }));

    connect(m_grid, &ProgramGrid::openRequested, this,
            [this](const WinProgram& program) { launchProgram(program, true); });
    connect(m_grid, &ProgramGrid::menuRequested, this, &BottlePage::showProgramMenu);
    connect(&m_store, &BottleStore::programsChanged, this, &BottlePage::scheduleRefresh);
    connect(&m_store, &BottleStore::scanningChanged, this, &BottlePage::scheduleRefresh);
    // Called directly rather than queued, so the status and the right content are in place before
    // the page is first shown.
    refresh();
}

// m_prompt is null once the prompt has closed and deleted itself, and deleting null does nothing.
BottlePage::~BottlePage()
{
    // The prompt belongs to the window; without the page its answer has nothing to start.
    delete m_prompt.data();
}

void BottlePage::buildHeader(QWidget* column)
{
    auto* header = new QWidget(column);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setAlignment(Qt::AlignTop);

    auto* name = new ElidedLabel(m_bottle.name(), header);
    name->setObjectName(QStringLiteral("bottleName"));
    QFont titleFont = scaledFont(TextStyle::largeTitle);
    titleFont.setBold(true);
    name->setFont(titleFont);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(name, 1, Qt::AlignTop);

    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(8);
    facts->setVerticalSpacing(4);
    const QFont caption = scaledFont(TextStyle::caption);
    QLabel* typeLabel = secondaryLabel(L10n::tr(QStringLiteral("Bottle Type:")), header);
    QLabel* statusLabel = secondaryLabel(L10n::tr(QStringLiteral("Status:")), header);
    // Shows the "…" from the constructor until the worker thread has delivered the version.
    m_versionLabel = new QLabel(m_windowsVersion, header);
    m_versionLabel->setObjectName(QStringLiteral("windowsVersion"));
    m_statusLabel = new QLabel(header);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    for (QLabel* label : {typeLabel, statusLabel, m_versionLabel, m_statusLabel}) {
        label->setFont(caption);
        label->setTextFormat(Qt::PlainText);
    }
    facts->addWidget(typeLabel, 0, 0, Qt::AlignRight);
    facts->addWidget(m_versionLabel, 0, 1, Qt::AlignLeft);
    facts->addWidget(statusLabel, 1, 0, Qt::AlignRight);
    facts->addWidget(m_statusLabel, 1, 1, Qt::AlignLeft);
    layout->addLayout(facts);

    column->layout()->addWidget(header);
}

QWidget* BottlePage::buildEmptyState()
{
    auto* empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addStretch(1);

    auto* symbol = new SymbolView(QStringLiteral("square.dashed"), 44, empty);
    symbol->setOpacity(0.5);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new QLabel(L10n::tr(QStringLiteral("No Applications")), empty);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = scaledFont(TextStyle::title2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    QLabel* description = secondaryLabel(
        L10n::tr(QStringLiteral("Install software or add an existing .exe to this bottle.")), empty);
    description->setFont(scaledFont(TextStyle::body));
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_installButton =
        new ProminentButton(escapeMnemonic(L10n::tr(QStringLiteral("Install Software…"))), empty);
    m_addButton = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Add Application…"))), empty);
    for (QPushButton* button : {m_installButton, m_addButton}) {
        button->setFont(scaledFont(TextStyle::body));
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_installButton, &QPushButton::clicked, this,
            [this] { pickAndInstallProgram(m_store, m_bottle); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { addExistingApplication(m_store, m_bottle); });
    return empty;
}

// Takes ownership of the panel. Null or the current panel changes nothing. The old panel is
// deleted at once, not later, so this must not be called from one of the old panel's own handlers.
void BottlePage::setSidePanel(QWidget* panel)
{
    if (!panel || panel == m_sidePanel)
        return;
    delete m_sidePanel;
    panel->setParent(m_sideSlot);
    m_sideSlot->layout()->addWidget(panel);
    // setParent hides a widget, so without this call a panel set while the page is on screen would
    // stay invisible.
    panel->show();
    m_sidePanel = panel;
}

void BottlePage::setClock(TimerSource* clock)
{
    // Null goes back to the event loop's timers, so m_clock can be used without a check. The page
    // does not own a clock handed in here, which must outlive its use.
    m_clock = clock ? clock : TimerSource::eventLoop().get();
}

// Applies to reads started from now on; one already under way keeps its own copy of the old
// reader. The reader runs on a pool thread, so it must not touch widgets.
void BottlePage::setVersionReader(VersionReader reader)
{
    m_versionReader = std::move(reader);
}

QString BottlePage::statusText() const
{
    return m_statusLabel->text();
}

bool BottlePage::showsEmptyState() const
{
    return m_content->currentWidget() == m_emptyState;
}

void BottlePage::scheduleRefresh()
{
    // Several changes in one turn of the event loop give one refresh.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // The page is the receiver, so Qt drops the queued call if the page is destroyed first.
    QMetaObject::invokeMethod(this, &BottlePage::refresh, Qt::QueuedConnection);
}

void BottlePage::refresh()
{
    // Cleared before the work, so that a change reported while this runs queues another refresh
    // instead of being lost.
    m_refreshQueued = false;
    // A bottle the store has no entry for gives an empty list here.
    const QList<WinProgram> programs = m_store.programs().value(m_bottle.id());
    const bool scanning = m_store.scanning().contains(m_bottle.id());
    m_statusLabel->setText(scanning ? L10n::tr(QStringLiteral("Scanning…"))
                                    : L10n::tr(QStringLiteral("Ready")));
    // An unchanged list is not set again, as many refreshes only concern the scanning state or
    // come from other bottles' changes.
    if (programs != m_grid->programs())
        m_grid->setPrograms(programs);
    m_grid->setOpeningPath(m_openingID);
    // The empty state appears only when the list is empty and no scan is running. During a first
    // scan the grid stays up, so "No Applications" is not claimed too early.
    m_content->setCurrentWidget(!programs.isEmpty() || scanning ? static_cast<QWidget*>(m_grid)
                                                                : m_emptyState);
}

void BottlePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the page comes on screen, not when the window is merely restored.
    if (!event->spontaneous())
        loadBottleInfo();
}

void BottlePage::loadBottleInfo()
{
    m_store.refreshPrograms(m_bottle);
    // The worker gets copies of all it needs and uses no member of the page, which may be
    // destroyed while the read is running. It only carries self along; the pointer is looked at
    // back on the application's thread.
    const QPointer<BottlePage> self(this);
    const Bottle bottle = m_bottle;
    viewThreadPool().start([self, bottle, reader = m_versionReader] {
        const QString version = reader(bottle);
        // No application any more: the process is ending and nobody waits for the answer.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // The application is the receiver because the page could be deleted by its own thread in
        // the very moment the worker addressed it.
        QMetaObject::invokeMethod(
            app,
            [self, bottle, version] {
                // Dropped when the page is gone or shows another bottle by now.
                if (self && self->m_bottle == bottle)
                    self->setWindowsVersion(version);
            },
            Qt::QueuedConnection);
    });
}

void BottlePage::setWindowsVersion(const QString& version)
{
    m_windowsVersion = version;
    m_versionLabel->setText(version);
}

// checkOptimized is true when the user opens a program and false once the prompt has been
// answered. Passing true after "Launch Anyway" would bring up the same question again.
void BottlePage::launchProgram(const WinProgram& program, bool checkOptimized)
{
    if (checkOptimized && !m_store.isOptimized(m_bottle)) {
        // Stored before the prompt is asked for. If a prompt is already open, no second one
        // appears, and its answer then applies to this newer program.
        m_pendingLaunch = program;
        showOptimizePrompt();
        return;
    }
    m_store.runProgram(program.path, m_bottle);
    m_openingID = program.path;
    // Each launch owns the look until a later one takes it, so starting the same program
    // again gives it a full 5 seconds.
    const quint64 launch = ++m_openingLaunch;
    m_grid->setOpeningPath(m_openingID);
    // Start A at 0 s as launch 1 and B at 3 s as launch 2: the call at 5 s finds 2 instead of 1
    // and leaves B's look alone, and the call at 8 s clears it. Comparing numbers rather than
    // paths also keeps this right when A and B are the same program.
    m_clock->callLater(std::chrono::milliseconds(kOpeningMillis), this, [this, launch] {
        if (m_openingLaunch != launch)
            return;
        m_openingID.reset();
        m_grid->setOpeningPath(std::nullopt);
    });
}

void BottlePage::showOptimizePrompt()
{
    // Allows one prompt at a time; m_prompt becomes null again when the closed prompt is deleted.
    if (m_prompt)
        return;
    // The parent is a window, not this page, so the page's end does not remove the prompt by
    // itself and the destructor has to.
    auto* prompt = new QMessageBox(alertParent(this));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setIcon(QMessageBox::Question);
    setPlainAlertTexts(
        *prompt, L10n::tr(QStringLiteral("Optimize before launching?")),
        L10n::format(
            QStringLiteral("%@ isn't optimized yet. Optimizing gives better performance and takes a second."),
            {m_bottle.name()}));
    QPushButton* optimize = prompt->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Optimize & Launch"))),
                                              QMessageBox::AcceptRole);
    QPushButton* anyway =
        prompt->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Launch Anyway"))), QMessageBox::AcceptRole);
    QPushButton* cancel =
        prompt->addButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    optimize->setObjectName(QStringLiteral("optimizeAndLaunch"));
    anyway->setObjectName(QStringLiteral("launchAnyway"));
    cancel->setObjectName(QStringLiteral("cancel"));
    prompt->setDefaultButton(optimize);
    prompt->setEscapeButton(cancel);
    connect(prompt, &QMessageBox::finished, this, [this, prompt, optimize, anyway] {
        // Both launch buttons have the accept role, so only the clicked button tells them apart.
        // Cancel and Escape match neither branch, and the parked program is simply dropped.
        QAbstractButton* clicked = prompt->clickedButton();
        if (clicked == optimize)
            optimizeAndLaunch();
        else if (clicked == anyway && m_pendingLaunch)
            launchProgram(*m_pendingLaunch, false);
        // Has to come last: launchProgram reads the program by reference out of m_pendingLaunch,
        // and optimizeAndLaunch takes its copy from there.
        m_pendingLaunch.reset();
    });
    prompt->setWindowModality(Qt::WindowModal);
    m_prompt = prompt;
    // Returns at once; the answer arrives through the finished signal connected above.
    prompt->open();
}

void BottlePage::optimizeAndLaunch()
{
    if (!m_pendingLaunch)
        return;
    // Copied because the prompt's handler clears m_pendingLaunch as soon as this method returns,
    // while the store may call back much later.
    const WinProgram program = *m_pendingLaunch;
    const Bottle bottle = m_bottle;
    const QPointer<BottlePage> self(this);
    // The store is guarded as well, since the callback may outlive both. Without the page the
    // program starts directly and no opening look is shown; without the store nothing happens.
    const QPointer<BottleStore> store(&m_store);
    m_store.optimize(bottle, [self, store, bottle, program] {
        // The user asked for the program: it starts even when the page has gone meanwhile.
        if (self)
            self->launchProgram(program, false);
        else if (store)
            store->runProgram(program.path, bottle);
    });
}

void BottlePage::addProgramToLaunchpad(const WinProgram& program)
{
    // No app path means nothing was made to show, and then Finder is left alone. The app is made
    // even when there is no workspace to reveal it.
    if (const std::optional<QString> app = m_store.makeMacApp(program, m_bottle); app && m_services.workspace)
        m_services.workspace->revealItems({*app});
}

// The actions hold their own copy of the program, because the menu stays open after the caller's
// reference has ended. The page is their context, so they do nothing once it is gone.
QMenu* BottlePage::makeProgramMenu(const WinProgram& program, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Open"))), this,
                    [this, program] { launchProgram(program, true); });
    menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Add to Launchpad (Mac App)"))), this,
                    [this, program] { addProgramToLaunchpad(program); });
    menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Show in Finder"))), this, [this, program] {
        if (m_services.workspace)
            m_services.workspace->revealItems({program.path});
    });
    // Only programs marked custom can be taken off the list; for the others the menu ends with
    // "Show in Finder".
    if (program.custom) {
        menu->addSeparator();
        menu->addAction(escapeMnemonic(L10n::tr(QStringLiteral("Remove from Bottle List"))), this,
                        [this, program] { m_store.removeCustomProgram(program, m_bottle); });
    }
    return menu;
}

void BottlePage::showProgramMenu(const WinProgram& program, const QPoint& globalPos)
{
    QMenu* menu = makeProgramMenu(program, this);
    // popup returns while the menu is still open, so the menu cannot live on the stack and frees
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace davlo
