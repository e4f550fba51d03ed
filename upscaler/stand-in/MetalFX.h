#pragma once

// The MetalFX spatial scaler of the stand-in layer: it records its descriptor, checks the textures it
// is given against it, and resamples on the CPU (nearest pixel) when its work runs.
//
//   FAKEMTL_SCALER_REFUSE=f,g,...      pixel formats the scaler cannot be made for
//   FAKEMTL_SCALER_COLOR_USAGE=N       usage the input texture needs; shader read (1)
//   FAKEMTL_SCALER_OUTPUT_USAGE=N      usage the output texture needs; render target and shader write (6)

#include "Metal.h"

namespace fakemtl {

class MTL4Compiler;
class MTL4CommandBuffer;
class SpatialScaler;

enum class ColorProcessingMode : unsigned long { perceptual = 0, linear = 1, hdr = 2 };

class SpatialScalerDescriptor : public Object
{
public:
    SpatialScalerDescriptor();
    unsigned long inputWidth = 0, inputHeight = 0;
    unsigned long outputWidth = 0, outputHeight = 0;
    unsigned long colorTextureFormat = 0, outputTextureFormat = 0;
    ColorProcessingMode colorProcessingMode = ColorProcessingMode::perceptual;

    static bool supportsDevice(Device* device);
    // None when the device or the formats are not supported.
    Ref<SpatialScaler> newSpatialScaler(Device* device) const;
    Ref<SpatialScaler> newSpatialScaler(Device* device, MTL4Compiler* compiler) const;
};

class SpatialScaler : public Object
{
public:
    SpatialScaler(const SpatialScalerDescriptor& descriptor, bool metal4);
    unsigned long colorTextureUsage() const;
    unsigned long outputTextureUsage() const;
    void setColorTexture(Texture* texture) { color_ = Ref<Texture>::retain(texture); }
    void setOutputTexture(Texture* texture) { output_ = Ref<Texture>::retain(texture); }
    void encodeToCommandBuffer(CommandBuffer* buffer);
    void encodeToCommandBuffer(MTL4CommandBuffer* buffer);

    // The descriptor values, as the layer's report prints them.
    unsigned long inputWidth, inputHeight, outputWidth, outputHeight, colorFormat, outputFormat;
    ColorProcessingMode mode;

private:
    bool checkTextures(bool metal4) const;
    std::function<void()> work() const;
    bool metal4_;
    Ref<Texture> color_;
    Ref<Texture> output_;
};

} // namespace fakemtl
