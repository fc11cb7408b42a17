#pragma once
#include <memory>

#include "engine/Http.h"

namespace platform {

// HTTP through the browser's fetch, with the rules of the desktop's transport:
// the same answer size limit (checked as the answer arrives), a time limit for
// the whole exchange and a shorter one for the answer to begin, no line break
// or NUL in an address or header, and every failure reported as a failed
// request, never as an answer. The browser follows redirects itself; one that
// leaves https for anything else fails. Cross-origin servers must allow the
// request (CORS), as a browser requires.
std::unique_ptr<engine::HttpTransport> MakeFetchTransport(long timeoutSeconds = 30);

}  // namespace platform
