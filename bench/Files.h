#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <optional>

// Writes the bytes, making the folders on the way; false when any of it fails.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The 32- and 64-bit Windows executables of the fixtures.
struct WinExecutables
{
    QByteArray pe32;
    QByteArray pe64;
};

// Read from the folder named as the first argument, else from the source tree's fixtures; none,
// with a line on stderr, when either cannot be read.
inline std::optional<WinExecutables> readWinExecutables(int argc, char** argv)
{
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QStringLiteral(DAVLO_SOURCE_DIR "/tests/bottles/fixtures/winbinary");
    WinExecutables executables{readFile(fixtures + QStringLiteral("/pe32.exe")),
                               readFile(fixtures + QStringLiteral("/pe64.exe"))};
    if (executables.pe32.isEmpty() || executables.pe64.isEmpty()) {
        std::fprintf(stderr, "fixtures not found in %s\n", qPrintable(fixtures));
        return std::nullopt;
    }
    return executables;
}
