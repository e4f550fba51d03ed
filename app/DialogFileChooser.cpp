/*
 * Asks for one existing file through a modal dialog over the active window, and returns nothing
 * when the user cancels or the selection comes back empty.
 */
#include "app/DialogFileChooser.h"

#include <QApplication>
#include <QFileDialog>

namespace davlo {

std::optional<QString> DialogFileChooser::chooseFile(const QString& title, const QString& startFolder)
{
    QFileDialog dialog(QApplication::activeWindow(), title, startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace davlo
