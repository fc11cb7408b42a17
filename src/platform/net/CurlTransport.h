#pragma once
#include <memory>

#include "engine/Http.h"

namespace platform {

// Real transport over libcurl's multi interface (TLS verified, time limited).
std::unique_ptr<engine::HttpTransport> MakeCurlTransport(long timeoutSeconds = 30);

}  // namespace platform
