/*
 * Asks for one line of text in a window-modal sheet and hands it to a callback. Each edit runs
 * updateAction, which enables the action button while the trimmed text is not empty. Pressing the
 * button, or Return through its default role, runs submit, which trims again, calls back and
 * closes. Cancelling closes without a call.
 */
#include "bottle-pages/TextPromptSheet.h"

#include "bottles/L10n.h"
#include "look/Look.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace davlo {
namespace {
// Blanks and tabs: the white space that is not a line end.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}
} // namespace

TextPromptSheet::TextPromptSheet(const QString& title, const QString& prompt, const QString& initial,
                                 const QString& action, std::function<void(const QString&)> onSubmit,
                                 QWidget* parent)
    : QDialog(parent), m_onSubmit(std::move(onSubmit))
{
    // The sheet deletes itself when closed, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = scaledFont(TextStyle::title2);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(prompt);
    m_field->setText(initial);
    m_field->setFont(scaledFont(TextStyle::body));
    layout->addWidget(m_field);
    // A placeholder the field would cut (large text, a wider face) loses its end, which may be
    // its example: the sheet widens to show it whole, as far as the screen allows.
    const QFontMetrics metrics(m_field->font());
    // QLineEdit's size hint allows for 17 letters "x"; taking them off leaves the frame and
    // margins.
    const int fieldChrome = m_field->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    const int wanted = metrics.horizontalAdvance(prompt) + fieldChrome + 1 +
                       layout->contentsMargins().left() + layout->contentsMargins().right();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() - 40 : wanted;
    // A placeholder of 500 with 10 of frame wants 500 + 10 + 1 + 40 = 551, while a short one stays
    // at 420. The inner max keeps the upper bound from falling below 420 on a narrow screen, as
    // clamp requires.
    setFixedWidth(std::clamp(wanted, 420, std::max(420, widest)));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(escapeMnemonic(L10n::tr(QStringLiteral("Cancel"))), this);
    m_cancel->setAutoDefault(false);
    m_action = new QPushButton(escapeMnemonic(action), this);
    m_action->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, &TextPromptSheet::submit);
    connect(m_field, &QLineEdit::textChanged, this, &TextPromptSheet::updateAction);
    // The initial text was set before the connection existed, so the button's first state is
    // worked out here.
    updateAction();
    m_field->setFocus();
}

QString TextPromptSheet::trimmedText(const QString& text)
{
    // Inner blanks stay: " a b " becomes "a b". A text of blanks alone gives an empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

void TextPromptSheet::updateAction()
{
    m_action->setEnabled(!trimmedText(m_field->text()).isEmpty());
}

void TextPromptSheet::submit()
{
    const QString text = trimmedText(m_field->text());
    if (text.isEmpty())
        return;
    if (m_onSubmit)
        m_onSubmit(text);
    accept();
}

} // namespace davlo
