/*
 * Hands the object to the engine's delayed destruction on Start.
 */
#include "kit/DestroyAfterTime.h"

#include "engine/Engine.h"

void DestroyAfterTime::Start() { engine::Engine::Get().Destroy(GetObject(), time); }
