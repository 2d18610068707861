// The firmware image's built-in nanoapps, in load order.

#include "black_box/black_box_app.h"
#include "calibration/manager/imu_cal_app.h"
#include "carcrash/carcrash_app.h"
#include "chre/platform/static_nanoapps.h"
#include "data_static/data_static_nanoapps.h"
#include "dck/dck_app.h"
#include "fitness_static/fitness_static_nanoapps.h"
#include "gaze/gaze_app.h"
#include "hr_static/hr_static_nanoapps.h"
#include "ppg_found/ppg_found_app.h"
#include "sleep_static/sleep_static_nanoapps.h"
#include "wear_comms_offload_test/wear_comms_offload_test_app.h"
#ifdef VEK_CHRE_TEST_NANOAPPS
#include "gnss_test/gnss_test_app.h"
#endif

namespace chre {
namespace {

// These apps are static objects of this file, so they exist for the whole run. The loaders below
// hand them to Load by name.
BlackBoxApp black_box;
GazeApp gaze;
PpgFoundationApp ppg_foundation;

UniquePtr<Nanoapp> LoadBlackBox() { return vek::chre::Load(black_box); }
UniquePtr<Nanoapp> LoadGaze() { return vek::chre::Load(gaze); }
UniquePtr<Nanoapp> LoadPpgFoundation() { return vek::chre::Load(ppg_foundation); }
// This app and the motion gating one come from accessor functions instead of objects defined here.
UniquePtr<Nanoapp> LoadCarCrash() { return vek::chre::Load(BuiltInCarCrashApp()); }
UniquePtr<Nanoapp> LoadMotionGating() { return vek::chre::Load(BuiltInMotionGatingApp()); }
#ifdef VEK_CHRE_TEST_NANOAPPS
// The same macro guards the include, this object with its loader, and the list entry. They have to
// stay under one condition, or the build breaks on a missing name.
GnssTestApp gnss_test(/*location_at_start=*/true);
UniquePtr<Nanoapp> LoadGnssTest() { return vek::chre::Load(gnss_test); }
#endif

}  // namespace

// Entries are functions, so listing one loads nothing yet. A position here is a position in the
// load order, and the macros put their entries where they stand.
StaticNanoappInitFunction* const kStaticNanoappList[] = {
    LoadBlackBox,
    LoadGaze,
    // Activity recognition loads before exercise tracking and auto-pause.
    FITNESS_STATIC_NANOAPPS,
    SLEEP_STATIC_NANOAPPS,
    HR_STATIC_NANOAPPS,
    LoadPpgFoundation,
    LoadCarCrash,
    LoadMotionGating,
    initializeStaticNanoappImuCalApp,
    DATA_STATIC_NANOAPPS,
    initializeStaticNanoappWearCommsOffloadTestApp,
#ifdef VEK_CHRE_TEST_NANOAPPS
    LoadGnssTest,
#endif
};
// Taken from the array itself, so it follows the optional test entry and whatever the macros add.
const size_t kStaticNanoappCount = sizeof(kStaticNanoappList) / sizeof(kStaticNanoappList[0]);

}  // namespace chre
