#include <cstddef>
#include <utility>

#include "engine/Http.h"

namespace engine {

void ScriptedTransport::Start(std::shared_ptr<HttpRequest> request) {
    if (!request) return;
    request->done = false;
    request->status = 0;
    request->response.clear();
    request->error.clear();
    log_.push_back(request);
    pending_.push_back(std::move(request));
}

void ScriptedTransport::Poll() {
    // Only what was queued before this call is due: a handler that starts a request sees it
    // answered one Poll later, as the real transport would.
    const size_t due = pending_.size();
    std::vector<std::shared_ptr<HttpRequest>> next(pending_.begin(),
                                                   pending_.begin() + static_cast<std::ptrdiff_t>(hung_));
    for (size_t i = hung_; i < due; ++i) {
        // A copy, since the handler may start requests and so grow pending_.
        std::shared_ptr<HttpRequest> request = pending_[i];
        Answer answer = handler_ ? handler_(*request) : Answer{};
        if (answer.never) {
            // Asked once only, so a handler that counts its calls sees each request once.
            next.push_back(std::move(request));
            continue;
        }
        if (answer.error.empty()) {
            request->status = answer.status;
            request->response = std::move(answer.body);
            request->error.clear();
        } else {
            // A transport failure means no answer came, as with the real transport.
            request->status = 0;
            request->response.clear();
            request->error = std::move(answer.error);
        }
        request->done = true;
    }
    hung_ = next.size();
    next.insert(next.end(), pending_.begin() + static_cast<std::ptrdiff_t>(due), pending_.end());
    pending_ = std::move(next);
}

}  // namespace engine
