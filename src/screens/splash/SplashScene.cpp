/*
 * Puts up the scaled canvas, the background and the centred title, then adds the SplashManager,
 * whose Start loads the next scene.
 */
#include "screens/splash/SplashScene.h"

#include "engine/Engine.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"
#include "kit/MobileScaler.h"
#include "screens/splash/SplashManager.h"

namespace scenes {

void BuildSplashScene(engine::Engine& e) {
    e.CreateObject("Canvas")->AddComponent<MobileScaler>();
    MakeBackground(e);
    Pin(MakeLabel(e, "title", nullptr, {60, 600, 600, 120}, "ORNAMO", 96, palette::TITLE), Edge::Middle);
    e.CreateObject("SplashManager")->AddComponent<SplashManager>();
}

}  // namespace scenes
