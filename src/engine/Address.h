#pragma once
#include <string>

namespace engine {

// The address a desktop or a browser opens for `address`: store links become
// the store's web page for the same package; empty for addresses that are not
// opened at all.
std::string DesktopAddress(const std::string& address);

}  // namespace engine
