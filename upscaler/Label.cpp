// The upscaling label: the input and output sizes, drawn once per state into a small texture of the
// state's pixel format and copied into the top-left corner of every upscaled frame.

#include "upscaler/LayerObjects.h"
#include "upscaler/Upscaler.h"
#include "upscaler/helpers/LabelPixels.h"
#include "upscaler/stand-in/Text.h"

#include <exception>
#include <memory>
#include <vector>

namespace davlo::upscale {
namespace {

// Works in two stages: the text is drawn white on opaque black in a plain 8-bit, four-channel
// bitmap, then converted to the state's pixel format for upload. An empty Ref comes back when the
// font, context, device or texture is missing, or when the label would not fit the output.
fakemtl::Ref<fakemtl::Texture> renderLabel(const DavloLayerState* state, fakemtl::Device* device)
{
    const double fontSize = labelFontSize(state->outH);
    const std::unique_ptr<fakemtl::Font> font = fakemtl::Font::make("Helvetica-Bold", fontSize);
    if (!font)
        return {};
    const std::unique_ptr<fakemtl::TextLine> line =
        fakemtl::TextLine::make(labelText(state->inW, state->inH, state->outW, state->outH), *font);
    const LabelMetrics metrics = labelMetrics(line->typographicWidth(), fontSize);
    if (!labelFits(metrics, state->outW, state->outH))
        return {};

    // Four bytes per pixel with no row padding, so the row stride passed to the context is width *
    // 4: a 200-pixel-wide label has 800-byte rows.
    std::vector<std::uint8_t> bitmap(metrics.width * metrics.height * 4);
    const std::unique_ptr<fakemtl::BitmapContext> context =
        fakemtl::BitmapContext::make(bitmap.data(), metrics.width, metrics.height, 8, metrics.width * 4);
    if (!context)
        return {};
    context->fillRect(0, 0, double(metrics.width), double(metrics.height), 0, 0, 0, 1);
    context->setFillColor(1, 1, 1, 1);
    context->setTextPosition(metrics.padding, 0.45 * fontSize);
    context->drawLine(*line);

    const std::vector<std::uint8_t> pixels =
        convertLabelPixels(bitmap.data(), metrics.width * metrics.height, state->format);
    fakemtl::TextureDescriptor td;
    td.pixelFormat = state->format;
    td.width = metrics.width;
    td.height = metrics.height;
    td.mipmapped = false;
    fakemtl::Ref<fakemtl::Texture> texture =
        device ? device->newTexture(td) : fakemtl::Ref<fakemtl::Texture>();
    if (!texture)
        return {};
    texture->replaceRegion({0, 0, 0}, {metrics.width, metrics.height, 1}, 0, pixels.data(),
                           metrics.width * labelBytesPerPixel(state->format));
    return texture;
}

} // namespace

// Touches label and labelTried, so the caller must hold the state's syncLock().
void makeLabel(DavloLayerState* state, fakemtl::Device* device)
{
    if (state->labelTried)
        return;
    // Set before anything can fail, so an unsupported format or a failed drawing is not tried
    // again on each frame.
    state->labelTried = true;
    if (!labelFormat(state->format))
        return;
    try {
        state->label = renderLabel(state, device);
    } catch (const std::exception&) {
        // The frame goes on without a label.
        state->label = {};
    }
}

void drawLabel(fakemtl::CommandBuffer* commandBuffer, DavloLayerState* state, fakemtl::Texture* real)
{
    fakemtl::Texture* label = state->label.get();
    // A blit copy needs equal pixel formats and a region that lies inside the destination, so a
    // smaller or different real texture gets no label.
    if (!label || !real || real->pixelFormat() != label->pixelFormat() || real->width() < label->width() ||
        real->height() < label->height())
        return;
    fakemtl::Ref<fakemtl::BlitEncoder> blit = commandBuffer->blitCommandEncoder();
    if (!blit)
        return;
    blit->copyFromTexture(label, 0, 0, {0, 0, 0}, {label->width(), label->height(), 1}, real, 0, 0,
                          {0, 0, 0});
    // Metal allows one open encoder per command buffer, so this one must end before anything else
    // is encoded.
    blit->endEncoding();
}

} // namespace davlo::upscale
