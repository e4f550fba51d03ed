#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace davlo {

// A one-line prompt: a title, a field with a placeholder, Cancel and one action button. The
// texts handed in are shown as they are. The action gets the text without the blanks and tabs
// around it (line ends are kept), then the sheet closes; it is enabled only while that text
// is not empty. Escape cancels, Return confirms. Window-modal; open it with open(); it deletes
// itself when closed.
class TextPromptSheet : public QDialog
{
    Q_OBJECT
public:
    TextPromptSheet(const QString& title, const QString& prompt, const QString& initial,
                    const QString& action, std::function<void(const QString&)> onSubmit,
                    QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The text without blanks and tabs at both ends.
    static QString trimmedText(const QString& text);

private:
    void submit();
    void updateAction();

    std::function<void(const QString&)> m_onSubmit;
    QLineEdit* m_field = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_action = nullptr;
};

} // namespace davlo
