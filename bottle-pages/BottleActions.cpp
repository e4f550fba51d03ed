/*
 * Builds the alerts, the prompt and the file choices through which a bottle is deleted, renamed or
 * given programs, and passes the answers on to BottleStore, which does the work. The alert and the
 * prompt open without blocking, so their handlers run later: they hold their own copy of the
 * bottle and a weak pointer to the store, and do nothing when the store has gone by then. The two
 * file choices return their answer directly and act on it at once.
 */
#include "bottle-pages/BottleActions.h"

#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/Look.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace davlo {
namespace {
const QString kChooseTitle = QStringLiteral("Choose a Windows program or installer");
}

QWidget* alertParent(QWidget* parent)
{
    // Looked up at the moment of the call, so call this just before the alert is made. With no
    // modal widget and no parent the result is null, and the alert then belongs to no window.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return parent ? parent->window() : nullptr;
}

void setPlainAlertTexts(QMessageBox& alert, const QString& title, const QString& message)
{
    alert.setTextFormat(Qt::PlainText);
    alert.setText(title);
    // Qt creates the informative label only when this text is set, so the lookup below has to come
    // after it.
    alert.setInformativeText(message);
    // The message label guesses rich text on its own.
    if (auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

void showInFinder(Workspace& workspace, const Bottle& bottle)
{
    workspace.revealItems({bottle.url()});
}

QString deleteAlertMessage()
{
    return L10n::tr(
        QStringLiteral("The bottle and every program installed in it will be moved to the Trash."));
}

void addDeleteAlertActions(QMessageBox& alert, BottleStore& store, const Bottle& bottle,
                           std::function<void()> onDeleted)
{
    QPushButton* cancel =
        alert.addButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    QPushButton* trash = alert.addButton(escapeMnemonic(L10n::tr(QStringLiteral("Move to Trash"))),
                                         QMessageBox::DestructiveRole);
    trash->setObjectName(QStringLiteral("moveToTrash"));
    // Return and Escape both land on Cancel, so a bottle is deleted only by choosing the other
    // button on purpose.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    const QPointer<BottleStore> weakStore(&store);
    // The alert is the context object, so the connection ends with it. The bottle is captured by
    // value because the caller's reference may be gone when the button is clicked.
    QObject::connect(trash, &QPushButton::clicked, &alert,
                     [weakStore, bottle, onDeleted = std::move(onDeleted)] {
                         if (weakStore)
                             weakStore->deleteBottle(bottle, onDeleted);
                     });
}

QMessageBox* makeDeleteConfirmation(QWidget* parent, BottleStore& store, const Bottle& bottle,
                                    std::function<void()> onDeleted)
{
    auto* alert = new QMessageBox(parent);
    // The alert frees itself on closing, so a caller that keeps the returned pointer longer needs
    // a QPointer.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    // The bottle's name takes the place of %@: one called Games gives "Delete Games?" in English.
    setPlainAlertTexts(*alert, L10n::format(QStringLiteral("Delete %@?"), {bottle.name()}),
                       deleteAlertMessage());
    addDeleteAlertActions(*alert, store, bottle, std::move(onDeleted));
    return alert;
}

QMessageBox* openDeleteConfirmation(QWidget* parent, BottleStore& store, const Bottle& bottle,
                                    std::function<void()> onDeleted)
{
    QMessageBox* alert = makeDeleteConfirmation(alertParent(parent), store, bottle, std::move(onDeleted));
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return alert;
}

TextPromptSheet* openRenameSheet(QWidget* parent, BottleStore& store, const Bottle& bottle)
{
    const QPointer<BottleStore> weakStore(&store);
    auto* sheet = new TextPromptSheet(
        QStringLiteral("Rename Bottle"), QStringLiteral("Letters, numbers, spaces, - _ ."), bottle.name(),
        QStringLiteral("Rename"),
        [weakStore, bottle](const QString& name) {
            if (weakStore)
                weakStore->renameBottle(bottle, name);
        },
        alertParent(parent));
    sheet->open();
    return sheet;
}

void pickAndInstallProgram(BottleStore& store, const Bottle& bottle)
{
    const std::optional<QString> file = store.chooseWindowsProgram(std::nullopt, kChooseTitle);
    if (!file)
        return;
    store.runInstaller(*file, bottle);
}

void addExistingApplication(BottleStore& store, const Bottle& bottle)
{
    const std::optional<QString> file = store.chooseWindowsProgram(bottle, kChooseTitle);
    if (!file)
        return;
    store.addCustomProgram(*file, std::nullopt, bottle);
}

} // namespace davlo
