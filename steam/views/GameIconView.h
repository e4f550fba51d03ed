#pragma once

#include "steam/SteamGame.h"

#include <QImage>
#include <QWidget>
#include <optional>

namespace davlo {

// A game's icon file in a 40 × 40 rounded tile, or the controller symbol when the game has no
// icon or the file is no image. The file is read through the process-wide ImageCache.
class GameIconView : public QWidget
{
    Q_OBJECT
public:
    explicit GameIconView(const SteamGame& game, QWidget* parent = nullptr);

    // Whether the icon file is shown (else the symbol).
    bool showsIcon() const { return m_icon.has_value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> m_icon;
};

} // namespace davlo
