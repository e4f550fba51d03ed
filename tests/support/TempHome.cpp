/*
 * Builds a throwaway home in a temporary folder and fills it with the bundles, engines and links a
 * test asks for. Its paths derive from one root: the home is a subfolder, with the settings file
 * and the scratch folders beside it. makeBottle and makeLinkedBottle both lay out their bundle
 * through buildBundle, which takes the wine and launcher bytes from the build's resources folder
 * and aborts the test program when they are missing. services() ties the same paths to fakes, so
 * application code can run against this home.
 */
#include "tests/support/TempHome.h"

#include "platform/PropertyList.h"
#include "tests/support/FakeDisplays.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeProcessPriority.h"
#include "tests/support/FakeRunningApps.h"
#include "tests/support/FakeThermalState.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace davlo::test {

namespace {
// The build's wine stand-in: it records each run in <bottle>/Contents/Logs/wine.log and exits 0.
QByteArray standInWine()
{
    const QString path = resourceDir() + QStringLiteral("/stand-ins/wine");
    // readFile returns the same empty array for a missing, unreadable or empty file, so all three
    // stop the run here rather than surfacing later as a bottle whose wine is empty.
    const QByteArray wine = TempHome::readFile(path);
    if (wine.isEmpty())
        qFatal("the wine stand-in is missing: %s", qPrintable(path));
    return wine;
}

} // namespace

TempHome::TempHome()
{
    QDir().mkpath(home());
}

QString TempHome::home() const
{
    return m_dir.path() + QStringLiteral("/home");
}

QString TempHome::scratch(const QString& name) const
{
    const QString path = m_dir.path() + QStringLiteral("/scratch/") + name;
    // mkpath also succeeds when the folder exists, so asking twice for one name gives the same
    // folder with its contents kept.
    QDir().mkpath(path);
    return path;
}

QString TempHome::volumesFolder() const
{
    return scratch(QStringLiteral("Volumes"));
}

QString TempHome::bottlesFolder() const
{
    return home() + QStringLiteral("/Applications/Sikarugir");
}

Services TempHome::services() const
{
    // Each call makes new fakes, except for the system tools and the operations registry, which
    // are members and so shared by each set from this home. The settings objects of different sets
    // all name the same defaults.ini.
    Services s;
    s.paths = std::make_shared<Paths>(home());
    s.resources = std::make_shared<Resources>(resourceDir());
    s.defaults = std::make_shared<UserDefaults>(m_dir.path() + QStringLiteral("/defaults.ini"));
    s.workspace = std::make_shared<FakeWorkspace>(home() + QStringLiteral("/.local/share/Trash"));
    s.volumes = std::make_shared<FakeVolumes>(QStringList{volumesFolder() + QLatin1Char('/')});
    s.systemTools = m_systemTools;
    s.runningApps = std::make_shared<FakeRunningApps>();
    s.processPriority = std::make_shared<FakeProcessPriority>();
    s.displays = std::make_shared<FakeDisplays>();
    s.thermalState = std::make_shared<FakeThermalState>();
    // A closed port: nothing is fetched unless a test points a host at its own server, and no
    // digest that any D3DMetal 4 download could match.
    WebHosts hosts;
    hosts.steamStore = QUrl(QStringLiteral("http://127.0.0.1:9"));
    hosts.steamImages = QUrl(QStringLiteral("http://127.0.0.1:9"));
    hosts.downloadServer = QUrl(QStringLiteral("http://127.0.0.1:9"));
    hosts.plainHttpToLoopbackForTests = true;
    s.webHosts = std::make_shared<WebHosts>(hosts);
    s.fileChooser = std::make_shared<FakeFileChooser>();
    // One registry for every store of this home, as the application has one for its window.
    s.operations = m_operations;
    return s;
}

Services TempHome::servicesWithSetupScript(const QByteArray& script) const
{
    const QString folder = scratch(QStringLiteral("resources"));
    // There is one such folder per home, so a second call overwrites the setup.sh that an earlier
    // set points at.
    writeFile(folder + QStringLiteral("/setup.sh"), script, true);
    Services s = services();
    s.resources = std::make_shared<Resources>(folder);
    return s;
}

QVariantMap TempHome::defaultPlist()
{
    return {{QStringLiteral("CFBundleName"), QStringLiteral("Sikarugir")},
            {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.bottle")},
            {QStringLiteral("CLI Custom Commands"), QString()}};
}

void TempHome::writeFile(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Truncating keeps the mode of an existing file, so writing over an executable one with
    // `executable` false leaves it executable.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup |
                         QFile::ExeOther);
}

QByteArray TempHome::readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TempHome::BottleOptions TempHome::gameBottle(const QVariantMap& plistKeys)
{
    BottleOptions options;
    // insert replaces an equal key: a CFBundleName passed in wins over the default Sikarugir,
    // while defaults that are not named stay.
    for (auto it = plistKeys.cbegin(); it != plistKeys.cend(); ++it)
        options.plist.insert(it.key(), it.value());
    options.frameworks = true;
    return options;
}

void TempHome::buildBundle(const QString& bundle, const QString& name, const BottleOptions& options)
{
    Q_UNUSED(name);
    const QString contents = bundle + QStringLiteral("/Contents");
    if (options.writePlist) {
        const QByteArray bytes =
            options.binaryPlist ? plist::toBinary(options.plist) : plist::toXml(options.plist);
        writeFile(contents + QStringLiteral("/Info.plist"), bytes);
    }
    writeFile(contents + QStringLiteral("/SharedSupport/wine/bin/wine"), standInWine(),
              options.executableWine);
    // wineserver is executable even when executableWine is false, so such a bottle lacks the
    // execute bit on wine alone.
    writeFile(contents + QStringLiteral("/SharedSupport/wine/bin/wineserver"), standInWine(), true);
    if (options.launcher) {
        const QString standIn = resourceDir() + QStringLiteral("/stand-ins/sikarugir-launcher");
        // The build copies the stand-in into its resources before any test runs.
        const QByteArray launcher = readFile(standIn);
        if (launcher.isEmpty())
            qFatal("the launcher stand-in is missing: %s", qPrintable(standIn));
        writeFile(contents + QStringLiteral("/MacOS/Sikarugir"), launcher, true);
    }
    if (options.frameworks)
        QDir().mkpath(contents + QStringLiteral("/Frameworks"));
    QDir().mkpath(contents + QStringLiteral("/drive_c/Program Files"));
    QDir().mkpath(contents + QStringLiteral("/drive_c/users/Public"));
    const QString dosdevices = contents + QStringLiteral("/SharedSupport/prefix/dosdevices");
    QDir().mkpath(dosdevices);
    // The link stores this text and is resolved from the dosdevices folder: three steps up lead
    // through prefix and SharedSupport to Contents, so c: means Contents/drive_c. Being relative,
    // it still holds when the whole bundle is moved or reached through a link.
    QFile::link(QStringLiteral("../../../drive_c"), dosdevices + QStringLiteral("/c:"));
    QFile::link(QStringLiteral("/"), dosdevices + QStringLiteral("/z:"));
}

Bottle TempHome::makeBottle(const QString& name, const BottleOptions& options)
{
    const QString bundle = bottlesFolder() + QLatin1Char('/') + name + QStringLiteral(".app");
    buildBundle(bundle, name, options);
    return Bottle(bundle);
}

Bottle TempHome::makeLinkedBottle(const QString& name, const QString& volume, const BottleOptions& options)
{
    const QString real = volume + QStringLiteral("/Fennow Bottles/") + name + QStringLiteral(".app");
    buildBundle(real, name, options);
    // buildBundle made folders on the volume only, and creating a link does not create its parent,
    // so without this the link would fail in a home that has no bottle yet.
    QDir().mkpath(bottlesFolder());
    const QString link = bottlesFolder() + QLatin1Char('/') + name + QStringLiteral(".app");
    QFile::link(real, link);
    // The bottle gets the path of the link, not of the real bundle, as if it had been found in the
    // bottles folder.
    return Bottle(link);
}

QString TempHome::makeEngine(const QString& id, const std::optional<QByteArray>& title)
{
    const QString folder = home() + QStringLiteral("/Library/Application Support/Fennow/Engines/") + id;
    writeFile(folder + QStringLiteral("/wine/bin/wine"), standInWine(), true);
    // An empty title still writes an empty file; only nullopt leaves the file out.
    if (title)
        writeFile(folder + QStringLiteral("/title"), *title);
    return folder;
}

OtherFileSystem::OtherFileSystem() : m_dir(QStringLiteral("/dev/shm/davlo-test-XXXXXX"))
{
    struct stat here, there;
    // Different st_dev values mean different file systems, between which a plain rename fails. The
    // temporary path stands for the homes, since QTemporaryDir creates them there by default. The
    // order matters: both stat calls must succeed before their results are compared.
    m_valid = m_dir.isValid() && ::stat(QFile::encodeName(QDir::tempPath()).constData(), &here) == 0 &&
              ::stat(QFile::encodeName(m_dir.path()).constData(), &there) == 0 && here.st_dev != there.st_dev;
}

QStringList bottleNames(const QList<Bottle>& bottles)
{
    QStringList out;
    for (const Bottle& b : bottles)
        out << b.name();
    return out;
}

QStringList folderEntries(const QString& folder)
{
    // QDir::System is what lists dangling links. Sorting by name is case-sensitive, so "B" comes
    // before "a".
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QString sourceDir()
{
    // The default compiled in applies only when the variable is unset; one that is set but empty
    // gives an empty path.
    return qEnvironmentVariable("DAVLO_SOURCE_DIR", QStringLiteral(DAVLO_SOURCE_DIR_DEFAULT));
}

QString resourceDir()
{
    return qEnvironmentVariable("DAVLO_RESOURCE_DIR", QStringLiteral(DAVLO_RESOURCE_DIR_DEFAULT));
}

} // namespace davlo::test
