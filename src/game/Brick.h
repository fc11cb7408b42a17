#pragma once
#include <array>
#include <functional>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/Sprite.h"
#include "game/BrickPart.h"

namespace engine {
class Object;
}

// Makes a copy of a configured template under a parent.
using ObjectTemplate = std::function<engine::Object*(engine::Object* parent)>;

// A piece in the well: the brick the player steers, a landed brick of the
// stack, the landing shadow, or the next-brick preview.
class Brick final : public engine::Behaviour {
public:
    static constexpr float BRICK_SIZE = 40.0f;
    static constexpr int TYPES = 7;
    static constexpr float LANDING_DELAY = 0.5f;
    static constexpr float FIRST_REPEAT = 0.2f;
    static constexpr float NEXT_REPEAT = 0.1f;
    static constexpr float FAST_FACTOR = 0.01f;
    static constexpr float FLASH_SPEED = 0.0005f;
    static constexpr float HIGHLIGHT_TIME = 0.2f;
    static constexpr float HIGHLIGHT_OPACITY = 0.6f;
    static constexpr float SHADOW_OPACITY = 0.2f;
    static const std::array<std::array<engine::Vec2, 4>, TYPES> BRICK_POS;
    static const std::array<engine::Vec2, TYPES> ROTATE_POINTS;
    static const std::array<engine::Vec2, TYPES> CENTER_POINTS;

    std::vector<engine::SpritePtr> sprites;  // one per type
    engine::Vec2 brickPos;
    float speed = 0.9f;
    float normalSpeed = 0.9f;
    float leftSpeed = 0.2f;
    float rightSpeed = 0.2f;
    ObjectTemplate partPrefab;
    ObjectTemplate destroyPartPrefab;
    engine::Ref<engine::Object> partRegion;
    std::vector<std::function<void()>> onStopped;
    double lastMoveDownTime = 0.0;
    double lastMoveTime = 0.0;
    double lastMoveLeftTime = 0.0;
    double lastMoveRightTime = 0.0;
    int brickType = 0;
    bool movable = true;
    bool leftPress = false;
    bool rightPress = false;
    bool leftFirst = true;
    bool rightFirst = true;
    std::vector<engine::Ref<BrickPart>> parts;
    engine::Vec2 botLeft;
    engine::Vec2 topRight;
    bool isShadow = false;
    bool flashed = false;

    void SpawnBrick(int type, bool shadow);
    void UpdateCorner();
    [[nodiscard]] engine::Vec2 GetCenter() const;
    void UpdateAnchoredPos();
    void DestroyAllPart();
    void ShowDestroyEffect(engine::Vec2 worldPosition);

    void MoveLeft();
    void MoveRight();
    void MoveDown();
    void Rotate();
    void UpdateBrickPos();

    void StartMoveLeft();
    void StopMoveLeft();
    void StartMoveRight();
    void StopMoveRight();
    void StartMoveFast();
    void StopMoveFast();
    void MoveFlash();
    engine::Routine ShowStopHighlight();

    void RemovePart(int row);

    // Step bounds: the walls and the floor, then the other bricks.
    [[nodiscard]] bool CanStepLeft() const;
    [[nodiscard]] bool CanStepRight() const;
    [[nodiscard]] bool CanStepDown() const;
    // Whether the brick moved by `step` lies on free cells of the well.
    [[nodiscard]] bool Fits(engine::Vec2 step) const;

protected:
    void Start() override;
    void Update() override;

private:
    void SetCellLook(float opacity);
    // The game clock as this brick reads it: inside a pass of its frame, the pass's share of the frame.
    [[nodiscard]] double Now() const;
    // One frame's falls and sideways steps.
    void Steps();

    // A press let go before any frame saw it (a quick tap on a pad) still makes its one step.
    bool leftTap_ = false;
    bool rightTap_ = false;
    bool inPass_ = false;
    double passNow_ = 0.0;
};
