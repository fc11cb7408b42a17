#pragma once
#include <memory>

#include "engine/Http.h"

namespace engine {

// Real transport over libcurl's multi interface (TLS verified, time limited).
std::unique_ptr<HttpTransport> MakeCurlTransport(long timeoutSeconds = 30);

}  // namespace engine
