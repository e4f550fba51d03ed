#pragma once

#include "steam/SteamGame.h"
#include "steam/views/GameImageLoader.h"

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace davlo {

class BusySpinner;
class DLSSBadge;
class GameIconView;

// The white Play button over a card's lower edge; "Starting…" with a spinner while the game
// starts, "Waiting…" with it while its play waits for the running task.
class CoverPlayButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CoverPlayButton(QWidget* parent = nullptr);
    void setStarting(bool starting);
    bool isStarting() const { return m_starting; }
    void setWaiting(bool waiting);
    bool isWaiting() const { return m_waiting; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentLeft() const;
    void placeSpinner();
    // The text and spinner of the state shown: waiting, else starting, else Play.
    void showState();
    bool busy() const { return m_starting || m_waiting; }
    bool m_starting = false;
    bool m_waiting = false;
    BusySpinner* m_spinner = nullptr;
};

// One game of the cover grid: its portrait art from Steam's image server, else its header
// image, else its icon and name; a shade, the Play button and the DLSS badge. The art zooms a
// little while the pointer is over the card.
class GameCoverCard : public QWidget
{
    Q_OBJECT
public:
    // What the card shows of the game's images.
    enum class CoverPhase {
        loadingArt,    // flat dark grey
        art,           // the portrait art
        loadingHeader, // icon and name while the header image loads
        header,        // the header image, fitted
        failed,        // icon and name
    };
    Q_ENUM(CoverPhase)

    GameCoverCard(const SteamGame& game, const QString& name, const std::optional<QString>& dlss,
                  bool starting, bool disabled, std::function<void()> play, GameImageLoader& loader,
                  const WebHosts& hosts, QWidget* parent = nullptr);

    const SteamGame& game() const { return m_game; }
    const QString& name() const { return m_name; }
    CoverPhase coverPhase() const { return m_phase; }
    bool hovering() const { return m_hovering; }
    // The art's zoom now (1.0, up to 1.04 while hovering).
    qreal artScale() const { return m_artScale; }
    CoverPlayButton* playButton() const { return m_play; }
    // The badge; null while the game never had a level that draws one.
    DLSSBadge* badge() const { return m_badge; }
    // The icon of the fallback; null until the card falls back.
    GameIconView* iconView() const { return m_icon; }

    void setName(const QString& name);
    void setDlss(const std::optional<QString>& dlss);
    void setStarting(bool starting);
    // Its play waits for the running task.
    void setWaiting(bool waiting);
    void setPlayDisabled(bool disabled);
    // Hidden games are shown at half opacity.
    void setDimmed(bool dimmed);
    void setHovering(bool hovering);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void startArt();
    void artLoaded(const std::optional<QImage>& image);
    void startHeader();
    void headerLoaded(const std::optional<QImage>& image);
    void setPhase(CoverPhase phase);
    void updateAccessibleName();
    void placeChildren();

    SteamGame m_game;
    QString m_name;
    bool m_starting = false;
    bool m_waiting = false;
    GameImageLoader& m_loader;
    std::optional<QUrl> m_artURL;
    std::optional<QUrl> m_headerURL;

    CoverPhase m_phase = CoverPhase::loadingArt;
    QImage m_image;

    bool m_hovering = false;
    qreal m_artScale = 1.0;
    QVariantAnimation* m_zoom = nullptr;

    CoverPlayButton* m_play;
    DLSSBadge* m_badge = nullptr;
    QWidget* m_fallback = nullptr;
    GameIconView* m_icon = nullptr;
    QLabel* m_fallbackName = nullptr;
    QGraphicsOpacityEffect* m_dim = nullptr;
};

} // namespace davlo
