#pragma once
#include <map>
#include <memory>
#include <vector>

#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class Button;
class Object;

// Routes presses to buttons. Each pointer (the mouse, each finger) is tracked
// on its own: a press, its hold and its release belong to the button it began
// on, whatever the other pointers do meanwhile.
class PointerRouter {
public:
    // The pointer the scripted clicks and PressButton use.
    static constexpr int DIRECT = -1;

    // Canvas points (layout units, y up).
    void Down(int pointer, Vec2 canvas, const std::vector<std::unique_ptr<Object>>& roots);
    void Up(int pointer, Vec2 canvas, const std::vector<std::unique_ptr<Object>>& roots);
    void Press(int pointer, Button& button);
    void Release(int pointer, Button& button, bool over);
    // The button a pointer holds, if any.
    [[nodiscard]] Button* Held(int pointer) const;

    // The topmost button under a canvas point.
    [[nodiscard]] static Button* HitTest(Vec2 canvas, const std::vector<std::unique_ptr<Object>>& roots);

private:
    std::map<int, Ref<Button>> held_;
};

}  // namespace engine
