#pragma once
// The JSON type of Engine::Dump and Behaviour::Dump, for the code that writes
// or reads dumps; Engine.h itself only declares it.
#include <nlohmann/json.hpp>

