#pragma once

#include "bottles/Bottle.h"

#include "bottle-pages/SheetParts.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace davlo {

class BottleStore;

// Batch commands typed for one bottle and run there, optionally kept as a named program of
// the bottle. Browse adds the lines that start a chosen program; Open Command Prompt opens the
// bottle's command prompt instead. Window-modal; open it with open(); it deletes itself when
// closed. The work goes on after it has closed.
class RunCommandSheet : public SheetDialog
{
    Q_OBJECT
public:
    RunCommandSheet(BottleStore& store, const Bottle& bottle, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    QLineEdit* saveNameField() const { return m_saveName; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* promptButton() const { return m_prompt; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* runButton() const { return m_run; }

    // The script with the two lines that start `file` from `folder` (both Windows paths)
    // appended, after a line feed when the script does not end with one. In a batch file "%"
    // is written "%%"; a path with a double quote or a line break cannot be quoted, so it
    // gives none.
    static std::optional<QString> withProgramLines(const QString& script, const QString& folder,
                                                   const QString& file);

private:
    void browseForProgram();
    void openCommandPrompt();
    void runTypedCommands();
    void updateRun();

    QPointer<BottleStore> m_store;
    Bottle m_bottle;
    QPlainTextEdit* m_editor = nullptr;
    QLineEdit* m_saveName = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_prompt = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_run = nullptr;
};

} // namespace davlo
