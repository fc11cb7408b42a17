#pragma once

namespace art {

// The shop's pictures, white to be tinted: "icon_diamond", "icon_shop" and
// "icon_video". Registers them once; later calls do nothing.
void LoadServiceArt();

}  // namespace art
