/*
 * Supplies the two parts of the simulated platform that do real work: HTTP through curl, and
 * screenshots rendered to a PNG without a window.
 */
#include "platform/headless/HeadlessPlatform.h"

#include "engine/Http.h"
#include "platform/render/Screenshot.h"
#include "platform/net/CurlTransport.h"

namespace platform {

std::unique_ptr<engine::HttpTransport> HeadlessPlatform::MakeTransport() { return MakeCurlTransport(httpTimeoutSeconds_); }

bool HeadlessPlatform::Screenshot(engine::Engine& engine, const std::string& path) {
    return RenderToPng(engine, screen_.width, screen_.height, path);
}

}  // namespace platform
