#pragma once

#include "look/Picker.h"
#include "platform/Services.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace davlo {

class AppSettings;

// One fixed help entry of the Settings window: a title that opens to its text.
class HelpItem : public QWidget
{
    Q_OBJECT
public:
    HelpItem(const QString& title, const QString& text, QWidget* parent = nullptr);
    QString title() const;
    QString text() const;
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QWidget* header() const;

private:
    class Header;
    Header* m_header;
    QLabel* m_text;
};

// The Settings window's content: the application's own defaults, the tour, two web pages and
// the help entries. Filling the controls writes nothing; only a user's change is stored.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    SettingsWindow(AppSettings& settings, Services services, QWidget* parent = nullptr);

    // The ten help entries, in order: (title, text).
    static QList<QPair<QString, QString>> helpItems();
    // The two pages of the product's web site.
    QUrl donateURL() const;
    QUrl legalURL() const;

private:
    // Refills every control from the stored defaults, its signals blocked.
    void refresh();
    void fillStorageOptions();
    QString defaultBottleStorage() const;

    AppSettings& m_settings;
    Services m_services;
    QString m_defaultStorage;
    QButtonGroup* m_appearance = nullptr;
    QComboBox* m_textSize = nullptr;
    QComboBox* m_storage = nullptr;
    QCheckBox* m_gameMode = nullptr;
    QCheckBox* m_cap60Hz = nullptr;
    QCheckBox* m_advanced = nullptr;
};

// A pop-up whose options are built anew each time it opens.
class RefreshingComboBox : public Picker
{
    Q_OBJECT
public:
    using Picker::Picker;
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        Picker::showPopup();
    }
};

} // namespace davlo
