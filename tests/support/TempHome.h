#pragma once

#include "bottles/Bottle.h"
#include "platform/Services.h"
#include "tests/support/FakeSystemTools.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

namespace davlo::test {

// A temporary home folder with real bottle layouts, so no test touches the user's home.
class TempHome
{
public:
    TempHome();

    bool isValid() const { return m_dir.isValid(); }
    // The home folder itself.
    QString home() const;
    // A scratch folder outside the home (volumes, downloads...).
    QString scratch(const QString& name) const;
    QString bottlesFolder() const;
    // Where the fake volumes of services() count as external (a scratch folder).
    QString volumesFolder() const;

    // Services pointing at this home: resources from the build, defaults beside the home, the
    // trash in the home, system tools that run nothing (systemTools()), and fakes for the
    // running applications, process priorities, displays, thermal state, volumes (none), the
    // workspace's revealing and icons (FakeWorkspace) and the file chooser (FakeFileChooser).
    Services services() const;
    // The fake system tools every services() set shares.
    FakeSystemTools& systemTools() const { return *m_systemTools; }
    // The same services, with a resources folder of this home whose setup.sh is `script`.
    Services servicesWithSetupScript(const QByteArray& script) const;

    struct BottleOptions
    {
        QVariantMap plist = defaultPlist();
        bool binaryPlist = false;
        bool writePlist = true;
        bool executableWine = true;
        bool launcher = true;
        // Contents/Frameworks, where the upscaler library is copied to.
        bool frameworks = false;
    };
    static QVariantMap defaultPlist();
    // The default Info.plist with these keys added, and a Frameworks folder.
    static BottleOptions gameBottle(const QVariantMap& plistKeys = {});

    // <bottles folder>/<name>.app with Info.plist, launcher, the wine stand-in (records its
    // calls in Contents/Logs/wine.log), and prefix folders (drive_c, dosdevices/c: and z: links).
    Bottle makeBottle(const QString& name, const BottleOptions& options);
    Bottle makeBottle(const QString& name) { return makeBottle(name, BottleOptions()); }
    // The real bundle in <volume>/Fennow Bottles/<name>.app and a link to it in the bottles folder.
    Bottle makeLinkedBottle(const QString& name, const QString& volume, const BottleOptions& options);
    Bottle makeLinkedBottle(const QString& name, const QString& volume)
    {
        return makeLinkedBottle(name, volume, BottleOptions());
    }
    // An engine folder <engines>/<id> with an executable wine/bin/wine and, when given, a title file.
    QString makeEngine(const QString& id, const std::optional<QByteArray>& title = std::nullopt);

    // Writes a file, creating its folders.
    static void writeFile(const QString& path, const QByteArray& bytes, bool executable = false);
    static QByteArray readFile(const QString& path);

private:
    void buildBundle(const QString& bundle, const QString& name, const BottleOptions& options);
    QTemporaryDir m_dir;
    std::shared_ptr<FakeSystemTools> m_systemTools = std::make_shared<FakeSystemTools>();
    std::shared_ptr<RunningOperations> m_operations = std::make_shared<RunningOperations>();
};

// A temporary folder on another file system than the temporary homes (a tmpfs under
// /dev/shm), for moves that must copy. Removed with the object; invalid when there is none.
class OtherFileSystem
{
public:
    OtherFileSystem();
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// The names of the bottles, in order.
QStringList bottleNames(const QList<Bottle>& bottles);
// Every entry of a folder (hidden ones and dangling links included), sorted by name.
QStringList folderEntries(const QString& folder);

// The source tree and the build's resources folder (set by CTest).
QString sourceDir();
QString resourceDir();

} // namespace davlo::test
