/*
 * Tunes bottles for games through plist flags, custom environment variables, a DXMT config file
 * and registry values. In optimize the direct writes come first and their results gather in one
 * flag; the registry import follows, and its callback marks the bottle only if everything counted
 * succeeded. optimizeAll runs this for each bottle under one activity line, which relies on
 * optimize calling its completion on failure too. setDXMTMetalFX switches the DXMT upscaler by
 * itself and shares the config writer and the stored boost flag with optimize.
 */
#include "bottles/BottleStore.h"

#include "bottles/BottleFiles.h"
#include "bottles/BottleSettings.h"
#include "bottles/Graphics.h"
#include "bottles/L10n.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace davlo {

namespace {

const QString kBoost = QStringLiteral("FennowBoost");

// The registry values that suit games, as raw .reg data.
QMap<QString, QMap<QString, QString>> gamingRegistry()
{
    // Strings carry their own quotes and numbers are written as dword: with eight hex digits,
    // because the values are passed on as .reg text.
    return {
        {QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\Mac Driver"),
         {{QStringLiteral("RetinaMode"), QStringLiteral("\"n\"")},
          {QStringLiteral("CaptureDisplaysForFullscreen"), QStringLiteral("\"y\"")}}},
        {QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver"),
         {{QStringLiteral("EmulateModeset"), QStringLiteral("\"y\"")}}},
        {QStringLiteral("HKEY_CURRENT_USER\\Software\\Wine\\WineDbg"),
         {{QStringLiteral("ShowCrashDialog"), QStringLiteral("dword:00000000")}}},
        {QStringLiteral(
             "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer"),
         {{QStringLiteral("NoTrayItemsDisplay"), QStringLiteral("dword:00000001")}}},
        {QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Desktop"),
         {{QStringLiteral("FontSmoothing"), QStringLiteral("\"2\"")},
          {QStringLiteral("FontSmoothingType"), QStringLiteral("dword:00000002")},
          {QStringLiteral("FontSmoothingOrientation"), QStringLiteral("dword:00000001")}}},
    };
}

} // namespace

void BottleStore::optimize(const Bottle& bottle, std::function<void()> completion)
{
    if (!ensureBottleExists(bottle)) {
        // Called for a missing bottle as well: optimizeAll counts completions, and its activity
        // line would never end if one were left out.
        if (completion)
            completion();
        return;
    }
    checkD3DMetal4(bottle);

    QVariantMap values{
        {QStringLiteral("WINEMSYNC"), qlonglong(1)},
        {QStringLiteral("WINEESYNC"), qlonglong(1)},
        {QStringLiteral("WINEDEBUG"), QStringLiteral("-all")},
        {QStringLiteral("Debug Mode"), qlonglong(0)},
        {QStringLiteral("Try To Use GPU Info"), qlonglong(1)},
        {QStringLiteral("LSApplicationCategoryType"), QStringLiteral("public.app-category.games")},
        {QStringLiteral("NSAppSleepDisabled"), true},
    };
    // The Steam bottle keeps the layer its setup gave it.
    if (!bottle.isSteam())
        values.insert(backendPlistFlags(GraphicsBackend::automatic));
    bool applied = writePlist(bottle, values);

    // The call stands left of && so that it runs even after an earlier failure. Written the other
    // way round, one failed write would skip all the later settings.
    applied =
        setCustomEnvironment(bottle, QStringLiteral("D3DM_ENABLE_METALFX"), QStringLiteral("1")) && applied;
    applied =
        setCustomEnvironment(bottle, QStringLiteral("DXVK_FRAME_RATE"), QStringLiteral("60")) && applied;
    applied = setCustomEnvironment(bottle, QStringLiteral("DXVK_ASYNC"), QStringLiteral("1")) && applied;

    // Passes the boost state as stored now, so optimizing again rewrites the file without
    // switching the user's boost on or off.
    applied = writeDXMTConfig(bottle, isDXMTBoostOn(bottle)) && applied;

    // Boost comes on once for Steam; any stored value, 0 included, is the user's own choice.
    if (bottle.isSteam() && !bottlePlist(bottle).contains(QStringLiteral("DavloUpscaleDX12")) &&
        !isDXMTBoostOn(bottle))
        setUpscale(bottle, true, false);

    importRegistryThen(bottle, gamingRegistry(),
                       [self = QPointer<BottleStore>(this), bottle, applied,
                        completion = std::move(completion)](bool imported) {
                           // Marked only once every step took, so a failed run stays on offer.
                           // A store gone meanwhile (its window closed): the mark goes to the
                           // file all the same, as the game started after it relies on it.
                           const QVariantMap mark{{QStringLiteral("FennowOptimized"), qlonglong(5)}};
                           if (applied && imported) {
                               if (self)
                                   self->writePlist(bottle, mark);
                               else
                                   updateInfoPlist(bottle, mark);
                           }
                           if (completion)
                               completion();
                       });
}

void BottleStore::optimizeAll()
{
    if (m_bottles.isEmpty()) {
        setAlertMessage(QStringLiteral("No bottles to optimize yet."));
        return;
    }
    const qsizetype count = m_bottles.size();
    const quint64 line =
        beginActivity(QStringLiteral("Optimizing ") + QString::number(count) + QStringLiteral(" bottle") +
                      (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("…"));
    // Holds the full count before the loop starts, because optimize completes at once for a
    // missing bottle. It is shared since other completions may come after this function has
    // returned: with three bottles it goes 3, 2, 1, 0, and the last one ends the line.
    auto remaining = std::make_shared<qsizetype>(count);
    const QPointer<BottleStore> self(this);
    // A copy: a vanished bottle reloads the list while we go through it.
    const QList<Bottle> bottles = m_bottles;
    for (const Bottle& bottle : bottles)
        optimize(bottle, [self, remaining, line] {
            // Counts down before looking at self, so the count stays right even when the store is
            // gone.
            if (--*remaining == 0 && self)
                self->endActivity(line);
        });
}

bool BottleStore::isOptimized(const Bottle& bottle)
{
    const QVariant level = bottlePlist(bottle).value(QStringLiteral("FennowOptimized"));
    // The type is checked first because QVariant would convert others: the string "5" or a true
    // does not count as a level. A missing key gives an invalid variant and lands in default.
    switch (level.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // optimize stores 5, so a bottle marked with 4 or less is offered the run again.
        return level.toLongLong() > 4;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = level.toDouble();
        // The fraction is cut before comparing, as for the whole numbers: 4.9 becomes 4 and fails,
        // 5.0 passes. NaN and infinity fail.
        return std::isfinite(d) && std::trunc(d) > 4;
    }
    default:
        return false;
    }
}

bool BottleStore::isDXMTBoostOn(const Bottle& bottle)
{
    return plistFlag(bottle, kBoost);
}

void BottleStore::setDXMTMetalFX(const Bottle& bottle, bool on, bool notify)
{
    // The config file comes first: if it cannot be written, the flags and the other upscaler stay
    // as they were.
    if (!writeDXMTConfig(bottle, on))
        return;
    // The two upscalers are never on together.
    if (on && isUpscaleOn(bottle))
        setUpscale(bottle, false, false);
    // Switching off does not bring back the layer used before; it picks a fixed one, D3DMetal for
    // Steam and automatic for the others.
    const GraphicsBackend layer = on                 ? GraphicsBackend::dxmt
                                  : bottle.isSteam() ? GraphicsBackend::d3dmetal
                                                     : GraphicsBackend::automatic;
    QVariantMap values = backendPlistFlags(layer);
    // Goes into the same write as the layer flags, so the stored boost and its layer change
    // together.
    values.insert(kBoost, qlonglong(on ? 1 : 0));
    // A failed write keeps its report: no restart notice replaces it.
    if (writePlist(bottle, values) &&
        setCustomEnvironment(bottle, QStringLiteral("DXMT_METALFX_SPATIAL_SWAPCHAIN"),
                             on ? std::optional<QString>(QStringLiteral("1")) : std::nullopt))
        noticeRestartIfRunning(notify);
}

bool BottleStore::writeDXMTConfig(const Bottle& bottle, bool boost)
{
    // Checked before writing, since the write below makes missing folders and could otherwise
    // bring back part of a deleted bottle.
    if (!QFileInfo(bottle.url()).isDir())
        return false;
    QByteArray text = "# Written by Fennow\nd3d11.preferredMaxFrameRate = 60\n";
    // Without boost the factor line is left out altogether. With it, a display 2560 pixels wide
    // gives "1.20".
    if (boost)
        text += "d3d11.metalSpatialUpscaleFactor = " + QByteArray::number(upscaleFactor(), 'f', 2) + '\n';
    QString error;
    if (!writeBottleFileMakingFolders(bottle, bottle.driveCURL() + QStringLiteral("/fennow/dxmt.conf"), text,
                                      &error)) {
        setAlertMessage(error);
        return false;
    }
    // The same file as Windows programs see it, with the bottle's drive folder as C:.
    setCustomEnvironment(bottle, QStringLiteral("DXMT_CONFIG_FILE"), QStringLiteral("C:/fennow/dxmt.conf"));
    return true;
}

double BottleStore::upscaleFactor() const
{
    const qint64 width = m_services.displays ? m_services.displays->mainDisplayPixelWidth() : 0;
    // From 1920 pixels up the factor is 1.2. Below that it is width / 1600 but at least 1: 1760
    // gives 1.1, while 1440, or 0 when there is no display service, gives 1.
    const double factor = width > 1919 ? 1.2 : std::max(double(width) / 1600.0, 1.0);
    return std::min(factor, 2.0);
}

} // namespace davlo
