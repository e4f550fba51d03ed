#pragma once

#include "platform/Workspace.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

namespace davlo::test {

// The real trash, but revealing and icons are only recorded: tests open no file manager.
class FakeWorkspace : public Workspace
{
    Q_OBJECT
public:
    using Workspace::Workspace;

    void revealItems(const QStringList& paths) override { revealed.append(paths); }
    bool setCustomIcon(const QString& folder, const QByteArray& imageData) override
    {
        icons.insert(folder, imageData);
        return true;
    }

    // Every reveal, in order.
    QList<QStringList> revealed;
    // The last icon data set per folder.
    QMap<QString, QByteArray> icons;
};

} // namespace davlo::test
