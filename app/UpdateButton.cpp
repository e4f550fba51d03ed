/*
 * Shows the updater's current offer as a flat button and passes clicks back to it. The offer
 * itself stays in the updater: its availableChanged signal runs refresh(), which reads available()
 * anew and either hides the button or rebuilds its font, text, icon and tooltip.
 */
#include "app/UpdateButton.h"

#include "app/Updater.h"
#include "bottles/L10n.h"
#include "look/Look.h"

#include <QEvent>
#include <QTextDocument>

namespace davlo {

UpdateButton::UpdateButton(Updater& updater, QWidget* parent) : QToolButton(parent), m_updater(updater)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setSymbolName(this, QStringLiteral("arrow.down.circle.fill"));
    connect(this, &QToolButton::clicked, &m_updater, &Updater::openDownload);
    connect(&m_updater, &Updater::availableChanged, this, &UpdateButton::refresh);
    // The signal tells only of later changes; this call picks up an offer found before the button
    // existed, or hides the button.
    refresh();
}

void UpdateButton::refresh()
{
    const std::optional<Updater::Release>& release = m_updater.available();
    setVisible(release.has_value());
    if (!release)
        return;
    setFont(scaledFont(TextStyle::title3));
    // The version comes from the service: "&" must show as itself.
    setText(escapeMnemonic(L10n::format(QStringLiteral("Update to %@"), {release->version})));
    // The icon is as tall as a line of the font, so the font has to be set before this.
    const int side = QFontMetrics(font()).height();
    setIconSize(QSize(side, side));
    setIcon(symbolIcon(QStringLiteral("arrow.down.circle.fill"), fennowAccent(palette())));
    // Tooltips guess rich text; the notes are the service's text, shown as they stand.
    setToolTip(Qt::convertFromPlainText(
        release->notes.value_or(QStringLiteral(
            "A new version of DAVLO is available. Download it and replace the app in Applications.")),
        Qt::WhiteSpaceNormal));
}

void UpdateButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon is drawn in a colour taken from the palette, so a new palette needs a new icon.
    // Without an offer the button is hidden, and refresh() draws it when one comes.
    if (event->type() == QEvent::PaletteChange && m_updater.available())
        setIcon(symbolIcon(QStringLiteral("arrow.down.circle.fill"), fennowAccent(palette())));
}

} // namespace davlo
