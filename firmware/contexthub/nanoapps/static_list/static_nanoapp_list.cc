// The firmware image's built-in nanoapps, in load order.

#include "auto_bedtime_mode/auto_bedtime_mode_app.h"
#include "black_box/black_box_app.h"
#include "chre/platform/static_nanoapps.h"
#include "fitness_static/fitness_static_nanoapps.h"
#include "gaze/gaze_app.h"
#include "sleep/sleep_app.h"
#include "smart_wake/smart_wake_app.h"
#include "wellness_double/wellness_double_app.h"
#ifdef VEK_CHRE_TEST_NANOAPPS
#include "gnss_test/gnss_test_app.h"
#endif

namespace chre {
namespace {

BlackBoxApp black_box;
GazeApp gaze;

UniquePtr<Nanoapp> LoadBlackBox() { return vek::chre::Load(black_box); }
UniquePtr<Nanoapp> LoadGaze() { return vek::chre::Load(gaze); }

// Sleep and wake: the wellness library's stand-in loads before the smart
// alarm, which subscribes to it when an alarm starts.
WellnessDoubleApp wellness;
SmartWakeApp smart_wake;
AutoBedtimeModeApp bedtime;
UniquePtr<Nanoapp> LoadWellness() { return vek::chre::Load(wellness); }
UniquePtr<Nanoapp> LoadSleep() { return vek::chre::Load(BuiltInSleepApp()); }
UniquePtr<Nanoapp> LoadSmartWake() { return vek::chre::Load(smart_wake); }
UniquePtr<Nanoapp> LoadBedtime() { return vek::chre::Load(bedtime); }
#ifdef VEK_CHRE_TEST_NANOAPPS
GnssTestApp gnss_test;
UniquePtr<Nanoapp> LoadGnssTest() { return vek::chre::Load(gnss_test); }
#endif

}  // namespace

StaticNanoappInitFunction* const kStaticNanoappList[] = {
    LoadBlackBox,
    LoadGaze,
    // Activity recognition loads before exercise tracking and auto-pause.
    FITNESS_STATIC_NANOAPPS,
    LoadWellness,
    LoadSleep,
    LoadSmartWake,
    LoadBedtime,
#ifdef VEK_CHRE_TEST_NANOAPPS
    LoadGnssTest,
#endif
};
const size_t kStaticNanoappCount = sizeof(kStaticNanoappList) / sizeof(kStaticNanoappList[0]);

}  // namespace chre
