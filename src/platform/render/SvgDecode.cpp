#include "platform/render/SvgDecode.h"

#if ORNAMO_RSVG
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/render/ImageDecode.h"

namespace platform {

#if !ORNAMO_RSVG
// Built without an SVG renderer (the browser build): no document can be drawn.
std::optional<float> SvgAspect(std::string_view) { return std::nullopt; }
std::optional<engine::PixelData> RenderSvg(std::string_view, int, int) { return std::nullopt; }
#else
namespace {

struct HandleDeleter {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

Handle Load(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    GError* error = nullptr;
    // No flags: the document may not reach outside files, and huge documents are refused.
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
    if (error) g_error_free(error);
    return Handle(h);
}

std::optional<std::pair<double, double>> Size(RsvgHandle* h) {
    gdouble w = 0, h2 = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &h2)) {
        // Only a viewBox: its proportions stand for the size.
        gboolean hasViewBox = FALSE;
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(h, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &box);
        if (!hasViewBox) return std::nullopt;
        w = box.width;
        h2 = box.height;
    }
    if (!(w > 0) || !(h2 > 0)) return std::nullopt;
    return std::make_pair(w, h2);
}

}  // namespace

std::optional<float> SvgAspect(std::string_view bytes) {
    Handle h = Load(bytes);
    if (!h) return std::nullopt;
    const auto size = Size(h.get());
    if (!size) return std::nullopt;
    return static_cast<float>(size->first / size->second);
}

std::optional<engine::PixelData> RenderSvg(std::string_view bytes, int width, int height) {
    if (width < 1 || height < 1 || width > MAX_DECODED_SIDE || height > MAX_DECODED_SIDE) return std::nullopt;
    Handle h = Load(bytes);
    if (!h) return std::nullopt;
    const auto size = Size(h.get());
    if (!size) return std::nullopt;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        // Stretched to the pixels asked for, whatever the document's proportions.
        cairo_scale(cr.get(), width / size->first, height / size->second);
        const RsvgRectangle viewport{0, 0, size->first, size->second};
        GError* error = nullptr;
        const gboolean drawn = rsvg_handle_render_document(h.get(), cr.get(), &viewport, &error);
        if (error) g_error_free(error);
        if (!drawn) return std::nullopt;
    }
    cairo_surface_flush(surface.get());
    engine::PixelData out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Cairo keeps premultiplied 0xAARRGGBB words; the sprite wants plain R, G, B, A bytes.
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            const uint8_t bytesOut[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                                         static_cast<uint8_t>(a)};
            std::memcpy(&out.pixels[static_cast<size_t>(y) * width + x], bytesOut, 4);
        }
    }
    return out;
}

#endif

}  // namespace platform
