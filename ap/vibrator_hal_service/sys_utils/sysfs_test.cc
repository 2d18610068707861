/*
 * Runs the controller and the monitor against a small sysfs tree laid out under a temporary path
 * root. The fixture writes attribute files and the links from the event node to the chip, and the
 * tests then go in through system paths as the service would. These are ordinary files, so
 * monitors here learn of changes through inotify and not POLLPRI. Listener calls arrive on the
 * watcher thread and are collected by Calls, which the test thread waits on.
 */
#include "sys_utils/sysfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "pathroot/pathroot.h"

namespace sys_utils {
namespace {

namespace fs = std::filesystem;

// System path of the chip's folder, the end that the links in SetUp must lead to.
constexpr char kChip[] = "/sys/devices/platform/spi0/cs40l26";

// A chip's sysfs tree as the kernel links it: /sys/class/input/event3 ->
// its event folder; event3/device -> input3; input3/device -> the chip.
class SysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string input = std::string(kChip) + "/input/input3";
    Put(std::string(kChip) + "/default/vibe_state", "0\n");
    Put(std::string(kChip) + "/default/error_log", "\n");
    // Empty at first, so that the write test sees exactly the bytes it wrote.
    Put(std::string(kChip) + "/default/f0_comp_enable", "");
    Put(std::string(kChip) + "/default/delay_before_stop_playback_us", "8500\n");
    Put(std::string(kChip) + "/default/blank", " \t\n");
    // These bytes are not valid UTF-8, which makes the read fail after a successful open.
    Put(std::string(kChip) + "/default/not_text", "\xff\xfe\n");
    // Link targets are relative to the folder holding the link, which keeps them inside the
    // temporary root. From event3, ".." is input3; from input3, "../.." passes input and reaches
    // the chip.
    Link("..", input + "/event3/device");
    Link("../..", input + "/device");
    Link("../../devices/platform/spi0/cs40l26/input/input3/event3", "/sys/class/input/event3");
  }

  void Put(const std::string& system_path, const std::string& text) {
    vek::pathroot::MakeParentDirs(system_path);
    // The temporary stream closes at the end of the statement, and that close is what a running
    // monitor reacts to.
    std::ofstream(Host(system_path), std::ios::binary) << text;
  }
  void Link(const std::string& target, const std::string& system_path) {
    vek::pathroot::MakeParentDirs(system_path);
    fs::create_symlink(target, Host(system_path));
  }
  static std::string Host(const std::string& system_path) {
    return vek::pathroot::Resolve(system_path);
  }
  static std::string Contents(const std::string& system_path) {
    std::ifstream in(Host(system_path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  SysfsController Chip() {
    auto controller = SysfsController::new_from_event_devnode("/dev/input/event3");
    // An ASSERT would not compile here, since it returns without a value.
    EXPECT_TRUE(controller.ok());
    return controller.value();
  }

  // Constructed before SetUp runs, so the paths laid out there already resolve under it.
  vek::pathroot::TempRoot root_{"sysfs_test"};
};

TEST_F(SysfsTest, FindsTheChipFolderFromTheEventNode) {
  auto controller = SysfsController::new_from_event_devnode("/dev/input/event3");
  ASSERT_TRUE(controller.ok()) << controller.error().ToString();
  EXPECT_EQ(controller.value().base_path(), kChip);

  // The first two have an empty filename and the third has "..", so they are refused before a link
  // is followed.
  for (const char* bad : {"", "/", "/dev/input/.."}) {
    auto refused = SysfsController::new_from_event_devnode(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().message(),
              std::string("event_path does not contain a valid filename: ") + bad);
  }
  auto missing = SysfsController::new_from_event_devnode("/dev/input/event9");
  ASSERT_FALSE(missing.ok());
  // message() gives the outermost context; the system's own error lies further down the chain.
  EXPECT_EQ(missing.error().message(),
            "Failed to canonicalize path /sys/class/input/event9/device/device");
}

TEST_F(SysfsTest, NewNeedsAnExistingFolder) {
  EXPECT_TRUE(SysfsController::create(kChip).ok());
  auto missing = SysfsController::create("/sys/devices/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().ToString(), "Path not found: /sys/devices/none");
  auto file = SysfsController::create(std::string(kChip) + "/default/vibe_state");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().ToString(),
            "Path is not a directory: /sys/devices/platform/spi0/cs40l26/default/vibe_state");
}

TEST_F(SysfsTest, ReadsTrimmedText) {
  SysfsController chip = Chip();
  struct Case {
    const char* attribute;
    const char* text;
  } cases[] = {{"default/delay_before_stop_playback_us", "8500"},
               {"default/blank", ""},
               {"default/error_log", ""}};
  // Empty text is a valid result: a file of nothing but white space reads as "" and not as an
  // error.
  for (const Case& c : cases) {
    auto text = chip.read(c.attribute);
    ASSERT_TRUE(text.ok()) << c.attribute;
    EXPECT_EQ(text.value(), c.text) << c.attribute;
  }
  // One fails on open and the other on the UTF-8 check, yet both carry the same context. The chain
  // of two is that context and its cause.
  for (const char* bad : {"default/none", "default/not_text"}) {
    auto failed = chip.read(bad);
    ASSERT_FALSE(failed.ok()) << bad;
    EXPECT_EQ(failed.error().message(), std::string("Failed to read from ") + kChip + "/" + bad);
    EXPECT_EQ(failed.error().chain().size(), 2u);
  }
}

TEST_F(SysfsTest, WritesExactlyTheValueToExistingAttributes) {
  SysfsController chip = Chip();
  ASSERT_TRUE(chip.write("default/f0_comp_enable", "1").ok());
  EXPECT_EQ(Contents(std::string(kChip) + "/default/f0_comp_enable"), "1");
  // The attribute then holds the value written, as a sysfs store leaves it.
  ASSERT_TRUE(chip.write("default/vibe_state", "1").ok());
  // The file held "0\n" before; if it were not emptied first, the newline would remain after the
  // 1.
  EXPECT_EQ(Contents(std::string(kChip) + "/default/vibe_state"), "1");

  auto missing = chip.write("default/none", "1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            std::string("Failed to open ") + kChip + "/default/none for writing");
  // Writing must not create the attribute it failed to find.
  EXPECT_FALSE(fs::exists(Host(std::string(kChip) + "/default/none")));
}

// Listeners' calls, in order, as the watcher thread makes them.
class Calls {
 public:
  // The returned function keeps a pointer to this object, so Calls must outlive the monitor that
  // uses it.
  SysfsListener Listener(std::string name) {
    return [this, name](std::string value) {
      // Taken because the watcher thread appends while the test thread may be reading in WaitFor.
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(name + "=" + value);
      changed_.notify_all();
    };
  }
  // Waits until `count` calls have been made (a bound for a broken build
  // only); the calls so far.
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before waiting as well, so calls made earlier are not missed. After
    // a timeout the result is shorter than count, and the caller's check fails.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// The listing's own descriptor is counted too, but equally in both measurements, so a comparison
// still holds.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(SysfsTest, CallsOnlyTheListenerOfTheChangedAttribute) {
  SysfsController chip = Chip();
  // Measured before the monitor exists, as the number to return to once it is gone.
  const size_t descriptors = OpenDescriptors();
  Calls calls;
  std::vector<std::string> errors;
  {
    auto builder = SysfsMonitorBuilder::add_listener(
        SysfsMonitorBuilder(chip), "default/vibe_state", calls.Listener("vibe_state"));
    ASSERT_TRUE(builder.ok());
    builder = SysfsMonitorBuilder::add_listener(std::move(builder.value()), "default/error_log",
                                                calls.Listener("error_log"));
    ASSERT_TRUE(builder.ok());
    // errors is filled on the watcher thread without a lock, and is read only after the block
    // below has ended and the thread is joined.
    auto monitor = SysfsMonitorBuilder::start(
        std::move(builder.value()), [&](vibhal::Error e) { errors.push_back(e.ToString()); });
    ASSERT_TRUE(monitor.ok()) << monitor.error().ToString();

    Put(std::string(kChip) + "/default/vibe_state", " 1\n");
    // Waiting here keeps this change apart from the later write to the same file; otherwise the
    // two might be merged into one call.
    EXPECT_EQ(calls.WaitFor(1), std::vector<std::string>{"vibe_state=1"});
    Put(std::string(kChip) + "/default/error_log", "DSP error 0x12\n");
    Put(std::string(kChip) + "/default/vibe_state", "0\n");
    std::vector<std::string> seen = calls.WaitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    // Sorting the last two calls makes the check independent of their order; error_log sorts
    // before vibe_state.
    std::sort(seen.begin() + 1, seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"vibe_state=1", "error_log=DSP error 0x12",
                                              "vibe_state=0"}));
  }
  // Released while waiting: the thread has ended and every file is closed.
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SysfsTest, RefusesMonitorsItCannotKeep) {
  SysfsController chip = Chip();
  // A monitor with no listeners would have nothing to wait for but its own stop, so start refuses
  // it.
  auto empty = SysfsMonitorBuilder::start(SysfsMonitorBuilder(chip), [](vibhal::Error) {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().ToString(), "Cannot start a monitor with no listeners.");

  // The file is opened when the listener is added, so a missing attribute shows up here and not at
  // start.
  auto missing = SysfsMonitorBuilder::add_listener(SysfsMonitorBuilder(chip), "default/none",
                                                   [](std::string) {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            std::string("Failed to open ") + kChip + "/default/none for monitoring");
}

}  // namespace
}  // namespace sys_utils
