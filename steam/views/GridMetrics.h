#pragma once

namespace davlo::GridMetrics {

// The cover grid's adaptive columns and the cards' shape, in logical pixels.
inline constexpr int minColumnWidth = 170;
inline constexpr int maxColumnWidth = 220;
inline constexpr int columnSpacing = 18;
inline constexpr int rowSpacing = 18;
inline constexpr int verticalPadding = 4;
// Cards are 2 wide to 3 high.
inline constexpr int cardHeight(int width)
{
    return width * 3 / 2;
}

} // namespace davlo::GridMetrics
