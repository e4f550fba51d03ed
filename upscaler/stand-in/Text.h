#pragma once

// Text for labels: a font by PostScript name (matched through fontconfig; a bold sans serif stands in
// for a font this machine lacks), a one-line layout, and a bitmap drawing context with its origin at the
// bottom-left corner. Failures to lay text out are thrown as TextError, the way the system raises them.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace fakemtl {

struct TextError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Font
{
public:
    // None when no font file can be found or opened.
    static std::unique_ptr<Font> make(const char* postScriptName, double size);
    ~Font();
    double size() const;

    struct Face;
    std::shared_ptr<Face> face() const { return face_; }

private:
    explicit Font(std::shared_ptr<Face> face) : face_(std::move(face)) {}
    std::shared_ptr<Face> face_;
};

// One line of text in one font, drawn in the context's fill colour.
class TextLine
{
public:
    static std::unique_ptr<TextLine> make(const std::string& utf8, const Font& font);
    ~TextLine();
    double typographicWidth() const { return width_; }

private:
    friend class BitmapContext;
    TextLine() = default;
    std::shared_ptr<Font::Face> face_;
    std::u32string text_;
    double width_ = 0;
};

// 8-bit components, premultiplied alpha first in 32-bit little-endian words (bytes blue, green, red,
// alpha in memory), rows top to bottom in memory; drawing coordinates start at the bottom-left corner.
class BitmapContext
{
public:
    // None for another layout or rows too short for the width.
    static std::unique_ptr<BitmapContext> make(void* data, unsigned long width, unsigned long height,
                                               unsigned bitsPerComponent, unsigned long bytesPerRow);
    void fillRect(double x, double y, double width, double height, double r, double g, double b, double a);
    void setFillColor(double r, double g, double b, double a);
    void setTextPosition(double x, double y);
    void drawLine(const TextLine& line);

private:
    BitmapContext(std::uint8_t* data, unsigned long width, unsigned long height, unsigned long bytesPerRow)
        : data_(data), width_(width), height_(height), bytesPerRow_(bytesPerRow)
    {
    }
    void blend(long x, long yFromBottom, double coverage);
    std::uint8_t* data_;
    unsigned long width_, height_, bytesPerRow_;
    double fill_[4] = {0, 0, 0, 1};
    double textX_ = 0, textY_ = 0;
};

} // namespace fakemtl
