#pragma once

#include "platform/Workspace.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QStringList>
#include <cerrno>

namespace davlo::test {

// The real trash, but revealing and icons are only recorded: tests open no file manager.
class FakeWorkspace : public Workspace
{
    Q_OBJECT
public:
    using Workspace::Workspace;

    void revealItems(const QStringList& paths) override { revealed.append(paths); }
    bool openFolder(const QString& path) override
    {
        openRequests.append(path);
        return QFileInfo(path).isDir();
    }
    bool setCustomIcon(const QString& folder, const QByteArray& imageData) override
    {
        icons.insert(folder, imageData);
        return true;
    }

    // Items whose move into the trash fails as on a full disk (ENOSPC), by their path.
    QStringList fullFor;

    // Every reveal, in order.
    QList<QStringList> revealed;
    // Every folder asked to be opened, in order, whether it was there or not.
    QStringList openRequests;
    // The last icon data set per folder.
    QMap<QString, QByteArray> icons;

protected:
    int renameIntoTrash(const QString& from, const QString& to) const override
    {
        return fullFor.contains(from) ? ENOSPC : Workspace::renameIntoTrash(from, to);
    }
};

} // namespace davlo::test
