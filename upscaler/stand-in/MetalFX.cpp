/*
 * Models a spatial scaler that is made from a descriptor, validates its textures and copies pixels
 * on the CPU. Passing a compiler makes the Metal 4 kind, and each kind encodes only into its own
 * type of command buffer. Encoding checks the textures set at that moment and hands the buffer a
 * closure; pixels move when the buffer runs it. Environment settings and injected faults can
 * refuse a scaler or change the texture usage it demands.
 */
#include "MetalFX.h"

#include "Metal4.h"
#include "System.h"
#include "Validation.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace fakemtl {
namespace {

unsigned long usageSetting(const char* name, unsigned long fallback)
{
    const char* value = std::getenv(name);
    // Unset or empty text gives the fallback. Text that does not start with a number gives 0, and
    // a required usage of 0 is met by every texture.
    return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

bool formatRefused(unsigned long format)
{
    // Read once, on the first call, so later changes to the variable have no effect; usageSetting
    // reads its variable on every call.
    static const char* const list = std::getenv("FAKEMTL_SCALER_REFUSE");
    return !bytesPerPixel(format) || (list && listContains(list, std::to_string(format)));
}

std::string describe(const Texture* t)
{
    return std::to_string(t->width()) + "x" + std::to_string(t->height()) + " format " +
           std::to_string(t->pixelFormat()) + " usage " + std::to_string(t->usage());
}

} // namespace

SpatialScalerDescriptor::SpatialScalerDescriptor()
    : Object(Class::make("FakeFXSpatialScalerDescriptor", Class::root()))
{
}

bool SpatialScalerDescriptor::supportsDevice(Device* device)
{
    return device && !faultInjected("metalfx");
}

Ref<SpatialScaler> SpatialScalerDescriptor::newSpatialScaler(Device* device) const
{
    if (!supportsDevice(device) || faultInjected("scaler") || formatRefused(colorTextureFormat) ||
        formatRefused(outputTextureFormat))
        return {};
    return Ref<SpatialScaler>::adopt(new SpatialScaler(*this, false));
}

Ref<SpatialScaler> SpatialScalerDescriptor::newSpatialScaler(Device* device, MTL4Compiler* compiler) const
{
    // The compiler only has to be present. This path has a fault name of its own, so it can fail
    // while the older kind of scaler still works.
    if (!compiler || !supportsDevice(device) || faultInjected("mtl4scaler") ||
        formatRefused(colorTextureFormat) || formatRefused(outputTextureFormat))
        return {};
    return Ref<SpatialScaler>::adopt(new SpatialScaler(*this, true));
}

SpatialScaler::SpatialScaler(const SpatialScalerDescriptor& d, bool metal4)
    : Object(Class::make(metal4 ? "FakeMTL4FXSpatialScaler" : "FakeFXSpatialScaler", Class::root())),
      inputWidth(d.inputWidth), inputHeight(d.inputHeight), outputWidth(d.outputWidth),
      outputHeight(d.outputHeight), colorFormat(d.colorTextureFormat), outputFormat(d.outputTextureFormat),
      mode(d.colorProcessingMode), metal4_(metal4)
{
    count(Counter::scalers);
    // For example: "scaler in=1280x720 out=2560x1440 format=80/80 mode=0".
    note(std::string(metal4 ? "mtl4 scaler" : "scaler") + " in=" + std::to_string(inputWidth) + "x" +
         std::to_string(inputHeight) + " out=" + std::to_string(outputWidth) + "x" +
         std::to_string(outputHeight) + " format=" + std::to_string(colorFormat) + "/" +
         std::to_string(outputFormat) + " mode=" + std::to_string(static_cast<unsigned long>(mode)));
}

unsigned long SpatialScaler::colorTextureUsage() const
{
    return usageSetting("FAKEMTL_SCALER_COLOR_USAGE", kUsageShaderRead);
}

unsigned long SpatialScaler::outputTextureUsage() const
{
    return usageSetting("FAKEMTL_SCALER_OUTPUT_USAGE", kUsageRenderTarget | kUsageShaderWrite);
}

bool SpatialScaler::checkTextures(bool metal4) const
{
    // The checks stop at the first failure, and the null test must come before the comparisons
    // that read the textures.
    if (metal4 != metal4_) {
        validationError(metal4_ ? "Metal 4 scaler encoded into a command buffer of the older kind"
                                : "scaler encoded into a Metal 4 command buffer");
        return false;
    }
    if (!color_ || !output_) {
        validationError("scaler encoded without its textures");
        return false;
    }
    // Sizes and format must match exactly, but usage is a mask that may hold extra bits: with 1
    // required, a usage of 5 passes and 4 fails.
    const bool colorFits = color_->width() == inputWidth && color_->height() == inputHeight &&
                           color_->pixelFormat() == colorFormat &&
                           (color_->usage() & colorTextureUsage()) == colorTextureUsage();
    if (!colorFits) {
        validationError("scaler input " + describe(color_.get()) + " does not match its descriptor");
        return false;
    }
    const bool outputFits = output_->width() == outputWidth && output_->height() == outputHeight &&
                            output_->pixelFormat() == outputFormat &&
                            (output_->usage() & outputTextureUsage()) == outputTextureUsage();
    if (!outputFits) {
        validationError("scaler output " + describe(output_.get()) + " does not match its descriptor");
        return false;
    }
    return true;
}

// Nearest-pixel resampling; both formats are the same, so pixels are copied byte for byte.
std::function<void()> SpatialScaler::work() const
{
    // The closure holds its own references, so the textures outlive the scaler if need be, and
    // setting other textures later does not change work already encoded.
    return [from = color_, to = output_] {
        // Asked when the work runs, not when it is encoded; skipping leaves the output texture
        // untouched.
        if (skipResample())
            return;
        const unsigned bpp = bytesPerPixel(from->pixelFormat());
        const unsigned long inW = from->width(), inH = from->height();
        const unsigned long outW = to->width(), outH = to->height();
        for (unsigned long y = 0; y < outH; ++y) {
            // Multiplying before dividing keeps the fraction: from 720 to 1440 rows, output rows 0
            // and 1 read row 0 and row 1439 reads row 719. The result stays below inH because y
            // stays below outH.
            const std::uint8_t* row = from->pixel(0, y * inH / outH);
            std::uint8_t* out = to->pixel(0, y);
            // Columns map the same way: from 3 to 4 pixels wide, outputs 0, 1, 2, 3 read inputs 0,
            // 0, 1, 2.
            for (unsigned long x = 0; x < outW; ++x)
                std::memcpy(out + x * bpp, row + (x * inW / outW) * bpp, bpp);
        }
    };
}

void SpatialScaler::encodeToCommandBuffer(CommandBuffer* buffer)
{
    if (buffer && checkTextures(false))
        buffer->encode(work());
}

void SpatialScaler::encodeToCommandBuffer(MTL4CommandBuffer* buffer)
{
    if (!buffer || !checkTextures(true))
        return;
    // Both textures are known to be non-null after checkTextures. Their sets must be committed and
    // in use by this buffer before encoding, since residency is tested here and not when the work
    // runs.
    if (!buffer->resident(color_.get()) || !buffer->resident(output_.get())) {
        validationError("Metal 4 scaler encoded with a texture that is not resident");
        return;
    }
    buffer->encode(work());
}

} // namespace fakemtl
