// The settling spring of scroll positions and indicators, fling distances
// from pointer velocities, and one-character rotation of UTF-8 text for
// scrolling labels.
#include <math.h>

#include "event/event_timers.h"
#include "libc/pruli_string.h"
#include "log/log.h"

// Computes closed-form spring motion, scales pointer velocities to fling distances and rotates
// UTF-8 text in place by one character. The spring and fling functions keep no state, so a caller
// passes the start values and the elapsed time again for each frame. Both rotations get the size
// of the character to move from utf8_char_length and leave the text untouched when it returns 0.
extern "C" void event_spring_function(void) {}

namespace {

constexpr int32_t kSpringOmega = 16;
constexpr int32_t kInertia = 217;

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3 and motion in both directions
// mirrors.
int32_t RoundAway(float v) { return static_cast<int32_t>(roundf(v)); }

}  // namespace

extern "C" {

// Time t counts 1/1024 s. With x0 = 0, u0 = 1000, t = 64 and omega 16, d is 62.5 and c is e^-1,
// giving position 23 and velocity 0.
int32_t spring_transition_customised(int32_t* out_position, int32_t* out_velocity, int32_t x0, int32_t u0, int32_t t,
                                     int32_t omega) {
  if (omega <= 0) omega = kSpringOmega;
  // x(tau) = (x0 + (u0 + w x0) tau) e^(-w tau), v(tau) = (u0 - w (u0 + w x0) tau) e^(-w tau)
  float c = expf(static_cast<float>(t) * static_cast<float>(-omega) * (1.0f / 1024.0f));
  // Multiplied in 64 bits, since x0 = 200000 at t = 1024 already exceeds 32 bits.
  int64_t product = static_cast<int64_t>(t) * (static_cast<int64_t>(u0) + static_cast<int64_t>(omega) * x0);
  float d = static_cast<float>(product) / 1024.0f;
  int32_t position = RoundAway(c * (static_cast<float>(x0) + d));
  int32_t velocity = RoundAway(c * (static_cast<float>(u0) - static_cast<float>(omega) * d));
  // Without this, x0 = 100, u0 = 0, t = 488 would report position 0 with velocity -6.
  if (position == 0 && fabsf(c * d) < 1.0f) velocity = 0;  // at rest
  if (out_position != nullptr) *out_position = position;
  if (out_velocity != nullptr) *out_velocity = velocity;
  return position;
}

int32_t spring_transition(int32_t* out_position, int32_t* out_velocity, int32_t x0, int32_t u0, int32_t t) {
  return spring_transition_customised(out_position, out_velocity, x0, u0, t, kSpringOmega);
}

int32_t pointer_velocity_to_inertial_distance_customised(int32_t velocity, int32_t k) {
  if (k <= 0) k = kInertia;
  // The cast truncates toward zero: velocity 7 with k 217 gives 1.
  return static_cast<int32_t>(static_cast<float>(velocity) * static_cast<float>(k) / 1000.0f);
}

int32_t pointer_velocity_to_inertial_distance(int32_t velocity) {
  return pointer_velocity_to_inertial_distance_customised(velocity, kInertia);
}

// A positive n measures the character starting at text; a negative n measures the one ending just
// before text, looking back at most -n bytes.
int utf8_char_length(const char* text, int n) {
  if (text == nullptr || n == 0) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (n > 0) {
    unsigned char lead = bytes[0];
    int length;
    if (lead < 0x80) {
      length = 1;
    } else if (lead < 0xC0) {
      length = 0;  // a continuation byte
    } else if (lead < 0xE0) {
      length = 2;
    } else if (lead < 0xF0) {
      length = 3;
    } else {
      length = 4;
    }
    if (length == 0 || length > n) {
      PRULI_REPORT(kPruliInvalid);
      return 0;
    }
    return length;
  }
  // The distance to the nearest non-continuation byte is returned unchecked, so it can exceed 4.
  for (int back = 1; back <= -n; ++back) {
    unsigned char byte = bytes[-back];
    if (byte < 0x80 || byte >= 0xC0) return back;
  }
  PRULI_REPORT(kPruliInvalid);
  return 0;
}

int rotate_text_left(char* text, int n) {
  if (text == nullptr || n <= 0) return 0;
  int length = utf8_char_length(text, n);
  if (length == 0) return 0;
  char moved[4];
  pruli_memcpy(moved, text, length);
  // Source and target overlap, hence memmove.
  pruli_memmove(text, text + length, n - length);
  pruli_memcpy(text + n - length, moved, length);
  return length;
}

int rotate_text_right(char* text, int n) {
  if (text == nullptr || n <= 0) return 0;
  int length = utf8_char_length(text + n, -n);
  // More than 4 bytes would overrun moved.
  if (length == 0 || length > 4) {
    if (length > 4) PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  char moved[4];
  pruli_memcpy(moved, text + n - length, length);
  pruli_memmove(text + length, text, n - length);
  pruli_memcpy(text, moved, length);
  return length;
}

}  // extern "C"
