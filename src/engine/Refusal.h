#pragma once
#include <string_view>

namespace engine {

// A call the engine will not carry out because it would break the object tree
// (creating under a dying object, a parenting cycle, ...). It is logged as an
// error; in debug builds it also stops the program at the caller, unless a
// test that provokes refusals on purpose turned that off.
void Refuse(std::string_view what);
void SetRefusalsFatal(bool fatal);

}  // namespace engine
