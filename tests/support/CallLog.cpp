/*
 * Reads logs of program runs into RecordedCall values, and writes bash programs that produce such
 * logs. The readers all end in readCallLog; the launcher variants only supply the bottle's log
 * path. The parser and the script share one line format and one escaping, so a change to either
 * needs the same change in the other.
 */
#include "tests/support/CallLog.h"

#include "tests/support/TempHome.h"

#include <QFileInfo>
#include <algorithm>

namespace davlo::test {

namespace {
// Values are written as the launcher stand-in writes them: "%", CR and LF as "%25", "%0D" and "%0A".
QString unescape(const QString& text)
{
    QString out = text;
    // "%25" has to come last: a literal "%0A" is logged as "%250A", and decoding "%25" first would
    // turn it into a line break.
    out.replace(QLatin1String("%0A"), QLatin1String("\n"));
    out.replace(QLatin1String("%0D"), QLatin1String("\r"));
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

QString launcherLog(const Bottle& bottle)
{
    return bottle.contentsURL() + QStringLiteral("/Logs/launcher.log");
}

QByteArray shellQuoted(const QByteArray& text)
{
    // A single quote ends the quoted text, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    return "'" + QByteArray(text).replace("'", "'\\''") + "'";
}
} // namespace

QList<RecordedCall> readCallLog(const QString& log)
{
    QList<RecordedCall> calls;
    const QString text = QString::fromUtf8(TempHome::readFile(log));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        // Without a space the index is -1, and left(-1) gives the whole line as the kind.
        const QString kind = line.left(space);
        const QString rest = space < 0 ? QString() : unescape(line.mid(space + 1));
        if (kind == QLatin1String("call")) {
            calls.append(RecordedCall());
            calls.last().pid = rest;
        } else if (kind == QLatin1String("exit")) {
            // Written when the command has finished, possibly after other runs began.
            const QString pid = rest.section(QLatin1Char(' '), 0, 0);
            // Searches from the newest run, so a pid that was used twice gets its status on the
            // later run.
            for (auto it = calls.rbegin(); it != calls.rend(); ++it)
                if (it->pid == pid) {
                    it->exitStatus = rest.section(QLatin1Char(' '), 1, 1).toInt();
                    break;
                }
        } else if (calls.isEmpty()) {
            continue;
        } else if (kind == QLatin1String("argv")) {
            calls.last().argv.append(rest);
        } else if (kind == QLatin1String("env")) {
            // Only the first "=" splits, so a value may contain more of them.
            const qsizetype eq = rest.indexOf(QLatin1Char('='));
            calls.last().env.insert(rest.left(eq), rest.mid(eq + 1));
        }
    }
    return calls;
}

QList<RecordedCall> readLauncherLog(const Bottle& bottle)
{
    return readCallLog(launcherLog(bottle));
}

bool callsEnded(const QString& log, int runs)
{
    const QList<RecordedCall> calls = readCallLog(log);
    return calls.size() == runs &&
           std::all_of(calls.cbegin(), calls.cend(), [](const auto& call) { return call.exitStatus != -1; });
}

bool launcherEnded(const Bottle& bottle, int runs)
{
    return callsEnded(launcherLog(bottle), runs);
}

void writeRecordingProgram(const QString& program, const QString& log, int status, const QByteArray& output)
{
    // The environment comes from /proc/$$/environ, which holds what the program was started with,
    // not what bash adds or changes itself.
    QByteArray script = R"SH(#!/bin/bash
log=@LOG@
mkdir -p "${log%/*}"
esc() { local s=${1//%/%25}; s=${s//$'\r'/%0D}; REPLY=${s//$'\n'/%0A}; }
mapfile -d '' received </proc/$$/environ
{
  echo "call $$"
  for a in "$@"; do esc "$a"; echo "argv $REPLY"; done
  for e in "${received[@]}"; do esc "$e"; echo "env $REPLY"; done
  echo "exit $$ @STATUS@"
} >> "$log"
printf '%s' @OUTPUT@
exit @STATUS@
)SH";
    // The path is made absolute so that the log does not depend on the directory the script is
    // started in. The output goes in last, so that a text like "@STATUS@" inside it stays as it
    // is.
    script.replace("@LOG@", shellQuoted(QFileInfo(log).absoluteFilePath().toUtf8()))
        .replace("@STATUS@", QByteArray::number(status))
        .replace("@OUTPUT@", shellQuoted(output));
    TempHome::writeFile(program, script, true);
}

} // namespace davlo::test
