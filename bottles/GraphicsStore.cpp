/*
 * Reads a bottle's graphics layer back from its Info.plist flags; automatic is tested first
 * because it is stored with D3DMETAL set too, and no flag means WineD3D.
 */
#include "bottles/BottleStore.h"

namespace davlo {

GraphicsBackend BottleStore::graphicsBackend(const Bottle& bottle)
{
    if (plistFlag(bottle, GraphicsKeys::autoGraphics))
        return GraphicsBackend::automatic;
    if (plistFlag(bottle, GraphicsKeys::d3dmetal))
        return GraphicsBackend::d3dmetal;
    if (plistFlag(bottle, GraphicsKeys::dxmt))
        return GraphicsBackend::dxmt;
    if (plistFlag(bottle, GraphicsKeys::dxvk))
        return GraphicsBackend::dxvk;
    return GraphicsBackend::wined3d;
}

} // namespace davlo
