#pragma once
#include "engine/Behaviour.h"

// The burst of a removed cell: the cell swells and fades while a few sparks
// fly out of it. Its object is removed by a DestroyAfterTime beside it.
class CellBurst final : public engine::Behaviour {
public:
    static constexpr float DURATION = 0.35f;
    static constexpr int SPARKS = 6;

protected:
    void Start() override;
    void Update() override;

private:
    float elapsed_ = 0.0f;
};
