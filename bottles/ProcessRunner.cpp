#include "bottles/ProcessRunner.h"

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/LifeCycle.h"
#include "platform/ChildOutput.h"
#include "upscaler/UpscaleContract.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace davlo {

namespace {

// Every process started from a bottle in the bottles folder or on an external volume.
const QString kBottleProcessPattern = QStringLiteral("Applications/Sikarugir/|Fennow Bottles/");
const QString kWinePattern =
    QStringLiteral("Applications/Sikarugir/.*/(wine|wineserver)|Fennow Bottles/.*/(wine|wineserver)");

QProcessEnvironment toProcessEnvironment(const QMap<QString, QString>& environment)
{
    QProcessEnvironment env;
    env.clear();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

int exitStatusOf(const QProcess& process)
{
    const int code = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit)
        return code != 0 ? code : -1;
    return code;
}

int g_runningChildren = 0;

// How long a killed script may take to be reaped.
constexpr int kReapWaitMs = 5000;

// Starts a child whose output and errors share one channel; the completion runs on the main
// thread once it has exited. On a failed start returns false with the reason and never calls
// the completion.
bool startChild(const QString& executable, const QStringList& arguments,
                const QMap<QString, QString>& environment, ProcessCompletion completion, QString* error)
{
    // No parent: ~QProcess kills the child and blocks, and a launched game must outlive the
    // store that started it.
    auto* process = new QProcess;
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setWorkingDirectory(QFileInfo(executable).absolutePath());
    process->setProcessEnvironment(toProcessEnvironment(environment));
    process->setStandardInputFile(QProcess::nullDevice());
    // Both streams in one pipe that outlives the child: what it leaves running writes on.
    auto* output = new ChildOutput(*process);

    // Drained as it arrives so a chatty child never blocks on a full pipe; decoded only at
    // the end so a character split across two reads stays whole.
    auto buffer = std::make_shared<QByteArray>();
    output->setOnOutput([output, buffer] { buffer->append(output->readAvailable()); });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, output, buffer, completion = std::move(completion)](int, QProcess::ExitStatus) {
            buffer->append(output->readAvailable());
            output->release();
            const int status = exitStatusOf(*process);
            process->deleteLater();
            --g_runningChildren;
            if (completion)
                completion(status, decodeProcessOutput(*buffer));
        });
    process->start();
    output->started();
    if (!process->waitForStarted(-1)) {
        if (error)
            *error = process->errorString();
        process->disconnect();
        delete process;
        output->release();
        return false;
    }
    ++g_runningChildren;
    return true;
}

// The runner behind runProcess; with the store gone a failed start is not reported.
void runProcessFor(const QPointer<BottleStore>& store, const QString& executable,
                   const QStringList& arguments, const QMap<QString, QString>& environment,
                   const ProcessCompletion& completion)
{
    QString error;
    if (startChild(executable, arguments, environment, completion, &error))
        return;
    if (store)
        store->setAlertMessage(error);
    if (completion)
        completion(-1, QString());
}

// Runs the setup script with one command, output discarded, and waits at most `timeout` (less
// once `interrupted` says so); a script still running then is killed with everything it started.
void runScriptAndWait(const QString& script, const QString& command,
                      const QMap<QString, QString>& environment, std::chrono::milliseconds timeout,
                      const SystemTools::Cancel& interrupted = {})
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/bash"));
    process.setArguments({script, command});
    process.setWorkingDirectory(QFileInfo(script).absolutePath());
    process.setProcessEnvironment(toProcessEnvironment(environment));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ChildOutput::closeOnExecAboveStandard();
    });
    process.start();
    if (!process.waitForStarted(-1))
        return;
    const qint64 pid = process.processId();
    const QDeadlineTimer deadline(timeout);
    // In slices, so that an interruption is seen while the script runs.
    constexpr qint64 slice = 50;
    while (process.state() != QProcess::NotRunning &&
           !process.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 0, slice)))) {
        if (deadline.hasExpired() || (interrupted && interrupted())) {
            ::kill(-pid_t(pid), SIGKILL);
            // Reaped: a process killed with SIGKILL ends at once unless the kernel holds it.
            process.waitForFinished(kReapWaitMs);
            return;
        }
    }
}

// The serial queue every autorun-off step runs on, one at a time, in the order asked.
QThreadPool* autorunQueue()
{
    // Kept for the life of the process: destroying it at exit would wait for a running step.
    static QThreadPool* const queue = [] {
        auto* pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("davlo.autorun"));
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return queue;
}

void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QString loginName()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The bundle of a bottle that path lies in: an entry <name>.app of the bottles folder, or of a
// volume's bottle folder; none for paths elsewhere.
std::optional<QString> bottleBundleOf(const QString& path, const QString& bottlesFolder)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    QString parent = parts.value(0);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part.size() > 4 && part.endsWith(QLatin1String(".app")) &&
            (parent == bottlesFolder || parts.at(i - 1) == QLatin1String(volumeBottlesFolder)))
            return parent + QLatin1Char('/') + part;
        parent += QLatin1Char('/') + part;
    }
    return std::nullopt;
}

} // namespace

QString decodeProcessOutput(const QByteArray& bytes)
{
    // QString::fromUtf8 replaces every byte of a cut-off sequence; one replacement per
    // sequence is what readers expect (a character cut at the end shows as one mark).
    static const QByteArray replacement("\xEF\xBF\xBD");
    QByteArray clean;
    clean.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            clean.append(char(lead));
            ++i;
            continue;
        }
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            need = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            need = 2, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            need = 3, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        int have = 0;
        while (have < need && i + 1 + have < n) {
            const unsigned char next = p[i + 1 + have];
            if (next < (have == 0 ? low : 0x80) || next > (have == 0 ? high : 0xBF))
                break;
            ++have;
        }
        if (need > 0 && have == need)
            clean.append(bytes.constData() + i, 1 + need);
        else
            clean.append(replacement);
        i += 1 + have;
    }
    return QString::fromUtf8(clean);
}

int runningChildren()
{
    return g_runningChildren;
}

QString textTail(const QString& text, int characters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (int i = 0; i < characters; ++i)
        if (finder.toPreviousBoundary() <= 0)
            return text;
    return text.mid(finder.position());
}

QMap<QString, QString> wineEnvironment(QMap<QString, QString> base, const Bottle& bottle, bool msync,
                                       bool esync)
{
    const QString c = bottle.contentsURL();
    base.insert(QStringLiteral("WINEPREFIX"), bottle.prefixURL());
    base.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    base.insert(
        QStringLiteral("DYLD_FALLBACK_LIBRARY_PATH"),
        QStringList{
            c + QStringLiteral("/Frameworks/moltenvkcx"), c + QStringLiteral("/SharedSupport/wine/lib"),
            c + QStringLiteral("/SharedSupport/wine/lib64"), c + QStringLiteral("/Frameworks"),
            c + QStringLiteral("/Frameworks/GStreamer.framework/Libraries"), QStringLiteral("/usr/lib"),
            QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/system")}
            .join(QLatin1Char(':')));
    base.insert(QStringLiteral("WINEMSYNC"), msync ? QStringLiteral("1") : QStringLiteral("0"));
    base.insert(QStringLiteral("WINEESYNC"), esync ? QStringLiteral("1") : QStringLiteral("0"));
    return base;
}

void BottleStore::runProcess(const QString& executable, const QStringList& arguments,
                             const QMap<QString, QString>& environment, ProcessCompletion completion)
{
    runProcessFor(this, executable, arguments, environment, completion);
}

bool BottleStore::ensureBottleExists(const Bottle& bottle)
{
    // exists() follows links: a bottle whose volume is not mounted counts as gone.
    if (QFileInfo::exists(bottle.url()))
        return true;
    reloadBottles();
    setAlertMessage(
        bottle.name() +
        QStringLiteral(" is no longer in the Sikarugir folder. It may have been deleted or moved."));
    return false;
}

void BottleStore::afterAutorunOff(const Bottle& bottle, std::function<void()> next)
{
    const QString script = m_services.resources->setupScript();
    if (!bottle.isSteam() || !QFileInfo(script).isFile()) {
        next();
        return;
    }
    // Steam started by the wrapper must not start itself again at login.
    autorunQueue()->start([script, environment = scriptEnvironment(*m_services.paths),
                           timeout = m_scriptTimeouts.autorunOff, next = std::move(next)] {
        runScriptAndWait(script, QStringLiteral("autorun-off"), environment, timeout);
        onMainThread(next);
    });
}

void BottleStore::keepVariablesInBottle(const Bottle& bottle)
{
    const QVariant commands = bottlePlist(bottle).value(CustomCommands::key);
    if (commands.typeId() != QMetaType::QString)
        return;
    const QString own = QDir::cleanPath(bottle.url());
    const std::optional<QString> real = symlinkTarget(own);
    const QString bottlesFolder = QDir::cleanPath(defaultBottlesFolder());
    QList<CustomCommands::PathMove> moves;
    for (const QString& path : CustomCommands::valuePaths(commands.toString())) {
        const std::optional<QString> bundle = bottleBundleOf(path, bottlesFolder);
        if (bundle && *bundle != own && bundle != real)
            moves.append({*bundle, own});
    }
    const QString moved = CustomCommands::movePaths(commands.toString(), moves);
    if (moved != commands.toString())
        writePlist(bottle, {{CustomCommands::key, moved}});
}

void BottleStore::launchBottle(const Bottle& bottle, const QStringList& arguments,
                               ProcessCompletion completion)
{
    if (!ensureBottleExists(bottle)) {
        if (completion)
            completion(-1, QString());
        return;
    }
    // A renamed or copied bottle, or one whose store was gone when it moved, may still name the
    // files of the bottle it came from: the launch would load that bottle's library and write
    // benchmarks there.
    keepVariablesInBottle(bottle);
    if (plistFlag(bottle, QStringLiteral("DavloUpscaleDX12")) ||
        plistFlag(bottle, QStringLiteral("DavloBenchmark"))) {
        const QString insert =
            QLatin1String(upscale::kInsertLibrariesVar.data(), upscale::kInsertLibrariesVar.size());
        if (installUpscaler(bottle)) {
            const std::optional<QString> path = upscalerPath(bottle);
            if (path && !customEnvironment(bottle).contains(insert))
                setCustomEnvironment(bottle, insert, *path);
        } else {
            setCustomEnvironment(bottle, insert, std::nullopt);
            setAlertMessage(QStringLiteral("Boost (MetalFX upscaling) is off for this launch of ") +
                            bottle.name() + QStringLiteral(": its files could not be restored."));
        }
    }
    // The launch goes on after the store is gone; only its failure report needs the store.
    afterAutorunOff(bottle, [self = QPointer<BottleStore>(this), services = m_services, bottle, arguments,
                             completion = std::move(completion)] {
        if (self)
            self->runLauncher(bottle, arguments, completion);
        else
            runProcessFor(nullptr, bottle.launcherURL(), arguments, scriptEnvironment(*services.paths),
                          completion);
    });
}

void BottleStore::runLauncher(const Bottle& bottle, const QStringList& arguments,
                              ProcessCompletion completion)
{
    runProcess(bottle.launcherURL(), arguments, scriptEnvironment(*m_services.paths), std::move(completion));
}

void BottleStore::runWine(const Bottle& bottle, const QStringList& arguments, WineCompletion completion)
{
    const QMap<QString, QString> environment = wineEnvironment(
        scriptEnvironment(*m_services.paths), bottle, plistFlag(bottle, QStringLiteral("WINEMSYNC")),
        plistFlag(bottle, QStringLiteral("WINEESYNC")));
    const QPointer<BottleStore> self(this);
    ProcessCompletion finishWineRun =
        [self, arguments, completion = std::move(completion)](int status, const QString& output) {
            if (status != 0 && self)
                self->setAlertMessage(QStringLiteral("wine ") + arguments.mid(0, 2).join(QLatin1Char(' ')) +
                                      QStringLiteral(" failed:\n") + textTail(output, 400));
            if (completion)
                completion(status == 0, output);
        };
    afterAutorunOff(bottle, [self, wine = bottle.wineURL(), arguments, environment,
                             finishWineRun = std::move(finishWineRun)] {
        runProcessFor(self, wine, arguments, environment, finishWineRun);
    });
}

void BottleStore::killBottleProcesses(const Services& services, const QString& signalOption)
{
    // -U: the pattern alone would reach every user's bottles.
    services.systemTools->run(QStringLiteral("pkill"),
                              {signalOption, QStringLiteral("-U"), services.systemTools->userId(),
                               QStringLiteral("-f"), kBottleProcessPattern});
}

bool BottleStore::isWineRunning(const Services& services)
{
    const SystemTools::Result result = services.systemTools->run(
        QStringLiteral("pgrep"),
        {QStringLiteral("-U"), services.systemTools->userId(), QStringLiteral("-f"), kWinePattern});
    return result.started && result.status == 0;
}

void BottleStore::stopAll(const Services& services, const ScriptTimeouts& timeouts,
                          const SystemTools::Cancel& interrupted)
{
    const QString script = services.resources->setupScript();
    if (QFileInfo(script).isFile())
        runScriptAndWait(script, QStringLiteral("stop"),
                         {{QStringLiteral("HOME"), services.paths->home()},
                          {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin")},
                          {QStringLiteral("USER"), loginName()}},
                         timeouts.stop, interrupted);
    killBottleProcesses(services, QStringLiteral("-TERM"));
    if (isWineRunning(services)) {
        using namespace std::chrono_literals;
        constexpr auto step = 250ms;
        std::chrono::milliseconds waited{0};
        for (;;) {
            if (interrupted && interrupted())
                break;
            services.systemTools->sleep(step);
            if (!isWineRunning(services))
                break;
            waited += step;
            if (waited >= 5s)
                break;
        }
    }
    killBottleProcesses(services, QStringLiteral("-KILL"));
}

} // namespace davlo
