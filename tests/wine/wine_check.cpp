// Runs our readers, writers and launch path against Debian's real Wine in a temporary home:
//   davlo_wine_check <hello.exe>
// Prints one line per step and exits non-zero at the first failure.
#include "bottles/BottleStore.h"
#include "bottles/RegistryFile.h"
#include "bottles/WinBinary.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

using namespace davlo;

namespace {

// Ends the process at once, so the code after a check can rely on what the check proved; main()
// dereferences the shortcut's path on the strength of it.
[[noreturn]] void fail(const QString& step, const QString& detail)
{
    std::printf("FAIL  %s: %s\n", qPrintable(step), qPrintable(detail));
    std::fflush(stdout);
    std::exit(1);
}

void pass(const QString& step, const QString& detail = {})
{
    // The text behind each qPrintable() lives only until the end of this statement, so it has to
    // be printed here and not kept in a pointer.
    std::printf("ok    %s%s\n", qPrintable(step), detail.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + detail));
    // Output to a pipe is buffered, and later steps can take minutes; flushing shows at once how
    // far the run has come.
    std::fflush(stdout);
}

// Runs the event loop until done() or the limit (seconds) passes.
bool waitFor(const std::function<bool()>& done, int seconds)
{
    // The store's answers arrive through callbacks and its programs write files, so the condition
    // is polled while events are handled. Blocking here instead would keep the answers from being
    // delivered.
    QDeadlineTimer deadline(seconds * 1000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    // Asked once more, so a result that arrived in the last round before the deadline still
    // counts.
    return done();
}

QString findProgram(const QStringList& candidates)
{
    // The first match wins, so callers list the path they prefer first. An empty string means that
    // none was found.
    for (const QString& path : candidates)
        if (QFileInfo(path).isExecutable())
            return path;
    return {};
}

// wine reg query outside our code, in the bottle's prefix.
QString regQuery(const Bottle& bottle, const QString& wine, const QString& key, const QString& name)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), bottle.prefixURL());
    // Silences Wine's debug messages, which would otherwise be mixed into the answer through the
    // merged channels.
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // reg writes in the console's code page, which follows the locale.
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // LC_ALL overrides LANG and the single LC_ variables, so a value inherited from the caller
    // cannot bring another code page back.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go as a list, so a key such as "Windows NT" keeps its space without any
    // quoting.
    process.start(wine, {QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/v"), name});
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAll());
}

// Wine keeps the registry in wineserver's memory; the files are written when it exits.
void waitForWineserver(const Bottle& bottle, const QString& wineserver)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The prefix selects which wineserver is meant; without it the wait would be for the default
    // prefix's server, not the bottle's.
    env.insert(QStringLiteral("WINEPREFIX"), bottle.prefixURL());
    process.setProcessEnvironment(env);
    // -w returns when that server has ended. This must come before any direct look at system.reg
    // or user.reg, which could otherwise still show the state before the last change.
    process.start(wineserver, {QStringLiteral("-w")});
    process.waitForFinished(120000);
}

} // namespace

// The steps share one bottle and build on each other: wineboot makes the prefix the registry steps
// need, and the program copied in step 5 is the one whose icon and shortcut steps 6 and 7 read.
// They cannot be reordered or run singly.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        fail(QStringLiteral("usage"), QStringLiteral("davlo_wine_check <hello.exe>"));
    // Made absolute at once, so the later copy does not depend on the current directory.
    const QString helloExe = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    // Debian's launcher scripts, not the binaries behind them: Wine finds its loader from the
    // path it was started by, so a link straight to /usr/lib/wine/wine64 cannot start programs.
    const QString wine = findProgram({QStringLiteral("/usr/bin/wine-stable"), QStringLiteral("/usr/bin/wine")});
    const QString wineserver =
        findProgram({QStringLiteral("/usr/lib/wine/wineserver"), QStringLiteral("/usr/bin/wineserver")});
    if (wine.isEmpty() || wineserver.isEmpty())
        fail(QStringLiteral("wine"), QStringLiteral("Debian's wine64 is not installed"));
    pass(QStringLiteral("wine"), wine);

    // Declared before the store, so it is destroyed after it: the store works with services and
    // paths that come from this home.
    test::TempHome home;
    const Bottle bottle = home.makeBottle(QStringLiteral("WineCheck"));
    // The bottle's wine is a link to the real one.
    for (const auto& [name, target] : {std::pair{QStringLiteral("wine"), wine}, std::pair{QStringLiteral("wineserver"), wineserver}}) {
        const QString path = bottle.wineFolderURL() + QStringLiteral("/bin/") + name;
        // QFile::link does not replace an existing name, so whatever stands there has to go first.
        QFile::remove(path);
        if (!QFile::link(target, path))
            fail(QStringLiteral("bottle"), QStringLiteral("cannot link ") + path);
    }
    Services services = home.services();
    BottleStore store(services);
    // The bottle was made on disk before the store was created, so this checks that the store
    // finds it by itself.
    if (!store.bottles().contains(bottle))
        fail(QStringLiteral("bottle"), QStringLiteral("the store does not list ") + bottle.url());
    pass(QStringLiteral("bottle"), bottle.url());

    // 1. The prefix, made by wineboot through our wine runner.
    std::optional<std::pair<bool, QString>> result;
    // The optional stays empty until the callback has run, which keeps "no answer" apart from
    // "answered with a failure".
    store.runWine(bottle, {QStringLiteral("wineboot"), QStringLiteral("-i")},
                  [&](bool ok, const QString& output) { result = {ok, output}; });
    // waitFor comes first, so result is only dereferenced once it holds a value. Making a prefix
    // is the slowest step and gets ten minutes; on failure only the end of the output is shown.
    if (!waitFor([&] { return result.has_value(); }, 600) || !result->first)
        fail(QStringLiteral("wineboot"), result ? result->second.right(400) : QStringLiteral("no answer in 10 minutes"));
    waitForWineserver(bottle, wineserver);
    if (!QFileInfo(bottle.prefixURL() + QStringLiteral("/system.reg")).isFile())
        fail(QStringLiteral("wineboot"), QStringLiteral("no system.reg in ") + bottle.prefixURL());
    // The prefix and the bottle's drive have separate paths. Finding system32 under the second
    // shows that Wine filled the bottle's own drive.
    if (!QFileInfo(bottle.driveCURL() + QStringLiteral("/windows/system32")).isDir())
        fail(QStringLiteral("wineboot"), QStringLiteral("no windows/system32 under the bottle's drive_c"));
    pass(QStringLiteral("wineboot"), QStringLiteral("prefix made, drive_c is the bottle's"));

    // 2. Our registry reader on Wine's own files, before and after winecfg changes the version.
    const QString before = RegistryFile::windowsVersion(bottle);
    // "Unknown" is the reader's answer when it finds no version, so any other text means Wine's
    // file was understood.
    if (before == QLatin1String("Unknown"))
        fail(QStringLiteral("windows version"), QStringLiteral("our reader found no version in Wine's system.reg"));
    // Only printed, for comparison by eye; no check depends on the build number.
    const QString build = regQuery(bottle, wine, QStringLiteral("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion"),
                                   QStringLiteral("CurrentBuild"));
    pass(QStringLiteral("wine's own answer"), build.simplified());
    // Has to be cleared before each new call: with the last answer still in it, waitFor would
    // return at once and the step would be judged by the step before.
    result.reset();
    store.runWine(bottle, {QStringLiteral("winecfg"), QStringLiteral("-v"), QStringLiteral("win81")},
                  [&](bool ok, const QString& output) { result = {ok, output}; });
    if (!waitFor([&] { return result.has_value(); }, 300) || !result->first)
        fail(QStringLiteral("winecfg -v win81"), result ? result->second.right(400) : QStringLiteral("no answer"));
    waitForWineserver(bottle, wineserver);
    const QString after = RegistryFile::windowsVersion(bottle);
    if (after != QLatin1String("Windows 8.1"))
        fail(QStringLiteral("windows version"), QStringLiteral("after winecfg -v win81 our reader says ") + after);
    pass(QStringLiteral("windows version"), before + QStringLiteral(", then ") + after);

    // 3. Our registry writer, read back by Wine's own reg.
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Davlo Check");
    // The quotes, the comma, the spaces and the Hangul each have to survive the command line and
    // Wine's own escaping.
    const QString value = QStringLiteral("a \"quoted\" value, with 한글");
    result.reset();
    store.setRegistryString(bottle, key, QStringLiteral("Check"), value,
                            [&](bool ok, const QString& output) { result = {ok, output}; });
    if (!waitFor([&] { return result.has_value(); }, 300) || !result->first)
        fail(QStringLiteral("reg add"), result ? result->second.right(400) : QStringLiteral("no answer"));
    // reg query prints in the console's OEM code page, which has no Hangul: compare the ASCII
    // part there, and the whole value in user.reg, where Wine writes \x escapes.
    const QString queried = regQuery(bottle, wine, key, QStringLiteral("Check"));
    if (!queried.contains(QLatin1String("a \"quoted\" value, with ")))
        fail(QStringLiteral("reg add"), QStringLiteral("wine reg query says: ") + queried.trimmed());
    // The query used a wineserver again, so its end is awaited once more before user.reg is read.
    waitForWineserver(bottle, wineserver);
    // user.reg is the current user's part of the registry, so its sections are named without
    // HKEY_CURRENT_USER.
    const QString stored = RegistryFile::readRegistrySection(bottle.prefixURL() + QStringLiteral("/user.reg"),
                                                             QStringLiteral("Software\\Davlo Check"))
                               .value(QStringLiteral("Check"));
    // The reader returns the text as the file has it, escapes included: each quote as \" and the
    // two syllables, U+D55C and U+AE00, as \xd55c\xae00.
    if (stored != QLatin1String("a \\\"quoted\\\" value, with \\xd55c\\xae00"))
        fail(QStringLiteral("reg add"), QStringLiteral("user.reg holds: ") + stored);
    pass(QStringLiteral("registry write"), QStringLiteral("wine reg query reads it back; user.reg holds ") + stored);

    // 4. A DLL override added and removed through our code, seen by our reader in user.reg.
    const QString overrides = QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides");
    result.reset();
    store.setRegistryString(bottle, overrides, QStringLiteral("d3d9"), QStringLiteral("native,builtin"),
                            [&](bool ok, const QString& output) { result = {ok, output}; });
    if (!waitFor([&] { return result.has_value(); }, 300) || !result->first)
        fail(QStringLiteral("override add"), result ? result->second.right(400) : QStringLiteral("no answer"));
    waitForWineserver(bottle, wineserver);
    const QString userReg = bottle.prefixURL() + QStringLiteral("/user.reg");
    QMap<QString, QString> section = RegistryFile::readRegistrySection(userReg, QStringLiteral("Software\\Wine\\DllOverrides"));
    if (section.value(QStringLiteral("d3d9")) != QLatin1String("native,builtin"))
        fail(QStringLiteral("override add"), QStringLiteral("our reader sees: ") + section.value(QStringLiteral("d3d9"), QStringLiteral("(none)")));
    result.reset();
    // No value means delete: the same call that wrote the override takes it away when given
    // std::nullopt.
    store.setRegistryString(bottle, overrides, QStringLiteral("d3d9"), std::nullopt,
                            [&](bool ok, const QString& output) { result = {ok, output}; });
    if (!waitFor([&] { return result.has_value(); }, 300) || !result->first)
        fail(QStringLiteral("override remove"), result ? result->second.right(400) : QStringLiteral("no answer"));
    waitForWineserver(bottle, wineserver);
    // The map is a copy of what the file held earlier, so it must be read again to see the
    // removal.
    section = RegistryFile::readRegistrySection(userReg, QStringLiteral("Software\\Wine\\DllOverrides"));
    if (section.contains(QStringLiteral("d3d9")))
        fail(QStringLiteral("override remove"), QStringLiteral("still in user.reg"));
    pass(QStringLiteral("dll override"), QStringLiteral("added and removed"));

    // 5. A Windows program started through the launcher with our environment.
    const QString programDir = bottle.driveCURL() + QStringLiteral("/Program Files/Davlo Check");
    QDir().mkpath(programDir);
    const QString program = programDir + QStringLiteral("/hello.exe");
    // QFile::copy refuses to overwrite, so an existing file is removed first.
    QFile::remove(program);
    if (!QFile::copy(helloExe, program))
        fail(QStringLiteral("program"), QStringLiteral("cannot copy ") + helloExe);
    // The host's view of C:\davlo-check.txt, the name the program is given as its first argument.
    const QString outFile = bottle.driveCURL() + QStringLiteral("/davlo-check.txt");
    std::optional<std::pair<int, QString>> launched;
    // The program itself is named by its host path, but its arguments are Windows text and are
    // passed on as they stand.
    store.launchBottle(bottle, {QStringLiteral("WSS-installer"), program, QStringLiteral("C:\\davlo-check.txt"), QStringLiteral("two words")},
                       [&](int status, const QString& output) { launched = {status, output}; });
    if (!waitFor([&] { return launched.has_value(); }, 300))
        fail(QStringLiteral("launch"), QStringLiteral("no answer"));
    // Waited for separately, because the launcher's answer does not prove that the program has
    // written its file. The launcher's status is only reported, not checked.
    if (!waitFor([&] { return QFileInfo(outFile).isFile(); }, 60))
        fail(QStringLiteral("launch"), QStringLiteral("the program wrote nothing; launcher said: ") + launched->second.right(400));
    const QString written = QString::fromUtf8(test::TempHome::readFile(outFile));
    // The program prints one arg= line per argument, so an argument split at the space would show
    // up as "arg=two" and "arg=words" and fail here.
    if (!written.contains(QLatin1String("arg=two words")))
        fail(QStringLiteral("launch"), QStringLiteral("arguments came through as: ") + written);
    pass(QStringLiteral("launch"), QStringLiteral("status %1, %2").arg(launched->first).arg(written.simplified()));
    // A window is only demanded where there is a display; on a machine without one, window=0 is an
    // accepted result.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && !written.contains(QLatin1String("window=1")))
        fail(QStringLiteral("window"), QStringLiteral("the program could not open a window on DISPLAY ") + qEnvironmentVariable("DISPLAY"));
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        pass(QStringLiteral("window"), QStringLiteral("the program opened a window on ") + qEnvironmentVariable("DISPLAY"));

    // 6. Its icon, read by our PE reader.
    const std::optional<QByteArray> icon = WinBinary::extractIcon(program);
    // An .ico starts with a zero word, the type 1 and the image count, two little-endian bytes
    // each. The length 4 is given explicitly because the text contains zero bytes, and the size
    // check keeps the count readable.
    if (!icon || icon->size() < 6 || icon->left(4) != QByteArray("\0\0\1\0", 4))
        fail(QStringLiteral("icon"), QStringLiteral("no .ico from the cross-built program"));
    // The low byte of the image count. As a plain char it would be inserted as a character; as
    // quint8 it is printed as a number.
    pass(QStringLiteral("icon"), QStringLiteral("%1 bytes, %2 images").arg(icon->size()).arg(quint8(icon->at(4))));

    // 7. A shortcut to it written by Wine's shell, read by our reader and found by the program scan.
    const QString startMenu = bottle.driveCURL() + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs");
    QDir().mkpath(startMenu);
    const QString vbs = bottle.driveCURL() + QStringLiteral("/make-link.vbs");
    QFile script(vbs);
    if (!script.open(QIODevice::WriteOnly))
        fail(QStringLiteral("shortcut"), QStringLiteral("cannot write ") + vbs);
    script.write("Set sh = CreateObject(\"WScript.Shell\")\r\n"
                 "Set l = sh.CreateShortcut(\"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Davlo Check.lnk\")\r\n"
                 "l.TargetPath = \"C:\\Program Files\\Davlo Check\\hello.exe\"\r\n"
                 "l.IconLocation = \"C:\\Program Files\\Davlo Check\\hello.exe,0\"\r\n"
                 "l.Save\r\n");
    // Closed before wscript starts, so that the buffered text is in the file by then.
    script.close();
    result.reset();
    store.runWine(bottle, {QStringLiteral("wscript.exe"), QStringLiteral("//nologo"), QStringLiteral("C:\\make-link.vbs")},
                  [&](bool ok, const QString& output) { result = {ok, output}; });
    if (!waitFor([&] { return result.has_value(); }, 300) || !result->first)
        fail(QStringLiteral("shortcut"), result ? result->second.right(400) : QStringLiteral("no answer"));
    const QString link = startMenu + QStringLiteral("/Davlo Check.lnk");
    if (!waitFor([&] { return QFileInfo(link).isFile(); }, 60))
        fail(QStringLiteral("shortcut"), QStringLiteral("wscript wrote no shortcut"));
    const WinBinary::Shortcut shortcut = WinBinary::readShortcut(link);
    // Windows paths do not depend on case, so a different spelling of the same target is accepted.
    if (!shortcut.localBasePath || shortcut.localBasePath->compare(QLatin1String("C:\\Program Files\\Davlo Check\\hello.exe"), Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("shortcut"), QStringLiteral("our reader found the target ") + shortcut.localBasePath.value_or(QStringLiteral("(none)")));
    // The icon location is shown but not compared; the scan below checks that an icon really comes
    // out.
    pass(QStringLiteral("shortcut"), *shortcut.localBasePath + QStringLiteral(", icon ") + shortcut.iconLocation.value_or(QStringLiteral("(none)")));

    store.refreshPrograms(bottle);
    // The expected name is the shortcut's file name without .lnk. The list is fetched anew on each
    // call, so polling sees programs as they are added.
    const auto found = [&] {
        for (const WinProgram& p : store.programs().value(bottle.id()))
            if (p.name == QLatin1String("Davlo Check"))
                return true;
        return false;
    };
    // Being listed is not enough: the scan must also have ended, so that the entry read below is
    // its final state.
    if (!waitFor([&] { return found() && !store.scanning().contains(bottle.id()); }, 120))
        fail(QStringLiteral("program scan"), QStringLiteral("the Start Menu shortcut was not listed"));
    for (const WinProgram& p : store.programs().value(bottle.id()))
        if (p.name == QLatin1String("Davlo Check")) {
            // A missing icon and an empty one are treated alike. This name hides the icon from
            // step 6 inside the loop.
            const QByteArray icon = p.iconData.value_or(QByteArray());
            if (icon.isEmpty())
                fail(QStringLiteral("program scan"), QStringLiteral("listed without its icon"));
            pass(QStringLiteral("program scan"), p.path + QStringLiteral(" with a %1-byte icon").arg(icon.size()));
        }

    // Leave nothing running.
    std::optional<std::pair<int, QString>> killed;
    // Neither the answer nor its status decides the outcome, since all checks are done by now.
    store.launchBottle(bottle, {QStringLiteral("WSS-wineserverkill")}, [&](int status, const QString& output) { killed = {status, output}; });
    waitFor([&] { return killed.has_value(); }, 120);
    // Wine's server should be gone before home and the store are destroyed at the return.
    waitForWineserver(bottle, wineserver);
    std::printf("all steps passed\n");
    return 0;
}
