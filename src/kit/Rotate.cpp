#include "kit/Rotate.h"

void Rotate::Awake() {
    trans = GetObject();
    rotation = {0.0f, 0.0f, GetObject()->rotation};
}

// The routine ends with the object's deactivation, so every enabling starts a
// fresh one that continues from the cached angles.
void Rotate::OnEnable() { StartRoutine(UpdateRotate()); }

// Switched off on an object that stays active, it stops the same way.
void Rotate::OnDisable() { StopAllRoutines(); }

engine::Routine Rotate::UpdateRotate() {
    for (;;) {
        co_await engine::WaitForSeconds{STEP_SECONDS};
        // The engine turns counter-clockwise for positive angles; lowering z turns clockwise.
        rotation[2] -= speed;
        if (engine::Object* o = trans.Get()) o->rotation = rotation[2];
    }
}
