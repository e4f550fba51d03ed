#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

namespace davlo::test {

// The menu's entries top to bottom, a separator as "--". For view tests, which link the widgets.
inline QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// The menu's entry with this text, or null.
inline QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace davlo::test
