#include "sim_devices/sim_panel.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "am_sim/gpio.h"
#include "hostsim/clock.h"
#include "nemadc_sim/panel.h"
#include "pathroot/pathroot.h"

namespace vek::device::palvine::host {
namespace {

constexpr uint64_t kRefreshHz = 60;

// Writes the newest picture handed to it, on its own thread, so the
// refreshes (interrupt context on the clock's thread) never wait for a file.
class FrameWriter {
 public:
  FrameWriter() {
    std::thread([this] { Run(); }).detach();
  }
  void Hand(std::vector<uint32_t> frame) {
    {
      std::lock_guard lock(mutex_);
      next_ = std::move(frame);
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::vector<uint32_t> written;
    for (;;) {
      std::vector<uint32_t> frame;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !next_.empty(); });
        frame = std::move(next_);
        next_.clear();
      }
      if (frame == written) continue;
      Write(frame);
      written = std::move(frame);
    }
  }
  static void Write(const std::vector<uint32_t>& frame) {
    std::vector<char> bytes(frame.size() * 3);
    for (size_t i = 0; i < frame.size(); ++i) {
      bytes[3 * i] = static_cast<char>(frame[i] >> 16);
      bytes[3 * i + 1] = static_cast<char>(frame[i] >> 8);
      bytes[3 * i + 2] = static_cast<char>(frame[i]);
    }
    vek::pathroot::MakeParentDirs(kPanelFramePath);
    const std::string path = vek::pathroot::Resolve(kPanelFramePath);
    const std::string part = path + ".part";
    std::ofstream(part, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::rename(part.c_str(), path.c_str());
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint32_t> next_;
};

// Writes the newest panel record handed to it (text), on its own thread, so
// the display's commands never wait for a file.
class RecordWriter {
 public:
  RecordWriter() {
    std::thread([this] { Run(); }).detach();
  }
  void Hand(std::string record) {
    {
      std::lock_guard lock(mutex_);
      next_ = std::move(record);
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::string written;
    for (;;) {
      std::string record;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !next_.empty(); });
        record = std::move(next_);
        next_.clear();
      }
      if (record == written) continue;
      vek::pathroot::MakeParentDirs(kPanelRecordPath);
      const std::string path = vek::pathroot::Resolve(kPanelRecordPath);
      const std::string part = path + ".part";
      std::ofstream(part, std::ios::trunc) << record;
      std::rename(part.c_str(), path.c_str());
      written = std::move(record);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string next_;
};

RecordWriter* record_writer = nullptr;

std::string PanelRecord(const nemadc_sim::PanelState& panel) {
  char text[160];
  std::snprintf(text, sizeof text,
                "awake %d\ndisplay_on %d\nidle %d\nbrightness %u\nidle_brightness %u\nhbm %u\n",
                panel.awake ? 1 : 0, panel.display_on ? 1 : 0, panel.idle ? 1 : 0,
                static_cast<unsigned>(panel.brightness),
                static_cast<unsigned>(panel.idle_brightness), static_cast<unsigned>(panel.hbm));
  return text;
}

struct Panel {
  hostsim::VirtualClock::AlarmId alarm = -1;
  uint64_t first = 0;   // the clock at the first refresh
  uint64_t count = 0;   // refreshes since then
  uint32_t frames = 0;  // frames the controller had sent at the last look
  uint32_t te_pin = 0;  // the board's tearing-effect line
  FrameWriter* writer = nullptr;

  uint64_t Due() const { return first + count * hostsim::kTicksPerSecond / kRefreshHz; }

  void Refresh() {
    am_sim::GpioPulse(te_pin, true);
    // A frame launched on an earlier pulse has landed by now.
    if (const uint32_t sent = nemadc_sim::Controller().frames; sent != frames) {
      frames = sent;
      if (writer != nullptr) writer->Hand(nemadc_sim::Frame());
    }
    ++count;
    hostsim::VirtualClock::Get().SetAlarm(alarm, Due());
  }
};

}  // namespace

void AttachSimulatedPanel(uint32_t te_pin) {
  static Panel* panel = new Panel{};  // outlives the static destructors
  panel->te_pin = te_pin;
  // The picture is kept only under a simulation root.
  if (!vek::pathroot::Root().empty()) {
    panel->writer = new FrameWriter();
    record_writer = new RecordWriter();
    nemadc_sim::SetCommandObserver([] { record_writer->Hand(PanelRecord(nemadc_sim::Panel())); });
  }
  nemadc_sim::PowerUpAsTheApDisplayDriverDoes(kApBootBrightness);
  auto& clock = hostsim::VirtualClock::Get();
  panel->alarm = clock.CreateAlarm([] { panel->Refresh(); });
  // The line refreshes while the MCU listens on it.
  am_sim::GpioWatchConfig(te_pin, [](uint32_t config) {
    auto& time = hostsim::VirtualClock::Get();
    if (config == 0) {
      time.CancelAlarm(panel->alarm);
      return;
    }
    if (time.IsAlarmSet(panel->alarm)) return;
    panel->first = time.Now() + hostsim::kTicksPerSecond / kRefreshHz;
    panel->count = 0;
    time.SetAlarm(panel->alarm, panel->first);
  });
}

}  // namespace vek::device::palvine::host
