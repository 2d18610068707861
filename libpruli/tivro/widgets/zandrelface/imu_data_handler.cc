// "IMUDataHandler": turns the wrist's orientation (the rotation vector in the
// trove) into the centre of influence inside a max_value square and
// publishes it as "oem.center_of_influence.x" and ".y"; optionally through a
// damped spring, and eased back to the centre on entering the always-on
// display.
#include <math.h>
#include <string.h>
#include <initializer_list>

#include "pruliapi/pruliapi.h"
#include "tivro/widgets/zandrelface/device_easing.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "widget/widget_protocol.h"
#include "widget/widget_record.h"

// Runs a small state machine over one flat block of widget data: in state 2 the point follows the
// wrist, in state 1 it eases to the centre, in state 0 it holds still. ImuDataHandler takes the
// events and hands trove changes to Sample, which either publishes the point at once or sets a
// target that SpringFrame chases frame by frame. AmbientFrame takes over while easing. All three
// send their points through Publish, which also records the current position the next frame starts
// from. The helpers rely on the null check made at the two entry points, ImuDataHandler and
// AttributeChanged.
extern "C" void imu_data_handler_function(void) {}

namespace {

using zandrelface::EasedProgress;
using zandrelface::TroveFloat;

// Byte offsets into the widget's data block, shared by the attribute table and the Get and Put
// calls. The two times, kAmbientStart and kLastFrame, are 64-bit and fill bytes 12 to 19 and 80 to
// 87; the other fields take four bytes. Byte 12 is not a multiple of eight, so kAmbientStart must
// not be read through a cast int64_t pointer.
enum : int {
  kTiltOffset = 0,
  kSensitivity = 4,
  kState = 8,
  kAmbientStart = 12,
  kCurrentX = 20,
  kCurrentY = 24,
  kAmbientStartX = 28,
  kAmbientStartY = 32,
  kEnableAmbient = 36,
  kAmbientStep = 40,
  kAmbientDuration = 44,
  kVelocityX = 48,
  kVelocityY = 52,
  kTargetX = 56,
  kTargetY = 60,
  kEnableMomentum = 64,
  kSpringStep = 68,
  kStiffness = 72,
  kDamping = 76,
  kLastFrame = 80,
  kSpringTimerId = 88,
  kAmbientTimerId = 92,
  kMaxValue = 96,
  kCrown = 100,
  kDataSize = 108,
};
// A timer id comes back in z of the timer event and is also stored as the running mark, so the two
// must differ from each other and from 0.
constexpr int32_t kSpringTimer = 106, kAmbientTimer = 104;
// These must equal the codes of toAmbient and toInteractive in the event table of vendor_app.cc,
// whose view callback sends them by number.
constexpr int32_t kToAmbient = 224, kToInteractive = 225;
constexpr float kPi = 3.1415929f;

using widget_record::Get;
using widget_record::Put;

// Looks the block up anew on each call. Several helpers fetch it again after setting a timer or a
// trove value instead of keeping the old pointer; new steps should do the same.
uint8_t* Data(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliIMUDataHandlerWidget));
}

// Integer parameters the markup leaves undefined count as 0.
int32_t Int(const uint8_t* d, int offset) {
  const int32_t value = Get<int32_t>(d, offset);
  return value == PRULI_UNDEFINED ? 0 : value;
}

const char* IdOf(svgml* view, uint32_t element) {
  const char* id = pruliGetElementId(view, element);
  return id != nullptr ? id : "";
}

// NaN fails both comparisons and comes back unchanged, so a clamped value can still be NaN when it
// reaches Publish.
float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

void Publish(svgml* view, uint32_t widget, float x, float y) {
  uint8_t* d = Data(view, widget);
  const float m = static_cast<float>(Get<int32_t>(d, kMaxValue));
  // A point that is no number (undefined parameters) is outside as well.
  if (!(x >= 0 && y >= 0 && x <= m && y <= m)) {
    pruliConsolePrintf(
        "complication \"%s\": IMU data out of bounds. No trove update made. (x, y) value: (%f, %f)",
        IdOf(view, widget), static_cast<double>(x), static_cast<double>(y));
    return;
  }
  const char* names[2] = {"oem.center_of_influence.x", "oem.center_of_influence.y"};
  const float values[2] = {x, y};
  for (int i = 0; i < 2; i++) {
    trove_value_block block{};
    memcpy(block.value, &values[i], sizeof(float));
    block.type = kTroveFloat;
    const int rc = pruliSetTroveValue(view, names[i], &block, 0);
    if (rc != 0) {
      pruliConsolePrintf("complication \"%s\": Trove update failed! key = %s, result = %d",
                         IdOf(view, widget), names[i], rc);
      return;
    }
  }
  // Reached only when both keys were accepted, so a refused update leaves the spring and the
  // easing working from the previous point.
  d = Data(view, widget);
  Put(d, kCurrentX, x);
  Put(d, kCurrentY, y);
}

void Dump(svgml* view, uint32_t widget) {
  const uint8_t* d = Data(view, widget);
  const char* id = IdOf(view, widget);
  // Reads the raw field and not through Int, so an undefined parameter shows its marker value
  // instead of 0. Of the two 64-bit times only the first four bytes are printed.
  auto u = [&](const char* name, int offset) {
    pruliConsolePrintf("complication \"%s\": %s: %u", id, name,
                       static_cast<unsigned>(Get<uint32_t>(d, offset)));
  };
  auto f = [&](const char* name, int offset) {
    pruliConsolePrintf("complication \"%s\": %s: %f", id, name,
                       static_cast<double>(Get<float>(d, offset)));
  };
  u("max_value", kMaxValue);
  f("tilt_offset_degrees", kTiltOffset);
  f("tilt_sensitivity_degrees", kSensitivity);
  u("state", kState);
  u("ambient_anim_start_time", kAmbientStart);
  f("current_influence_x", kCurrentX);
  f("current_influence_y", kCurrentY);
  f("ambient_anim_start_x", kAmbientStartX);
  f("ambient_anim_start_y", kAmbientStartY);
  u("enable_ambient_anim", kEnableAmbient);
  u("ambient_anim_step_ms", kAmbientStep);
  u("ambient_anim_duration_ms", kAmbientDuration);
  f("velocity_x", kVelocityX);
  f("velocity_y", kVelocityY);
  f("target_influence_x", kTargetX);
  f("target_influence_y", kTargetY);
  u("enable_momentum", kEnableMomentum);
  u("interactive_animation_step_ms", kSpringStep);
  f("interactive_animation_momentum_stiffness", kStiffness);
  f("interactive_animation_momentum_damping", kDamping);
  u("last_interactive_update_time", kLastFrame);
  u("interactive_timer_id", kSpringTimerId);
  u("ambient_timer_id", kAmbientTimerId);
}

// The stored timer id doubles as the running flag. Code that stops the spring has to zero it, or
// the callers' checks would skip the next StartSpring.
bool SpringRuns(const uint8_t* d) { return Get<int32_t>(d, kSpringTimerId) != 0; }

// Begins at rest: the target is set to the current point, so the spring has no pull until the next
// Sample stores a new target. A last frame time of 0 tells SpringFrame that there is no earlier
// frame to measure from.
void StartSpring(svgml* view, uint32_t widget) {
  uint8_t* d = Data(view, widget);
  Put<int64_t>(d, kLastFrame, 0);
  Put<float>(d, kVelocityX, 0);
  Put<float>(d, kVelocityY, 0);
  Put(d, kTargetX, Get<float>(d, kCurrentX));
  Put(d, kTargetY, Get<float>(d, kCurrentY));
  Put<int32_t>(d, kSpringTimerId, kSpringTimer);
  pruliSetWidgetTimer(view, widget, Int(d, kSpringStep), kSpringTimer);
}

// Does nothing if no spring runs, so callers need not check first. Velocity and target are left as
// they are because StartSpring resets them.
void CancelSpring(svgml* view, uint32_t widget) {
  uint8_t* d = Data(view, widget);
  if (!SpringRuns(d)) return;
  pruliSetWidgetTimer(view, widget, 0, kSpringTimer);
  d = Data(view, widget);
  Put<int32_t>(d, kSpringTimerId, 0);
  Put<int64_t>(d, kLastFrame, 0);
}

// Leaves kState alone. A caller that carries on must set it, as the toInteractive branch does, or
// the widget stays in state 1 with no timer left to finish the easing.
void CancelAmbient(svgml* view, uint32_t widget) {
  uint8_t* d = Data(view, widget);
  if (Get<int32_t>(d, kAmbientTimerId) == 0) return;
  pruliSetWidgetTimer(view, widget, 0, kAmbientTimer);
  Put<int32_t>(Data(view, widget), kAmbientTimerId, 0);
}

void Sample(svgml* view, uint32_t widget) {
  float v[3] = {0, 0, 0};
  const char* names[3] = {"oem.rotation_vector_sensor.x", "oem.rotation_vector_sensor.y",
                          "oem.rotation_vector_sensor.z"};
  for (int i = 0; i < 3; i++) {
    if (!TroveFloat(view, names[i], &v[i])) {
      pruliConsolePrintf("complication \"%s\": Failed to get trove value for name = %s",
                         IdOf(view, widget), names[i]);
      // A component that cannot be read counts as 0 and the sample goes on; with all three missing
      // both angles are 0.
      v[i] = 0;
    }
  }
  uint8_t* d = Data(view, widget);
  const float x = v[0], y = v[1], z = v[2];
  // The trove holds three parts of a unit quaternion, and the fourth follows from x² + y² + z² +
  // w² = 1. Rounding can push the remainder just below 0, where sqrtf would give NaN.
  const float ww = 1 - x * x - y * y - z * z;
  const float w = ww > 0 ? sqrtf(ww) : 0;
  // Angles in degrees. For x = 0, y = 0.1736, z = 0 the line above gives w = 0.9848, so this is
  // atan2(0.342, 0.9397), a roll of 20 degrees, with a pitch of 0.
  float roll = atan2f(-(2 * x * z - 2 * y * w), 1 - 2 * x * x - 2 * y * y) * 180 / kPi;
  // The clamp keeps a rounding excess such as 1.0000001 away from asinf, which returns NaN outside
  // -1 to 1.
  float pitch = asinf(Clamp(-(2 * x * w + 2 * y * z), -1, 1)) * 180 / kPi;
  // Mirrors the point through the centre. The tilt offset is subtracted further down, after this
  // flip, so its own sign does not change with the crown.
  if (Int(d, kCrown) == 1) {
    roll = -roll;
    pitch = -pitch;
  }
  const float m = static_cast<float>(Get<int32_t>(d, kMaxValue));
  const float h = m / 2;
  const float k = Get<float>(d, kSensitivity);
  // An offset the markup leaves undefined is none.
  const float offset = Get<float>(d, kTiltOffset);
  const float s = isnan(offset) ? 0.0f : offset;
  // The sensitivity is the tilt that reaches the edge of the square. With max_value 480 and a
  // sensitivity of 40, the 20 degree roll gives 240 - 240 * 0.5 = 120, or 360 with the crown
  // flipped; from 40 degrees on the point stays at 0.
  const float px = Clamp(h - h * Clamp(roll / k, -1, 1), 0, m);
  const float py = Clamp(h + h * Clamp((pitch - s) / k, -1, 1), 0, m);
  if (Int(d, kEnableMomentum) == 1) {
    Put(d, kTargetX, px);
    Put(d, kTargetY, py);
    if (Int(d, kState) == 2 && !SpringRuns(d)) StartSpring(view, widget);
  } else {
    Publish(view, widget, px, py);
  }
}

// Moves the point one step towards the target and arms the next frame, so returning before the
// last line ends the chain.
void SpringFrame(svgml* view, uint32_t widget, int64_t now) {
  uint8_t* d = Data(view, widget);
  if (Int(d, kState) != 2) {
    pruliConsolePrintf("complication \"%s\": process_interactive_animation_timer() WRONG STATE? %d",
                       IdOf(view, widget), static_cast<int>(Int(d, kState)));
    // Without this SpringRuns would stay true although no further frame is armed.
    Put<int32_t>(d, kSpringTimerId, 0);
    return;
  }
  const int64_t last = Get<int64_t>(d, kLastFrame);
  int64_t dt = now - last;
  // The first frame, or a clock that did not advance, has no usable interval, so the configured
  // step stands in.
  if (last == 0 || dt <= 0) dt = Int(d, kSpringStep);
  Put<int64_t>(d, kLastFrame, now);
  // A long gap counts as 100 ms at most, which keeps a late frame from flinging the point; the
  // rest of the gap is dropped, not made up later.
  if (dt > 100) dt = 100;
  const float step = static_cast<float>(dt);
  const float stiffness = Get<float>(d, kStiffness), damping = Get<float>(d, kDamping);
  const float m = static_cast<float>(Get<int32_t>(d, kMaxValue));
  float vx = Get<float>(d, kVelocityX), vy = Get<float>(d, kVelocityY);
  const float x = Get<float>(d, kCurrentX), y = Get<float>(d, kCurrentY);
  // The velocity is updated first and the new value then moves the point. The pull is scaled by
  // milliseconds, the move by seconds, and damping applies once per frame. With dt 16, stiffness
  // 0.5, damping 0.9, x 240 and target 300, vx becomes (0 + 16 * 0.5 * 60) * 0.9 = 432 and x moves
  // to 240 + 0.016 * 432 = 246.9.
  vx = (vx + step * stiffness * (Get<float>(d, kTargetX) - x)) * damping;
  vy = (vy + step * stiffness * (Get<float>(d, kTargetY) - y)) * damping;
  Put(d, kVelocityX, vx);
  Put(d, kVelocityY, vy);
  Publish(view, widget, Clamp(x + step / 1000 * vx, 0, m), Clamp(y + step / 1000 * vy, 0, m));
  d = Data(view, widget);
  pruliSetWidgetTimer(view, widget, Int(d, kSpringStep), kSpringTimer);
}

void AmbientFrame(svgml* view, uint32_t widget, int64_t now) {
  uint8_t* d = Data(view, widget);
  if (Int(d, kState) != 1 || Int(d, kEnableAmbient) != 1) {
    pruliConsolePrintf("complication \"%s\": process_ambient_animation_timer() WRONG STATE? %d",
                       IdOf(view, widget), static_cast<int>(Int(d, kState)));
    return;
  }
  const float h = static_cast<float>(Get<int32_t>(d, kMaxValue)) / 2;
  const int64_t elapsed = now - Get<int64_t>(d, kAmbientStart);
  const int32_t duration = Int(d, kAmbientDuration);
  const float e = EasedProgress(elapsed, duration);
  const float sx = Get<float>(d, kAmbientStartX), sy = Get<float>(d, kAmbientStartY);
  if (elapsed < duration) {
    // Blends from the saved start, not from the current point, so a frame depends only on the
    // elapsed time and a late or refused one does not bend the path. From 120 towards 240, a
    // progress of 0.5 gives 180.
    Publish(view, widget, sx + e * (h - sx), sy + e * (h - sy));
    d = Data(view, widget);
    const int rc = pruliSetWidgetTimer(view, widget, Int(d, kAmbientStep), kAmbientTimer);
    if (rc != 0)
      pruliConsolePrintf(
          "complication \"%s\": AMBIENT_ANIM_STEP_MS timer creation failed! result: %d  attemtped "
          "duration: %d",
          IdOf(view, widget), rc, static_cast<int>(Int(d, kAmbientStep)));
    return;
  }
  // The last frame publishes the exact centre. State 0 then makes the handler ignore samples until
  // toInteractive.
  Publish(view, widget, h, h);
  d = Data(view, widget);
  Put<int32_t>(d, kState, 0);
  Put<int32_t>(d, kAmbientTimerId, 0);
}

void Loaded(svgml* view, uint32_t widget, bool reload) {
  uint8_t* d = Data(view, widget);
  Put<int64_t>(d, kLastFrame, 0);
  // Both ids must start at 0: a leftover value would make SpringRuns report a spring that has no
  // timer, and it would not be started.
  Put<int32_t>(d, kSpringTimerId, 0);
  Put<int32_t>(d, kAmbientTimerId, 0);
  Put<int64_t>(d, kAmbientStart, 0);
  Put<float>(d, kVelocityX, 0);
  Put<float>(d, kVelocityY, 0);
  Put<float>(d, kAmbientStartX, 0);
  Put<float>(d, kAmbientStartY, 0);
  float sx, sy;
  if (!reload) {
    pruliConsolePrintf("complication \"%s\": LOAD EVENT!!!!!", IdOf(view, widget));
    const float m = static_cast<float>(Get<int32_t>(d, kMaxValue));
    sx = sy = m / 2;
    Put<int32_t>(d, kMaxValue, 480);
    Put<int32_t>(d, kCrown, 0);
  } else {
    pruliConsolePrintf("complication \"%s\": RELOAD EVENT!!!!!", IdOf(view, widget));
    const float h = static_cast<float>(Get<int32_t>(d, kMaxValue)) / 2;
    // A reload resumes from the point last held in the trove, axis by axis; an axis that cannot be
    // read starts at the centre.
    if (!TroveFloat(view, "oem.center_of_influence.x", &sx)) {
      pruliConsolePrintf("complication \"%s\": failed to get trove value for name = %s",
                         IdOf(view, widget), "oem.center_of_influence.x");
      sx = h;
    }
    if (!TroveFloat(view, "oem.center_of_influence.y", &sy)) {
      pruliConsolePrintf("complication \"%s\": failed to get trove value for name = %s",
                         IdOf(view, widget), "oem.center_of_influence.y");
      sy = h;
    }
    d = Data(view, widget);
  }
  Put(d, kTargetX, sx);
  Put(d, kTargetY, sy);
  Put(d, kCurrentX, sx);
  Put(d, kCurrentY, sy);
  Publish(view, widget, sx, sy);
  // Only z has a listener. Sample reads all three components on that one event, so a new vector
  // costs one calculation and not three.
  const int rc = pruliAddTroveValueListener(view, widget, "oem.rotation_vector_sensor.z");
  if (rc != 0 && rc != 17)
    pruliConsolePrintf("complication \"%s\": Failed to add trove listener: %d ", IdOf(view, widget),
                       rc);
}

int ImuDataHandler(svgml* view, uint32_t, uint32_t widget, int64_t time, int32_t event, int32_t x,
                   intptr_t, intptr_t z) {
  uint8_t* d = Data(view, widget);
  if (d == nullptr) return 0;
  const int32_t state = Int(d, kState);
  // Loading arrives in phases told apart by z: the sensor is switched on in phase 1 and the fields
  // are set up in phase 2. Other values of z fall through to the log line at the end.
  if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 1) {
    imu_data_handler_utils_enable_imu(1, view);
  } else if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    Loaded(view, widget, event == PRULI_EVENT_RELOAD);
  } else if (event == PRULI_EVENT_UNLOAD) {
    imu_data_handler_utils_enable_imu(0, view);
    if (z == 1) {
      pruliRemoveTroveValueListener(view, widget, "oem.rotation_vector_sensor.z");
      CancelSpring(view, widget);
      CancelAmbient(view, widget);
    }
  } else if (event == PRULI_EVENT_CHANGE &&
             pruliIsTroveChangeEvent(view, event, static_cast<uint32_t>(x)) == 1) {
    // The state was read before the branches. Below 2 the change is dropped, so wrist movement
    // cannot disturb the easing or the resting point.
    if (state >= 2) Sample(view, widget);
  } else if (event == PRULI_EVENT_TIMER && z == kSpringTimer) {
    SpringFrame(view, widget, time);
  } else if (event == PRULI_EVENT_TIMER && z == kAmbientTimer) {
    AmbientFrame(view, widget, time);
  } else if (event == kToAmbient) {
    pruliConsolePrintf("complication \"%s\": toAmbient:  Tunable Parameters:", IdOf(view, widget));
    Dump(view, widget);
    // The spring stops first, since a frame arriving after the state leaves 2 would only log a
    // wrong state.
    CancelSpring(view, widget);
    d = Data(view, widget);
    // In state 0 or 1 nothing more happens, so a repeated toAmbient does not restart an easing
    // already under way.
    if (state >= 2) {
      const bool enabled = Int(d, kEnableAmbient) == 1;
      // Three outcomes: ease when a step and a duration are given, jump to the centre when easing
      // is enabled but either is 0 or undefined, and stay at the last point when it is disabled.
      if (enabled && Int(d, kAmbientStep) != 0 && Int(d, kAmbientDuration) != 0) {
        CancelAmbient(view, widget);
        d = Data(view, widget);
        Put<int64_t>(d, kAmbientStart, time);
        Put<int32_t>(d, kState, 1);
        Put(d, kAmbientStartX, Get<float>(d, kCurrentX));
        Put(d, kAmbientStartY, Get<float>(d, kCurrentY));
        Put<int32_t>(d, kAmbientTimerId, kAmbientTimer);
        // State, start time and start point are in place before the timer is armed, as
        // AmbientFrame reads them all. The 1 ms delay brings the first frame without waiting a
        // full step.
        pruliSetWidgetTimer(view, widget, 1, kAmbientTimer);
        return 0;
      }
      if (enabled) {
        const float h = static_cast<float>(Get<int32_t>(d, kMaxValue)) / 2;
        Publish(view, widget, h, h);
      }
      Put<int32_t>(Data(view, widget), kState, 0);
    }
  } else if (event == kToInteractive) {
    pruliConsolePrintf("complication \"%s\": toInteractive:  Tunable Parameters:",
                       IdOf(view, widget));
    Dump(view, widget);
    // Has to precede the change to state 2, where a pending easing frame would be rejected as a
    // wrong state.
    CancelAmbient(view, widget);
    d = Data(view, widget);
    Put<int32_t>(d, kState, 2);
    if (Int(d, kEnableMomentum) == 1) {
      if (!SpringRuns(d)) StartSpring(view, widget);
    } else {
      CancelSpring(view, widget);
    }
  } else {
    pruliConsolePrintf("complication \"%s\": Unhandled event: %d ", IdOf(view, widget),
                       static_cast<int>(event));
  }
  return 0;
}

// Logs a changed parameter and, for the two that decide whether the spring should run, starts or
// stops it to match. max_value has no row in kLogged, so a change to it is not logged.
void AttributeChanged(svgml* view, uint32_t widget, uint32_t handle) {
  const char* id = IdOf(view, widget);
  uint8_t* d = Data(view, widget);
  if (d == nullptr) {
    pruliConsolePrintf("complication \"%s\": attribute_change_callback: Context is NULL!", id);
    return;
  }
  const char* name = pruliGetAttributeName(view, widget, handle);
  if (name == nullptr) {
    pruliConsolePrintf("complication \"%s\": attribute_change_callback: Attribute name is NULL!",
                       id);
    return;
  }
  static const struct {
    const char* name;
    int offset;
    bool is_float;
  } kLogged[] = {{"tilt_offset_degrees", kTiltOffset, true},
                 {"tilt_sensitivity_degrees", kSensitivity, true},
                 {"enable_ambient_anim", kEnableAmbient, false},
                 {"ambient_anim_step_ms", kAmbientStep, false},
                 {"ambient_anim_duration_ms", kAmbientDuration, false},
                 {"enable_momentum", kEnableMomentum, false},
                 {"interactive_animation_step_ms", kSpringStep, false},
                 {"interactive_animation_momentum_stiffness", kStiffness, true},
                 {"interactive_animation_momentum_damping", kDamping, true},
                 {"state", kState, false},
                 {"crown_orientation", kCrown, false}};
  // Drops the widget prefix: "IMUDataHandler.state" becomes "state", and a name without a dot is
  // used whole.
  const char* local = strchr(name, '.') != nullptr ? strchr(name, '.') + 1 : name;
  for (const auto& entry : kLogged) {
    if (strcmp(local, entry.name) != 0) continue;
    if (entry.is_float) {
      pruliConsolePrintf("complication \"%s\": %s = %f", id, entry.name,
                         static_cast<double>(Get<float>(d, entry.offset)));
    } else {
      pruliConsolePrintf("complication \"%s\": %s = %u", id, entry.name,
                         static_cast<unsigned>(Get<uint32_t>(d, entry.offset)));
    }
  }
  // Markup can switch the state or momentum without a power event. Both branches do nothing when
  // the spring is already as wanted, so repeated changes do not reset its motion.
  if (strcmp(local, "enable_momentum") == 0 || strcmp(local, "state") == 0) {
    Dump(view, widget);
    d = Data(view, widget);
    if (Int(d, kState) == 2 && Int(d, kEnableMomentum) == 1) {
      if (!SpringRuns(d)) StartSpring(view, widget);
    } else {
      CancelSpring(view, widget);
    }
  }
}

using pruli_widgets::kTypeFloat;
using pruli_widgets::kTypeInt;
// Each row ties a markup name to four bytes at one of the offsets above. Type and offset must
// agree with the Get calls that read the field, and the part after the dot with the names
// AttributeChanged compares.
const pruliwidgetattribute kAttributes[] = {
    {"IMUDataHandler.tilt_offset_degrees", kTypeFloat, AttributeChanged, nullptr, 0, kTiltOffset, 4,
     0, 1},
    {"IMUDataHandler.tilt_sensitivity_degrees", kTypeFloat, AttributeChanged, nullptr, 0,
     kSensitivity, 4, 0, 1},
    {"IMUDataHandler.state", kTypeInt, AttributeChanged, nullptr, 0, kState, 4, 0, 1},
    {"IMUDataHandler.enable_ambient_anim", kTypeInt, AttributeChanged, nullptr, 0, kEnableAmbient,
     4, 0, 1},
    {"IMUDataHandler.ambient_anim_step_ms", kTypeInt, AttributeChanged, nullptr, 0, kAmbientStep, 4,
     0, 1},
    {"IMUDataHandler.ambient_anim_duration_ms", kTypeInt, AttributeChanged, nullptr, 0,
     kAmbientDuration, 4, 0, 1},
    {"IMUDataHandler.enable_momentum", kTypeInt, AttributeChanged, nullptr, 0, kEnableMomentum, 4,
     0, 1},
    {"IMUDataHandler.interactive_animation_step_ms", kTypeInt, AttributeChanged, nullptr, 0,
     kSpringStep, 4, 0, 1},
    {"IMUDataHandler.interactive_animation_momentum_stiffness", kTypeFloat, AttributeChanged,
     nullptr, 0, kStiffness, 4, 0, 1},
    {"IMUDataHandler.interactive_animation_momentum_damping", kTypeFloat, AttributeChanged, nullptr,
     0, kDamping, 4, 0, 1},
    {"IMUDataHandler.max_value", kTypeInt, AttributeChanged, nullptr, 0, kMaxValue, 4, 0, 1},
    {"IMUDataHandler.crown_orientation", kTypeInt, AttributeChanged, nullptr, 0, kCrown, 4, 0, 1},
};

}  // namespace

// kDataSize must cover the last field; kCrown ends at byte 104, within the 108 given here.
extern "C" const pruliwidgetdefinition pruliIMUDataHandlerWidget = {"IMUDataHandler",
                                                                    kAttributes,
                                                                    nullptr,
                                                                    nullptr,
                                                                    ImuDataHandler,
                                                                    PRULI_WIDGET_CALLBACK,
                                                                    kDataSize,
                                                                    12,
                                                                    0,
                                                                    1,
                                                                    2,
                                                                    nullptr,
                                                                    0};
