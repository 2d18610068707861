// The built-in nanoapp list of an image that has none. A program that links
// its own list (kStaticNanoappList and kStaticNanoappCount) never pulls
// this file from the library.

#include "chre/platform/static_nanoapps.h"

namespace chre {

StaticNanoappInitFunction* const kStaticNanoappList[] = {nullptr};
const size_t kStaticNanoappCount = 0;

}  // namespace chre
