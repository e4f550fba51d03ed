#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/SettingsWindow.h"
#include "app/Updater.h"
#include "app/WindowModels.h"
#include "bottles/L10n.h"
#include "look/AppSettings.h"
#include "look/Look.h"
#include "look/RootView.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace davlo {

MainWindow::MainWindow(const Services& services, AppDelegate& delegate, Updater* updater, QWidget* parent)
    : MainWindow(services, delegate, updater, ContentView::Options(), parent)
{
}

MainWindow::MainWindow(const Services& services, AppDelegate& delegate, Updater& updater,
                       const ContentView::Options& options, QWidget* parent)
    : MainWindow(services, delegate, &updater, options, parent)
{
}

MainWindow::MainWindow(const Services& services, AppDelegate& delegate, Updater* updater,
                       const ContentView::Options& options, QWidget* parent)
    : QWidget(parent), m_services(services), m_delegate(delegate), m_updater(updater),
      m_contentOptions(options),
      m_models(std::make_unique<WindowModels>(services, options.timing, options.play.booster))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(L10n::tr(QStringLiteral("DAVLO")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The root view makes the content anew whenever the text size changes.
    layout->addWidget(new RootView([this] { return makeContent(); }, this));
    resize(1180, 760);

    // Linux has no application menu: its Quit and Settings commands are shortcuts here.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settings->setContext(Qt::ApplicationShortcut);
    connect(settings, &QShortcut::activated, this, &MainWindow::openSettings);
}

MainWindow::~MainWindow()
{
    // The content and every window it opened go before the models they show.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* MainWindow::makeContent()
{
    // A content made anew shows the bottles and Steam's installation as they are now.
    if (m_contentMade)
        m_models->readAgain();
    m_contentMade = true;
    // Made inside the root view (which calls this while it is being made, already a child of
    // the window): moving a finished content into it would lay every widget out a second time.
    QWidget* parent = findChild<RootView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!parent)
        parent = this;
    auto* content = new ContentView(*m_models, m_services, m_contentOptions,
                                    m_updater ? *m_updater : Updater::shared(), parent);
    connect(content, &ContentView::settingsRequested, this, &MainWindow::openSettings);
    return content;
}

ContentView* MainWindow::contentView() const
{
    return findChild<ContentView*>();
}

void MainWindow::openSettings()
{
    if (!m_settings) {
        AppSettings* settings = AppSettings::shared();
        if (!settings)
            return;
        m_settings = new SettingsWindow(*settings, m_services);
        m_settings->setObjectName(QStringLiteral("settingsWindow"));
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the main window asks to quit; "Cancel" keeps it open, so the application never
    // runs on without a window the user can reach.
    if (m_delegate.confirmQuit(this))
        event->accept();
    else
        event->ignore();
}

} // namespace davlo
