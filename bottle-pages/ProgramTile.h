#pragma once

#include "bottles/WinProgram.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace davlo {

// One Windows program in the bottle page's grid: its icon (or a symbol), its name on at most
// two lines, and the opening look (accent glow, pulse, spinner, "Opening…"). It starts
// nothing itself: the page acts on openRequested and menuRequested.
//
// The widget is taller than the tile: the glow and the pulse need room above the icon, so
// the tile itself is contentRect(), glowInset() below the widget's top.
class ProgramTile : public QWidget
{
    Q_OBJECT
public:
    explicit ProgramTile(QWidget* parent = nullptr);
    ProgramTile(const WinProgram& program, bool opening, QWidget* parent = nullptr);
    ~ProgramTile() override;

    // Shows another program as a freshly made tile would (no pulse, even when opening).
    void setProgram(const WinProgram& program, bool opening);
    const WinProgram& program() const { return m_program; }
    // A change while the tile is shown starts or stops the pulse.
    void setOpening(bool opening);
    bool isOpening() const { return m_opening; }
    bool isPulsing() const { return m_pulsing; }

    // The symbol drawn in place of an icon, empty while an icon image is shown.
    QString symbolName() const;
    bool hasIconImage() const { return !m_thumbnail.isNull(); }
    // "Opening…" while opening, else the name; at most two lines are drawn.
    QString displayedText() const;
    // The lines of displayedText() as drawn (the second one cut short with "…" when needed).
    QStringList displayedLines() const;
    // The name, with ", opening" while opening.
    QString accessibleLabel() const;
    // The icon's current scale about its centre (1 when not opening).
    qreal iconScale() const;

    // Runs the "Open" action as the accessibility layer does.
    void triggerOpen();

    // Geometry shared with the grid.
    static constexpr int tileWidth = 130;
    static constexpr int iconSide = 60;
    static constexpr int iconTextSpacing = 8;
    static constexpr int glowInset = 16;
    // The tile's height (without the inset) for a name, in the tile's font.
    static int tileHeight(const QString& name, const QFont& font);
    static int tileHeight(const QString& name, const QFontMetrics& metrics);
    // The tile's text font.
    static QFont textFont();
    // The symbol for a program without an icon image: "terminal.fill" for .bat in any case.
    static QString fallbackSymbol(const QString& path);
    // The rectangle of the tile inside the widget.
    QRect contentRect() const;

    QSize sizeHint() const override;

signals:
    void openRequested();
    void menuRequested(const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Return, Enter and Space open the program, as the "Open" action does.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void loadIcon();
    void setImage(const QImage& image);
    void makeAnimations();
    void stopAnimations();
    void startLook(bool opening);
    void updateHeight();

    WinProgram m_program;
    bool m_opening = false;
    bool m_pulsing = false;
    QFont m_font;
    QPixmap m_thumbnail;
    QStringList m_lines;
    // 0 = plain, 1 = fully in the opening look; eases between the two.
    qreal m_look = 0;
    qreal m_pulsePhase = 0;
    qreal m_spin = 0;
    QVariantAnimation* m_lookAnimation = nullptr;
    QVariantAnimation* m_pulseAnimation = nullptr;
    QVariantAnimation* m_spinAnimation = nullptr;
};

} // namespace davlo
