#pragma once
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/Ref.h"

namespace KestrelGame {

// The compiler's spelling of T ("KestrelGame::SoundManager"), read from the
// signature of this function itself (not of a lambda inside it).
template <class T>
constexpr std::string_view CompilerTypeName() {
    std::string_view pretty = __PRETTY_FUNCTION__;
    const auto at = pretty.find("T = ");
    pretty = pretty.substr(at + 4);
    return pretty.substr(0, pretty.find_first_of(";]"));
}

// The type's full name with its namespace, dotted ("KestrelGame.SoundManager").
template <class T>
const std::string& FullTypeName() {
    static const std::string name = [] {
        const std::string_view n = CompilerTypeName<T>();
        std::string dotted;
        for (size_t i = 0; i < n.size(); ++i) {
            if (n[i] == ':' && i + 1 < n.size() && n[i + 1] == ':') {
                dotted += '.';
                ++i;
            } else {
                dotted += n[i];
            }
        }
        return dotted;
    }();
    return name;
}

// A behaviour that works only as its scene's builder sets it up (its pictures,
// panels and handlers) says so with `static constexpr bool BUILT_BY_SCENE = true;`:
// Instance never makes one in its place.
template <class T>
concept BuiltByScene = requires {
    requires T::BUILT_BY_SCENE;
};

// Says once per scene that an Instance was asked for where the scene has none.
void RefuseMissingSingleton(const std::string& typeName);

// Base of a behaviour of which a scene holds one: Instance finds it in the
// loaded scene, or makes one, and remembers it until its object is destroyed.
// One built by its scene is never made: where the scene lacks it, Instance
// says so in the log and answers nullptr.
template <class T>
class KestrelSingleton : public engine::Behaviour {
public:
    static T* Instance() {
        if (T* cached = cache_.Get()) return cached;
        engine::Engine& e = engine::Engine::Get();
        cache_ = e.FindObjectOfType<T>();
        // More than one in the scene: the first one found serves, quietly.
        if (e.FindObjectsOfType<T>().size() > 1) return cache_.Get();
        if (!cache_) {
            if constexpr (BuiltByScene<T>) {
                RefuseMissingSingleton(FullTypeName<T>());
                return nullptr;
            }
            engine::Object* o = e.CreateObject("(singleton) " + FullTypeName<T>());
            cache_ = o->AddComponent<T>();
        }
        return cache_.Get();
    }

private:
    static inline engine::Ref<T> cache_;
};

}  // namespace KestrelGame
