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
    // the link and its target stays. Items on other file systems go to that file system's
    // own trash folder, and only to one that no other user can reach. Tries every item and
    // returns the first failure's description, none when all went. Any thread.
    virtual std::optional<QString> moveToTrash(const QStringList& paths);

    const QString& homeTrash() const { return m_homeTrash; }

    // Shows the items in the file manager (their folders are opened). Returns at once; a
    // desktop without a file manager shows nothing.
    virtual void revealItems(const QStringList& paths);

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

private:
    std::optional<QString> trashOne(const QString& path);
    bool onHomeDevice(dev_t device) const;
    QString m_homeTrash;
};

} // namespace davlo
