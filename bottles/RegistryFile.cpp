/*
 * Reads values straight from a prefix's registry files and changes the registry by running Wine's
 * own tools. The readers load a file as text, split it into lines and collect the values of one
 * section; the Windows version is derived from such a section. Single values are set or deleted
 * with reg, while a batch is written to a temporary .reg file, imported with regedit and then
 * removed. A batch import that stops early reports false to its completion. The fixed tables hold
 * the choices for Windows versions and DLL override modes.
 */
#include "bottles/RegistryFile.h"

#include "bottles/BottleFiles.h"

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "platform/RegularFile.h"
#include "platform/StrictNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

namespace davlo {

namespace {

// Far above any real registry file (system.reg runs to a few megabytes).
constexpr qint64 kMaxRegistryFileSize = 64 * 1024 * 1024;

// An unreadable or oversized file gives an empty text, which callers cannot tell from an empty
// file.
QString readRegistryText(const QString& path)
{
    const std::optional<QByteArray> bytes = readWholeRegularFile(path, kMaxRegistryFileSize);
    if (!bytes)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(*bytes);
    // One invalid sequence has the whole file read again as Latin-1, where each byte maps to a
    // character, so the sections can still be found.
    if (utf8.hasError())
        text = QString::fromLatin1(*bytes);
    return text;
}

// Lines end at a lone line feed only: a carriage return followed by a line feed stays inside
// its line, the way the files have always been read.
QStringList registryLines(const QString& text)
{
    // With line feeds written as \n, "a\nb\r\nc" gives two lines: "a" and "b\r\nc".
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n') || (i > 0 && text.at(i - 1) == QLatin1Char('\r')))
            continue;
        lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    // The rest after the last break is added even when empty, so a final line without a line feed
    // is not lost.
    lines.append(text.mid(start));
    return lines;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

namespace RegistryFile {

QMap<QString, QString> readRegistrySection(const QString& file, const QString& key)
{
    QMap<QString, QString> values;
    const QString text = readRegistryText(file);
    if (text.isEmpty())
        return values;
    // The file writes keys with doubled backslashes, so Software\Wine is looked up as
    // [software\\wine], lower-cased like the lines it is compared with.
    const QString header =
        (QLatin1Char('[') + QString(key).replace(QStringLiteral("\\"), QStringLiteral("\\\\")) +
         QLatin1Char(']'))
            .toLower();
    const QLatin1String pair("\"=");
    bool inSection = false;
    for (const QString& line : registryLines(text)) {
        if (line.startsWith(QLatin1Char('['))) {
            // The next header ends the section, and the rest of the file need not be looked at.
            if (inSection)
                break;
            // A prefix match: the time stamp after a header does not matter, and a sub-key's
            // header goes on where this one has its closing bracket.
            inSection = line.toLower().startsWith(header);
            continue;
        }
        // This passes over the unnamed @ value and the continuation lines of long data, neither of
        // which starts with a quote.
        if (!inSection || !line.startsWith(QLatin1Char('"')))
            continue;
        // In "Foo"="bar" the pair is found at 4: the name is the 3 characters from 1, and the
        // value starts at 6.
        const qsizetype at = line.indexOf(pair);
        // At 0 the pair is the opening quote itself: a line without a name.
        if (at <= 0)
            continue;
        QString value = line.mid(at + 2);
        // The length test matters for a value that is a single quote character, which would
        // otherwise count as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        values.insert(line.mid(1, at - 1), value);
    }
    return values;
}

QMap<QString, QString> macDriverValues(const Bottle& bottle)
{
    return readRegistrySection(bottle.prefixURL() + QStringLiteral("/user.reg"),
                               QStringLiteral("Software\\Wine\\Mac Driver"));
}

QString windowsVersion(const Bottle& bottle)
{
    const QMap<QString, QString> section =
        readRegistrySection(bottle.prefixURL() + QStringLiteral("/system.reg"),
                            QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion"));
    // CurrentBuildNumber is consulted only when CurrentBuild is absent, not when its content is no
    // number.
    const QString build = section.contains(QStringLiteral("CurrentBuild"))
                              ? section.value(QStringLiteral("CurrentBuild"))
                              : section.value(QStringLiteral("CurrentBuildNumber"));
    const std::optional<qint64> b = parseStrictInteger<qint64>(build.toUtf8(), true);
    if (!b)
        return QStringLiteral("Unknown");
    // Ordered from high to low, since the first bound not above the build wins: 19045 is below
    // 22000 but at least 10240, so it gives Windows 10. Zero and negative builds match no row.
    static const std::pair<qint64, const char*> firstBuilds[] = {
        {22000, "Windows 11"}, {10240, "Windows 10"}, {9600, "Windows 8.1"},
        {9200, "Windows 8"},   {7600, "Windows 7"},   {1, "Windows XP"},
    };
    for (const auto& [first, name] : firstBuilds)
        if (*b >= first)
            return QString::fromLatin1(name);
    return QStringLiteral("Unknown");
}

} // namespace RegistryFile

const QList<WindowsVersionChoice>& windowsVersions()
{
    static const QList<WindowsVersionChoice> versions = {
        {QStringLiteral("win11"), QStringLiteral("Windows 11")},
        {QStringLiteral("win10"), QStringLiteral("Windows 10")},
        {QStringLiteral("win81"), QStringLiteral("Windows 8.1")},
        {QStringLiteral("win8"), QStringLiteral("Windows 8")},
        {QStringLiteral("win7"), QStringLiteral("Windows 7")},
        {QStringLiteral("winxp"), QStringLiteral("Windows XP")},
    };
    return versions;
}

const QStringList& dllOverrideModes()
{
    static const QStringList modes = {QStringLiteral("native,builtin"), QStringLiteral("builtin,native"),
                                      QStringLiteral("native"), QStringLiteral("builtin"), QString()};
    return modes;
}

QString overrideModeTitle(const QString& mode)
{
    if (mode.isEmpty())
        return QStringLiteral("disabled");
    return QString(mode).replace(QLatin1Char(','), QStringLiteral(", "));
}

// No value deletes the entry, whereas an empty string is still written as data. The /f switch
// keeps reg from asking for confirmation, which nobody could answer here.
void BottleStore::setRegistryString(const Bottle& bottle, const QString& key, const QString& name,
                                    const std::optional<QString>& value, WineCompletion completion)
{
    if (value)
        runWine(bottle,
                {QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name,
                 QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), *value,
                 QStringLiteral("/f")},
                std::move(completion));
    else
        runWine(bottle,
                {QStringLiteral("reg"), QStringLiteral("delete"), key, QStringLiteral("/v"), name,
                 QStringLiteral("/f")},
                std::move(completion));
}

void BottleStore::setRegistryDWORD(const Bottle& bottle, const QString& key, const QString& name,
                                   qint64 value)
{
    // It shows no progress line of its own, so it takes down none: another operation's may be up.
    runWine(bottle, {QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name,
                     QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                     QString::number(value), QStringLiteral("/f")});
}

void BottleStore::importRegistry(const Bottle& bottle, const QMap<QString, QMap<QString, QString>>& batch,
                                 std::function<void()> completion)
{
    // Drops the result flag for callers that only need to know when the import is over.
    importRegistryThen(bottle, batch, [completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

void BottleStore::importRegistryThen(const Bottle& bottle, const QMap<QString, QMap<QString, QString>>& batch,
                                     std::function<void(bool imported)> completion)
{
    // Holds the completion by reference, so it may be called only on the early exits, before the
    // completion is moved into the final callback.
    auto complete = [&completion] {
        if (completion)
            completion(false);
    };
    // Checked before the write below, which makes missing folders and could bring back part of a
    // deleted bottle.
    if (!QFileInfo::exists(bottle.url())) {
        complete();
        return;
    }
    const QLatin1String crlf("\r\n");
    QString text = QStringLiteral("REGEDIT4") + crlf;
    for (auto key = batch.cbegin(); key != batch.cend(); ++key) {
        // Names and values go into the file unescaped: a line break would start a key or
        // value of its own.
        bool unsafe = hasLineBreak(key.key());
        for (auto value = key->cbegin(); value != key->cend() && !unsafe; ++value)
            unsafe = hasLineBreak(value.key()) || hasLineBreak(value.value());
        // Nothing has been written yet, so one bad key or value refuses the whole batch instead of
        // importing half of it.
        if (unsafe) {
            setAlertMessage(L10n::format(QStringLiteral("alert.registry.lineBreak"), {key.key()}));
            complete();
            return;
        }
        // Data goes in as given, so the caller supplies the quotes of a string or the dword:
        // prefix. Key K with name A and data "1" in quotes gives the lines [K] and "A"="1".
        text += crlf + QLatin1Char('[') + key.key() + QLatin1Char(']') + crlf;
        for (auto value = key->cbegin(); value != key->cend(); ++value)
            text += QLatin1Char('"') + value.key() + QStringLiteral("\"=") + value.value() + crlf;
    }

    // A fresh name for each import keeps overlapping ones from overwriting or removing each
    // other's file.
    const QString file = bottle.scriptsURL() + QStringLiteral("/fennow-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".reg");
    QString error;
    if (!writeBottleFileMakingFolders(bottle, file, text.toUtf8(), &error)) {
        setAlertMessage(error);
        complete();
        return;
    }
    // The /S switch imports without dialogs, and regedit needs the file's path in its Windows
    // form.
    runWine(bottle, {QStringLiteral("regedit"), QStringLiteral("/S"), bottle.windowsPath(file)},
            [bottle, file, completion = std::move(completion)](bool success, const QString&) {
                // The file must stay until regedit has ended, then goes whether or not the import
                // worked. The callback uses its own copies and not the store, so it does not
                // depend on the store still being there.
                removeFromBottle(bottle, file);
                if (completion)
                    completion(success);
            });
}

} // namespace davlo
