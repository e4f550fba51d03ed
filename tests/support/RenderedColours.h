#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace davlo::test {

// What a view really drew, read from its pixels: the colours a user sees, whatever the widgets
// claim their palettes hold.

// Relative luminance of an opaque sRGB colour, as contrast ratios are defined on it.
inline double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// From 1 (the same) to 21 (black on white).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The widget as drawn, at one pixel per logical pixel.
inline QImage rendered(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour most pixels of `area` have: the background behind text and symbols.
inline QColor dominantColour(const QImage& image, QRect area = {})
{
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            const int n = ++counts[pixel];
            if (n > bestCount) {
                bestCount = n;
                best = pixel;
            }
        }
    return QColor::fromRgb(best);
}

// The average of `area`: the fill of a control drawn with a gradient, where no one colour
// dominates.
inline QColor meanColour(const QImage& image, QRect area = {})
{
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    double r = 0, g = 0, b = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
        }
    const double n = qMax(1, area.width() * area.height());
    return QColor(qRound(r / n), qRound(g / n), qRound(b / n));
}

// The pixel of `area` that stands out most from `against`: the ink of text drawn on it.
inline QColor mostContrasting(const QImage& image, const QColor& against, QRect area = {})
{
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    QColor best = against;
    double bestRatio = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xFF000000u);
            const double ratio = contrastRatio(pixel, against);
            if (ratio > bestRatio) {
                bestRatio = ratio;
                best = pixel;
            }
        }
    return best;
}

// How well what is drawn in `area` reads against the area's background.
inline double inkContrast(const QImage& image, QRect area = {})
{
    const QColor background = dominantColour(image, area);
    return contrastRatio(mostContrasting(image, background, area), background);
}

// The pixel of middle luminance in `area`: the fill of a control drawn with a gradient, which
// its text and edges, a minority, do not shift.
inline QColor medianColour(const QImage& image, QRect area = {})
{
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    QList<QColor> pixels;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            pixels.append(QColor::fromRgb(image.pixel(x, y) | 0xFF000000u));
    if (pixels.isEmpty())
        return {};
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(),
                     [](const QColor& a, const QColor& b) { return luminance(a) < luminance(b); });
    return pixels.at(pixels.size() / 2);
}

// The pixels of `area` that focus changed, from `unfocused` to `focused`, into a colour that
// reads (3:1) on the control's own fill, the middle of its inside without focus: the ring that
// shows the focus. A ring in the fill's own colour family counts for nothing.
inline int focusRingPixels(const QImage& unfocused, const QImage& focused, QRect area)
{
    area = area.intersected(unfocused.rect()).intersected(focused.rect());
    const QColor fill = medianColour(unfocused, area.adjusted(3, 3, -3, -3));
    int ring = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb before = unfocused.pixel(x, y) | 0xFF000000u;
            const QRgb after = focused.pixel(x, y) | 0xFF000000u;
            if (before != after && contrastRatio(QColor::fromRgb(after), fill) >= 3.0)
                ++ring;
        }
    return ring;
}

// The ring pixels (see focusRingPixels) that keyboard focus draws on `control`, from the
// window as drawn with focus on `elsewhere` and then on the control, as keys move it. The window
// must be active.
inline int focusRingPixelsOf(QWidget* control, QWidget* elsewhere)
{
    QWidget* window = control->window();
    // What a Tab key sets; setFocus alone leaves it as it was.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    elsewhere->setFocus(Qt::TabFocusReason);
    const QImage unfocused = rendered(window);
    control->setFocus(Qt::TabFocusReason);
    if (!control->hasFocus())
        return 0;
    const QImage focused = rendered(window);
    return focusRingPixels(unfocused, focused, QRect(control->mapTo(window, QPoint(0, 0)), control->size()));
}

// The pixels of `area` whose colour focus changed by 3:1 or more: what focus adds that reads
// against what stood there before, not a frame merely widened in nearly its own colour.
inline int pixelsFocusChangedVisibly(const QImage& unfocused, const QImage& focused, QRect area)
{
    area = area.intersected(unfocused.rect()).intersected(focused.rect());
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrastRatio(QColor::fromRgb(unfocused.pixel(x, y) | 0xFF000000u),
                              QColor::fromRgb(focused.pixel(x, y) | 0xFF000000u)) >= 3.0)
                ++changed;
    return changed;
}

// The ring's colour, the one most of the pixels focus changed in `area` took, against the
// least contrasting of what lies beside it: the control's own fill four pixels in from its
// left edge, clear of its frame and its text, from top to bottom (a gradient fill changes
// from top to bottom only), and the window one pixel outside it. 0 when focus changed
// nothing.
inline double focusRingLeastContrast(const QImage& unfocused, const QImage& focused, QRect area)
{
    area = area.intersected(unfocused.rect()).intersected(focused.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (unfocused.pixel(x, y) != focused.pixel(x, y))
                ++counts[focused.pixel(x, y) | 0xFF000000u];
    if (counts.isEmpty())
        return 0;
    const QRgb ringRgb =
        std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    const QColor ring = QColor::fromRgb(ringRgb);
    double least = 21;
    const auto judge = [&](int x, int y) {
        if (unfocused.rect().contains(x, y))
            least = qMin(least, contrastRatio(ring, QColor::fromRgb(unfocused.pixel(x, y) | 0xFF000000u)));
    };
    for (int y = area.top() + 4; y <= area.bottom() - 4; ++y)
        judge(area.left() + 4, y);
    const QRect outside = area.adjusted(-1, -1, 1, 1);
    for (int x = area.left() + 4; x <= area.right() - 4; ++x) {
        judge(x, outside.top());
        judge(x, outside.bottom());
    }
    for (int y = area.top() + 4; y <= area.bottom() - 4; ++y) {
        judge(outside.left(), y);
        judge(outside.right(), y);
    }
    return least;
}

} // namespace davlo::test
