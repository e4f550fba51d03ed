// DirectX detection over a game folder of 8 executables of 64 MiB each, their DLL names near the end,
// against `grep -c -F d3d12.dll` over the same files (process start included).
#include "bottles/Graphics.h"

#include "bench/Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

using namespace davlo;

namespace {
// Executable-like bytes: mostly machine code noise with some text and padding, no DLL names.
QByteArray fakeExecutable(qint64 size, unsigned seed, const QByteArray& marker)
{
    QByteArray bytes(size, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    unsigned long long x = 0x9E3779B97F4A7C15ull ^ seed;
    for (qint64 i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(p + i, &x, 8);
        if ((i & 0xFFFF) == 0) // a string table now and then
            std::memcpy(p + i, "KERNEL32.dll\0USER32.dll\0", 24);
    }
    std::memcpy(p + size - 4096, marker.constData(), size_t(marker.size()));
    return bytes;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString game = dir.filePath(QStringLiteral("Game"));
    QDir().mkpath(game);
    QStringList files;
    const qint64 size = 64 * 1024 * 1024;
    for (int i = 0; i < 8; ++i) {
        // Seven name Direct3D 11 and the last Direct3D 12, so every byte of every file is looked at.
        const QString path = game + QStringLiteral("/game%1.exe").arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(fakeExecutable(size, unsigned(i), i == 7 ? "d3d12.dll" : "d3d11.dll"));
        files.append(path);
    }

    const int rounds = 5;
    GameAPI api = GameAPI::unknown;
    detectFolderAPI(game); // warm the page cache for both sides
    const double detect = perCallMillis(rounds, [&] { api = detectFolderAPI(game); });
    const double grep = perCallMillis(rounds, [&] {
        QProcess grep;
        grep.setStandardOutputFile(QProcess::nullDevice());
        grep.start(QStringLiteral("grep"),
                   QStringList{QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("d3d12.dll")} +
                       files);
        grep.waitForFinished();
    });
    std::printf(
        "detectFolderAPI (8 x 64 MiB): %8.1f ms (%s)   grep -c -F: %8.1f ms   ratio %.2f (goal <= 1.5)\n",
        detect, qPrintable(rawValue(api)), grep, detect / grep);
    return 0;
}
