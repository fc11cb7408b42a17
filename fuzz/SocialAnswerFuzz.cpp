// The social network's answers: a device login answer, a graph answer (picture or
// dictionary), an error answer, and the display name taken from it. Any bytes give a
// usable result or nothing, and every text that reaches the screen is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Http.h"
#include "sdk/DesktopSocial.h"
#include "sdk/TextSafety.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    if (auto code = sdk::ReadDeviceCode(body)) {
        Check(!code->code.empty() && !code->userCode.empty() && !code->address.empty());
        Check(sdk::SanitizeText(code->userCode) == code->userCode);
        Check(sdk::SanitizeText(code->address) == code->address);
        Check(code->interval >= sdk::DesktopSocial::MIN_INTERVAL && code->interval <= sdk::DesktopSocial::MAX_INTERVAL);
        Check(code->expiresIn >= 1.0 && code->expiresIn <= sdk::DesktopSocial::MAX_EXPIRY);
    }

    const sdk::GraphResult graph = sdk::ReadGraphAnswer(body);
    Check(graph.error.has_value() != (graph.texture.has_value() || graph.resultDictionary.is_object()));
    if (graph.texture) Check(graph.texture->width > 0 && graph.texture->height > 0);

    engine::HttpRequest answered;
    answered.done = true;
    answered.status = 400;
    answered.response = body;
    const std::string error = sdk::NetworkErrorText(answered);
    Check(!error.empty() && sdk::SanitizeText(error) == error);

    const std::string cut = sdk::CutText(body, 14);
    Check(sdk::CountChars(cut) <= 14 && sdk::SanitizeText(cut) == cut);
    Check(sdk::SanitizeText(sdk::TailFrom(body, 50)) == sdk::TailFrom(body, 50));
    // A name for a record: within the rules' 64 UTF-16 units, clean, and a prefix of the clean
    // text up to the ellipsis.
    const std::string fitted = sdk::CutUtf16(body, 64);
    Check(sdk::CountUtf16(fitted) <= 64 && sdk::SanitizeText(fitted) == fitted);
    const std::string clean = sdk::SanitizeText(body);
    Check(fitted == clean || clean.compare(0, fitted.size() - 3, fitted, 0, fitted.size() - 3) == 0);
    Check(fitted.find("\xE2\x80\xAE") == std::string::npos && fitted.find("\xC2\x85") == std::string::npos);
    if (sdk::IsPlainId(body)) Check(sdk::EncodePathSegment(body) == body);
    return 0;
}
