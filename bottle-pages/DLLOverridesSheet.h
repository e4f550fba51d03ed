#pragma once

#include "bottles/Bottle.h"

#include "bottle-pages/SheetParts.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace davlo {

class BottleStore;

// The bottle's Wine DLL overrides: read from the prefix's user.reg when the sheet is made,
// changed only through Wine's reg tool. The list shows each change at once, sorted by name,
// whether or not the tool has run yet; the changes reach the registry one after another, in
// the order they were made, also after the sheet has closed. Window-modal; open it with
// open(); it deletes itself when closed.
class DLLOverridesSheet : public SheetDialog
{
    Q_OBJECT
public:
    DLLOverridesSheet(BottleStore& store, const Bottle& bottle, QWidget* parent = nullptr);

    // The key the reg tool is given.
    static const QString& overridesKey();
    // The name as it is written: without blanks and tabs around it, lower case, every ".dll"
    // taken out.
    static QString normalizedName(const QString& typed);

    // DLL name to mode, as this sheet believes them to be.
    const QMap<QString, QString>& overrides() const { return m_overrides; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* modePicker() const { return m_mode; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* doneButton() const { return m_done; }
    // The remove button of a listed name, or null.
    QToolButton* removeButton(const QString& name) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void loadOverrides();
    void addOverride();
    void removeOverride(const QString& name);
    void rebuildList();
    void updateAdd();
    void sendToRegistry(const QString& name, const std::optional<QString>& mode);

    QPointer<BottleStore> m_store;
    Bottle m_bottle;
    QMap<QString, QString> m_overrides;
    QLineEdit* m_name = nullptr;
    QComboBox* m_mode = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_done = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    struct RegistryQueue;
    std::shared_ptr<RegistryQueue> m_queue;
};

} // namespace davlo
