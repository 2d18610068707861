#pragma once

// "SysUI_LiveSpace": the arc-shaped band at the edge of the round face that
// shows one ongoing item (an icon and a short text along the arc). Markup
// drives it with commands ("intro-expand", "update", "collapse", ...); each
// runs an animation on a state machine of fourteen states, frames on the
// widget's periodic 10 ms timer. Two item slots, each kept twice (for the
// interactive and the always-on display), let a new item be prepared while
// the old one is still shown.
//
// `gSysUiLiveSpace_deprecated` is the older arc form under the same type
// name; it is not in the device widget set.

#include <stdint.h>

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const pruliwidgetdefinition gSysUiLiveSpace;
extern const pruliwidgetdefinition gSysUiLiveSpace_deprecated;

void live_space_function(void);

#ifdef __cplusplus
}

namespace sysui {

// Data block offsets of the live space.
enum LiveSpaceData : int {
  kLsCommand = 0,
  kLsAccepted = 1,
  kLsState = 2,
  kLsReversed = 3,
  kLsActiveItem = 4,
  kLsTextRtl = 6,
  kLsIconOnly = 8,
  kLsAmbient = 9,
  kLsTextOverflow = 10,
  kLsExpressionBeginEvent = 12,
  kLsExpressionEndEvent = 16,
  kLsToAmbientEvent = 20,
  kLsToInteractiveEvent = 24,
  kLsAnimationEndEvent = 28,
  kLsCircumference = 32,
  kLsArcEndAngle = 36,
  kLsHalfIconAngle = 40,
  kLsPaddingAngle = 44,
  kLsMaxTextWidth = 48,
  kLsViewportWidth = 52,
  kLsContainerWidth = 56,
  kLsArcTopRadius = 60,
  kLsMinScrimHeight = 64,
  kLsConcealDistance = 68,
  kLsIncomingIconOnly = 72,
  kLsIncomingOverflow = 73,
  kLsDuration = 76,
  kLsStartTime = 80,
  kLsStartSweep = 88,
  kLsTargetSweep = 92,
  kLsFrom = 96,
  kLsTo = 100,
  kLsLatestOffloaded = 104,
  kLsIntroPending = 105,
  kLsSwapPending = 106,
  kLsShownSlot = 107,
  kLsDataSize = 112,
};

enum LiveSpaceState : uint8_t {
  kCollapsed = 0,
  kExpanding = 1,
  kExpanded = 2,
  kResizing = 3,
  kUpdating = 4,
  kCollapsing = 5,
  kHiding = 6,
  kScalingDown = 7,
  kScalingUp = 8,
  kCrossScaling = 9,
  kCrossfading = 10,
  kFadingIn = 11,
  kFadingOut = 12,
  kIdle = 13,
};

enum LiveSpaceCommand : uint8_t {
  kNone = 0,
  kExitCollapse = 1,
  kExitFadeOut = 2,
  kIntroExpand = 3,
  kIntroFadeIn = 4,
  kUpdate = 5,
  kUpdateCrossfade = 6,
  kInternalUpdate = 7,
  kReplace = 8,
  kReplaceCrossfade = 9,
  kReplaceFadeIn = 10,
  kCollapse = 11,
  kCollapseFast = 12,
  kCollapseHide = 13,
  kExpand = 14,
  kExpandFast = 15,
  kResize = 16,
};

const char* LiveSpaceStateName(int state);
const char* LiveSpaceCommandName(int command);

// Set-data tag of key/value pairs ({key, value} text pointers).
constexpr int32_t kSetDataKeyValue = 104;

}  // namespace sysui
#endif
