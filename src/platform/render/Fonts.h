#pragma once
#include <string>

namespace platform {

// Where the text fonts come from: files a setting names, or else what the
// system's font configuration offers for a plain sans-serif face, so that
// each platform can supply its own.
namespace Fonts {
// Empty keeps the system's choice for that face.
void SetFiles(std::string regular, std::string bold);
// The file of the regular or bold face; empty when none was found (logged once).
[[nodiscard]] const std::string& File(bool bold);
// What the font configuration finds for a family and weight; empty when nothing.
[[nodiscard]] std::string Match(const std::string& family, bool bold);
}  // namespace Fonts

}  // namespace platform
