#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QWindow;

namespace davlo {

// The brand mark at the top of the sidebar: "DAVLO" in a heavy, wide face whose first letter,
// filled with a pink gradient, turns about its vertical axis while a light band sweeps across
// it; "AVLO" stands still. With the desktop's reduce-motion wish the mark stays at rest.
// Screen readers meet it once, as "DAVLO". The turn and band are functions of one clock; a
// frame is drawn only when it moves some point of the mark by a device pixel, and one
// single-shot timer waits for the next such frame. Nothing ticks while the window is hidden,
// minimised or wholly covered. A frame repaints only the part of the mark that the turning
// letter and its shadow can reach; the rest, and the letter's shapes and shadow, are drawn
// once.
class SpinningD : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal angle READ angle WRITE setAngle)
    Q_PROPERTY(qreal sweep READ sweep WRITE setSweep)
public:
    // Milliseconds on the turn's clock.
    using Clock = std::function<qint64()>;

    explicit SpinningD(QWidget* parent = nullptr);
    ~SpinningD() override;

    // Turn of the first letter in degrees; 0 at rest. Set by hand, it is drawn as set.
    qreal angle() const { return m_angle; }
    void setAngle(qreal angle);
    // Leading edge of the light band, in widths of the first letter from the letter's leading
    // edge; -1 (wholly left of the letter) at rest.
    qreal sweep() const { return m_sweep; }
    void setSweep(qreal sweep);

    // The turn at a time on the clock: a whole turn every 2.4 s, at an even pace from 0.
    static qreal turnAt(qint64 msecs);
    // The band at a time on the clock: from -1 to 1.1 and back, 2.5 s each way, eased in and
    // out.
    static qreal sweepAt(qint64 msecs);

    // Whether the mark turns (it was shown without the reduce-motion wish); it may be resting
    // while hidden.
    bool isTurning() const { return m_turning; }
    // Milliseconds to the next frame booked, or -1 while none is (at rest, hidden, minimised,
    // covered).
    int msecsToNextFrame() const;
    // The clock the turn follows, from its start; tests hand in one of their own.
    void setClock(Clock clock);

    // A frame of the turn: shown only if it moves some point of the letter or band by a device
    // pixel from the frame shown now.
    void showFrame(qreal angle, qreal sweep);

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
    // The frame due now, then a booking for the next that moves the mark.
    void nextFrame();
    // Whether anybody can see the mark turn.
    bool seen() const;
    void windowStateChanged(Qt::WindowState state);
    // The turn and band of a frame.
    struct Frame
    {
        qreal angle;
        qreal sweep;
    };
    static Frame frameAt(qint64 msecs) { return Frame{turnAt(msecs), sweepAt(msecs)}; }
    void drawFrame(const Frame& frame);
    // Whether going from one frame to the other moves some point of the mark by a pixel.
    bool moves(const Frame& from, const Frame& to) const;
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
    bool m_turning = false;
    Clock m_clock;
    QTimer m_frameTimer;
    QPointer<QWindow> m_watchedWindow;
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
    // The desktop is being asked whether to keep still.
    bool m_asking = false;
};

} // namespace davlo
