#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace davlo {

class Paths;
class SystemTools;
struct WebHosts;

// File operations for the two D3DMetal versions: the bottle's own 3.0 in its renderer folder
// and the downloaded 4 in a store folder shared by all bottles. No state; safe on any thread.
namespace D3DMetalSwap {

// Why an operation failed. The store shows the description or drops it.
struct Error
{
    enum class Code {
        launchFailed,        // a tool could not be started
        fileReadUnknown,     // curl or tar failed
        fileWriteUnknown,    // the copy into the bottle failed
        fileReadCorruptFile, // wrong digest, or an archive without the framework
        fileManager,         // a folder could not be made or moved
    };
    Code code = Code::fileReadUnknown;
    QString description;
};

// Moves an item without replacing anything at `to`; false with a reason in *error.
using MoveItem = std::function<bool(const QString& from, const QString& to, QString* error)>;

// <application support>/D3DMetal/4.0b3: where the downloaded D3DMetal 4 is kept.
QString storeFolder(const Paths& paths);
// <download server>/downloads/d3dmetal-4.0b3.tar.xz
QUrl archiveURL(const WebHosts& hosts);
// Whether the hosts name a place to fetch D3DMetal 4 from: a download server and the archive's
// digest as 64 hexadecimal digits. Without both, nothing can be downloaded and checked.
bool hasArchiveSource(const WebHosts& hosts);

// CFBundleShortVersionString of the live D3DMetal framework in a renderer folder; none when
// its Info.plist is missing, unreadable or holds no text there.
std::optional<QString> d3dmetalVersion(const QString& rendererFolder);
// The store holds external/D3DMetal.framework.
bool isD3DMetal4Installed(const QString& storeFolder);
// SHA-256 of the file's bytes as 64 lowercase hexadecimal digits; none when unreadable.
std::optional<QString> sha256Hex(const QString& file);

// Asked while the download runs; true ends it.
using Cancel = std::function<bool()>;

// Runs a system tool and waits. Fails when it cannot be started (launchFailed) or exits with a
// status other than 0 (`failure`); a cancelled tool is ended and fails the same way.
bool runSystemTool(SystemTools& tools, const QString& tool, const QStringList& arguments, Error* error,
                   Error::Code failure = Error::Code::fileReadUnknown, const Cancel& cancelled = {});

// Downloads the archive with curl into a staging folder beside `destination`, checks its
// digest against `expectedDigest` (which must be 64 hexadecimal digits), unpacks it with tar,
// checks the layout and only then replaces `destination`; the previous store is put back when
// the last move fails. The staging folder is always removed. Blocks; run it off the main thread.
// Once `cancelled` turns true the running curl or tar is ended, nothing further is done and
// the store is left as it was.
bool installD3DMetal4(SystemTools& tools, const QUrl& archive, const QString& expectedDigest,
                      const QString& destination, Error* error, const MoveItem& move = {},
                      const Cancel& cancelled = {});

// Makes D3DMetal 4 (copied from the store) or the kept 3.0 live in the renderer folder. Every
// failed step after the live folder was moved puts it back. `move` replaces the file moves
// (moveItemNoReplace) for tests.
bool swapD3DMetal(SystemTools& tools, const QString& rendererFolder, const QString& storeFolder, bool toV4,
                  Error* error, const MoveItem& move = {});

} // namespace D3DMetalSwap

} // namespace davlo
