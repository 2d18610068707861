// The built-in nanoapps of this image, in load order.

#include "chre/platform/static_nanoapps.h"
#include "fitness_static/fitness_static_nanoapps.h"

namespace chre {

StaticNanoappInitFunction* const kStaticNanoappList[] = {FITNESS_STATIC_NANOAPPS};
const size_t kStaticNanoappCount = sizeof(kStaticNanoappList) / sizeof(kStaticNanoappList[0]);

}  // namespace chre
