#pragma once

#include "app/ContentView.h"
#include "platform/Services.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace davlo {

class AppDelegate;
class Updater;
class WindowModels;

// The main window: its models, its content, the Quit and Settings shortcuts, and closing as a
// quit request that the delegate answers. The models live as long as the window: a text-size
// change makes the content anew on the same models.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // `updater`: the update check the window starts; none for the application's own.
    MainWindow(const Services& services, AppDelegate& delegate, Updater* updater = nullptr,
               QWidget* parent = nullptr);
    // With the content's delays, timers and booster as well (tests).
    MainWindow(const Services& services, AppDelegate& delegate, Updater& updater,
               const ContentView::Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's content as it stands now (a text-size change makes a new one).
    ContentView* contentView() const;
    WindowModels& models() const { return *m_models; }
    // Opens the Settings window, or brings it to the front.
    void openSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindow(const Services& services, AppDelegate& delegate, Updater* updater,
               const ContentView::Options& options, QWidget* parent);
    QWidget* makeContent();

    Services m_services;
    AppDelegate& m_delegate;
    Updater* m_updater;
    ContentView::Options m_contentOptions;
    std::unique_ptr<WindowModels> m_models;
    bool m_contentMade = false;
    QPointer<QWidget> m_settings;
};

} // namespace davlo
