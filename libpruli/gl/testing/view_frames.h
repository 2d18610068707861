#pragma once

// A view file drawn as a started engine shows it, at chosen times: the
// engine (a fake host, Mesa's software GL on an EGL pbuffer) reads the view
// from its folder, which becomes the file root, and then runs its event
// loop in 10 ms steps (the host's clocks moved, due timers dispatched) up to
// each frame time, where it draws a frame and keeps it as a PNG. Times
// count from the view's read, which delivers its "load".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "svgml/svgml_types.h"

namespace gfx_testing {

// How the frames are drawn: with partial updates (feature 41) on or off; a
// change made in an engine entry before the frame at `times_ms[i]` (its
// result, when not 0, ends the run); and, when `whole_after` is set, the
// same state drawn again whole (the window marked dirty) after each frame.
struct FrameOptions {
  bool partial = false;
  bool whole_after = false;
  // The wall-clock time the engine reads at the view's load (ms since the
  // epoch); the fake host's fixed time when negative.
  int64_t epoch_ms = -1;
  std::function<int(gluecontext* ctx, svgml* view, size_t frame)> change;
};

struct ViewFrames {
  std::vector<std::vector<uint8_t>> png;  // one PNG file's bytes per time
  // The framebuffer's RGBA rows (bottom row first) after each frame, and
  // with whole_after after the same state was drawn whole.
  std::vector<std::vector<uint8_t>> shown, whole;
  // Per frame, what the frame sent to the GPU: uploads and pixel rows.
  std::vector<int> uploads;
  std::vector<int64_t> rows;
  // Per frame, the redisplays the engine asked the host for since the frame
  // before (the change and the timers before this frame).
  std::vector<int> redisplays;
  std::vector<std::string> log;  // the engine's log lines, in order
  std::string error;             // what failed (without the code), when the result is not 0
};

// 0, or the first failing engine result (-1 when there is no view file or
// no GL context); the frames drawn before a failure are kept. Times must
// not decrease. With `echo_log` every log line is also printed to standard
// error as it is written.
int DrawViewFrames(const std::string& view_file, int width, int height, const std::vector<int64_t>& times_ms,
                   bool echo_log, ViewFrames* out);
int DrawViewFrames(const std::string& view_file, int width, int height, const std::vector<int64_t>& times_ms,
                   bool echo_log, const FrameOptions& options, ViewFrames* out);

}  // namespace gfx_testing
