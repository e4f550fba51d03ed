/*
 * Downloads a D3DMetal 4 archive into a shared store folder and exchanges the live D3DMetal folder
 * of a bottle's renderer between that version and the kept 3.0. An install works in a staging
 * folder, where fetching, digest check, unpacking and layout check come before the store is
 * touched. A swap to 4 then copies from that store, so the store has to be filled first, while a
 * swap back needs only the folder set aside earlier. Both build the new folder under a temporary
 * name and bring it in by moves, with the old one set aside for a rollback. State lives on disk
 * alone, in which folders exist, and failures travel back as a false result plus an optional
 * error.
 */
#include "bottles/D3DMetalSwap.h"

#include "bottles/FileMoves.h"
#include "bottles/L10n.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/SystemTools.h"
#include "platform/WebHosts.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace davlo::D3DMetalSwap {

namespace {

// Relative path shared by the store, a freshly unpacked archive and a bottle's live d3dmetal
// folder, since all three have the same layout.
const QString kFramework = QStringLiteral("external/D3DMetal.framework");

// The detail reaches the user only for a tool that did not start, where it is the tool's name, and
// for a failed folder operation, where it is the reason as given. The other codes drop it for a
// fixed text.
Error fail(Error::Code code, const QString& detail = QString())
{
    switch (code) {
    case Error::Code::launchFailed:
        return {code, L10n::format(QStringLiteral("error.tool.launch"), {detail})};
    case Error::Code::fileReadUnknown:
        return {code, L10n::tr(QStringLiteral("error.file.readUnknown"))};
    case Error::Code::fileWriteUnknown:
        return {code, L10n::tr(QStringLiteral("error.file.writeUnknown"))};
    case Error::Code::fileReadCorruptFile:
        return {code, L10n::tr(QStringLiteral("error.file.corrupt"))};
    case Error::Code::fileManager:
        break;
    }
    return {code, detail};
}

// Callers may pass null when they do not care why something failed.
void report(Error* error, const Error& e)
{
    if (error)
        *error = e;
}

bool makeFolderOrFail(const QString& path, Error* error)
{
    QString reason;
    if (makeFolder(path, &reason))
        return true;
    report(error, fail(Error::Code::fileManager, reason));
    return false;
}

// Quarantine marks come with downloads; links are skipped so nothing outside is touched.
void removeQuarantineRecursively(SystemTools& tools, const QString& folder)
{
    // The iterator yields only what is inside the folder, so the folder itself is handled here.
    tools.removeQuarantine(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            tools.removeQuarantine(path);
    }
}

bool isArchiveDigest(const QString& digest)
{
    // \A and \z tie the match to the whole string; a $ would also accept a trailing newline. Upper
    // and lower case both pass, so a comparison with a computed digest has to level the case
    // first.
    static const QRegularExpression shape(QStringLiteral("\\A[0-9a-fA-F]{64}\\z"));
    return shape.match(digest).hasMatch();
}

} // namespace

QString storeFolder(const Paths& paths)
{
    return paths.appSupportFolder() + QStringLiteral("/D3DMetal/4.0b3");
}

bool hasArchiveSource(const WebHosts& hosts)
{
    return hosts.downloadServer.isValid() && !hosts.downloadServer.host().isEmpty() &&
           isArchiveDigest(hosts.d3dmetalArchiveDigest);
}

QUrl archiveURL(const WebHosts& hosts)
{
    QUrl url = hosts.downloadServer;
    // Replaces whatever path the server address carried; scheme, host and port stay.
    url.setPath(QStringLiteral("/downloads/d3dmetal-4.0b3.tar.xz"));
    return url;
}

std::optional<QString> d3dmetalVersion(const QString& rendererFolder)
{
    const auto info = plist::readDictionary(rendererFolder + QStringLiteral("/d3dmetal/") + kFramework +
                                            QStringLiteral("/Versions/A/Resources/Info.plist"));
    if (!info)
        return std::nullopt;
    const QVariant version = info->value(QStringLiteral("CFBundleShortVersionString"));
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    return version.toString();
}

bool isD3DMetal4Installed(const QString& storeFolder)
{
    // exists() follows links: a link whose target is gone installs nothing.
    return QFileInfo::exists(storeFolder + QLatin1Char('/') + kFramework);
}

std::optional<QString> sha256Hex(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Read in pieces, never mapped: a file that shrinks while it is hashed would end the
    // program with SIGBUS.
    if (!hash.addData(&f))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

bool runSystemTool(SystemTools& tools, const QString& tool, const QStringList& arguments, Error* error,
                   Error::Code failure, const Cancel& cancelled)
{
    const SystemTools::Result result = tools.run(tool, arguments, cancelled);
    if (!result.started) {
        report(error, fail(Error::Code::launchFailed, tool));
        return false;
    }
    if (result.status != 0) {
        report(error, fail(failure));
        return false;
    }
    return true;
}

bool installD3DMetal4(SystemTools& tools, const QUrl& archive, const QString& expectedDigest,
                      const QString& destination, Error* error, const MoveItem& move, const Cancel& cancelled)
{
    // An empty function means the caller gave none; calling it would throw.
    const MoveItem moveItem = move ? move : MoveItem(moveItemNoReplace);
    // Without a real digest nothing could be checked: refuse before downloading anything.
    if (!isArchiveDigest(expectedDigest)) {
        report(error, fail(Error::Code::fileReadCorruptFile));
        return false;
    }
    const QString parent = QFileInfo(destination).absolutePath();
    // A sibling of the destination, so the final moves stay within one parent folder. The fresh
    // UUID keeps two installs from sharing a staging folder.
    const QString staging =
        parent + QStringLiteral("/.download-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!makeFolderOrFail(staging, error))
        return false;

    const QString file = staging + QStringLiteral("/d3dmetal.tar.xz");
    const QString out = staging + QStringLiteral("/out");
    const QString previous = staging + QStringLiteral("/previous");
    // Wrapped in a lambda so that each early return still reaches the removal of the staging
    // folder below.
    const auto install = [&]() -> bool {
        // Gives up on a connection after 20 seconds, and on a transfer that stays under 1024 bytes
        // per second for 60 seconds, so a stalled server cannot block the thread forever. With
        // --fail an HTTP error gives a nonzero status instead of an error page saved as the
        // archive.
        if (!runSystemTool(tools, QStringLiteral("curl"),
                           {QStringLiteral("--connect-timeout"), QStringLiteral("20"),
                            QStringLiteral("--speed-limit"), QStringLiteral("1024"),
                            QStringLiteral("--speed-time"), QStringLiteral("60"), QStringLiteral("--fail"),
                            QStringLiteral("--location"), QStringLiteral("--retry"), QStringLiteral("2"),
                            QStringLiteral("--silent"), QStringLiteral("--show-error"),
                            QStringLiteral("--output"), file, archive.toString(QUrl::FullyEncoded)},
                           error, Error::Code::fileReadUnknown, cancelled))
            return false;
        // Checked before tar reads the file. The computed digest is lowercase, hence the lowered
        // expected one.
        const std::optional<QString> digest = sha256Hex(file);
        if (!digest || *digest != expectedDigest.toLower()) {
            report(error, fail(Error::Code::fileReadCorruptFile));
            return false;
        }
        if (!makeFolderOrFail(out, error))
            return false;
        if (!runSystemTool(tools, QStringLiteral("tar"),
                           {QStringLiteral("-xJf"), file, QStringLiteral("-C"), out}, error,
                           Error::Code::fileReadUnknown, cancelled))
            return false;
        // Past this point the store is replaced; a quit waits for these last moves.
        if (cancelled && cancelled()) {
            report(error, fail(Error::Code::fileReadUnknown));
            return false;
        }
        // A zero status from tar says only that it unpacked, not that the framework sits where the
        // store expects it.
        if (!itemExists(out + QLatin1Char('/') + kFramework)) {
            report(error, fail(Error::Code::fileReadCorruptFile));
            return false;
        }
        removeQuarantineRecursively(tools, out);
        // The installed store moves aside first and comes back if the new one cannot move in,
        // so a failed last step never loses a working D3DMetal 4.
        QString reason;
        // The old store goes inside the staging folder, so after a successful install it is
        // deleted along with it.
        const bool hadStore = itemExists(destination);
        if (hadStore && !moveItem(destination, previous, &reason)) {
            report(error, fail(Error::Code::fileManager, reason));
            return false;
        }
        if (!moveItem(out, destination, &reason)) {
            if (hadStore)
                moveItem(previous, destination, nullptr);
            report(error, fail(Error::Code::fileManager, reason));
            return false;
        }
        return true;
    };
    const bool installed = install();
    // Has to follow the install, whose rollback may still need the previous store from in here.
    removeItem(staging);
    return installed;
}

bool swapD3DMetal(SystemTools& tools, const QString& rendererFolder, const QString& storeFolder, bool toV4,
                  Error* error, const MoveItem& move)
{
    const MoveItem moveItem = move ? move : MoveItem(moveItemNoReplace);
    const QString live = rendererFolder + QStringLiteral("/d3dmetal");
    const QString kept = rendererFolder + QStringLiteral("/d3dmetal-3.0");
    const QString fresh = rendererFolder + QStringLiteral("/.d3dmetal-new");
    const QString old = rendererFolder + QStringLiteral("/.d3dmetal-old");
    QString reason;
    const auto movedOrFail = [&](const QString& from, const QString& to) {
        if (moveItem(from, to, &reason))
            return true;
        report(error, fail(Error::Code::fileManager, reason));
        return false;
    };

    // Leftovers of an earlier failed swap.
    removeItem(fresh);
    // Both names must be free: the moves refuse an existing target, and ditto would merge into an
    // existing folder.
    removeItem(old);

    if (toV4) {
        // A version such as "4.0" ends here with nothing changed. A missing or unreadable version
        // becomes an empty string, counts as not 4 and is replaced.
        if (d3dmetalVersion(rendererFolder).value_or(QString()).startsWith(QLatin1Char('4')))
            return true;
        // The slow copy runs while the live folder is still in place, so a failure here leaves the
        // bottle as it was.
        const SystemTools::Result copied = tools.run(QStringLiteral("ditto"), {storeFolder, fresh});
        if (!copied.started) {
            report(error, fail(Error::Code::launchFailed, QStringLiteral("ditto")));
            return false;
        }
        if (copied.status != 0) {
            removeItem(fresh);
            report(error, fail(Error::Code::fileWriteUnknown));
            return false;
        }
        removeQuarantineRecursively(tools, fresh);
        // Games look for nvngx; D3DMetal 4 ships it under its MetalFX name.
        const QList<QPair<QString, QString>> libraries = {
            {QStringLiteral("x86_64-unix"), QStringLiteral("so")},
            {QStringLiteral("x86_64-windows"), QStringLiteral("dll")}};
        // For example, wine/x86_64-unix/nvngx-on-metalfx.so becomes nvngx.so. An nvngx already
        // present is left alone, and a failed rename does not stop the swap.
        for (const auto& [folder, extension] : libraries) {
            const QString base = fresh + QStringLiteral("/wine/") + folder + QLatin1Char('/');
            const QString metalfx = base + QStringLiteral("nvngx-on-metalfx.") + extension;
            const QString plain = base + QStringLiteral("nvngx.") + extension;
            if (itemExists(metalfx) && !itemExists(plain))
                moveItemNoReplace(metalfx, plain);
        }
        // The first swap keeps the wrapper's own 3.0 as d3dmetal-3.0.
        const bool hadKept = itemExists(kept);
        // With no d3dmetal-3.0 yet, the live folder takes that name and survives the swap. If one
        // exists, it must not be overwritten, so the live folder goes to .d3dmetal-old and is
        // deleted at the end.
        const QString aside = hadKept ? old : kept;
        if (!movedOrFail(live, aside))
            return false;
        if (!movedOrFail(fresh, live)) {
            moveItem(aside, live, nullptr);
            return false;
        }
        removeItem(old);
        return true;
    }

    // Without a kept folder there is nothing to go back to; the live one stays and this counts as
    // success.
    if (!itemExists(kept))
        return true;
    if (!movedOrFail(live, old))
        return false;
    // This uses up d3dmetal-3.0, so a later swap to 4 finds none and sets the live folder aside
    // under that name again.
    if (!movedOrFail(kept, live)) {
        moveItem(old, live, nullptr);
        return false;
    }
    // Drops only the bottle's copy of the folder that was live; the shared store is not touched.
    removeItem(old);
    return true;
}

} // namespace davlo::D3DMetalSwap
