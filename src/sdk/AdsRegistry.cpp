#include <memory>

#include "sdk/DesktopAds.h"
#include "sdk/PrimaryAds.h"
#include "sdk/SecondaryAds.h"

// The networks in use: the desktop ones until a test or a platform installs others.
namespace sdk {

namespace {
std::unique_ptr<PrimaryAds>& InstalledPrimary() {
    static std::unique_ptr<PrimaryAds> p = DesktopAds::MakePrimary();
    return p;
}
std::unique_ptr<SecondaryAds>& InstalledSecondary() {
    static std::unique_ptr<SecondaryAds> s = DesktopAds::MakeSecondary();
    return s;
}
}  // namespace

PrimaryAds& CurrentPrimaryAds() { return *InstalledPrimary(); }
void SetPrimaryAds(std::unique_ptr<PrimaryAds> ads) {
    InstalledPrimary() = ads ? std::move(ads) : DesktopAds::MakePrimary();
}
SecondaryAds& CurrentSecondaryAds() { return *InstalledSecondary(); }
void SetSecondaryAds(std::unique_ptr<SecondaryAds> ads) {
    InstalledSecondary() = ads ? std::move(ads) : DesktopAds::MakeSecondary();
}

}  // namespace sdk
