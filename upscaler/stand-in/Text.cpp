/*
 * Finds a font file, measures lines of text with FreeType and draws them into memory the caller
 * owns. A name goes through fontconfig to a file, which becomes a face shared by the font and its
 * lines, so a line can outlive its font. Layout decodes the text and adds up the glyph advances;
 * drawing loads the same glyphs again, as coverage bitmaps, and blends them pixel by pixel. Both
 * hold the face's mutex throughout, because each load overwrites the face's single glyph slot.
 * Fill colour and text position must be set before a line is drawn, or the defaults apply.
 */
#include "Text.h"

#include "System.h"
#include "Validation.h"

#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <mutex>

namespace fakemtl {

struct Font::Face
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    double size = 0;
    std::mutex mutex; // a face is not safe to use from two threads at once
    // The face goes first, because closing the library also frees the faces that belong to it.
    // Either may be null when opening stopped halfway.
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

// "Family-Style" as fontconfig understands it, with "Bold" in the style asking for a bold weight.
std::string matchFontFile(const char* postScriptName)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // One configuration of our own for the life of the process, so the layer never shares fontconfig's
    // current one with the game.
    static FcConfig* const config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    const std::string name(postScriptName ? postScriptName : "");
    const auto dash = name.find('-');
    // "Helvetica-Bold" splits at 9 into "Helvetica" and "Bold". Without a dash, substr takes the
    // whole name as the family and the style stays empty.
    const std::string family = name.substr(0, dash);
    const std::string style = dash == std::string::npos ? std::string() : name.substr(dash + 1);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A second family is a weaker choice, used when the first one has no match.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (style.find("Bold") != std::string::npos)
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    // Both substitutions must come before the match: they apply the configuration's rules and fill
    // in the properties the pattern leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The path belongs to the match, so it is copied into the string before the match is
    // destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

std::u32string decodeUtf8(const std::string& text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that
        // cannot start a character.
        const int extra = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : -1;
        // Also refuses a sequence cut off by the end of the text, so the loop below stays within
        // the string.
        if (extra < 0 || i + std::size_t(extra) >= text.size())
            throw TextError("invalid UTF-8 in text");
        // The mask keeps the lead byte's payload, and each continuation byte adds six bits. For E2
        // 82 AC, extra is 2 and the mask 0x0F, so the value goes from 0x2 to 0x82 to 0x20AC.
        char32_t cp = extra == 0 ? c : c & (0x7F >> (extra + 1));
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80)
                throw TextError("invalid UTF-8 in text");
            cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return out;
}

} // namespace

std::unique_ptr<Font> Font::make(const char* postScriptName, double size)
{
    const std::string file = matchFontFile(postScriptName);
    // Written as a negation so that a NaN size is refused along with zero and negative ones.
    if (file.empty() || !(size > 0))
        return nullptr;
    auto face = std::make_shared<Face>();
    face->size = size;
    // FreeType takes sizes in 64ths of a point, so 13.5 becomes 864; at 72 dots per inch a point
    // is one pixel. If a step fails, the shared face's destructor releases what the earlier steps
    // opened.
    if (FT_Init_FreeType(&face->library) != 0 ||
        FT_New_Face(face->library, file.c_str(), 0, &face->face) != 0 ||
        FT_Set_Char_Size(face->face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72) != 0)
        return nullptr;
    return std::unique_ptr<Font>(new Font(std::move(face)));
}

Font::~Font() = default;

double Font::size() const
{
    return face_->size;
}

std::unique_ptr<TextLine> TextLine::make(const std::string& utf8, const Font& font)
{
    if (faultInjected("text"))
        throw TextError("text layout failed");
    std::unique_ptr<TextLine> line(new TextLine);
    line->face_ = font.face();
    line->text_ = decodeUtf8(utf8);
    std::lock_guard lock(line->face_->mutex);
    FT_Face face = line->face_->face;
    for (char32_t c : line->text_) {
        if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            throw TextError("glyph could not be loaded");
        // The unhinted advance is 16.16 fixed point, hence the division. Fractions are kept, and
        // no kerning is applied.
        line->width_ += double(face->glyph->linearHoriAdvance) / 65536.0;
    }
    count(Counter::textLayouts);
    return line;
}

TextLine::~TextLine() = default;

std::unique_ptr<BitmapContext> BitmapContext::make(void* data, unsigned long width, unsigned long height,
                                                   unsigned bitsPerComponent, unsigned long bytesPerRow)
{
    // Four bytes per pixel are needed; a longer row is accepted, and its padding is left
    // untouched. The context keeps the pointer without owning it, so the memory must outlive it.
    if (!data || !width || !height || bitsPerComponent != 8 || bytesPerRow < width * 4)
        return nullptr;
    return std::unique_ptr<BitmapContext>(
        new BitmapContext(static_cast<std::uint8_t*>(data), width, height, bytesPerRow));
}

void BitmapContext::fillRect(double x, double y, double width, double height, double r, double g, double b,
                             double a)
{
    // Edges are rounded, then clipped to the bitmap, with the far edge excluded. From 0.4 with
    // width 2.2, columns 0 to 2 are filled, and a neighbour starting at 2.6 begins at column 3.
    const auto x0 = std::max<long>(0, std::lround(x)),
               x1 = std::min<long>(long(width_), std::lround(x + width));
    const auto y0 = std::max<long>(0, std::lround(y)),
               y1 = std::min<long>(long(height_), std::lround(y + height));
    // Colour is multiplied by alpha and stored blue first. The pixel replaces what was there, so a
    // translucent fill does not blend.
    const std::uint8_t pixel[4] = {
        std::uint8_t(std::lround(b * a * 255)), std::uint8_t(std::lround(g * a * 255)),
        std::uint8_t(std::lround(r * a * 255)), std::uint8_t(std::lround(a * 255))};
    for (long py = y0; py < y1; ++py)
        for (long px = x0; px < x1; ++px)
            std::memcpy(data_ + (height_ - 1 - std::size_t(py)) * bytesPerRow_ + std::size_t(px) * 4, pixel,
                        4);
}

void BitmapContext::setFillColor(double r, double g, double b, double a)
{
    fill_[0] = r;
    fill_[1] = g;
    fill_[2] = b;
    fill_[3] = a;
}

void BitmapContext::setTextPosition(double x, double y)
{
    textX_ = x;
    textY_ = y;
}

// Source over, premultiplied.
void BitmapContext::blend(long x, long yFromBottom, double coverage)
{
    // Glyph parts outside the bitmap are clipped here, so callers may pass any position.
    if (x < 0 || yFromBottom < 0 || x >= long(width_) || yFromBottom >= long(height_) || coverage <= 0)
        return;
    std::uint8_t* p = data_ + (height_ - 1 - std::size_t(yFromBottom)) * bytesPerRow_ + std::size_t(x) * 4;
    const double alpha = fill_[3] * coverage;
    // The source is already multiplied by its alpha, so only the old value is scaled: white at
    // alpha 0.5 over 100 gives 127.5 + 50, stored as 178.
    const double source[4] = {fill_[2] * alpha, fill_[1] * alpha, fill_[0] * alpha, alpha};
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(std::lround(std::min(255.0, source[i] * 255 + p[i] * (1 - alpha))));
}

void BitmapContext::drawLine(const TextLine& line)
{
    std::lock_guard lock(line.face_->mutex);
    FT_Face face = line.face_->face;
    double penX = textX_;
    const long baseline = std::lround(textY_);
    for (char32_t c : line.text_) {
        if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
            throw TextError("glyph could not be drawn");
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // The pen keeps its fraction and is rounded for each glyph, so errors do not add up:
        // advances of 7.4 put pens at 0, 7 and 15, not 14.
        const long left = std::lround(penX) + glyph->bitmap_left;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const std::uint8_t value = bitmap.buffer[long(row) * bitmap.pitch + col];
                // Bitmap rows run downwards while y runs upwards. With the baseline at 5 and a top
                // of 9, row 0 lands at y 13 and row 1 at 12.
                blend(left + long(col), baseline + glyph->bitmap_top - 1 - long(row), value / 255.0);
            }
        penX += double(glyph->linearHoriAdvance) / 65536.0;
    }
}

} // namespace fakemtl
