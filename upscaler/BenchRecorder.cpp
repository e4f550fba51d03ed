// Frame-time recording. A frame only stores its timestamp under a short lock; formatting and file work
// happen on the flush queue and at exit.

#include "upscaler/LayerObjects.h"
#include "upscaler/UpscaleContract.h"
#include "upscaler/Upscaler.h"
#include "upscaler/helpers/BenchFormat.h"
#include "upscaler/stand-in/Dispatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace davlo::upscale {
namespace {

pthread_mutex_t gBenchLock = PTHREAD_MUTEX_INITIALIZER;
// Reserved with the library so that no frame allocates.
std::uint64_t gBenchT[kMaxRecordedFrames];
std::uint32_t gBenchN = 0;
std::uint32_t gBenchWritten = 0;
FrameSizes gBenchSizes;

// Flushes never overlap; gBenchFile is only touched while this is held.
pthread_mutex_t gBenchFlushLock = PTHREAD_MUTEX_INITIALIZER;
char* gBenchFile = nullptr;

struct Locked
{
    explicit Locked(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~Locked() { pthread_mutex_unlock(&mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    pthread_mutex_t& mutex;
};

std::uint32_t dimension(unsigned long value)
{
    return static_cast<std::uint32_t>(value);
}

// Appends in whole: with O_APPEND each write lands at the end, also when another process appends too.
void appendToFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

void benchTick(fakemtl::Object* drawable)
{
    if (!gBenchPath || !drawable)
        return;
    FrameSizes sizes;
    if (const DavloProxyDrawable* proxy = asProxy(drawable)) {
        if (!isWineLayer(drawableLayer(proxy->real())))
            return;
        sizes.inW = dimension(proxy->texture()->width());
        sizes.inH = dimension(proxy->texture()->height());
        sizes.outW = dimension(proxy->state()->outW);
        sizes.outH = dimension(proxy->state()->outH);
        sizes.upscaled = true;
    } else {
        if (!drawable->isa()->conformsTo("CAMetalDrawable") || !isWineLayer(drawableLayer(drawable)))
            return;
        if (const fakemtl::Texture* texture = drawableTexture(drawable)) {
            sizes.inW = sizes.outW = dimension(texture->width());
            sizes.inH = sizes.outH = dimension(texture->height());
        }
    }

    Locked lock(gBenchLock);
    // Read under the lock: a time read before it could land after a later one of another thread.
    const std::uint64_t now = fakemtl::uptimeNanos();
    if (gBenchN < kMaxRecordedFrames)
        gBenchT[gBenchN++] = now;
    gBenchSizes = sizes;
}

void benchFlush()
{
    Locked flushLock(gBenchFlushLock);
    std::uint32_t n = 0, written = 0;
    FrameSizes sizes;
    {
        Locked lock(gBenchLock);
        n = gBenchN;
        written = gBenchWritten;
        sizes = gBenchSizes;
    }
    if (n > written && (gBenchFile || n >= kMinFramesForFirstWrite)) {
        std::string text;
        if (!gBenchFile) {
            const std::string_view value(gBenchPath);
            if (namesFolder(value))
                createFolders(std::string(value));
            gBenchFile =
                strdup(benchFilePath(value, static_cast<long>(std::time(nullptr)), getpid()).c_str());
            text += headerLine(sizes, d3dmetalVersion(gD3DMetalPath.load(std::memory_order_acquire)));
        }
        text.reserve(text.size() + std::size_t(n - written) * 8);
        // Entries below n were stored before n was read under the lock and never change again.
        for (std::uint32_t j = std::max<std::uint32_t>(written, 1); j < n; ++j)
            appendInterval(text, gBenchT[j - 1], gBenchT[j]);
        appendToFile(gBenchFile, text);
    }
    Locked lock(gBenchLock);
    gBenchWritten = n;
}

} // namespace davlo::upscale
