// The firmware image's built-in nanoapps, in load order.

#include "black_box/black_box_app.h"
#include "chre/platform/static_nanoapps.h"
#include "gaze/gaze_app.h"

namespace chre {
namespace {

BlackBoxApp black_box;
GazeApp gaze;

UniquePtr<Nanoapp> LoadBlackBox() { return vek::chre::Load(black_box); }
UniquePtr<Nanoapp> LoadGaze() { return vek::chre::Load(gaze); }

}  // namespace

StaticNanoappInitFunction* const kStaticNanoappList[] = {LoadBlackBox, LoadGaze};
const size_t kStaticNanoappCount = sizeof(kStaticNanoappList) / sizeof(kStaticNanoappList[0]);

}  // namespace chre
