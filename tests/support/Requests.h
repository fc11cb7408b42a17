/*
 * Builds the requests that tests hand to a transport, shared so both sides may keep them.
 */
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Http.h"

namespace support {

// Requests as the tests send them to a transport.
inline std::shared_ptr<engine::HttpRequest> Get(std::string url) {
    auto request = std::make_shared<engine::HttpRequest>();
    request->url = std::move(url);
    return request;
}

inline std::shared_ptr<engine::HttpRequest> Put(std::string url, std::string body,
                                                std::vector<std::string> headers = {}) {
    // Starts from Get, so a field that neither function sets keeps its HttpRequest default.
    auto request = Get(std::move(url));
    request->method = engine::HttpRequest::Method::PUT;
    request->body = std::move(body);
    request->headers = std::move(headers);
    return request;
}

}  // namespace support
