/*
 * Simulates the haptics chip behind its socket node: Handle decodes one request, runs it against
 * the uploaded effects and builds the reply. At most one effect plays at a time, held in playing_
 * with its end time, and a play, stop, erase or Tick that changes whether one plays also rewrites
 * the vibe_state file. The caller passes the time in and calls Tick by NextDeadline, as nothing
 * here waits or reads a clock. The static methods lay out the sysfs tree that those writes go to,
 * so LayOut comes first.
 */
#include "cs40l26_sim/chip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cs40l26_sim/ff_socket_wire.h"
#include "pathroot/pathroot.h"

namespace cs40l26_sim {
namespace {

namespace wire = cs40l26_sim::ff_socket;

// The attributes of the chip's folder and their first contents.
constexpr const char* kAttributes[][2] = {
    {"default/vibe_state", "0\n"},
    {"default/error_log", "\n"},
    {"default/delay_before_stop_playback_us", "0\n"},
    {"default/f0_comp_enable", "0\n"},
    {"calibration/f0_stored", "0x002A8000\n"},
    {"calibration/redc_stored", "0x00050000\n"},
    {"calibration/dvl_peq_coefficients", "\n"},
};

// Replaces the file's contents in one open, write and close (a watcher sees
// the close of the write).
bool WriteFile(const std::string& system_path, const std::string& text) {
  vek::pathroot::MakeParentDirs(system_path);
  const int fd =
      vek::pathroot::Open(system_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the expression, so the descriptor is released after a short write too;
  // either failure gives false.
  return ::close(fd) == 0 && written;
}

bool Link(const std::string& target, const std::string& system_path) {
  vek::pathroot::MakeParentDirs(system_path);
  // Only the link's own place is resolved to the host; its target is stored as given. An old link
  // is removed first because symlink fails on an existing name, and so a layout can be repeated.
  const std::string host = vek::pathroot::Resolve(system_path);
  ::unlink(host.c_str());
  return ::symlink(target.c_str(), host.c_str()) == 0;
}

// The four result bytes that start each reply; Handle appends a name or an id after them.
std::vector<uint8_t> Reply(int32_t result) {
  wire::Writer out;
  out.U32(static_cast<uint32_t>(result));
  return out.bytes;
}

}  // namespace

std::string Chip::NodePath(unsigned index) { return "/dev/input/event" + std::to_string(index); }

unsigned Chip::FreeIndex() {
  for (unsigned index = 0;; ++index) {
    struct stat info {};
    const std::string link = "/sys/class/input/event" + std::to_string(index);
    // lstat does not follow links, so an index whose link points nowhere still counts as taken.
    if (::lstat(vek::pathroot::Resolve(NodePath(index)).c_str(), &info) != 0 &&
        ::lstat(vek::pathroot::Resolve(link).c_str(), &info) != 0) {
      return index;
    }
  }
}

bool Chip::LayOut(unsigned index, const Versions& versions) {
  const std::string chip = kChipDir;
  const std::string n = std::to_string(index);
  const std::string input = chip + "/input/input" + n;
  const std::string event = input + "/event" + n;
  bool ok = true;
  // Each step runs only if the ones before it succeeded, so the first failure ends the layout and
  // leaves what was already written.
  for (const auto& [attribute, text] : kAttributes)
    ok = ok && WriteFile(chip + "/" + attribute, text);
  ok = ok && WriteFile(input + "/name", std::string(kDeviceName) + "\n");
  ok = ok && WriteFile(event + "/dev", "13:" + std::to_string(64 + index) + "\n");
  // As the kernel links them: event -> its input device -> the chip.
  ok = ok && Link("..", event + "/device") && Link("../..", input + "/device");
  // From /sys/class/input, "../.." is /sys, so the chip's path goes on without its "/sys/". Index
  // 3 links to "../../devices/platform/cs40l26/input/input3/event3".
  ok = ok &&
       Link("../../" + chip.substr(std::string("/sys/").size()) + "/input/input" + n + "/event" + n,
            "/sys/class/input/event" + n);
  ok = ok && WriteFile("/sys/module/cs40l26_core/version", versions.haptics_driver + "\n");
  ok = ok && WriteFile("/sys/module/cl_dsp_core/version", versions.dsp_driver + "\n");
  return ok;
}

// The index is free again only once its node is gone too, as FreeIndex checks both.
void Chip::Remove(unsigned index) {
  ::unlink(vek::pathroot::Resolve("/sys/class/input/event" + std::to_string(index)).c_str());
}

std::vector<uint8_t> Chip::Handle(const uint8_t* request, size_t size, Clock::time_point now) {
  if (size < 1) return Reply(-EINVAL);
  const uint8_t* payload = request + 1;
  const size_t payload_size = size - 1;
  switch (static_cast<wire::Op>(request[0])) {
    case wire::Op::kGetName: {
      if (payload_size != 0) return Reply(-EINVAL);
      std::vector<uint8_t> reply = Reply(0);
      // sizeof counts the terminating zero: 13 characters and the zero, after the result, make an
      // 18-byte reply.
      reply.insert(reply.end(), kDeviceName, kDeviceName + sizeof(kDeviceName));
      return reply;
    }
    case wire::Op::kUpload: {
      int16_t id = -1;
      const int32_t result = Upload(payload, payload_size, &id);
      std::vector<uint8_t> reply = Reply(result);
      // The id follows only a success, so a refused upload is answered with 4 bytes and an
      // accepted one with 6.
      if (result == 0) {
        wire::Writer out;
        out.U16(static_cast<uint16_t>(id));
        reply.insert(reply.end(), out.bytes.begin(), out.bytes.end());
      }
      return reply;
    }
    case wire::Op::kErase: {
      wire::Reader in(payload, payload_size);
      uint32_t id = 0;
      if (!in.U32(&id) || in.left() != 0) return Reply(-EINVAL);
      return Reply(Erase(static_cast<int16_t>(static_cast<int32_t>(id))));
    }
    case wire::Op::kWrite:
      return Reply(Write(payload, payload_size, now));
  }
  // Reached by an operation byte that matches no case, such as 0x7F.
  return Reply(-ENOTTY);
}

int32_t Chip::Upload(const uint8_t* payload, size_t size, int16_t* id) {
  wire::Reader in(payload, size);
  std::optional<wire::Upload> upload = wire::DecodeUpload(in);
  if (!upload || upload->effect.type != FF_PERIODIC ||
      upload->effect.u.periodic.waveform != FF_CUSTOM || upload->words.empty()) {
    Record("upload refused: not a custom periodic effect");
    return -EINVAL;
  }
  int16_t assigned = upload->effect.id;
  // An id of -1 asks for a new effect and gets the lowest free id: with 0 and 2 in use it becomes
  // 1. With ids 0 to 63 in use the search stops at 64 and the upload is refused.
  if (assigned == -1) {
    assigned = 0;
    while (effects_.contains(assigned)) ++assigned;
    if (static_cast<size_t>(assigned) >= kMaxEffects) {
      Record("upload refused: no free effect");
      return -ENOSPC;
    }
  } else if (!effects_.contains(assigned)) {
    // Any id but -1 updates an effect, which must already exist.
    Record("upload refused: no effect " + std::to_string(assigned));
    return -EINVAL;
  }
  const uint16_t length = upload->effect.replay.length;
  Record("upload " + std::to_string(assigned) + ": " + std::to_string(upload->words.size()) +
         " words, " + std::to_string(length) + " ms");
  // The record above needs the word count, so it is made before the words are moved out. Updating
  // an effect that is playing leaves its end time as it was.
  effects_[assigned] = Effect{length, std::move(upload->words)};
  *id = assigned;
  return 0;
}

int32_t Chip::Erase(int16_t id) {
  if (!effects_.contains(id)) {
    Record("erase " + std::to_string(id) + ": no such effect");
    return -EINVAL;
  }
  // Otherwise playing_ would go on naming an erased effect, and vibe_state would stay "1" until
  // Tick ended it.
  if (playing_ && playing_->id == id) {
    playing_.reset();
    SetVibeState(false);
  }
  effects_.erase(id);
  Record("erase " + std::to_string(id));
  return 0;
}

int32_t Chip::Write(const uint8_t* payload, size_t size, Clock::time_point now) {
  input_event event{};
  if (size != sizeof(event)) return -EINVAL;
  std::memcpy(&event, payload, sizeof(event));
  if (event.type != EV_FF) return 0;  // the device takes other events and ignores them
  // Tested before the code is taken as an effect id. The two cannot clash, as assigned ids stay
  // below kMaxEffects (64) and FF_GAIN is 0x60.
  if (event.code == FF_GAIN) {
    gain_ = event.value;
    Record("gain " + std::to_string(event.value));
    return 0;
  }
  const auto id = static_cast<int16_t>(event.code);
  auto effect = effects_.find(id);
  if (effect == effects_.end()) {
    // As the kernel, the write succeeds and the event is dropped.
    Record(std::string(event.value != 0 ? "play " : "stop ") + std::to_string(id) +
           ": no such effect");
    return 0;
  }
  if (event.value != 0) {
    const std::chrono::milliseconds length =
        effect->second.length_ms != 0 ? std::chrono::milliseconds(effect->second.length_ms)
                                      : kUnknownDuration;
    const bool was_playing = playing_.has_value();
    // A play replaces whatever was playing, with no "end" record for it, and counts its time from
    // now: a 50 ms effect played at 0 and again at 30 ms ends at 80 ms. vibe_state is written only
    // when nothing was playing before.
    playing_ = Playing{id, now + length};
    Record("play " + std::to_string(id));
    if (!was_playing) SetVibeState(true);
  } else {
    Record("stop " + std::to_string(id));
    // Stopping an effect that is not the playing one is recorded but changes nothing else.
    if (playing_ && playing_->id == id) {
      playing_.reset();
      SetVibeState(false);
    }
  }
  return 0;
}

void Chip::Tick(Clock::time_point now) {
  // The end time itself counts as passed, so a Tick exactly at NextDeadline ends the effect.
  if (!playing_ || now < playing_->end) return;
  Record("end " + std::to_string(playing_->id));
  playing_.reset();
  SetVibeState(false);
}

std::optional<Chip::Clock::time_point> Chip::NextDeadline() const {
  if (!playing_) return std::nullopt;
  return playing_->end;
}

void Chip::SetVibeState(bool playing) {
  // A failed write is only recorded; the request that caused it keeps its result.
  if (!WriteFile(std::string(kChipDir) + "/default/vibe_state", playing ? "1\n" : "0\n")) {
    Record(std::string("vibe_state could not be written: ") + std::strerror(errno));
  }
}

void Chip::Record(std::string line) { records_.push_back(std::move(line)); }

std::vector<std::string> Chip::TakeNewRecords() {
  // records_ only grows, so taken_ stays a valid start, and records() still shows the lines
  // already taken.
  std::vector<std::string> lines(records_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                 records_.end());
  taken_ = records_.size();
  return lines;
}

}  // namespace cs40l26_sim
