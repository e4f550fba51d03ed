/*
 * Switches a bottle's Boost upscaler and its performance overlay by writing custom environment
 * variables and plist entries. setUpscale first settles everything that can refuse the change,
 * then writes, then asks noticeRestartIfRunning for the restart hint. setHUD stores the chosen
 * mode in the plist, from which hudMode reads it back, and derives the overlay variables from it.
 */
#include "bottles/BottleStore.h"

#include "bottles/L10n.h"

namespace davlo {

namespace {
std::optional<QString> valueWhen(bool on, const QString& value)
{
    return on ? std::optional<QString>(value) : std::nullopt;
}
} // namespace

void BottleStore::setUpscale(const Bottle& bottle, bool on, bool notify)
{
    if (on && isDXMTBoostOn(bottle)) {
        // The result is judged by reading the state again below, not by a return value.
        setDXMTMetalFX(bottle, false, false);
        // When the DXMT mode could not be switched off (its file could not be written), the
        // two upscalers would both run: refuse instead.
        if (isDXMTBoostOn(bottle)) {
            // The new text carries the message held so far, so the reason the DXMT write failed
            // stays visible.
            setAlertMessage(L10n::format(QStringLiteral("alert.boost.dxmtStillOn"),
                                         {bottle.name(), m_alertMessage.value_or(QString())}));
            return;
        }
    }
    std::optional<QString> library;
    if (on) {
        const bool installed = installUpscaler(bottle);
        library = upscalerPath(bottle);
        // Checked before `installed`, so a path problem gets its own message and not the general
        // one.
        if (!library) {
            setAlertMessage(QStringLiteral("Boost (MetalFX upscaling) can't be used for this bottle: its "
                                           "folder path contains a space."));
            return;
        }
        if (!installed) {
            setAlertMessage(QStringLiteral("Boost (MetalFX upscaling) could not be installed into ") +
                            bottle.name() + QStringLiteral("."));
            return;
        }
    }
    // Recording loads the same library, so it keeps the library named while it is on. The
    // first failed write ends the change: its report stays, no restart notice covers it.
    bool written = true;
    // Switching off while recording is on leaves the variable alone and `written` true, so the
    // remaining writes still run.
    if (on)
        written = setCustomEnvironment(bottle, QStringLiteral("DYLD_INSERT_LIBRARIES"), library);
    else if (!isBenchmarkOn(bottle))
        written = setCustomEnvironment(bottle, QStringLiteral("DYLD_INSERT_LIBRARIES"), std::nullopt);
    // The chain stops at the first failure. The plist flag comes last, so it changes only after
    // the environment writes succeeded. The scale is cleared in both directions.
    written =
        written &&
        setCustomEnvironment(bottle, QStringLiteral("DAVLO_UPSCALE"), valueWhen(on, QStringLiteral("1"))) &&
        setCustomEnvironment(bottle, QStringLiteral("DAVLO_UPSCALE_SCALE"), std::nullopt) &&
        writePlist(bottle, {{QStringLiteral("DavloUpscaleDX12"), qlonglong(on ? 1 : 0)}});
    if (written)
        noticeRestartIfRunning(notify);
}

void BottleStore::noticeRestartIfRunning(bool notify)
{
    // `notify` is tested first, so a quiet change never asks whether Wine is running.
    if (notify && isWineRunning(m_services))
        setAlertMessage(QStringLiteral("Restart Steam (or the running program) to apply this change."));
}

std::optional<QString> BottleStore::hudMode(const Bottle& bottle)
{
    if (!plistFlag(bottle, QStringLiteral("METAL_HUD")))
        return std::nullopt;
    // Only the exact string "advanced" selects that mode; a missing, empty or other value counts
    // as "fps".
    const QVariant mode = bottlePlist(bottle).value(QStringLiteral("DavloHUD"));
    if (mode.typeId() == QMetaType::QString && mode.toString() == QLatin1String("advanced"))
        return QStringLiteral("advanced");
    return QStringLiteral("fps");
}

void BottleStore::setHUD(const Bottle& bottle, const std::optional<QString>& mode)
{
    // No mode stores flag 0 and an empty string; hudMode then returns none because it checks the
    // flag first.
    writePlist(bottle, {{QStringLiteral("METAL_HUD"), qlonglong(mode ? 1 : 0)},
                        {QStringLiteral("DavloHUD"), mode.value_or(QString())}});
    // Every mode other than "fps" shows the full set; the Metal HUD then keeps its defaults.
    const bool fps = mode == QStringLiteral("fps");
    setCustomEnvironment(bottle, QStringLiteral("MTL_HUD_ELEMENTS"), valueWhen(fps, QStringLiteral("fps")));
    setCustomEnvironment(bottle, QStringLiteral("MTL_HUD_SCALE"), valueWhen(fps, QStringLiteral("0.12")));
    setCustomEnvironment(bottle, QStringLiteral("MTL_HUD_OPACITY"), valueWhen(fps, QStringLiteral("0.85")));
    setCustomEnvironment(bottle, QStringLiteral("MTL_HUD_DISABLE_MENU_BAR"),
                         valueWhen(fps, QStringLiteral("1")));
    // "advanced" gives "full" here and nullopt for the four MTL_HUD variables above; no mode gives
    // nullopt for all six.
    setCustomEnvironment(bottle, QStringLiteral("DXVK_HUD"),
                         mode ? std::optional<QString>(fps ? QStringLiteral("fps") : QStringLiteral("full"))
                              : std::nullopt);
    setCustomEnvironment(bottle, QStringLiteral("DAVLO_UPSCALE_LABEL"),
                         valueWhen(mode.has_value(), QStringLiteral("1")));
}

} // namespace davlo
