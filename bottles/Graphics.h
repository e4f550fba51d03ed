#pragma once

#include "bottles/Bottle.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <optional>

namespace davlo {

// The graphics layer a bottle uses, or the per-program automatic choice. The raw values are
// also the titles shown. ("auto" is a C++ keyword, hence `automatic`.)
enum class GraphicsBackend { automatic, d3dmetal, dxmt, dxvk, wined3d };

inline constexpr std::array<GraphicsBackend, 5> allGraphicsBackends = {
    GraphicsBackend::automatic, GraphicsBackend::d3dmetal, GraphicsBackend::dxmt, GraphicsBackend::dxvk,
    GraphicsBackend::wined3d};

// "Auto", "D3DMetal", "DXMT", "DXVK" or "WineD3D".
QString rawValue(GraphicsBackend backend);
// Only an exact raw value (letter case included) gives a case.
std::optional<GraphicsBackend> graphicsBackendFromRaw(const QString& raw);

// The Info.plist keys of the layer flags (integers 1 or 0): the wrapper's three and our own.
namespace GraphicsKeys {
inline const QString d3dmetal = QStringLiteral("D3DMETAL");
inline const QString dxmt = QStringLiteral("DXMT");
inline const QString dxvk = QStringLiteral("DXVK");
inline const QString autoGraphics = QStringLiteral("FennowAutoGraphics");
} // namespace GraphicsKeys

// The Info.plist flags that select the layer: always all four of "D3DMETAL", "DXMT", "DXVK"
// and "FennowAutoGraphics", as integers 1 or 0, so writing them replaces the previous layer.
QVariantMap backendPlistFlags(GraphicsBackend backend);

// The layer for one Windows executable: d3dmetal when it or one of the first 60 DLLs beside
// it names a Direct3D 10 to 12 DLL, wined3d when they only name Direct3D 8/9 or DirectDraw,
// d3dmetal when nothing is named. Reads files; any thread.
GraphicsBackend recommendedBackend(const QString& executable);

// The DirectX version a game uses.
enum class GameAPI { dx12, dx11, unknown };

// "dx12", "dx11" or "unknown".
QString rawValue(GameAPI api);
std::optional<GameAPI> gameAPIFromRaw(const QString& raw);

// Looks at a game's install folder: config.ini files first, then Unity's *_Data/boot.config,
// then the first 8 executables. Unreadable things decide nothing; unknown when nothing decides.
// Reads files; any thread.
GameAPI detectFolderAPI(const QString& folder);

// The Windows paths of the "path" entries of Steam's libraryfolders.vdf, in file order, with
// the file's doubled backslashes made single.
QStringList steamLibraryPaths(const QString& libraryFoldersText);

// <library>/common/<installDirectory> in the first Steam library of the bottle (the default
// one, then those of libraryfolders.vdf) where it exists; none otherwise. Any thread.
std::optional<QString> steamGameFolder(const Bottle& steamBottle, const QString& installDirectory);

// The non-empty lines of a text, cut at every newline character (LF, VT, FF, CR, CR LF,
// U+0085, U+2028, U+2029). Nothing is trimmed.
QStringList splitLines(const QString& text);

} // namespace davlo
