#include "engine/Address.h"

namespace engine {

// No program answers store links on a desktop, so they open the store's web
// page for the same package. Only web and store addresses are opened at all.
std::string DesktopAddress(const std::string& address) {
    // Package ids and publisher names: nothing that could end or extend the query.
    static const std::string SAFE = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";
    const std::string market = "market://details?id=";
    if (address.rfind(market, 0) == 0) {
        const std::string id = address.substr(market.size());
        if (id.empty() || id.find_first_not_of(SAFE) != std::string::npos) return {};
        return "https://play.google.com/store/apps/details?id=" + id;
    }
    const std::string search = "market://search?q=";
    if (address.rfind(search, 0) == 0) {
        const std::string query = address.substr(search.size());
        if (query.empty() || query.find_first_not_of(SAFE + std::string(":-")) != std::string::npos) return {};
        return "https://play.google.com/store/search?q=" + query;
    }
    if (address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0) return address;
    return {};
}

}  // namespace engine
