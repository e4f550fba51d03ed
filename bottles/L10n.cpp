/*
 * Turns text keys into English or Korean texts, fills printf-style formats and builds the
 * environment for scripts and wine. A lookup goes from the preferred languages to a language code,
 * then to that language's table, and the text found may pass through the formatter with the
 * caller's arguments. The language is worked out anew at each lookup, while a table is read once
 * and kept for the life of the process. The mutex guards only the language list.
 */
#include "bottles/L10n.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <pwd.h>
#include <unistd.h>

namespace davlo {
namespace {

QMutex g_mutex;
// Without a value until setPreferredLanguages is called; the system's list is then asked at each
// lookup. A list that is set but empty is different: it matches nothing, so the language is
// English.
std::optional<QStringList> g_languages;

// A language's table is its main file plus one file per area of the window
// (":/strings/<language>/<area>.json"), so each area keeps its own texts.
QHash<QString, QString> loadTable(const QString& language)
{
    // Later files win: the main file is read first, then the areas by name, and insert replaces
    // the text of a key already there.
    QHash<QString, QString> table;
    QStringList files{QStringLiteral(":/strings/%1.json").arg(language)};
    const QString areaFolder = QStringLiteral(":/strings/%1").arg(language);
    for (const QString& name : QDir(areaFolder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files << areaFolder + QLatin1Char('/') + name;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.value().isString())
                table.insert(it.key(), it.value().toString());
    }
    return table;
}

// Each read when first asked for: most runs need one.
const QHash<QString, QString>& table(const QString& language)
{
    // A function-local static is initialised once even when threads meet here, and nothing changes
    // it afterwards, so the returned reference can be read without the mutex. Any code but "ko"
    // gets the English table.
    if (language == QLatin1String("ko")) {
        static const QHash<QString, QString> ko = loadTable(QStringLiteral("ko"));
        return ko;
    }
    static const QHash<QString, QString> en = loadTable(QStringLiteral("en"));
    return en;
}

QString argText(const QVariantList& args, int index)
{
    if (index < 0 || index >= args.size())
        return {};
    return args.at(index).toString();
}

qlonglong argInt(const QVariantList& args, int index)
{
    // A missing argument, or one that is no number, counts as 0: %d prints "0" where %@ prints
    // nothing.
    if (index < 0 || index >= args.size())
        return 0;
    return args.at(index).toLongLong();
}

double argDouble(const QVariantList& args, int index)
{
    if (index < 0 || index >= args.size())
        return 0;
    return args.at(index).toDouble();
}

} // namespace

namespace L10n {

void setPreferredLanguages(const QStringList& languages)
{
    QMutexLocker lock(&g_mutex);
    g_languages = languages;
}

QString uiLanguage()
{
    QStringList languages;
    {
        QMutexLocker lock(&g_mutex);
        languages = g_languages.value_or(QLocale::system().uiLanguages());
    }
    // The first language we have a table for decides; English when none matches.
    for (const QString& name : languages) {
        // For fr-FR, ko-KR, en-US the French entry passes neither test and is skipped, and Korean
        // is returned before English is looked at.
        const QLocale::Language lang = QLocale(name).language();
        if (lang == QLocale::Korean)
            return QStringLiteral("ko");
        if (lang == QLocale::English)
            return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

QString tr(const QString& key)
{
    // A key missing from the Korean table comes back as the key; the English table is not tried.
    const auto& t = table(uiLanguage());
    const auto it = t.constFind(key);
    return it == t.constEnd() ? key : it.value();
}

QString format(const QString& key, const QVariantList& args)
{
    return formatText(tr(key), args);
}

QString formatText(const QString& format, const QVariantList& args)
{
    QString out;
    out.reserve(format.size() + 16);
    int nextArg = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        // Optional position "N$".
        int index = -1;
        // Digits here may be a position or a width, and only a $ after them tells. In "%2$@" they
        // give index 1 and j moves past the $; in "%05d" j stays put and the same digits are read
        // again as padding and width.
        qsizetype k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        if (k > j && k < n && format.at(k) == QLatin1Char('$')) {
            index = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        // Flags, width, precision.
        bool zeroPad = false;
        while (j < n && (format.at(j) == QLatin1Char('0') || format.at(j) == QLatin1Char('-')))
            zeroPad = zeroPad || format.at(j++) == QLatin1Char('0');
        int width = 0;
        // Capped at every digit, so a long run of digits can neither overflow the int nor ask for
        // huge padding.
        while (j < n && format.at(j).isDigit())
            width = std::min(width * 10 + format.at(j++).digitValue(), 1000);
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            precision = 0;
            while (j < n && format.at(j).isDigit())
                precision = std::min(precision * 10 + format.at(j++).digitValue(), 100);
        }
        while (j < n && (format.at(j) == QLatin1Char('l') || format.at(j) == QLatin1Char('h') ||
                         format.at(j) == QLatin1Char('q') || format.at(j) == QLatin1Char('z')))
            ++j;
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar conv = format.at(j);
        if (!QStringLiteral("@sdiufx").contains(conv)) {
            // Not a conversion we know: keep the text as written and use no argument.
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // Only conversions without a position move nextArg: with a and b as arguments, "%2$@ %@"
        // gives "b a".
        if (index < 0)
            index = nextArg++;
        QString piece;
        switch (conv.unicode()) {
        case '@':
        case 's':
            piece = argText(args, index);
            break;
        case 'd':
        case 'i':
        case 'u':
            piece = QString::number(argInt(args, index));
            break;
        case 'f':
            piece = QString::number(argDouble(args, index), 'f', precision < 0 ? 6 : precision);
            break;
        case 'x':
            piece = QString::number(argInt(args, index), 16);
            break;
        default:
            piece = argText(args, index);
            break;
        }
        // Zeros go after a minus sign: -42 under "%05d" has 3 characters, so 2 zeros are inserted
        // at index 1, giving "-0042". Text is padded with spaces, and a piece longer than the
        // width is not cut.
        if (piece.size() < width) {
            const bool negative = piece.startsWith(QLatin1Char('-'));
            if (zeroPad && conv != QLatin1Char('@') && conv != QLatin1Char('s'))
                piece.insert(negative ? 1 : 0, QString(width - piece.size(), QLatin1Char('0')));
            else
                piece.prepend(QString(width - piece.size(), QLatin1Char(' ')));
        }
        // The argument's text is not scanned again, so a % inside it is printed as it is.
        out += piece;
        i = j;
    }
    return out;
}

} // namespace L10n

QMap<QString, QString> scriptEnvironment(const Paths& paths)
{
    QMap<QString, QString> env;
    env.insert(QStringLiteral("HOME"), paths.home());
    QString user;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        user = QString::fromLocal8Bit(pw->pw_name);
    else
        user = qEnvironmentVariable("USER");
    env.insert(QStringLiteral("USER"), user);
    env.insert(QStringLiteral("PATH"),
               QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    env.insert(QStringLiteral("TMPDIR"),
               qEnvironmentVariableIsSet("TMPDIR") ? qEnvironmentVariable("TMPDIR") : QStringLiteral("/tmp"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // LC_ALL overrides LANG and the other LC_ variables, so programs that heed the locale run in
    // US English whatever the interface language is; that one travels in VANTREL_UI_LANGUAGE.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("VANTREL_UI_LANGUAGE"), L10n::uiLanguage());
    // Windows programs open their windows on the desktop session the application runs in: on
    // Linux that session is reached only through these variables.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"})
        if (!qEnvironmentVariableIsEmpty(name))
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    return env;
}

} // namespace davlo
