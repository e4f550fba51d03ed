/*
 * Exercises the text lookup, the printf-like formatter and the environment handed to scripts. The
 * preferred languages are state shared by the whole process: setting them decides which tables a
 * lookup reads, what uiLanguage() answers and which language reaches the script environment, so
 * each test sets them itself and a cleanup puts English back. Other tests change process
 * environment variables and the default locale and undo those changes themselves. One test reads
 * the string files as plain text, because a JSON parser cannot report a key that is written twice.
 */
#include "bottles/L10n.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace davlo;

class TestL10n : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row. The language list
    // outlives a test, so without this a Korean test would decide the texts of whichever test runs
    // next.
    void cleanup() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    void missingKeyIsItsOwnText()
    {
        L10n::setPreferredLanguages({QStringLiteral("en")});
        QCOMPARE(L10n::tr(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
        // The format is not a table key either, so it stands for itself and is then filled: %d
        // takes 3 and %@ takes "x", in the order of the list.
        QCOMPARE(L10n::format(QStringLiteral("Copied %d of %@"), {3, QStringLiteral("x")}),
                 QStringLiteral("Copied 3 of x"));
    }

    void tablesFollowLanguage()
    {
        L10n::setPreferredLanguages({QStringLiteral("en-US")});
        const QString en = L10n::tr(QStringLiteral("alert.error.title"));
        // The first language with tables wins: "ko-KR" is matched by its language part, so the
        // "en" behind it must not be reached.
        L10n::setPreferredLanguages({QStringLiteral("ko-KR"), QStringLiteral("en")});
        const QString ko = L10n::tr(QStringLiteral("alert.error.title"));
        // A missing key comes back as its own text. A result that differs from the key therefore
        // shows that a table was read and has the entry.
        QVERIFY(en != QLatin1String("alert.error.title"));
        QVERIFY(ko != en);
    }

    void areaTablesAddToTheLanguage()
    {
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        QCOMPARE(L10n::tr(QStringLiteral("Extra Large")), QString::fromUtf8("아주 크게"));
        // Both lookups run under one language setting. An area table that replaced the main table
        // instead of adding to it would make this one fall back to the key.
        QVERIFY(L10n::tr(QStringLiteral("alert.error.title")) != QLatin1String("alert.error.title"));
        L10n::setPreferredLanguages({QStringLiteral("en")});
        QCOMPARE(L10n::tr(QStringLiteral("Extra Large")), QStringLiteral("Extra Large"));
    }

    // A key written twice (in one file, or in two files of a language) silently loses one text.
    void noKeyIsWrittenTwice()
    {
        // The environment variable wins over the path compiled in, so the test can be pointed at a
        // source tree that lies elsewhere.
        const QString root = qEnvironmentVariable("DAVLO_SOURCE_DIR", QStringLiteral(DAVLO_SOURCE_DIR_DEFAULT)) +
                             QStringLiteral("/resources/strings");
        // Captures the key at the start of a line, with escaped characters kept as written: a line
        // that begins with "a\"b": gives a\"b. It sees one key per line, so the check relies on
        // the files having each entry on a line of its own.
        static const QRegularExpression keyLine(QStringLiteral("^\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*:"));
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ko")}) {
            QStringList files{root + QLatin1Char('/') + language + QStringLiteral(".json")};
            for (const QString& name : QDir(root + QLatin1Char('/') + language).entryList({QStringLiteral("*.json")}))
                files << root + QLatin1Char('/') + language + QLatin1Char('/') + name;
            // Kept for one language at a time: the same key in the English and the Korean files is
            // expected, while the same key in two files of one language is the error.
            QHash<QString, QString> seen;
            for (const QString& path : files) {
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                QJsonParseError error;
                const QByteArray bytes = file.readAll();
                // The parsed document is dropped, since parsing serves just to prove the syntax. A
                // broken file would otherwise pass unnoticed, as the line search below does not
                // need valid JSON.
                QJsonDocument::fromJson(bytes, &error);
                QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(path + QLatin1Char(' ') + error.errorString()));
                for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
                    const auto match = keyLine.match(line);
                    if (!match.hasMatch())
                        continue;
                    const QString key = match.captured(1);
                    // The map holds the file where the key was first met, so the message names
                    // both places. They are the same path when one file repeats the key.
                    QVERIFY2(!seen.contains(key), qPrintable(key + QStringLiteral(" in ") + path + QStringLiteral(" and ") + seen.value(key)));
                    seen.insert(key, path);
                }
            }
        }
    }

    void uiLanguage_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("expected");
        QTest::newRow("korean first") << QStringList{"ko", "en"} << "ko";
        QTest::newRow("korean region") << QStringList{"ko-KR"} << "ko";
        QTest::newRow("english first") << QStringList{"en", "ko"} << "en";
        // A language without tables is passed over, not taken as a reason to fall back to English
        // while a later entry still fits.
        QTest::newRow("unknown then korean") << QStringList{"de", "ko"} << "ko";
        QTest::newRow("french only") << QStringList{"fr"} << "en";
        QTest::newRow("empty") << QStringList{} << "en";
    }
    void uiLanguage()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, expected);
        L10n::setPreferredLanguages(languages);
        QCOMPARE(L10n::uiLanguage(), expected);
    }

    void formatForms_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << "%@ failed" << QVariantList{"Steam"} << "Steam failed";
        // 3000000000 is beyond the range of a signed 32-bit integer, so this row fails if %lld is
        // narrowed on the way.
        QTest::newRow("ints") << "%d %ld %lld" << QVariantList{1, 2, qlonglong(3000000000)}
                              << "1 2 3000000000";
        // Rounds instead of cutting off: 59.96 with one decimal becomes 60.0, and the trailing
        // zero stays.
        QTest::newRow("one decimal") << "%.1f FPS" << QVariantList{59.96} << "60.0 FPS";
        QTest::newRow("three decimals") << "%.3f" << QVariantList{16.6666} << "16.667";
        QTest::newRow("zero pad") << "%02d:%02d" << QVariantList{5, 7} << "05:07";
        QTest::newRow("percent") << "100%% %d%%" << QVariantList{50} << "100% 50%";
        QTest::newRow("positional") << "%2$@ then %1$@" << QVariantList{"a", "b"} << "b then a";
        // Missing arguments give an empty text for %@ and 0 for %d, which leaves two spaces
        // between the two words "and".
        QTest::newRow("too few") << "%@ and %@ and %d" << QVariantList{"x"} << "x and  and 0";
        QTest::newRow("trailing percent") << "50%" << QVariantList{} << "50%";
        // Inserted text is not scanned again. The first value looks like a placeholder for the
        // second argument, yet it must appear as it is.
        QTest::newRow("placeholder in value") << "%@ %@" << QVariantList{"%2$@", "y"} << "%2$@ y";
        // An unknown conversion stays in the text and uses up no argument, so the 4 is still there
        // for the %d after it.
        QTest::newRow("unknown conversion kept") << "%k%d" << QVariantList{4} << "%k4";
    }
    void formatForms()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(L10n::formatText(format, args), expected);
    }

    void decimalPointIgnoresLocale()
    {
        // The default locale is shared by the process. It is put back before the comparison,
        // because a failing QCOMPARE returns at once and would leave German set for the later
        // tests.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German));
        const QString s = L10n::formatText(QStringLiteral("%.1f"), {2.5});
        QLocale::setDefault(before);
        QCOMPARE(s, QStringLiteral("2.5"));
    }

    // Without them a Windows program started in a bottle has no screen to open a window on.
    void displaySessionReachesPrograms()
    {
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":5");
        qputenv("XAUTHORITY", "/run/user/1000/xauth");
        // Set but empty counts as not set for this variable: the check below wants it absent from
        // the result, not present with an empty value.
        qputenv("XDG_RUNTIME_DIR", "");
        const auto env = scriptEnvironment(Paths(QStringLiteral("/home/test")));
        QCOMPARE(env.value("DISPLAY"), QStringLiteral(":5"));
        QCOMPARE(env.value("XAUTHORITY"), QStringLiteral("/run/user/1000/xauth"));
        QVERIFY(!env.contains("WAYLAND_DISPLAY"));
        QVERIFY(!env.contains("XDG_RUNTIME_DIR"));
        qunsetenv("DISPLAY");
        qunsetenv("XAUTHORITY");
    }

    void scriptEnvironmentIsExact()
    {
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"})
            qunsetenv(name);
        qputenv("DYLD_INSERT_LIBRARIES", "/evil.dylib");
        qputenv("TMPDIR", "/var/tmp/x");
        const Paths paths(QStringLiteral("/home/test"));
        auto env = scriptEnvironment(paths);
        // Comparing the full key list also proves what is left out: the DYLD_INSERT_LIBRARIES set
        // above must not reach a script. The display variables were unset first, as they would add
        // keys of their own.
        QCOMPARE(env.keys(),
                 (QList<QString>{"HOME", "LANG", "LC_ALL", "PATH", "TMPDIR", "USER", "VANTREL_UI_LANGUAGE"}));
        QCOMPARE(env.value("HOME"), QStringLiteral("/home/test"));
        QCOMPARE(env.value("PATH"),
                 QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
        QCOMPARE(env.value("TMPDIR"), QStringLiteral("/var/tmp/x"));
        QCOMPARE(env.value("LANG"), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(env.value("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(env.value("VANTREL_UI_LANGUAGE"), QStringLiteral("ko"));
        QVERIFY(!env.value("USER").isEmpty());

        qputenv("TMPDIR", "");
        // An empty TMPDIR is not replaced by the default. Just the unset variable, tried next,
        // becomes /tmp.
        QCOMPARE(scriptEnvironment(paths).value("TMPDIR"), QString());
        qunsetenv("TMPDIR");
        QCOMPARE(scriptEnvironment(paths).value("TMPDIR"), QStringLiteral("/tmp"));

        // Independent dictionaries.
        env.insert("WINEPREFIX", "/x");
        // The insertion above changed the caller's own result. A fresh call must not show it, so
        // no shared dictionary may be handed out.
        QVERIFY(!scriptEnvironment(paths).contains("WINEPREFIX"));
        qunsetenv("DYLD_INSERT_LIBRARIES");
    }
};

QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
