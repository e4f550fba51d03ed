#pragma once

#include "platform/FileChooser.h"

#include <QList>
#include <QPair>

namespace davlo::test {

// Answers every question with `answer` and records each (title, start folder).
class FakeFileChooser : public FileChooser
{
public:
    std::optional<QString> chooseFile(const QString& title, const QString& startFolder) override
    {
        asked.append({title, startFolder});
        return answer;
    }

    std::optional<QString> answer;
    QList<QPair<QString, QString>> asked;
};

} // namespace davlo::test
