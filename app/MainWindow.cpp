#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/Placeholders.h"
#include "app/look/Look.h"
#include "bottles/L10n.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace davlo {

MainWindow::MainWindow(const Services& services, AppDelegate& delegate, QWidget* parent)
    : QWidget(parent), m_services(services), m_delegate(delegate)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(L10n::tr(QStringLiteral("DAVLO")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeContent());
    resize(1180, 760);

    // Linux has no application menu: its Quit and Settings commands are shortcuts here.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settings->setContext(Qt::ApplicationShortcut);
    connect(settings, &QShortcut::activated, this, &MainWindow::openSettings);
}

QWidget* MainWindow::makeContent()
{
    auto* content = new ContentView(m_services, this);
    // Texts without a font of their own use the scaled body size.
    content->setFont(scaledFont(TextStyle::body));
    connect(content, &ContentView::settingsRequested, this, &MainWindow::openSettings);
    return content;
}

ContentView* MainWindow::contentView() const
{
    return findChild<ContentView*>();
}

void MainWindow::openSettings()
{
    if (!m_settings)
        m_settings = makeSettingsWindow();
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
