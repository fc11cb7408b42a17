#include "platform/render/SvgDecode.h"

#if ORNAMO_RSVG
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#endif

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/Log.h"
#include "platform/render/ImageDecode.h"

namespace platform {

#if !ORNAMO_RSVG
// Built without an SVG renderer (the browser build): no document can be drawn.
std::optional<float> SvgAspect(std::string_view) { return std::nullopt; }
std::optional<engine::PixelData> RenderSvg(std::string_view, int, int) { return std::nullopt; }
#else
namespace {

#ifndef ORNAMO_RSVG_LIBRARY
#define ORNAMO_RSVG_LIBRARY "librsvg-2.so.2"
#endif

// The functions of librsvg (and of the cairo and GLib under it) the renderer calls.
// The library is loaded when the first document is drawn, not with the program: a
// window that never shows a flag never maps it and the libraries it brings.
struct RsvgApi {
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
    decltype(&::cairo_destroy) destroy = nullptr;
    decltype(&::rsvg_handle_new_from_data) new_from_data = nullptr;
    decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size_in_pixels = nullptr;
    decltype(&::rsvg_handle_get_intrinsic_dimensions) intrinsic_dimensions = nullptr;
    decltype(&::cairo_image_surface_create) image_surface_create = nullptr;
    decltype(&::cairo_surface_status) surface_status = nullptr;
    decltype(&::cairo_create) create = nullptr;
    decltype(&::cairo_scale) scale = nullptr;
    decltype(&::rsvg_handle_render_document) render_document = nullptr;
    decltype(&::cairo_surface_flush) surface_flush = nullptr;
    decltype(&::cairo_image_surface_get_data) image_surface_get_data = nullptr;
    decltype(&::cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
};

RsvgApi& Rsvg() {
    static RsvgApi api;
    return api;
}

// Loads librsvg once per process (never unloaded); false, logged once, when it or one
// of its functions is missing. Only after it returned true is Rsvg() called.
bool LoadRsvg() {
    static const bool loaded = [] {
        void* library = dlopen(ORNAMO_RSVG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            engine::Log::Error(std::string("SVG: ") + (why ? why : "librsvg cannot be loaded"));
            return false;
        }
        RsvgApi api;
        bool complete = true;
        // cairo's and GLib's functions are found through librsvg, which links them.
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (!function) {
                engine::Log::Error(std::string("SVG: librsvg has no ") + name);
                complete = false;
            }
        };
        find(api.object_unref, "g_object_unref");
        find(api.error_free, "g_error_free");
        find(api.surface_destroy, "cairo_surface_destroy");
        find(api.destroy, "cairo_destroy");
        find(api.new_from_data, "rsvg_handle_new_from_data");
        find(api.intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
        find(api.intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
        find(api.image_surface_create, "cairo_image_surface_create");
        find(api.surface_status, "cairo_surface_status");
        find(api.create, "cairo_create");
        find(api.scale, "cairo_scale");
        find(api.render_document, "rsvg_handle_render_document");
        find(api.surface_flush, "cairo_surface_flush");
        find(api.image_surface_get_data, "cairo_image_surface_get_data");
        find(api.image_surface_get_stride, "cairo_image_surface_get_stride");
        if (complete) Rsvg() = api;
        return complete;
    }();
    return loaded;
}

struct HandleDeleter {
    void operator()(RsvgHandle* h) const { Rsvg().object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { Rsvg().surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { Rsvg().destroy(c); }
};

Handle Load(std::string_view bytes) {
    if (bytes.empty() || !LoadRsvg()) return nullptr;
    GError* error = nullptr;
    // No flags: the document may not reach outside files, and huge documents are refused.
    RsvgHandle* h = Rsvg().new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
    if (error) Rsvg().error_free(error);
    return Handle(h);
}

std::optional<std::pair<double, double>> Size(RsvgHandle* h) {
    gdouble w = 0, h2 = 0;
    if (!Rsvg().intrinsic_size_in_pixels(h, &w, &h2)) {
        // Only a viewBox: its proportions stand for the size.
        gboolean hasViewBox = FALSE;
        RsvgRectangle box{};
        Rsvg().intrinsic_dimensions(h, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &box);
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
        Rsvg().image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (Rsvg().surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(Rsvg().create(surface.get()));
        // Stretched to the pixels asked for, whatever the document's proportions.
        Rsvg().scale(cr.get(), width / size->first, height / size->second);
        const RsvgRectangle viewport{0, 0, size->first, size->second};
        GError* error = nullptr;
        const gboolean drawn = Rsvg().render_document(h.get(), cr.get(), &viewport, &error);
        if (error) Rsvg().error_free(error);
        if (!drawn) return std::nullopt;
    }
    Rsvg().surface_flush(surface.get());
    engine::PixelData out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const unsigned char* data = Rsvg().image_surface_get_data(surface.get());
    const int stride = Rsvg().image_surface_get_stride(surface.get());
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
