/*
 * Shows a sheet for typing batch commands and hands them to the store to run in one bottle. The
 * editor's text is the only copy of the script: browsing appends lines to it, each change decides
 * again whether Run is enabled, and running reads it back. Running the commands and opening a
 * command prompt both copy what they need, close the sheet and only then call the store, because
 * the sheet deletes itself once closed. The store is held through a guarded pointer and tested
 * before use, as it may be gone by then.
 */
#include "bottle-pages/RunCommandSheet.h"

#include "bottle-pages/SheetParts.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/FocusRing.h"
#include "look/Look.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace davlo {
namespace {

// The editor's rounded outline, drawn around a frameless editor; with the editor focused, a
// ring that reads on the editor and the sheet, since the caret alone showed the focus.
class EditorFrame : public QWidget
{
public:
    explicit EditorFrame(QWidget* parent) : QWidget(parent)
    {
        // The signal is application-wide and either widget may be null, for instance when focus
        // comes from another program. Both sides are tested so the ring is drawn on arrival and
        // cleared on leaving; the editor's own repaint does not redraw this frame.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* was, QWidget* now) {
            if ((was && isAncestorOf(was)) || (now && isAncestorOf(now)))
                update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.18f);
        painter.setPen(QPen(line, 1));
        painter.setBrush(palette().color(QPalette::Base));
        // The pen is 1 wide and centred on the path, so the half-pixel inset keeps the line inside
        // the widget: at a width of 100 the edges lie at 0.5 and 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // focusWidget() still names the editor while the window is inactive, so hasFocus() decides
        // whether the ring shows.
        const QWidget* focused = focusWidget();
        if (focused && focused->hasFocus())
            paintFocusRing(painter, QRectF(rect()), 6,
                           focusRingColor(palette(), {palette().color(QPalette::Base),
                                                      palette().color(QPalette::Window)}));
    }
};

QFont monospacedBodyFont()
{
    // The body size as it stands: this editor does not follow the text size.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

} // namespace

RunCommandSheet::RunCommandSheet(BottleStore& store, const Bottle& bottle, QWidget* parent)
    : SheetDialog(560, 20, 12, parent), m_store(&store), m_bottle(bottle)
{
    setObjectName(QStringLiteral("RunCommandSheet"));
    QVBoxLayout* layout = body();
    const QString title = L10n::format(QStringLiteral("Run Command in %@"), {bottle.name()});
    setWindowTitle(title);
    layout->addWidget(sheetHeading(title, this));
    layout->addWidget(new TonedLabel(
        L10n::tr(QStringLiteral("Windows batch commands (cmd.exe syntax). Browse inserts a program; you can "
                                "paste lines like reg add, set and cd /d.")),
        TextStyle::callout, secondaryTone, this));

    auto* frame = new EditorFrame(this);
    frame->setMinimumHeight(170);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(3, 3, 3, 3);
    m_editor = new QPlainTextEdit(frame);
    m_editor->setObjectName(QStringLiteral("scriptEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(monospacedBodyFont());
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A batch script needs no tab characters; Tab leaves the box as it does everywhere else.
    m_editor->setTabChangesFocus(true);
    frameLayout->addWidget(m_editor);
    layout->addWidget(frame, 1);

    auto* tools = new QHBoxLayout;
    m_browse = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Browse…"))), this);
    m_prompt = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Open Command Prompt"))), this);
    for (QPushButton* button : {m_browse, m_prompt}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // take Return away from Run.
        button->setAutoDefault(false);
        tools->addWidget(button);
    }
    tools->addStretch(1);
    layout->addLayout(tools);

    m_saveName = new QLineEdit(this);
    m_saveName->setObjectName(QStringLiteral("saveName"));
    m_saveName->setPlaceholderText(L10n::tr(QStringLiteral("Save as application named (optional)")));
    m_saveName->setFont(scaledFont(TextStyle::body));
    layout->addWidget(m_saveName);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), this);
    m_cancel->setAutoDefault(false);
    m_run = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Run"))), this);
    m_run->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_run);
    addFooter(buttons);

    connect(m_browse, &QPushButton::clicked, this, &RunCommandSheet::browseForProgram);
    connect(m_prompt, &QPushButton::clicked, this, &RunCommandSheet::openCommandPrompt);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_run, &QPushButton::clicked, this, &RunCommandSheet::runTypedCommands);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &RunCommandSheet::updateRun);
    // No text change has happened yet, so this first call is what disables Run for the empty
    // editor.
    updateRun();
    m_editor->setFocus();
}

std::optional<QString> RunCommandSheet::withProgramLines(const QString& script, const QString& folder,
                                                         const QString& file)
{
    // A file name from this machine may hold what ends the quoted path and starts a command.
    static const QRegularExpression unquotable(QStringLiteral("[\"\\r\\n]"));
    if (folder.contains(unquotable) || file.contains(unquotable))
        return std::nullopt;
    const auto batchText = [](QString path) { return path.replace(QLatin1Char('%'), QStringLiteral("%%")); };
    const bool needsBreak = !script.isEmpty() && !script.endsWith(QLatin1Char('\n'));
    // start takes its first quoted argument as a window title, so the empty pair keeps the path
    // from being read as one. With the script "set A=1" and a program a.exe in C:\Games this gives
    // three lines: set A=1, then cd /d "C:\Games", then start "" "C:\Games\a.exe".
    return script + (needsBreak ? QStringLiteral("\n") : QString()) + QStringLiteral("cd /d \"") +
           batchText(folder) + QStringLiteral("\"\nstart \"\" \"") + batchText(file) + QStringLiteral("\"\n");
}

void RunCommandSheet::browseForProgram()
{
    if (!m_store)
        return;
    const std::optional<QString> file =
        m_store->chooseWindowsProgram(m_bottle, QStringLiteral("Choose a Windows program or installer"));
    if (!file)
        return;
    const QString folder = QFileInfo(*file).path();
    const QString script = m_editor->toPlainText();
    const std::optional<QString> extended =
        withProgramLines(script, m_bottle.windowsPath(folder), m_bottle.windowsPath(*file));
    if (!extended) {
        QApplication::beep();
        return;
    }
    // The result begins with the script unchanged, so what follows its length is just the new
    // text, including the line feed when one was needed.
    const QString added = extended->mid(script.size());
    // Inserted at the end, so undo takes the lines back out.
    QTextCursor cursor = m_editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(added);
    // textCursor() returned a copy; the editor's visible cursor moves only when it is set back.
    m_editor->setTextCursor(cursor);
    m_editor->setFocus();
}

void RunCommandSheet::openCommandPrompt()
{
    const QPointer<BottleStore> store = m_store;
    const Bottle bottle = m_bottle;
    // Closed first, so what the store reports shows over the window, not over this sheet.
    accept();
    if (store)
        store->launchBottle(bottle, {QStringLiteral("WSS-cmd")});
}

void RunCommandSheet::runTypedCommands()
{
    const QString script = m_editor->toPlainText();
    // Trimming serves this test only: the script is passed on as typed. updateRun() applies the
    // same test to the button, so the two must change together.
    if (script.trimmed().isEmpty())
        return;
    const QString saveName = m_saveName->text();
    const QPointer<BottleStore> store = m_store;
    const Bottle bottle = m_bottle;
    accept();
    if (store)
        store->runCommand(script, bottle, saveName);
}

void RunCommandSheet::updateRun()
{
    m_run->setEnabled(!m_editor->toPlainText().trimmed().isEmpty());
}

} // namespace davlo
