#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractAnimation;

namespace davlo {

// The brand mark at the top of the sidebar: "DAVLO" in a heavy, wide face whose first letter,
// filled with a pink gradient, turns about its vertical axis while a light band sweeps across
// it; "AVLO" stands still. With the desktop's reduce-motion wish the mark stays at rest.
// Screen readers meet it once, as "DAVLO". A frame repaints only the part of the mark that the
// turning letter and its shadow can reach.
class SpinningD : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal angle READ angle WRITE setAngle)
    Q_PROPERTY(qreal sweep READ sweep WRITE setSweep)
public:
    explicit SpinningD(QWidget* parent = nullptr);
    ~SpinningD() override;

    // Turn of the first letter in degrees; 0 at rest.
    qreal angle() const { return m_angle; }
    void setAngle(qreal angle);
    // Leading edge of the light band, in widths of the first letter from the letter's leading
    // edge; -1 (wholly left of the letter) at rest.
    qreal sweep() const { return m_sweep; }
    void setSweep(qreal sweep);

    // The endless turn (2.4 s a turn) and the band's sweep (2.5 s each way), or null while none
    // was started (reduce motion, or not shown yet).
    QAbstractAnimation* turnAnimation() const;
    QAbstractAnimation* sweepAnimation() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildShapes();
    void startSpin();
    void spin();
    // Asks for the turn's part of the mark to be drawn anew, unless the turn changes too little.
    void frameChanged();
    // Whether the frame at the present turn and band moves some point of the mark by a pixel
    // from the frame last drawn.
    bool movesFromShown() const;
    // The letter with its pen; the light band at a sweep.
    QRectF letterBox() const;
    QRectF bandRect(qreal sweep) const;
    bool bandCrossesLetter(qreal sweep) const;
    // Works out the turn's part of the mark and draws the unturned letter and its shadow, once
    // per device pixel ratio and size.
    void prepareTurnArea(qreal dpr);
    // The unturned letter with its shadow and, where it crosses the letter, the band.
    const QImage& letterFrame();

    qreal m_angle = 0;
    qreal m_sweep = -1.0;
    // The turn and band last drawn, none before the first paint.
    struct Frame
    {
        qreal angle;
        qreal sweep;
    };
    std::optional<Frame> m_shown;
    // The letter and the rest of the name as outlines, already made heavy and wide; the
    // letter's advance box (its frame) and the rest's origin.
    QPainterPath m_letter;
    QPainterPath m_rest;
    QRectF m_letterFrame;
    QSizeF m_size;
    // The turn's part of the mark: from the left edge as far as the turned letter, its pen and
    // its shadow can ever reach, as high as the mark. Only it changes from frame to frame.
    // Worked out for the ratio and size m_areaRatio and m_areaSize (0: not yet).
    qreal m_areaRatio = 0;
    QSize m_areaSize;
    QRect m_turnArea;
    // The pen's outlines around the rest of the name.
    QPainterPath m_restPen;
    // The letter as it stands before the turn, in device pixels of m_uprightArea (which holds
    // its shadow too): the gradient letter, its shadow, the two together, and the frame's
    // images with the band (reused from frame to frame). The band and shadow turn with it.
    QRect m_uprightArea;
    QImage m_letterImage;
    QImage m_shadowImage;
    QImage m_restingLetter;
    QImage m_bandedLetter;
    QImage m_frameImage;
    QImage m_restImage;
    QColor m_restColor;
    QPointer<QAbstractAnimation> m_turn;
    QPointer<QAbstractAnimation> m_sweepAnimation;
    // The desktop is being asked whether to keep still.
    bool m_asking = false;
};

} // namespace davlo
