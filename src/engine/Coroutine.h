#pragma once
// C++20 coroutines from whichever standard library is in use: <coroutine>, or
// the experimental header of a library that has only that one (the libc++ of
// the browser build). The engine names them engine::coro::*.
#if __has_include(<coroutine>)
#include <coroutine>
namespace engine::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace engine::coro
#else
#include <experimental/coroutine>
namespace engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace engine::coro
#endif
