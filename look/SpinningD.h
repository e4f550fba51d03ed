#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

class QAbstractAnimation;
class QPropertyAnimation;
class QSequentialAnimationGroup;
class QVariantAnimation;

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
    // was started (reduce motion, or not shown yet). Between frames that would move nothing by
    // a pixel both rest (paused) and go on, the time made up, at the next frame that does.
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
    // The turn and band of a frame.
    struct Frame
    {
        qreal angle;
        qreal sweep;
    };
    // Asks for the turn's part of the mark to be drawn anew, unless the turn changes too little.
    void frameChanged();
    // Whether going from one frame to the other moves some point of the mark by a pixel.
    bool moves(const Frame& from, const Frame& to) const;
    // Between frames that move nothing the animations rest, and wake at the next frame that
    // does: no ticks for nothing. Ticks from now to that frame, at least 1 and at most a
    // rest's longest.
    int ticksToNextMove() const;
    void restUntilNextMove();
    void wake();
    // The turn and band the animations will reach that many milliseconds after their values'
    // last setting.
    qreal turnAt(int msecsAhead) const;
    qreal sweepAt(int msecsAhead) const;
    static qreal valueAt(const QVariantAnimation& animation, int loopTime);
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
    // The turn and band on the screen or asked for; none before the first, or after a paint
    // that drew only part of the turn's area.
    std::optional<Frame> m_drawn;
    // When the values were last set, on a clock of the turn's own.
    QElapsedTimer m_clock;
    qint64 m_angleSetAt = 0;
    qint64 m_sweepSetAt = 0;
    QTimer m_wake;
    bool m_waking = false;
    bool m_wakeMoved = false;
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
    QPointer<QPropertyAnimation> m_turn;
    QPointer<QSequentialAnimationGroup> m_sweepAnimation;
    // The desktop is being asked whether to keep still.
    bool m_asking = false;
};

} // namespace davlo
