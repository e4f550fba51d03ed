/*
 * Runs the test game as a child process and turns what it prints into values a test can compare.
 * runGame() builds an environment from nothing, waits for the game and keeps its exit code and
 * both output streams in a GameResult, whose methods search the kept standard output anew on each
 * call. The remaining helpers prepare a run's input or read back the text files it leaves.
 */
#include "tests/upscaler/support/GameRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace davlo::test {

QByteArray GameResult::line(const QByteArray& prefix) const
{
    for (const QByteArray& l : out.split('\n'))
        if (l.startsWith(prefix))
            return l;
    return {};
}

QByteArrayList GameResult::lines(const QByteArray& prefix) const
{
    QByteArrayList found;
    for (const QByteArray& l : out.split('\n'))
        if (l.startsWith(prefix))
            found << l;
    return found;
}

int GameResult::counter(const QByteArray& name) const
{
    // The "=" belongs to the match, so asking for "draw" does not find "draws=3". A value that is
    // no number reads as 0, not -1.
    for (const QByteArray& part : line("counters ").split(' '))
        if (part.startsWith(name + "="))
            return part.mid(name.size() + 1).toInt();
    return -1;
}

QByteArrayList GameResult::frames(const QByteArray& layer) const
{
    QByteArrayList found;
    for (const QByteArray& l : lines(layer + ' ')) {
        QByteArrayList parts = l.split(' ');
        if (parts.size() < 3)
            continue;
        parts.removeFirst();
        parts.removeFirst();
        // "frame 7 real texture=.. layer=.. size=.. slot=2 mark=7" has lost "frame 7" by now and
        // loses mark and slot here, from the end and in whichever order they stand.
        while (!parts.isEmpty() && (parts.last().startsWith("slot=") || parts.last().startsWith("mark=")))
            parts.removeLast();
        found << parts.join(' ');
    }
    return found;
}

QByteArrayList GameResult::wrongPictures() const
{
    QByteArrayList wrong;
    for (const QByteArray& l : lines("frame ") + lines("other ")) {
        const QByteArrayList parts = l.split(' ');
        if (parts.size() < 3 || !parts.last().startsWith("mark="))
            continue;
        const QByteArray mark = parts.last().mid(5);
        // Marks repeat every 8 frames: frame 9 must show mark 1. A picture that is late by exactly
        // 8 frames therefore goes unnoticed.
        if (mark != QByteArray::number(parts.at(1).toLong() % 8))
            wrong << parts.at(0) + ' ' + parts.at(1) + " showed " + mark;
    }
    return wrong;
}

QList<int> GameResult::ringSlots() const
{
    // Frames without a slot add nothing, so the list can be shorter than frames().
    QList<int> found;
    for (const QByteArray& l : lines("frame "))
        for (const QByteArray& part : l.split(' '))
            if (part.startsWith("slot="))
                found << part.mid(5).toInt();
    return found;
}

GameResult runGame(const QMap<QString, QString>& env, const QStringList& args, const QString& home,
                   bool preload, const QStringList& preloadFirst)
{
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home);
    environment.insert("FAKEMTL_VIRTUAL_CLOCK", "1");
    QStringList preloads;
    if (const QString asan = DAVLO_ASAN_RUNTIME; !asan.isEmpty()) {
        // The sanitizer runtime has to come first among the loaded libraries, so it goes ahead of
        // preloadFirst too.
        preloads << asan;
        environment.insert("LSAN_OPTIONS",
                           QStringLiteral("print_suppressions=0:suppressions=") + DAVLO_LSAN_SUPPRESSIONS);
    }
    preloads << preloadFirst;
    if (preload)
        preloads << DAVLO_UPSCALE_LIBRARY;
    if (!preloads.isEmpty())
        environment.insert("LD_PRELOAD", preloads.join(':'));
    // Inserted last, so a test can replace any default above, even HOME or LD_PRELOAD.
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());

    QProcess game;
    game.setProcessEnvironment(environment);
    game.start(DAVLO_TESTGAME, args);
    GameResult result;
    if (!game.waitForFinished(120000)) {
        game.kill();
        game.waitForFinished();
        // A game that hangs for two minutes or never starts gives exit code -1 and empty output.
        return result;
    }
    result.exitCode = game.exitStatus() == QProcess::NormalExit ? game.exitCode() : -1;
    result.out = game.readAllStandardOutput();
    result.err = game.readAllStandardError();
    return result;
}

QMap<QString, QString> upscalingEnv(QMap<QString, QString> extra)
{
    // The caller's values for these three keys are overwritten.
    extra.insert("DAVLO_UPSCALE", "1");
    extra.insert("DAVLO_UPSCALE_LOG", "");
    extra.insert("DAVLO_UPSCALE_ANY_LAYER", "");
    return extra;
}

QByteArrayList repeated(const QByteArray& frame, int count)
{
    QByteArrayList list;
    for (int i = 0; i < count; ++i)
        list << frame;
    return list;
}

QString makeD3DMetal(const QString& root, const QString& version)
{
    const QString framework = root + "/external/D3DMetal.framework";
    QDir().mkpath(framework + "/Versions/A/Resources");
    const QString image = framework + "/Versions/A/D3DMetal";
    // QFile::copy() does not overwrite, so an image from an earlier call has to go first.
    QFile::remove(image);
    QFile::copy(DAVLO_FAKE_D3DMETAL, image);
    QFile plist(framework + "/Versions/A/Resources/Info.plist");
    if (plist.open(QIODevice::WriteOnly)) {
        // "&" goes first; the other way round "<" would end up as "&amp;lt;".
        QByteArray escaped = version.toUtf8().replace("&", "&amp;").replace("<", "&lt;");
        plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>CFBundleShortVersionString</key><string>" +
                    escaped + "</string></dict></plist>\n");
    }
    return image;
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // A final newline leaves one empty piece after the split; "a\nb\n" is two lines. An empty file
    // gives an empty list, just like a missing one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace davlo::test
