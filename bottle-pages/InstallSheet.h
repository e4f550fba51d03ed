#pragma once

#include "bottle-pages/SheetParts.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QComboBox;
class QPushButton;

namespace davlo {

class BottleStore;
class ElidedLabel;
class TonedLabel;

// Runs a Windows installer (or any Windows program) in a chosen bottle. The file comes from
// the chooser or a drop onto the sheet; the bottle from the picker (the one given, else the
// first). Install hands both to the store, which checks the file for piracy tools first, and
// closes the sheet at once. Window-modal; open it with open(); it deletes itself when closed.
class InstallSheet : public SheetDialog
{
    Q_OBJECT
public:
    // bottleID: the path of the bottle to preselect, or none; file: a dropped installer, or none.
    InstallSheet(BottleStore& store, const std::optional<QString>& bottleID,
                 const std::optional<QString>& file, QWidget* parent = nullptr);

    const std::optional<QString>& bottleID() const { return m_bottleID; }
    const std::optional<QString>& file() const { return m_file; }
    bool dropTargeted() const { return m_dropTargeted; }

    ElidedLabel* fileLabel() const { return m_fileLabel; }
    QPushButton* chooseButton() const { return m_choose; }
    QComboBox* bottlePicker() const { return m_picker; }
    QWidget* noBottlesNote() const;
    QPushButton* installButton() const { return m_install; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The dashed frame shown while a drag is over the sheet.
    QWidget* dropHighlight() const { return m_highlight; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void chooseInstaller();
    void setDroppedFile(const QString& file);
    void installSelected();
    void fillBottles();
    void refresh();
    void setDropTargeted(bool targeted);

    QPointer<BottleStore> m_store;
    std::optional<QString> m_bottleID;
    std::optional<QString> m_file;
    bool m_dropTargeted = false;
    ElidedLabel* m_fileLabel = nullptr;
    QPushButton* m_choose = nullptr;
    QComboBox* m_picker = nullptr;
    TonedLabel* m_noBottles = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_install = nullptr;
    QWidget* m_highlight = nullptr;
};

} // namespace davlo
