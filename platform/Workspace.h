#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace davlo {

// The desktop around the application: opening and revealing files, the trash, and the
// notice that the application became active. The shell forwards the activation notice.
class Workspace : public QObject
{
    Q_OBJECT
public:
    // homeTrash: the user's trash folder (files/ and info/ inside); empty for the running
    // user's $XDG_DATA_HOME/Trash.
    explicit Workspace(QString homeTrash = {}, QObject* parent = nullptr);
    ~Workspace() override = default;

    // Moves each item to the freedesktop trash as the item itself: a symbolic link goes as
    // the link and its target stays. Items on other file systems, and items the home trash
    // cannot take across a mount (a bind mount), go to the trash folder at the top of their
    // mount, and only to one that no other user can reach. Tries every item and returns the
    // first failure's description (the system's reason), none when all went. Any thread.
    virtual std::optional<QString> moveToTrash(const QStringList& paths);
    // One item to the trash as moveToTrash takes it; on success *placed (when given) is where
    // it lies in the trash now, for putBack. Any thread.
    std::optional<QString> trashItem(const QString& path, QString* placed = nullptr);
    // Takes an item that trashItem placed in the trash back to path, never over an item there,
    // and drops its trash record. False when it could not go back. Any thread.
    bool putBack(const QString& placed, const QString& path);

    const QString& homeTrash() const { return m_homeTrash; }

    // Shows the items in the file manager (their folders are opened). Returns at once; a
    // desktop without a file manager shows nothing.
    virtual void revealItems(const QStringList& paths);

    // Opens a folder in the file manager. Only folders: anything else, or nothing there, opens
    // nothing and gives false. Returns at once.
    virtual bool openFolder(const QString& path);

    // Makes the image the folder's custom icon the freedesktop way: the image is kept inside
    // the folder as ".icon.png" or ".icon.ico" and named by the folder's ".directory" file.
    // False when the data is no PNG or ICO image or a write fails.
    virtual bool setCustomIcon(const QString& folder, const QByteArray& imageData);

signals:
    // The application came to the front.
    void applicationBecameActive();

protected:
    // The top folder of the file system that holds the given folder.
    virtual QString mountRoot(const QString& folder) const;
    // The rename of an item into a trash's files folder: 0 or the errno.
    virtual int renameIntoTrash(const QString& from, const QString& to) const;

private:
    std::optional<QString> trashOne(const QString& path, QString* placed);
    // Records the item in the trash and moves it there (*placed: where): 0 or the errno.
    int placeInTrash(const QString& path, const QString& trash, const QString& recorded,
                     QString* placed) const;
    bool onHomeDevice(dev_t device) const;
    QString m_homeTrash;
};

} // namespace davlo
