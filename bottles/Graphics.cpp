/*
 * Picks a graphics layer or detects a DirectX version from the files beside a game, and converts
 * both to the strings and Info.plist flags that store them. The detectors list one folder level
 * and search the files for DLL names or settings, within limits on size and count. steamGameFolder
 * reads libraryfolders.vdf, takes its paths through steamLibraryPaths and lets the bottle
 * translate them. splitLines serves both the config and the library parsing.
 */
#include "bottles/Graphics.h"

#include "bottles/DllNameScan.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace davlo {

namespace {

// Beyond these sizes a file is not read (scans must stay bounded on any game folder).
constexpr qint64 kDllSizeLimit = 299'999'999;
constexpr int kMaxDlls = 60;
constexpr qint64 kConfigSizeLimit = 1'000'000;
constexpr int kMaxExecutables = 8;
constexpr qint64 kExecutableReadLimit = 64 * 1024 * 1024;

// One level of a folder, hidden entries included, in the order the file system lists them.
QStringList listFolder(const QString& folder)
{
    // Callers stop at a count or at the first hit, so in a large folder this unsorted order
    // decides which files are looked at.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::NoSort);
}

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The size from the file system, following links; none when it cannot be read.
std::optional<qint64> fileSize(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
}

std::optional<GameAPI> apiFromConfig(const QString& path)
{
    const std::optional<qint64> size = fileSize(path);
    if (size && *size >= kConfigSizeLimit)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readRegularFile(path, kConfigSizeLimit);
    // The size is tested again after reading, because the file may have grown or its size may have
    // been unknown; content that reaches the limit could be cut short and is refused.
    if (!bytes || bytes->size() >= kConfigSizeLimit || !isValidUtf8(*bytes))
        return std::nullopt;
    for (const QString& line : splitLines(QString::fromUtf8(*bytes))) {
        // Spaces and letter case are ignored, so "Target Platform = DirectX12" matches, but the
        // whole line must match: trailing text prevents it. The first matching line wins.
        QString compact;
        compact.reserve(line.size());
        for (const QChar c : line)
            if (!c.isSpace())
                compact.append(c);
        compact = compact.toLower();
        if (compact == QLatin1String("targetplatform=directx12"))
            return GameAPI::dx12;
        if (compact == QLatin1String("targetplatform=directx11"))
            return GameAPI::dx11;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(GraphicsBackend backend)
{
    switch (backend) {
    case GraphicsBackend::automatic:
        return QStringLiteral("Auto");
    case GraphicsBackend::d3dmetal:
        return QStringLiteral("D3DMetal");
    case GraphicsBackend::dxmt:
        return QStringLiteral("DXMT");
    case GraphicsBackend::dxvk:
        return QStringLiteral("DXVK");
    case GraphicsBackend::wined3d:
        return QStringLiteral("WineD3D");
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn about an enumerator left out.
    return QString();
}

std::optional<GraphicsBackend> graphicsBackendFromRaw(const QString& raw)
{
    // Searching through rawValue keeps the strings in one place; a new backend must also be in
    // allGraphicsBackends to be found here.
    for (const GraphicsBackend backend : allGraphicsBackends)
        if (rawValue(backend) == raw)
            return backend;
    return std::nullopt;
}

// Automatic sets both D3DMETAL and its own flag, so a reader must test the automatic flag first.
// WineD3D has no flag of its own and is stored as four zeros.
QVariantMap backendPlistFlags(GraphicsBackend backend)
{
    // The integer type matters: a QVariant made from the bool itself would hold a boolean, not 1
    // or 0.
    const auto flag = [](bool on) { return QVariant(qlonglong(on ? 1 : 0)); };
    return {
        {GraphicsKeys::d3dmetal,
         flag(backend == GraphicsBackend::automatic || backend == GraphicsBackend::d3dmetal)},
        {GraphicsKeys::dxmt, flag(backend == GraphicsBackend::dxmt)},
        {GraphicsKeys::dxvk, flag(backend == GraphicsBackend::dxvk)},
        {GraphicsKeys::autoGraphics, flag(backend == GraphicsBackend::automatic)},
    };
}

GraphicsBackend recommendedBackend(const QString& executable)
{
    // The position of a name in this list is its bit in the result, lowest first, so reordering
    // the names means changing the two masks below.
    static const DllNameScan scan({QStringLiteral("d3d12"), QStringLiteral("d3d11"), QStringLiteral("d3d10"),
                                   QStringLiteral("d3d9"), QStringLiteral("d3d8"), QStringLiteral("ddraw")});
    constexpr DllNameScan::Found modern = 0b000111; // d3d12, d3d11, d3d10
    constexpr DllNameScan::Found legacy = 0b111000; // d3d9, d3d8, ddraw

    QStringList files{executable};
    const QString folder = QFileInfo(executable).absolutePath();
    for (const QString& name : listFolder(folder)) {
        // The list also holds the executable: with 60 DLLs its size is 61, which is the first to
        // exceed the limit.
        if (files.size() > kMaxDlls)
            break;
        if (QFileInfo(name).suffix().toLower() == QLatin1String("dll"))
            files.append(join(folder, name));
    }

    // Results add up over the files. An executable naming only d3d9 (0b001000) does not end the
    // search, and a later DLL naming d3d11 (0b000010) still makes the answer d3dmetal.
    DllNameScan::Found found = 0;
    for (const QString& file : files) {
        const std::optional<qint64> size = fileSize(file);
        if (size && *size > kDllSizeLimit)
            continue;
        // A modern name already decides; later files cannot change the answer.
        found |= scan.scanFile(file, kDllSizeLimit + 1, found, modern).value_or(0);
        if (found & modern)
            return GraphicsBackend::d3dmetal;
    }
    return (found & legacy) ? GraphicsBackend::wined3d : GraphicsBackend::d3dmetal;
}

QString rawValue(GameAPI api)
{
    switch (api) {
    case GameAPI::dx12:
        return QStringLiteral("dx12");
    case GameAPI::dx11:
        return QStringLiteral("dx11");
    case GameAPI::unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

std::optional<GameAPI> gameAPIFromRaw(const QString& raw)
{
    for (const GameAPI api : {GameAPI::dx12, GameAPI::dx11, GameAPI::unknown})
        if (rawValue(api) == raw)
            return api;
    return std::nullopt;
}

GameAPI detectFolderAPI(const QString& folder)
{
    const QStringList entries = listFolder(folder);

    for (const QString& name : entries) {
        if (!name.toLower().endsWith(QLatin1String("config.ini")))
            continue;
        // A config that names neither version decides nothing, and the next one is tried.
        if (const std::optional<GameAPI> api = apiFromConfig(join(folder, name)))
            return *api;
    }

    for (const QString& name : entries) {
        const QString path = join(folder, name);
        if (!name.toLower().endsWith(QLatin1String("_data")) || !QFileInfo(path).isDir())
            continue;
        const QString boot = readUtf8File(join(path, QStringLiteral("boot.config"))).value_or(QString());
        // The first such folder settles the answer: without "d3d12" in boot.config it is dx11,
        // also when that file gives no text.
        return boot.toLower().contains(QLatin1String("d3d12")) ? GameAPI::dx12 : GameAPI::dx11;
    }

    static const DllNameScan scan({QStringLiteral("d3d12"), QStringLiteral("d3d11")});
    constexpr DllNameScan::Found d3d12 = 0b01;
    constexpr DllNameScan::Found d3d11 = 0b10;
    bool sawD3D11 = false;
    int executables = 0;
    for (const QString& name : entries) {
        if (QFileInfo(name).suffix().toLower() != QLatin1String("exe"))
            continue;
        if (++executables > kMaxExecutables)
            break;
        const DllNameScan::Found found =
            scan.scanFile(join(folder, name), kExecutableReadLimit, 0, d3d12).value_or(0);
        // DirectX 12 wins at once, while d3d11 is only remembered, because a later executable may
        // still name d3d12.
        if (found & d3d12)
            return GameAPI::dx12;
        sawD3D11 = sawD3D11 || (found & d3d11);
    }
    return sawD3D11 ? GameAPI::dx11 : GameAPI::unknown;
}

QStringList steamLibraryPaths(const QString& libraryFoldersText)
{
    QStringList paths;
    for (const QString& line : splitLines(libraryFoldersText)) {
        // A line like "path" "D:\\Games" splits at its quotes into indent, path, gap, D:\\Games
        // and the rest, so the key is piece 1 and the value piece 3. Empty pieces must stay, or a
        // line without indent would shift these positions.
        const QStringList pieces = line.split(QLatin1Char('"'), Qt::KeepEmptyParts);
        if (pieces.size() < 4 || pieces.at(1) != QLatin1String("path"))
            continue;
        paths.append(QString(pieces.at(3)).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
    }
    return paths;
}

std::optional<QString> steamGameFolder(const Bottle& steamBottle, const QString& installDirectory)
{
    const QString defaultLibrary = steamBottle.steamURL() + QStringLiteral("/steamapps");
    QStringList libraries{defaultLibrary};
    // A library file that cannot be read counts as empty, which leaves just the default library.
    const QString vdf =
        readUtf8File(defaultLibrary + QStringLiteral("/libraryfolders.vdf")).value_or(QString());
    // A Windows path that the bottle cannot translate is passed over.
    for (const QString& windowsPath : steamLibraryPaths(vdf))
        if (const std::optional<QString> library = steamBottle.macURL(windowsPath))
            libraries.append(join(*library, QStringLiteral("steamapps")));

    for (const QString& library : libraries) {
        const QString common = library + QStringLiteral("/common");
        // An empty install directory asks for the common folder itself.
        const QString game = installDirectory.isEmpty() ? common : join(common, installDirectory);
        if (QFileInfo::exists(game))
            return game;
    }
    return std::nullopt;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    // Takes the text from start up to, but without, end, then moves past the separator. For "a",
    // CR, LF, "b" the cuts at 1 and 2 give "a" and nothing, and the last one at 4 gives "b".
    const auto cut = [&](qsizetype end) {
        if (end > start)
            lines.append(text.mid(start, end - start));
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text.at(i).unicode()) {
        case 0x0A: // a CR LF pair leaves an empty piece between the two, which is dropped
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            cut(i);
            break;
        default:
            break;
        }
    }
    // The last line may have no newline after it.
    cut(text.size());
    return lines;
}

} // namespace davlo
