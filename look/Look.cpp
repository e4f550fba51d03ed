/*
 * Supplies fonts, colours, palettes and symbol pictures in one consistent look.
 * installApplicationLook() sets the style and saves the startup palette; applyAppearance() then
 * replaces the application palette with the startup, light or dark one, each passed through
 * tinted() for the accent. Colour helpers choose between two values by isDark(), which judges the
 * palette they are given by its window colour. Symbols go from an SVG resource through
 * templatePixmap(), which reduces them to one colour, into a process-wide pixmap cache.
 */
#include "look/Look.h"

#include "look/AppSettings.h"
#include "look/ApplicationStyle.h"

#include <QApplication>
#include <QCache>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QWidget>
#include <memory>

namespace davlo {
namespace {

// The palette the application started with, for "System".
QPalette& startupPalette()
{
    // Filled on the first call and kept from then on, so that call must come before the
    // application palette is replaced.
    static QPalette palette = QApplication::palette();
    return palette;
}

// Fusion's own palette, the ground of the light and dark ones.
QPalette fusionPalette()
{
    // The style object is kept for the process, so later calls don't create it again. Without a
    // Fusion style, a palette built from white stands in.
    static const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : QPalette(Qt::white);
}

// Selections and links in the accent, with the colour drawn on the accent.
QPalette tinted(QPalette palette)
{
    const QColor accent = fennowAccent(palette);
    // The Disabled group is left out, so disabled selections and links keep the colours they came
    // with.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, onFennowAccent());
        palette.setColor(group, QPalette::Link, accent);
    }
    return palette;
}

QString symbolPath(const QString& name)
{
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

} // namespace

// Sizes in pixels at text scale 1; scaledFont() multiplies them by textScale().
double baseSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::subheadline: return 11;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2: return 10;
    }
    return 10;
}

double textScale()
{
    const AppSettings* settings = AppSettings::shared();
    if (!settings)
        return 1.0;
    // Zero serves as the mark for "not set", so a missing value and a stored 0 both give 1.0. The
    // setting is read on each call, so fonts made after a change use the new scale.
    const double scale = settings->defaults().doubleValue(QStringLiteral("textScale"), 0.0);
    return scale == 0.0 ? 1.0 : scale;
}

QFont scaledFont(TextStyle style)
{
    QFont font = QApplication::font();
    // Rounded to whole pixels: body at scale 1.15 is 13 * 1.15 = 14.95, so 15. The lower bound of
    // 1 is there because QFont refuses a pixel size of zero or less.
    font.setPixelSize(qMax(1, qRound(baseSize(style) * textScale())));
    font.setWeight(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
    return font;
}

// Copies the text run by run and puts zero-width spaces into runs of more than 40 characters, so
// that a label can wrap them. A run of 50 letters gets one after the 20th and one after the 40th;
// a run of exactly 40 is copied unchanged. The result may differ from the input, so it is for
// display and not for use as a path.
QString withBreakChances(const QString& text)
{
    // Shorter runs are words the label wraps by itself.
    constexpr qsizetype kLongest = 40;
    constexpr qsizetype kPiece = 20;
    const QChar chance(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / kPiece);
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (end - i > kLongest) {
            qsizetype sinceChance = 0;
            for (qsizetype k = i; k < end; ++k) {
                out += text.at(k);
                ++sinceChance;
                // No chance goes after the last character, inside a surrogate pair or before a
                // combining mark. When the 20th character is such a place, the count runs on and
                // the chance comes at the next allowed one.
                const bool between =
                    k + 1 < end && !text.at(k + 1).isLowSurrogate() && !text.at(k + 1).isMark();
                // A slash gives a chance at once and restarts the count, so paths tend to break
                // between their parts.
                if (between && (sinceChance >= kPiece || text.at(k) == QLatin1Char('/'))) {
                    out += chance;
                    sinceChance = 0;
                }
            }
        } else {
            out += QStringView(text).mid(i, end - i);
        }
        i = end;
        // White space is copied as it is, and the next run starts after it, so each pass of the
        // outer loop moves forward.
        while (i < text.size() && text.at(i).isSpace())
            out += text.at(i++);
    }
    return out;
}

QColor colorFromHex(quint32 value)
{
    // The value is laid out as 0xRRGGBB, and bits above the lowest 24 are ignored. 0xFF8000 gives
    // red 1.0, green 128/255 (about 0.50) and blue 0, fully opaque.
    return QColor::fromRgbF(((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f, (value & 0xFF) / 255.0f, 1.0f);
}

bool isDark(const QPalette& palette)
{
    // The light palette's window (0xEC) has a lightness of about 0.93, the dark one's (0x1E) about
    // 0.12.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor fennowAccent(const QPalette& palette)
{
    if (isDark(palette))
        return QColor::fromRgbF(0.62f, 0.62f, 0.62f, 1.0f);
    return QColor::fromRgbF(0.0f, 0.62f, 0.33f, 1.0f);
}

QColor fennowAccent()
{
    return fennowAccent(QApplication::palette());
}

QColor onFennowAccent()
{
    // Black reads on both accents: about 6:1 on the green and 7.8:1 on the grey, where white would
    // reach about 3.5:1 and 2.7:1.
    return Qt::black;
}

QColor secondaryTextColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    // The text colour is made see-through, not mixed to a fixed grey, so it takes on some of
    // whatever lies behind it.
    color.setAlphaF(isDark(palette) ? 0.55f : 0.5f);
    return color;
}

QColor quaternaryFill(const QPalette& palette)
{
    // Alpha 46 of 255 is about 18% on dark, 20 is about 8% on light.
    return isDark(palette) ? QColor(118, 118, 128, 46) : QColor(116, 116, 128, 20);
}

QColor controlOutline(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x86, 0x86, 0x8A) : QColor(0x7A, 0x7A, 0x7E);
}

QString rawValue(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system: return QStringLiteral("System");
    case AppAppearance::light: return QStringLiteral("Light");
    case AppAppearance::dark: return QStringLiteral("Dark");
    }
    return QStringLiteral("System");
}

std::optional<AppAppearance> appearanceFromRaw(const QString& raw)
{
    // The match is exact, including case: "Dark" is found, "dark" gives none.
    for (AppAppearance appearance : allAppearances())
        if (rawValue(appearance) == raw)
            return appearance;
    return std::nullopt;
}

QPalette lightPalette()
{
    QPalette p = fusionPalette();
    // setColor without a group writes all groups, so the Disabled colours have to be set after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::ButtonText, QColor(0x1D, 0x1D, 0x1F));
    p.setColor(QPalette::Button, QColor(0xF7, 0xF7, 0xF7));
    p.setColor(QPalette::PlaceholderText, QColor(0x86, 0x86, 0x8B));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA0, 0xA0, 0xA5));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA0, 0xA0, 0xA5));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA0, 0xA0, 0xA5));
    // Tinting comes last because the accent depends on the window colour set above.
    return tinted(p);
}

QPalette darkPalette()
{
    QPalette p = fusionPalette();
    p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x2A));
    p.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x34));
    p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xF0));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xF0));
    p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xF0));
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3C));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x52));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x46));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x32));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x34));
    p.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xF0));
    p.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x74));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x74));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x74));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2C, 0x2C, 0x2E));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x24, 0x24, 0x26));
    return tinted(p);
}

void installApplicationLook()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The light and dark palettes are made for Fusion; other styles draw some controls from
    // the desktop's theme and ignore parts of them.
    QApplication::setStyle(new ApplicationStyle);
    // Saves the palette while no appearance has been applied yet; applyAppearance() returns to it
    // for "System".
    startupPalette();
}

void applyAppearance(AppAppearance appearance)
{
    startupPalette(); // remember the first palette before it is replaced
    switch (appearance) {
    // tinted() works on a copy, so the saved palette stays as it was and can be applied again.
    case AppAppearance::system: QApplication::setPalette(tinted(startupPalette())); break;
    case AppAppearance::light: QApplication::setPalette(lightPalette()); break;
    case AppAppearance::dark: QApplication::setPalette(darkPalette()); break;
    }
}

void applyStoredAppearance()
{
    const AppSettings* settings = AppSettings::shared();
    const QString raw = settings ? settings->defaults().stringValue(QStringLiteral("appearance"), QStringLiteral("System"))
                                 : QStringLiteral("System");
    // An unknown stored name falls back to the system appearance.
    applyAppearance(appearanceFromRaw(raw).value_or(AppAppearance::system));
}

double rawValue(TextSize size)
{
    switch (size) {
    case TextSize::small: return 0.9;
    case TextSize::standard: return 1.0;
    case TextSize::large: return 1.15;
    case TextSize::extraLarge: return 1.3;
    }
    return 1.0;
}

QString label(TextSize size)
{
    switch (size) {
    case TextSize::small: return QStringLiteral("Small");
    case TextSize::standard: return QStringLiteral("Default");
    case TextSize::large: return QStringLiteral("Large");
    case TextSize::extraLarge: return QStringLiteral("Extra Large");
    }
    return {};
}

std::optional<TextSize> textSizeFromRaw(double raw)
{
    // Doubles are compared exactly, so 1.15 finds large while 1.1 finds nothing.
    for (TextSize size : allTextSizes())
        if (rawValue(size) == raw)
            return size;
    return std::nullopt;
}

QList<TextSize> allTextSizes()
{
    return {TextSize::small, TextSize::standard, TextSize::large, TextSize::extraLarge};
}

QList<AppAppearance> allAppearances()
{
    return {AppAppearance::system, AppAppearance::light, AppAppearance::dark};
}

bool hasSymbol(const QString& name)
{
    return QFile::exists(symbolPath(name));
}

QPixmap templatePixmap(QSvgRenderer& renderer, const QSize& box, const QColor& color, qreal devicePixelRatio)
{
    // A 16 x 16 box at ratio 1.5 becomes 24 x 24 device pixels. At least one pixel is kept, as an
    // empty image can't be painted on.
    const QSize pixels = (QSizeF(box) * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
    // Not premultiplied, so the grey value read below is the ink's own colour. Premultiplied, a
    // half transparent white would look like grey and leave a mark.
    QImage shape(pixels, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        // An invalid renderer draws nothing, and the result is a fully transparent pixmap.
        if (renderer.isValid()) {
            QSizeF size = renderer.defaultSize();
            // The drawing is fitted and centred: 20 x 10 in 32 x 32 pixels becomes 32 x 16, placed
            // 8 pixels down.
            size.scale(pixels, Qt::KeepAspectRatio);
            renderer.render(&painter, QRectF((pixels.width() - size.width()) / 2,
                                             (pixels.height() - size.height()) / 2, size.width(), size.height()));
        }
    }
    // One colour: black ink keeps its coverage, white parts are holes (a letter cut out of a
    // filled square), greys in between.
    QImage tintedImage(pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb ink = color.rgba();
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(tintedImage.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Opaque black gives 255, opaque white 0, and opaque grey 128 gives 127. Transparent
            // pixels give 0 whatever their colour.
            const int coverage = qAlpha(in[x]) * (255 - qGray(in[x])) / 255;
            // The ink's own alpha thins the result: coverage 127 with ink alpha 128 gives 63.
            const int alpha = coverage * qAlpha(ink) / 255;
            out[x] = qPremultiply(qRgba(qRed(ink), qGreen(ink), qBlue(ink), alpha));
        }
    }
    QPixmap pixmap = QPixmap::fromImage(tintedImage);
    // With the ratio set, the pixmap takes up the size of the box in logical units, not its pixel
    // count.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

namespace {

QPixmap drawSymbol(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    QSvgRenderer renderer(symbolPath(name));
    if (renderer.isValid())
        return templatePixmap(renderer, QSize(logicalSize, logicalSize), color, devicePixelRatio);
    // Without a valid SVG, an outlined rounded square marks the place. At 24 pixels its line is 2
    // wide and its box starts 3.6 in and measures 16.8.
    const int side = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, qMax(1.0, side / 12.0)));
    painter.drawRoundedRect(QRectF(side * 0.15, side * 0.15, side * 0.7, side * 0.7), side * 0.15, side * 0.15);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

QPixmap symbolPixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    // One cache for the process: pages are built again often, and every symbol means reading
    // and rendering its SVG.
    static QCache<QString, QPixmap> drawn(512);
    // The key holds everything that changes the picture, and HexArgb keeps the alpha in it.
    // Leaving one out would return a pixmap drawn for another request.
    const QString key = name + QLatin1Char('|') + QString::number(logicalSize) + QLatin1Char('|') +
                        color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(devicePixelRatio);
    if (const QPixmap* found = drawn.object(key))
        return *found;
    const QPixmap pixmap = drawSymbol(name, logicalSize, color, devicePixelRatio);
    // QCache owns the new pixmap and may delete it to stay within 512 entries, so the caller gets
    // the local copy.
    drawn.insert(key, new QPixmap(pixmap));
    return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& color)
{
    QIcon icon;
    // Several sizes let QIcon choose a close one instead of stretching a single picture.
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(symbolPixmap(name, size, color));
    return icon;
}

void setSymbolName(QWidget* widget, const QString& name)
{
    if (widget)
        widget->setProperty("symbolName", name);
}

QString escapeMnemonic(const QString& text)
{
    QString escaped = text;
    // A single ampersand would mark a shortcut letter in a label: "Save & Quit" becomes "Save &&
    // Quit", which shows one ampersand.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

} // namespace davlo
