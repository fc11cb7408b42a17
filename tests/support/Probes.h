#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Object.h"

// Small behaviours and checks the tests watch the object tree with.
namespace probes {

using engine::Object;

// Whether `o` is in the tree under `list`.
inline bool InTree(const std::vector<std::unique_ptr<Object>>& list, const Object* o) {
    for (auto& p : list)
        if (p.get() == o || InTree(p->Children(), o)) return true;
    return false;
}

// Writes every hook it receives, tagged, into a log the test owns.
class Recorder : public engine::Behaviour {
public:
    Recorder(std::vector<std::string>* log, std::string tag) : log_(log), tag_(std::move(tag)) {}

protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    void Note(const char* hook) { log_->push_back(tag_.empty() ? hook : tag_ + "." + hook); }
    std::vector<std::string>* log_;
    std::string tag_;
};

// Runs a callback in Update; the test decides what it does.
class Hook : public engine::Behaviour {
public:
    std::function<void(Hook&)> onUpdate;

protected:
    void Update() override {
        if (onUpdate) onUpdate(*this);
    }
};

class Marker : public engine::Behaviour {};

}  // namespace probes
