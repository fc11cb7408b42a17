/*
 * Runs the engine's HTTP requests over libcurl's multi interface without blocking. The first Start
 * loads the library and creates the multi handle; each accepted request then becomes a Transfer in
 * a map keyed by its easy handle. Poll lets curl advance the transfers and passes finished ones to
 * Finish, which writes the outcome into the caller's request. Nothing moves between calls to Poll,
 * so the owner has to keep calling it. Problems are reported through the request itself rather
 * than by return value or exception.
 */
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Http.h"
#include "engine/HttpRules.h"
#include "engine/Log.h"
#include "platform/net/CurlTransport.h"

namespace platform {
namespace {

using engine::http::Fail;
using engine::http::HasControlBreak;
using engine::http::HasHeader;
using engine::http::MAX_RESPONSE_BYTES;

// Limits only the connecting phase; the timeout given to the transport covers the whole transfer,
// so with a timeout of 5 seconds that one strikes first.
constexpr long CONNECT_TIMEOUT_SECONDS = 10;

#ifndef ORNAMO_CURL_LIBRARY
// A build may define another name or path. The library found must fit the curl headers compiled
// against, since the function types come from those.
#define ORNAMO_CURL_LIBRARY "libcurl.so.4"
#endif

// The functions of libcurl the transport calls. The library is loaded at the first
// request, not with the program: a game played offline never maps it, nor the TLS,
// Kerberos, LDAP and SSH libraries under it, nor runs their start-up.
struct CurlApi {
    // decltype only reads the header's declaration and does not use the function, so these members
    // create no link-time need for libcurl.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    // Variadic in curl: arguments are not converted to what an option expects, so callers must
    // pass exactly a long, a curl_off_t or a pointer.
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The one table for the process. Its pointers are null until LoadCurl copies a complete set into
// it.
CurlApi& Curl() {
    static CurlApi api;
    return api;
}

// Loads libcurl once per process (never unloaded); false, logged once, when it or one
// of its functions is missing. Only after it returned true is Curl() called.
bool LoadCurl() {
    // A static initialiser runs once, even with several threads calling, and keeps a failure too:
    // a library that was missing is not looked for again.
    static const bool loaded = [] {
        // RTLD_NOW resolves the library's own symbols here, so a broken installation fails at load
        // and not in the middle of a transfer. RTLD_LOCAL keeps its symbols out of the lookups of
        // libraries loaded later.
        void* library = dlopen(ORNAMO_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror may return null, from which a std::string must not be built.
            const char* why = dlerror();
            engine::Log::Error(std::string("HTTP: ") + (why ? why : "libcurl cannot be loaded"));
            return false;
        }
        // Filled locally and copied to Curl() only when every function was found, so the shared
        // table is never half filled.
        CurlApi api;
        bool complete = true;
        // Takes the pointer type from the member passed in, so each dlsym result is cast to the
        // matching signature. A miss does not end the search, and the log names every missing
        // function.
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (!function) {
                engine::Log::Error(std::string("HTTP: libcurl has no ") + name);
                complete = false;
            }
        };
        find(api.global_init, "curl_global_init");
        find(api.easy_init, "curl_easy_init");
        find(api.easy_cleanup, "curl_easy_cleanup");
        find(api.easy_setopt, "curl_easy_setopt");
        find(api.easy_getinfo, "curl_easy_getinfo");
        find(api.easy_strerror, "curl_easy_strerror");
        find(api.multi_init, "curl_multi_init");
        find(api.multi_cleanup, "curl_multi_cleanup");
        find(api.multi_add_handle, "curl_multi_add_handle");
        find(api.multi_remove_handle, "curl_multi_remove_handle");
        find(api.multi_perform, "curl_multi_perform");
        find(api.multi_info_read, "curl_multi_info_read");
        find(api.multi_strerror, "curl_multi_strerror");
        find(api.slist_append, "curl_slist_append");
        find(api.slist_free_all, "curl_slist_free_all");
        if (complete) Curl() = api;
        return complete;
    }();
    return loaded;
}

// unique_ptr calls a deleter only for a non-null pointer, and a handle exists only once the
// library is loaded, so these deleters never meet an empty table.
struct EasyDeleter {
    void operator()(CURL* easy) const { Curl().easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { Curl().multi_cleanup(multi); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The && keeps global_init from being called through a null pointer when loading failed.
bool InitCurlOnce() {
    // Once per process and never undone: repeating global init/cleanup per transport is not safe.
    static const bool ok = LoadCurl() && Curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}


// All that one request needs until it ends. curl holds raw pointers to this object and its
// buffers, so it lives on the heap and must not move; the map passes around only the unique_ptr.
struct Transfer {
    // Shared, so the request outlives a caller that drops it while the transfer runs.
    std::shared_ptr<engine::HttpRequest> request;
    EasyHandle easy;
    // curl does not copy the list, so it has to live as long as the transfer.
    HeaderList headers;
    std::string body;  // own copy: the caller may touch the request while it is in flight
    std::string response;
    // Tells ErrorText that WriteBody stopped the transfer; curl's own result would speak only of a
    // write error.
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// curl calls this from within multi_perform for each piece of the body that arrives.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Compares with the room left, so no sum can overflow; the stored size never passes the limit,
    // so the subtraction cannot wrap. With a limit of 100 and 90 bytes held, a piece of 10 fits
    // and one of 11 is refused.
    if (bytes > MAX_RESPONSE_BYTES - transfer.response.size()) {
        transfer.tooLarge = true;
        return 0;  // any count short of `bytes` aborts the transfer
    }
    transfer.response.append(data, bytes);
    return bytes;
}

// Joins curl's general text with the detail from the error buffer, leaving the detail out when it
// is empty or the same. An answer refused for its announced size never reaches WriteBody, so it
// gets curl's text here.
std::string ErrorText(const Transfer& transfer, CURLcode result) {
    if (transfer.tooLarge) return "response larger than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes";
    std::string text = Curl().easy_strerror(result);
    std::string detail = transfer.errorBuffer;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (!detail.empty() && detail != text) text += ": " + detail;
    return text;
}

class CurlTransport final : public engine::HttpTransport {
public:
    // libcurl (and the TLS library under it) starts with the first request:
    // a game played offline never pays for it.
    explicit CurlTransport(long timeoutSeconds) : timeoutSeconds_(std::max(1L, timeoutSeconds)) {}

    // Requests still running are failed so that their owners do not wait forever. Each easy handle
    // leaves the multi handle before it is cleaned up. With no transfers the loop never touches
    // curl, so an unused transport does not need the library.
    ~CurlTransport() override {
        for (auto& [easy, transfer] : transfers_) {
            Curl().multi_remove_handle(multi_.get(), easy);
            Fail(*transfer->request, "cancelled");
        }
        transfers_.clear();
    }

    void Start(std::shared_ptr<engine::HttpRequest> request) override {
        if (!request) return;
        // Clears the results of an earlier run, so a request object can be started again.
        request->done = false;
        request->status = 0;
        request->response.clear();
        request->error.clear();
        request->redirect.clear();

        // Start-up is tried once per transport; after a failure multi_ stays null and each later
        // request fails at the check below.
        if (!multi_ && !started_) {
            started_ = true;
            if (InitCurlOnce()) multi_.reset(Curl().multi_init());
            if (!multi_) engine::Log::Error("HTTP: libcurl could not start; every request will fail");
        }
        if (!multi_) return Fail(*request, "HTTP transport unavailable");
        // A line break would end the header line early and turn the rest into a line of its own,
        // so such text is refused before curl sees it.
        if (HasControlBreak(request->url)) return Fail(*request, "address contains a line break or NUL");
        for (const std::string& header : request->headers)
            if (HasControlBreak(header)) return Fail(*request, "header contains a line break or NUL");

        // Until the transfer enters the map, this unique_ptr owns it, and every early return frees
        // the easy handle and headers with it.
        auto transfer = std::make_unique<Transfer>();
        transfer->request = request;
        transfer->easy.reset(Curl().easy_init());
        if (!transfer->easy) return Fail(*request, "could not create a transfer");
        if (std::string problem = Configure(*transfer); !problem.empty()) return Fail(*request, std::move(problem));
        if (CURLMcode code = Curl().multi_add_handle(multi_.get(), transfer->easy.get()); code != CURLM_OK)
            return Fail(*request, Curl().multi_strerror(code));
        // The raw handle is the key because curl's completion messages carry it.
        CURL* easy = transfer->easy.get();
        transfers_.emplace(easy, std::move(transfer));
    }

    void Poll() override {
        if (!multi_ || transfers_.empty()) return;
        int running = 0;
        // Does what can be done without waiting and returns. WriteBody runs inside this call.
        if (CURLMcode code = Curl().multi_perform(multi_.get(), &running); code != CURLM_OK) {
            // The multi handle is unusable; failing everything beats leaving requests pending forever.
            const std::string error = std::string("HTTP transport failed: ") + Curl().multi_strerror(code);
            engine::Log::Error(error);
            for (auto& [easy, transfer] : transfers_) {
                Curl().multi_remove_handle(multi_.get(), easy);
                Fail(*transfer->request, error);
            }
            transfers_.clear();
            return;
        }
        int queued = 0;
        // Walks curl's message queue, not transfers_, so Finish may erase entries during the loop.
        while (CURLMsg* message = Curl().multi_info_read(multi_.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message dies with the handle's removal, so take what we need first.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            Finish(easy, result);
        }
    }

    [[nodiscard]] size_t InFlight() const override { return transfers_.size(); }

private:
    // Returns an error text, or empty when the transfer is ready to go.
    std::string Configure(Transfer& transfer) const {
        CURL* easy = transfer.easy.get();
        const engine::HttpRequest& request = *transfer.request;
        CURLcode code = CURLE_OK;
        // Keeps the first error; later options are still set, and the result is checked once after
        // them.
        auto set = [&code](CURLcode result) {
            if (code == CURLE_OK) code = result;
        };

        set(Curl().easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
        set(Curl().easy_setopt(easy, CURLOPT_PRIVATE, &transfer));
        set(Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer));
        set(Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody));
        set(Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
        set(Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
        set(Curl().easy_setopt(easy, CURLOPT_TIMEOUT, timeoutSeconds_));
        set(Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS));
        set(Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
        set(Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
        set(Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
        // Rejects an announced oversize answer before its body is read.
        set(Curl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_RESPONSE_BYTES)));
#if LIBCURL_VERSION_NUM >= 0x075500
        set(Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
        set(Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
#else
        set(Curl().easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
        set(Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
#endif

        // A copy, so default headers can be added without changing the caller's request.
        std::vector<std::string> lines = request.headers;
        if (request.method != engine::HttpRequest::Method::GET) {
            // curl reads POSTFIELDS from this buffer without copying it. The size is passed
            // separately, so a body holding NUL bytes is sent whole. PUT uses the same path and
            // replaces only the method name.
            transfer.body = request.body;
            if (request.method == engine::HttpRequest::Method::PUT) set(Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT"));
            set(Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size())));
            set(Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.data()));
            if (!HasHeader(lines, "Content-Type"))
                lines.emplace_back(request.method == engine::HttpRequest::Method::PUT
                                       ? "Content-Type: application/json"
                                       : "Content-Type: application/x-www-form-urlencoded");
            // Large bodies would otherwise wait for a 100-continue that simple servers never send.
            if (!HasHeader(lines, "Expect")) lines.emplace_back("Expect:");
        } else {
            set(Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L));
        }
        if (code != CURLE_OK) return ErrorText(transfer, code);

        for (const std::string& line : lines) {
            // On failure append returns null and leaves the old list as it was, still owned by
            // transfer.headers.
            curl_slist* head = Curl().slist_append(transfer.headers.get(), line.c_str());
            if (!head) return "out of memory for headers";
            // Appending to a non-empty list returns the same head. Without the release, reset
            // would free the very list it is being given.
            transfer.headers.release();
            transfer.headers.reset(head);
        }
        if (transfer.headers) set(Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get()));
        return code == CURLE_OK ? std::string() : ErrorText(transfer, code);
    }

    // Takes the transfer out of the map first, so it no longer counts as in flight; it is
    // destroyed on return, after its handle has left the multi handle.
    void Finish(CURL* easy, CURLcode result) {
        auto it = transfers_.find(easy);
        if (it == transfers_.end()) return;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers_.erase(it);
        Curl().multi_remove_handle(multi_.get(), easy);

        engine::HttpRequest& request = *transfer->request;
        if (result != CURLE_OK) return Fail(request, ErrorText(*transfer, result));
        // An HTTP error such as 404 is still CURLE_OK and arrives here with its status and body;
        // only failures of the transfer itself go to Fail.
        long status = 0;
        Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        request.status = status;
        // Redirects are not followed, only reported: curl gives the address it would go to, or
        // null. The text belongs to the easy handle, which ends with this function.
        char* redirect = nullptr;
        if (Curl().easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
            request.redirect = redirect;
        request.response = std::move(transfer->response);
        request.error.clear();
        // Set last, when the other fields hold the complete result.
        request.done = true;
    }

    // At least 1, because curl takes a timeout of 0 as no limit.
    long timeoutSeconds_;
    bool started_ = false;
    // Declared before transfers_, so it is destroyed after the easy handles.
    MultiHandle multi_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace

std::unique_ptr<engine::HttpTransport> MakeCurlTransport(long timeoutSeconds) {
    return std::make_unique<CurlTransport>(timeoutSeconds);
}

}  // namespace platform
