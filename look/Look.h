#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <optional>

class QSvgRenderer;
class QWidget;

namespace davlo {

// The text styles of the window, each with its base size in logical pixels.
enum class TextStyle {
    largeTitle, // 26
    title,      // 22
    title2,     // 17
    title3,     // 15
    headline,   // 13, semibold
    subheadline, // 11
    body,       // 13
    callout,    // 12
    footnote,   // 10
    caption,    // 10
    caption2,   // 10
};

// The style's size before the text-size factor.
double baseSize(TextStyle style);
// The factor read from "textScale" in the shared settings at every call; 0, an absent key or
// no settings count as 1.0, any other value is used as it is.
double textScale();
// The window font of the style scaled by textScale(): semibold for headline, regular otherwise.
QFont scaledFont(TextStyle style);

// The text with zero-width break chances in every run without white space too long for a
// line (a long file name or path): after each "/" and every 20 characters, never inside a
// character. A word-wrapping label then breaks such a run instead of running past its edge.
QString withBreakChances(const QString& text);

// 0xRRGGBB as an opaque sRGB colour; bits above 23 are ignored.
QColor colorFromHex(quint32 value);

// Whether a palette is a dark one (its window colour is dark).
bool isDark(const QPalette& palette);
// The accent: green (0, 0.62, 0.33) in light palettes, grey 0.62 in dark ones. Resolve it at
// paint time from the palette being drawn with, so an appearance change recolours it at once.
QColor fennowAccent(const QPalette& palette);
// The accent for the application's current palette.
QColor fennowAccent();
// The colour of text and symbols drawn on the accent: black in both appearances.
QColor onFennowAccent();

// Text of lesser weight (a description under a title): the window text, fainter.
QColor secondaryTextColor(const QPalette& palette);
// The faint fill behind cards and grouped rows.
QColor quaternaryFill(const QPalette& palette);
// The edge of a control or card drawn on the window or a field (a check box's box, a card
// without art): 3:1 on the window and on the base colour.
QColor controlOutline(const QPalette& palette);

enum class AppAppearance { system, light, dark };
QString rawValue(AppAppearance appearance);
// Exact, case-sensitive match of "System", "Light", "Dark"; anything else gives none.
std::optional<AppAppearance> appearanceFromRaw(const QString& raw);
// Once, right after the application object is made: the Fusion style the palettes are made
// for, and the palette the application started with, which "System" puts back.
void installApplicationLook();
// Sets the whole application's palette: light or dark Fusion palettes; system puts back the
// palette the application started with. Every palette takes the accent for selections and links.
void applyAppearance(AppAppearance appearance);
// The stored "appearance" applied; a text that matches none counts as system.
void applyStoredAppearance();
// The application's own light and dark palettes.
QPalette lightPalette();
QPalette darkPalette();

enum class TextSize { small, standard, large, extraLarge };
double rawValue(TextSize size);
// "Small", "Default", "Large", "Extra Large".
QString label(TextSize size);
// Exact comparison with 0.9, 1.0, 1.15 and 1.3; any other value gives none.
std::optional<TextSize> textSizeFromRaw(double raw);
// The four sizes in the order they are offered.
QList<TextSize> allTextSizes();
QList<AppAppearance> allAppearances();

// A symbol of the window by its system name ("checkmark.circle.fill", "gamecontroller", ...),
// drawn from our own SVG in the given colour. The SVGs are drawn in black; white parts are holes.
// An unknown name draws a neutral placeholder. Drawn once per name, size, colour and pixel ratio
// for the whole process. Main thread.
QPixmap symbolPixmap(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& color);
// An SVG drawn as a template: fitted into `box` keeping its shape, in one colour (black ink
// drawn, white parts holes). Symbols and brand logos are drawn this way.
QPixmap templatePixmap(QSvgRenderer& renderer, const QSize& box, const QColor& color, qreal devicePixelRatio = 1.0);
// Whether a symbol of that name exists in the resources.
bool hasSymbol(const QString& name);
// Marks a widget with the symbol name it shows (property "symbolName"), for tests.
void setSymbolName(QWidget* widget, const QString& name);

// Outside text (names, paths, program output) shown as it is: no rich text, no mnemonics.
QString escapeMnemonic(const QString& text);

} // namespace davlo
