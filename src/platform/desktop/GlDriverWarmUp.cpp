#include "platform/desktop/GlDriverWarmUp.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {

namespace {
// Where Mesa looks for its DRI driver: LIBGL_DRIVERS_PATH's first folder, else the dri folder
// beside its GLX library.
std::string MesaDriver(void* glxMesa) {
    std::string dir;
    if (const char* path = std::getenv("LIBGL_DRIVERS_PATH"); path && *path) {
        dir = path;
        dir = dir.substr(0, dir.find(':'));
    } else {
        link_map* map = nullptr;
        if (dlinfo(glxMesa, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
        const std::string file = map->l_name;
        const size_t slash = file.rfind('/');
        if (slash == std::string::npos) return {};
        dir = file.substr(0, slash) + "/dri";
    }
    const std::string driver = dir + "/swrast_dri.so";
    return access(driver.c_str(), R_OK) == 0 ? driver : std::string();
}
}  // namespace

GlDriverWarmUp::GlDriverWarmUp() {
    loading_ = std::thread([this] {
        // As SDL and Mesa open them, so that their own opening finds nothing left to do.
        if (void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL)) loaded_.push_back(gl);
        void* glxMesa = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!glxMesa) return;
        loaded_.push_back(glxMesa);
        const std::string driver = MesaDriver(glxMesa);
        if (driver.empty()) return;
        if (void* dri = dlopen(driver.c_str(), RTLD_NOW | RTLD_GLOBAL)) loaded_.push_back(dri);
    });
}

void GlDriverWarmUp::Release() {
    if (loading_.joinable()) loading_.join();
    for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) dlclose(*it);
    loaded_.clear();
}

}  // namespace platform
