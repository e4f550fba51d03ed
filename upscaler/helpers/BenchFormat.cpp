/*
 * Produces the pieces of a bench file as plain text and finds the values that go into them. A
 * caller gets the path from benchFilePath, can create its folder with createFolders, then writes
 * one headerLine followed by the lines appendInterval builds up. headerLine cleans the version
 * itself, so the result of d3dmetalVersion can be passed on as it is.
 */
#include "upscaler/helpers/BenchFormat.h"

#include "upscaler/UpscaleContract.h"
#include "upscaler/stand-in/PropertyList.h"

#include <charconv>
#include <sys/stat.h>

namespace davlo::upscale {

std::string benchFilePath(std::string_view value, long unixSeconds, int pid)
{
    std::string path(value);
    if (namesFolder(value))
        path += std::to_string(unixSeconds) + "-" + std::to_string(pid) + ".txt";
    return path;
}

void createFolders(const std::string& folder)
{
    // Starts at 1 so the leading slash of an absolute path does not yield an empty name. "/a/b"
    // makes "/a" at i = 2 and "/a/b" at i = 4; a folder that already exists just makes mkdir fail,
    // which is ignored.
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            ::mkdir(folder.substr(0, i).c_str(), 0777);
}

std::string sanitizeVersion(std::string_view version)
{
    std::string text;
    text.reserve(version.size());
    for (std::size_t i = 0; i < version.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for c <
        // 0x20, turning all non-ASCII text into question marks.
        const auto c = static_cast<unsigned char>(version[i]);
        // U+0080 to U+009F are control characters too; in UTF-8 they are C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < version.size() && static_cast<unsigned char>(version[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(version[i + 1]) <= 0x9F) {
            text += '?';
            // Skips the second byte of the pair, so C2 85 gives one "?" and no stray byte stays
            // behind.
            ++i;
        } else {
            text += (c < 0x20 || c == 0x7F) ? '?' : version[i];
        }
    }
    return text;
}

std::string d3dmetalVersion(const char* frameworkPath)
{
    if (!frameworkPath)
        return std::string(kUnknownVersion);
    for (const char* plist : {"/Versions/A/Resources/Info.plist", "/Resources/Info.plist"}) {
        const auto texts = fakemtl::readPlistTexts((std::string(frameworkPath) + plist).c_str(),
                                                   {"CFBundleShortVersionString", "CFBundleVersion"});
        if (!texts)
            continue;
        if (!texts->empty())
            return texts->front().second;
        // A plist that was read but has neither key ends the search; the second path is only for
        // when the first cannot be read.
        break;
    }
    return std::string(kUnknownVersion);
}

std::string headerLine(const FrameSizes& s, std::string_view version)
{
    std::string line(kBenchHeaderPrefix);
    line += "in=" + std::to_string(s.inW) + "x" + std::to_string(s.inH);
    line += " out=" + std::to_string(s.outW) + "x" + std::to_string(s.outH);
    line += s.upscaled ? " upscale=1" : " upscale=0";
    line += " d3dmetal=";
    line += sanitizeVersion(version);
    line += '\n';
    return line;
}

void appendInterval(std::string& text, std::uint64_t earlier, std::uint64_t later)
{
    const std::uint64_t nanos = later > earlier ? later - earlier : 0;
    char buffer[64];
    // 16666667 ns becomes "16.667". Even the largest 64-bit difference needs only 18 characters,
    // so the buffer suffices. to_chars writes no null, hence the append up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                      static_cast<double>(nanos) / 1'000'000.0, std::chars_format::fixed, 3);
    text.append(buffer, result.ptr);
    text += '\n';
}

} // namespace davlo::upscale
