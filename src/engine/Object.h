#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class Behaviour;
class Engine;

// A rectangle: its lower-left corner and its size.
struct Bounds {
    Vec2 origin;
    Vec2 size;
    [[nodiscard]] constexpr bool operator==(const Bounds&) const = default;
};

// The rectangle an object's anchor refers to. Parent: its parent's rectangle
// (a root's is the 720x1280 reference canvas, centred on the screen). Screen:
// all that the screen shows, which is more than the reference canvas on any
// other shape. SafeArea: the screen less the platform's safe-area insets
// (notches, rounded corners, system bars). Screen and SafeArea are seen from
// the parent's space.
enum class Area : uint8_t { Parent, Screen, SafeArea };

// How an object's size follows its area, kept so by the engine as the screen
// changes shape. None: `size` is the object's own. Fill: the area's size.
// Cover: `size` grown or shrunk, keeping its shape, to cover the whole area
// (a picture that must not be distorted).
enum class Stretch : uint8_t { None, Fill, Cover };

// Alive: in the scene. Dying: destroyed this frame; its hooks have run or are
// running and nothing new may be put under it. Gone: being freed.
enum class Life : uint8_t { Alive, Dying, Gone };

// A scene object: a rectangle in its parent's layout space (y up, in layout
// units of the 720x1280 reference canvas) that owns its children and components.
//
// Placement: the object's pivot sits at its area's point `anchor` (0..1 on
// both axes, from the lower-left corner; the area is its parent's rectangle
// unless `area` says otherwise) plus `position`. Its own rectangle is `size`
// with the pivot at `pivot` (0..1), scaled by `scale` and turned by `rotation`
// degrees (counter-clockwise) about the pivot; `stretch` may tie its size to its area.
class Object final : public Handled {
public:
    std::string name;
    Vec2 position;  // anchored position
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 size{0.0f, 0.0f};
    Vec2 scale{1.0f, 1.0f};
    float rotation = 0.0f;
    Area area = Area::Parent;
    Stretch stretch = Stretch::None;
    // Children are drawn only inside this object's rectangle (axis-aligned).
    bool clipChildren = false;

    ~Object() override;

    [[nodiscard]] bool ActiveSelf() const { return activeSelf_; }
    [[nodiscard]] bool ActiveInHierarchy() const;
    void SetActive(bool active);

    [[nodiscard]] Object* Parent() const { return parent_; }
    // Moves the object under `parent` (nullptr: the scene root), as its last child.
    // With keepWorld the object keeps its place on screen.
    void SetParent(Object* parent, bool keepWorld = false);
    [[nodiscard]] const std::vector<std::unique_ptr<Object>>& Children() const { return children_; }
    [[nodiscard]] Object* FindChild(std::string_view childName) const;

    // Local-to-world map (world = the canvas' layout space, origin lower-left).
    [[nodiscard]] Affine LocalToParent() const;
    [[nodiscard]] Affine LocalToWorld() const;
    // The area's rectangle in the parent's space.
    [[nodiscard]] Bounds AreaBounds() const;
    // Sets `size` as `stretch` asks; the engine calls it for every object.
    void FitToArea();
    // World position of the pivot.
    [[nodiscard]] Vec2 WorldPosition() const;
    void SetWorldPosition(Vec2 world);

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    template <class T>
    [[nodiscard]] T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !IsComponentDead(c.get())) return t;
        return nullptr;
    }
    template <class T>
    [[nodiscard]] T* GetComponentInChildren() const {
        if (auto* t = GetComponent<T>()) return t;
        for (auto& child : children_)
            if (auto* t = child->GetComponentInChildren<T>()) return t;
        return nullptr;
    }
    [[nodiscard]] const std::vector<std::unique_ptr<Behaviour>>& Components() const { return components_; }

    [[nodiscard]] bool IsDestroyed() const { return life_ != Life::Alive; }
    [[nodiscard]] Life State() const { return life_; }
    [[nodiscard]] bool SurvivesSceneLoad() const { return survives_; }

    // Objects are made by Engine::CreateObject.
    explicit Object(std::string objectName);

private:
    friend class Engine;
    friend class SceneTree;
    friend class Tweens;

    void Attach(std::unique_ptr<Behaviour> component);
    static bool IsComponentDead(const Behaviour* component);
    // Runs OnEnable/OnDisable (and a first Awake) on the subtree after the
    // hierarchy's active state changed.
    void PropagateActive(bool nowActive);
    [[nodiscard]] Vec2 ParentSize() const;

    bool activeSelf_ = true;
    Life life_ = Life::Alive;
    bool survives_ = false;
    Object* parent_ = nullptr;
    uint64_t tweens_[2] = {0, 0};  // the running tween of each property, 0 for none
    std::vector<std::unique_ptr<Object>> children_;
    std::vector<std::unique_ptr<Behaviour>> components_;
};

}  // namespace engine
