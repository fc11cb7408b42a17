#pragma once

namespace art {

// The home screen's pictures, white to be tinted: "icon_gift", "icon_more" (the
// maker's other games), "icon_exit" and "icon_social". Registers them once; later
// calls do nothing.
void LoadHomeArt();

}  // namespace art
