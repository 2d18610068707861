// Writes the seed corpus of pruli_input_fuzz: scripts of the gestures a
// host reports (tap, hold, drag, wheel steps and records, voice-over double
// tap, rotated display, keys with modifiers, developer keys, timers), to the
// view's captures or, with those off, to its elements; each is checked here
// to reach the view.
//
// Regenerate (from a host build):
//   build/host/libpruli/event/pruli_input_fuzz_seeds libpruli/event/fuzz_corpus
#include <cstdio>
#include <string>
#include <vector>

#include "event/input_fuzz_script.h"

namespace {

using namespace input_fuzz;
using Script = std::vector<uint8_t>;

// Replays each built-in gesture script through a new Session and saves it as a corpus file once it
// has behaved. A script is a flat run of four-byte steps that main feeds one by one to the
// session, which counts in seen what arrives at the view. The table is both the input to the
// checks and the exact bytes written, so a file holds just what was replayed. The first failure
// ends the run with status 1, and files saved for earlier rows stay in the directory.
struct Seed {
  const char* name;
  Script steps;
  // When true, main fails the run if the session has seen nothing by the end of the script. When
  // false the count is not looked at, so such a row may reach the view or not.
  bool reaches_capture;
};

// Each step is an opcode and three argument bytes: "tap" is 12 bytes, so three steps, press, tick
// and release. Keep every row a multiple of four, because main does not replay a shorter tail but
// Write would still save it. Any setting a row needs, such as kCapture 0, must be among its own
// steps.
const Seed kSeeds[] = {
    {"tap", {kPress, 0, 50, 60, kTick, 10, 0, 0, kRelease, 0, 50, 60}, true},
    {"hold", {kPress, 0, 50, 60, kTick, 130, 0, 0, kRelease, 0, 50, 60}, true},
    {"drag", {kPress, 0, 10, 10, kDrag, 0, 40, 10, kDrag, 0, 80, 10, kRelease, 0, 80, 10}, true},
    {"wheel", {kHover, 0, 20, 20, kWheel, 3, 0, 0, kWheel, 0xFE, 0, 0, kTick, 130, 0, 0}, true},
    {"voice-over",
     {kVoiceOver, 1, 0,      0, kPress, 0, 5,        5, kTick, 10, 0,     0,   kRelease, 0,
      5,          5, kPress, 0, 5,      5, kRelease, 0, 5,     5,  kTick, 200, 0,        0},
     false},
    {"flip", {kFlip, 1, 0, 0, kPress, 0, 5, 10, kRelease, 0, 5, 10}, true},
    {"context", {kPress, 1, 30, 30, kCancel, 0, 30, 30}, true},
    {"keys", {kKeyDown, 13, 0, 0, kKeyUp, 0, 0, 0, kKeyDown, 0x1B, 0, 0, kTick, 130, 0, 0, kKeyUp, 0, 0, 0}, true},
    {"timers", {kTimer, 0xFD, 1, 0, kTimer, 20, 2, 0, kTick, 255, 0, 0, kTimer, 0, 1, 0}, false},
    // Without the captures the elements under the pointer and the focus take it.
    {"element-click",
     {kCapture, 0,  0,      0, kHover, 0,  20,    20, kPress, 0,  20,       20, kRelease, 0,
      20,       20, kPress, 0, 20,     20, kDrag, 0,  60,     20, kRelease, 0,  60,       20},
     true},
    {"element-hold", {kCapture, 0, 0, 0, kPress, 0, 120, 20, kTick, 130, 0, 0, kRelease, 0, 120, 20}, true},
    {"monitor-passthrough",
     {kCapture, 0, 0,  0,   kPress,   0, 20, 110, kRelease, 0, 20, 110,
      kPress,   0, 50, 160, kRelease, 0, 50, 160, kCancel,  0, 50, 160},
     true},
    {"element-keys",
     {kCapture, 0,    0,    0, kKeyDown, 9,   0, 0, kKeyUp,     0, 0, 0, kKeyDown,   13, 0, 0,
      kKeyUp,   0,    0,    0, kKeyDown, 's', 0, 0, kKeyUp,     0, 0, 0, kModifiers, 1,  0, 0,
      kKeyDown, 0x20, 0x0E, 0, kKeyUp,   0,   0, 0, kModifiers, 0, 0, 0},
     true},
    {"developer-keys",
     {kModifiers, 4, 0, 0, kKeyDown,   'v', 0, 0, kKeyUp,   0,   0, 0, kKeyDown, 'v', 0, 0,
      kKeyUp,     0, 0, 0, kKeyDown,   'l', 0, 0, kKeyUp,   0,   0, 0, kKeyDown, '0', 0, 0,
      kKeyUp,     0, 0, 0, kModifiers, 0,   0, 0, kKeyDown, 'a', 0, 0, kKeyUp,   0,   0, 0},
     true},
    {"wheel-record",
     {kCapture,     0, 0, 0,    kWheelRecord, 1,  60, 10, kWheelRecord, 4,   0, 5, kTick, 5, 0, 0,
      kWheelRecord, 6, 0, 0x80, kWheelRecord, 12, 3,  3,  kTick,        130, 0, 0},
     true},
};

bool Write(const std::string& path, const Script& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered bytes and can fail by itself, so it counts too; it stands first so
  // that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    Session session;
    if (!session.Ready()) return 1;
    for (size_t at = 0; at + 4 <= seed.steps.size(); at += 4) session.Step(seed.steps.data() + at);
    if (seed.reaches_capture && session.seen == 0) {
      std::fprintf(stderr, "%s: nothing reached the view\n", seed.name);
      return 1;
    }
    // Checked for every row, also those that need not reach the view.
    if (!session.CloseLeavesNothing()) {
      std::fprintf(stderr, "%s: the view left timers or captures\n", seed.name);
      return 1;
    }
    // The row "tap" becomes gen-tap. The directory must already exist, since fopen creates only
    // the file.
    if (!Write(std::string(argv[1]) + "/gen-" + seed.name, seed.steps)) return 1;
  }
  return 0;
}
