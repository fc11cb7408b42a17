#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// Slots for everything that a Ref may point at. A slot's generation changes when
// its occupant goes away, so a stale Ref reads as destroyed instead of dangling.
class HandleTable {
public:
    struct Handle {
        uint32_t index = UINT32_MAX;
        uint32_t generation = 0;
        [[nodiscard]] bool operator==(const Handle&) const = default;
    };

    static HandleTable& Get();

    Handle Add(void* target);
    void Remove(Handle handle);
    [[nodiscard]] void* Lookup(Handle handle) const {
        if (handle.index >= slots_.size()) return nullptr;
        const Slot& s = slots_[handle.index];
        return s.generation == handle.generation ? s.target : nullptr;
    }

private:
    struct Slot {
        void* target = nullptr;
        uint32_t generation = 1;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

class Object;

// Implemented by Object and Behaviour: anything that can be destroyed while
// others still remember it.
class Handled {
public:
    Handled() : handle_(HandleTable::Get().Add(this)) {}
    Handled(const Handled&) = delete;
    Handled& operator=(const Handled&) = delete;
    virtual ~Handled() { Release(); }

    [[nodiscard]] HandleTable::Handle GetHandle() const { return handle_; }

protected:
    friend class Engine;
    friend class Object;
    friend class SceneTree;
    // Makes every Ref to this read as destroyed from now on.
    void Release() {
        if (released_) return;
        released_ = true;
        HandleTable::Get().Remove(handle_);
    }

private:
    HandleTable::Handle handle_;
    bool released_ = false;
};

// A weak reference to an object or a behaviour. It reads as empty once its
// target has been destroyed (from the moment Destroy is called).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {
        if (target) handle_ = static_cast<const Handled*>(target)->GetHandle();
    }
    // Only upward: a Ref<Behaviour> does not silently become a Ref<Button>.
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}
    // Downward, checked: empty when the target is not a T.
    template <class U>
    [[nodiscard]] static Ref Cast(const Ref<U>& other) {
        return Ref(dynamic_cast<T*>(other.Get()));
    }

    [[nodiscard]] T* Get() const {
        auto* h = static_cast<Handled*>(HandleTable::Get().Lookup(handle_));
        return h ? static_cast<T*>(h) : nullptr;
    }
    [[nodiscard]] T* operator->() const { return Get(); }
    [[nodiscard]] T& operator*() const { return *Get(); }
    [[nodiscard]] explicit operator bool() const { return Get() != nullptr; }
    [[nodiscard]] bool operator==(const Ref& o) const { return Get() == o.Get(); }
    [[nodiscard]] bool operator==(const T* p) const { return Get() == p; }
    void Reset() { handle_ = {}; }

private:
    HandleTable::Handle handle_;
};

// A callable that calls `method` on `target` for as long as the target lives,
// and does nothing once it is gone: how a handler remembers a behaviour.
//   button->onClick.Connect(Bind(pause, &PauseManager::NewGame));
template <class T, class... Args>
[[nodiscard]] auto Bind(T* target, void (T::*method)(Args...)) {
    return [ref = Ref<T>(target), method](auto&&... args) {
        if (T* t = ref.Get()) (t->*method)(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace engine
