/*
 * Draws a scene into a memory surface with SDL's software renderer, packs it as PNG through
 * SDL_image and puts the bytes on disk with plain POSIX calls. RenderToPng runs these stages in
 * order, and a stage that fails ends the run with false. The PNG is built whole in memory before
 * the target is opened, so a failed encoding leaves an existing file as it was. The public
 * EncodePng wraps the caller's pixels in a surface and shares the inner encoder with RenderToPng.
 */
#include "platform/render/Screenshot.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "platform/render/Renderer.h"

namespace platform {
namespace {

// SDL_image writes the PNG into memory through this stream, so that the file
// itself is written by code that checks every write and the close.
struct MemoryStream {
    std::vector<unsigned char> bytes;
    Sint64 at = 0;
};

Sint64 StreamSize(SDL_RWops* rw) {
    return static_cast<Sint64>(static_cast<MemoryStream*>(rw->hidden.unknown.data1)->bytes.size());
}

// A position past the end is allowed, as StreamWrite grows the buffer to reach it; one before the
// start is refused and `at` stays put. With 100 bytes held, -4 from the end gives 96.
Sint64 StreamSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    auto* s = static_cast<MemoryStream*>(rw->hidden.unknown.data1);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? s->at
                                                : static_cast<Sint64>(s->bytes.size());
    if (base + offset < 0) return -1;
    s->at = base + offset;
    return s->at;
}

size_t StreamRead(SDL_RWops*, void*, size_t, size_t) { return 0; }

size_t StreamWrite(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    auto* s = static_cast<MemoryStream*>(rw->hidden.unknown.data1);
    const size_t n = size * count;
    const auto end = static_cast<size_t>(s->at) + n;
    // Grows only when the write passes the end: with 100 bytes held, 4 bytes at 8 overwrite in
    // place, while 4 bytes at 98 grow it to 102. A gap left by a seek is filled with zeros.
    if (end > s->bytes.size()) s->bytes.resize(end);
    std::memcpy(s->bytes.data() + s->at, data, n);
    s->at = static_cast<Sint64>(end);
    return count;
}

// Frees only the SDL_RWops; the MemoryStream is a local of EncodePng, which takes its bytes after
// the close.
int StreamClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

bool EncodePng(SDL_Surface* surface, std::vector<unsigned char>& out) {
    MemoryStream stream;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return false;
    rw->size = StreamSize;
    rw->seek = StreamSeek;
    rw->read = StreamRead;
    rw->write = StreamWrite;
    rw->close = StreamClose;
    rw->hidden.unknown.data1 = &stream;
    // The last argument makes SDL_image close the stream, which frees `rw` through StreamClose, so
    // `rw` must not be used after this call.
    const bool ok = IMG_SavePNG_RW(surface, rw, 1) == 0;
    out = std::move(stream.bytes);
    return ok && !out.empty();
}

}  // namespace

bool EncodePng(const engine::PixelData& pixels, std::vector<unsigned char>& out) {
    out.clear();
    // Sides below 1 are refused first, since a negative one would turn huge in the cast to size_t.
    // A 3 x 2 picture needs exactly 6 entries.
    if (pixels.width < 1 || pixels.height < 1 ||
        pixels.pixels.size() != static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height))
        return false;
    // The surface only borrows the pixels; the writer reads them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.pixels.data()),
                                                              pixels.width, pixels.height, 32, pixels.width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    // An opaque picture is written without its alpha channel: a quarter fewer bytes to pack.
    const bool opaque = std::all_of(pixels.pixels.begin(), pixels.pixels.end(),
                                    [](uint32_t p) { return (p >> 24) == 0xffu; });
    if (opaque) {
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
        // Freed before the result is tested, so a failed conversion does not leak the first
        // surface.
        SDL_FreeSurface(surface);
        surface = rgb;
        if (!surface) return false;
    }
    const bool ok = EncodePng(surface, out);
    SDL_FreeSurface(surface);
    return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    // O_TRUNC empties an existing file at once, so its old content is lost even if a later write
    // fails.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // A failed fstat counts as not regular, and then nothing is removed.
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto* at = static_cast<const unsigned char*>(data);
    std::size_t left = size;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing could be written";
            ok = false;
            break;
        }
        // write may take less than asked: if 600 of 1000 bytes go out, the next round offers the
        // other 400.
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    // The close stands first in the condition so that it runs after a failed write too, whose
    // message is then kept.
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    // Half a file is worse than none; a device such as /dev/full is not ours to remove.
    if (!ok && regular) ::unlink(path.c_str());
    return ok;
}

bool RenderToPng(engine::Engine& engine, int width, int height, const std::string& path) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    bool drawn = false;
    if (SDL_Renderer* sr = SDL_CreateSoftwareRenderer(surface)) {
        {
            Renderer renderer(sr);
            renderer.DrawScene(engine);
        }
        // Carries out drawing commands still queued, so the surface is complete before it is
        // encoded.
        SDL_RenderPresent(sr);
        SDL_DestroyRenderer(sr);
        drawn = true;
    }
    std::vector<unsigned char> png;
    const bool encoded = drawn && EncodePng(surface, png);
    SDL_FreeSurface(surface);
    if (!encoded) {
        // IMG_GetError is SDL_GetError by another name, so a renderer that could not be created
        // gives its reason here too.
        engine::Log::Error("screenshot could not be made: " + std::string(IMG_GetError()));
        return false;
    }
    std::string error;
    if (!WriteWholeFile(path, png.data(), png.size(), error)) {
        engine::Log::Error("screenshot could not be written to " + path + ": " + error);
        return false;
    }
    return true;
}

}  // namespace platform
