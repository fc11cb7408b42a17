#pragma once
#include "sdk/Analytics.h"
#include "sdk/NativeDialog.h"
#include "sdk/PrimaryAds.h"
#include "sdk/SecondaryAds.h"

namespace support {

// Takes away what a test put in the SDKs' places: both ad networks, analytics and the
// native dialog, each back to none.
inline void ClearSdkDoubles() {
    sdk::SetPrimaryAds(nullptr);
    sdk::SetSecondaryAds(nullptr);
    sdk::SetAnalytics(nullptr);
    sdk::SetNativeDialog(nullptr);
}

}  // namespace support
