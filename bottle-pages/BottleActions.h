#pragma once

#include "bottles/Bottle.h"

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace davlo {

class BottleStore;
class TextPromptSheet;
class Workspace;

// Pieces shared by the bottle's sidebar row, its page and its side panel.

// Reveals the bottle's entry in the bottles folder (the link, for a bottle on a volume).
void showInFinder(Workspace& workspace, const Bottle& bottle);

// The delete confirmation's message.
QString deleteAlertMessage();
// Adds the delete confirmation's buttons to an alert: "Cancel" (cancel role, does nothing) and
// "Move to Trash" (destructive role), which hands the bottle and onDeleted to deleteBottle.
void addDeleteAlertActions(QMessageBox& alert, BottleStore& store, const Bottle& bottle,
                           std::function<void()> onDeleted);
// The whole confirmation ("Delete <name>?"), not yet opened; it deletes itself when closed.
QMessageBox* makeDeleteConfirmation(QWidget* parent, BottleStore& store, const Bottle& bottle,
                                    std::function<void()> onDeleted);
// The same, opened window-modal over the parent's window.
QMessageBox* openDeleteConfirmation(QWidget* parent, BottleStore& store, const Bottle& bottle,
                                    std::function<void()> onDeleted);

// Opens the rename prompt filled with the bottle's name; "Rename" hands the new name to
// renameBottle, which checks it.
TextPromptSheet* openRenameSheet(QWidget* parent, BottleStore& store, const Bottle& bottle);

// Asks for a Windows program or installer (starting in Downloads) and, after the piracy check,
// installs it into the bottle. Nothing happens when the user cancels.
void pickAndInstallProgram(BottleStore& store, const Bottle& bottle);
// Asks for a Windows program (starting in the bottle's drive C) and adds it to the bottle's
// own program list under its file name.
void addExistingApplication(BottleStore& store, const Bottle& bottle);

// Sets an alert's title and message as plain text (both may hold names read from disk).
void setPlainAlertTexts(QMessageBox& alert, const QString& title, const QString& message);

// The window the parent's alerts and sheets belong to: the open modal one when there is one,
// so they show above an open sheet.
QWidget* alertParent(QWidget* parent);

} // namespace davlo
