#pragma once
// Loads the GL driver's libraries on a thread of their own while the game readies its first
// picture, so that the renderer's making finds them loaded.
#include <thread>
#include <vector>

namespace platform {

class GlDriverWarmUp {
public:
    // Starts loading: the GL library SDL opens (libGL.so.1) and, where Mesa provides GLX,
    // Mesa's DRI driver (one library for all of Mesa's drivers, with the LLVM it links), which
    // is most of the wait. A driver the renderer does not take is given back by Release.
    GlDriverWarmUp();
    // Waits for the loading and lets go of what it loaded: what the renderer took stays.
    void Release();
    ~GlDriverWarmUp() { Release(); }
    GlDriverWarmUp(const GlDriverWarmUp&) = delete;
    GlDriverWarmUp& operator=(const GlDriverWarmUp&) = delete;

private:
    std::thread loading_;
    std::vector<void*> loaded_;
};

}  // namespace platform
