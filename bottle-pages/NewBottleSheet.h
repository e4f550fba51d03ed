#pragma once

#include "bottles/Bottle.h"
#include "bottles/Engines.h"

#include "bottle-pages/SheetParts.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace davlo {

class BottleStore;
class TonedLabel;

// Makes a new, empty bottle: its name and, when more than one engine is kept, its engine. The
// sheet closes as soon as the store starts the creation; when the bottle exists it is switched
// to the chosen engine, and only then onCreated gets it (never after a failed creation).
// Window-modal; open it with open(); it deletes itself when closed.
class NewBottleSheet : public SheetDialog
{
    Q_OBJECT
public:
    NewBottleSheet(BottleStore& store, std::function<void(const Bottle&)> onCreated,
                   QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    // Shown only while the store keeps two or more engines.
    QComboBox* enginePicker() const { return m_engine; }
    QWidget* engineRow() const { return m_engineRow; }
    QLabel* hint() const;
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }
    const Engine& engine() const { return m_chosen; }

private:
    void refresh();
    void fillEngines();
    void createBottle();

    QPointer<BottleStore> m_store;
    std::function<void(const Bottle&)> m_onCreated;
    Engine m_chosen;
    QLineEdit* m_name = nullptr;
    QWidget* m_engineRow = nullptr;
    QComboBox* m_engine = nullptr;
    TonedLabel* m_hint = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
};

} // namespace davlo
