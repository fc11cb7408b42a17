/*
 * Handles the tap on a shop item: for the video offer it asks for confirmation, then starts the
 * rewarded video.
 */
#include "services/ui/ItemsManager.h"

#include <string>

#include "framework/PlatformDialog.h"
#include "player/SoundManager.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelConstant.h"

namespace KestrelGame {

void ItemsManager::BuyClick() {
    SoundManager::Instance()->PlaySound("click");
    // Items with an index of zero or more only make the click sound; the offer built with index -1
    // goes on to the dialog.
    if (index >= 0) return;
    const std::string question = "Do you really want to watch video to been reward " +
                                 std::to_string(KestrelConstant::COIN_REWARD) + " diamonds?";
    // Confirmed, the rewarded video plays; its end grants the diamonds.
    PlatformDialog::Show("Message", question, PlatformDialog::Type::OKCancel,
                         [] { KestrelAdsManager::Instance()->ShowRewardedVideo(); });
}

}  // namespace KestrelGame
