/*
 * Builds a row of icon, texts and spinner once and refills it from the setup model afterwards. The
 * constructor fills it directly; later model signals and palette changes go through
 * scheduleRefresh, which leads to the same refresh. The background and the focus ring are painted
 * by the card itself, beneath its child widgets.
 */
#include "steam/views/StatusCard.h"

#include "bottles/L10n.h"
#include "look/BusySpinner.h"
#include "look/FocusRing.h"
#include "look/Look.h"
#include "look/Tones.h"
#include "steam/InstallerModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace davlo {

namespace {

const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kBlue(0x0A, 0x84, 0xFF);

// The 58-point tile: the symbol on its own colour, faintly.
class StateIcon : public QWidget
{
public:
    explicit StateIcon(QWidget* parent) : QWidget(parent) { setFixedSize(58, 58); }

    // Hides QWidget::show() by name and only changes what is drawn; whether the icon is visible
    // still follows the card.
    void show(const QString& symbol, const QColor& color, const QString& label)
    {
        // A refresh comes with many model changes that leave the state alone, and those need no
        // repaint here.
        if (symbol == m_symbol && color == m_color)
            return;
        m_symbol = symbol;
        m_color = color;
        setSymbolName(this, symbol);
        setAccessibleName(label);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(tile, withAlpha(m_color, 0.11));
        // Fixed at 30: the icon does not follow the text size.
        const QPixmap symbol = symbolPixmap(m_symbol, 30, m_color, devicePixelRatioF());
        // The margin is (58 - 30) / 2 = 14 on each side. The source rectangle is the whole pixmap
        // in its own pixels, so it fits the 30-point square at any pixel ratio.
        painter.drawPixmap(QRectF((width() - 30) / 2.0, (height() - 30) / 2.0, 30, 30), symbol,
                           symbol.rect());
    }

private:
    QString m_symbol;
    QColor m_color;
};

} // namespace

StatusCard::StatusCard(InstallerModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(15);

    m_icon = new StateIcon(this);
    m_icon->setObjectName(QStringLiteral("statusIcon"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    // A column of its own, centred: laid out directly in the row it would be stretched to the
    // icon's height, spreading the title and the message apart.
    auto* texts = new QWidget(this);
    texts->setObjectName(QStringLiteral("statusTexts"));
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = new QLabel(texts);
    m_title->setObjectName(QStringLiteral("statusTitle"));
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_message = new QLabel(texts);
    m_message->setObjectName(QStringLiteral("statusMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_message);
    // The stretch of 1 gives the texts all the width that the icon and the spinner leave, and so
    // decides where they wrap.
    row->addWidget(texts, 1, Qt::AlignVCenter);

    m_spinner = new BusySpinner(20, this);
    m_spinner->setObjectName(QStringLiteral("statusSpinner"));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);

    // The list works only while these signals have the same parameter types; a signal with others
    // needs its own connect.
    for (auto signal : {&InstallerModel::stateChanged, &InstallerModel::messageChanged,
                        &InstallerModel::runtimeStatusTitleChanged, &InstallerModel::phaseChanged,
                        &InstallerModel::isSteamRunningChanged})
        connect(&m_model, signal, this, &StatusCard::scheduleRefresh);
    refresh();
}

void StatusCard::scheduleRefresh()
{
    m_refreshSoon.schedule();
}

void StatusCard::refresh()
{
    const bool ready = m_model.state() == InstallerModel::State::ready;
    // The header knows the icon only as a QWidget because StateIcon is local to this source file.
    // The constructor stores nothing else there, which is what the cast relies on.
    static_cast<StateIcon*>(m_icon)->show(
        ready ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("externaldrive.fill"),
        ready ? kGreen : kBlue, L10n::tr(ready ? QStringLiteral("Ready") : QStringLiteral("Not ready")));

    m_title->setFont(scaledFont(TextStyle::headline));
    m_title->setText(m_model.statusTitle());
    m_message->setFont(scaledFont(TextStyle::callout));
    QPalette secondary = m_message->palette();
    // The colour comes from the card's palette, since the label's own text colour is already the
    // result of the previous refresh.
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    m_message->setPalette(secondary);
    m_message->setText(m_model.message());
    // A hidden label takes no room in the column, so the title alone is centred beside the icon.
    m_message->setVisible(!m_model.message().isEmpty());

    // Either condition is enough: a runtime status title spins even when the state is ready, with
    // the green icon still shown.
    const bool spinning =
        m_model.state() == InstallerModel::State::checking || m_model.runtimeStatusTitle().has_value();
    m_spinner->setVisible(spinning);
}

void StatusCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 16, 16);
    // Kept in a variable because the focus ring's colour is worked out from it as well.
    const QColor fill = quaternaryFill(palette(), 0.4);
    painter.fillPath(card, fill);
    // Home hands it the focus while the setup runs with no action to take.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 16,
                       focusRingColor(palette(), seenOver(fill, palette().color(QPalette::Window))));
}

void StatusCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The refresh sets a palette on the message label, not on the card, so it does not bring this
    // event back here.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

} // namespace davlo
