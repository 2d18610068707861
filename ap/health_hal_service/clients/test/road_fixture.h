/*
 * Gives a test an in-process daemon, virtual timers and two recorders, one for each direction of
 * traffic. Messages sent to a nanoapp go through RecordingNanoapp into the fixture's one Mailbox,
 * while client reports end up in RecordingCallback; both are guarded by mutexes. A test adds its
 * nanoapps and makes the manager, then Connect starts the daemon and waits for the link. TearDown
 * takes everything down in a fixed order, because the later pieces are borrowed by the earlier
 * ones.
 */
#pragma once

// A context-hub daemon stand-in in the test's process, serving "chre" under a
// temporary path root, with nanoapps that record what reaches them; the
// process-wide connections manager on a capability builder whose timers the
// test moves; and a callback that records what clients report.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chre_host/chre_daemon.h"
#include "health_service/nanoapp_connections_manager.h"
#include "pathroot/pathroot.h"
#include "virtual_timers.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {

using android::chre::Bytes;

// The low 32 bits are zero, so OR-ing in an app number keeps both halves: kHealthAppA is
// 0x4E6F72766C000101.
inline constexpr uint64_t kNorv = 0x4E6F727600000000u;
inline constexpr uint64_t kHealthAppA = kNorv | 0x6C000101u;
inline constexpr uint64_t kHealthAppB = kNorv | 0x6C000202u;

struct Received {
  uint64_t app_id = 0;
  uint32_t type = 0;
  uint16_t endpoint = 0;
  Bytes payload;
};

// What every recording nanoapp received, in arrival order.
class Mailbox {
 public:
  void Add(Received r) {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(r));
    cv_.notify_all();
  }
  // Waits (bounded) until 'count' messages arrived; the messages so far.
  std::vector<Received> WaitFor(size_t count) {
    // A timeout is not reported: the caller gets whatever has arrived and must check the size. The
    // messages are copied and stay in the mailbox, so 'count' includes earlier ones that were not
    // taken.
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    return received_;
  }
  // Empties the mailbox without waiting, so a later WaitFor counts from zero again.
  std::vector<Received> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> received_;
};

class RecordingNanoapp : public android::chre::ScriptedNanoapp {
 public:
  RecordingNanoapp(uint64_t id, bool enabled, Mailbox& mailbox)
      : id_(id), enabled_(enabled), mailbox_(mailbox) {}
  uint64_t app_id() const override { return id_; }
  bool enabled() const override { return enabled_; }
  void OnMessage(uint32_t type, uint16_t endpoint, const Bytes& payload,
                 android::chre::NanoappHost&) override {
    mailbox_.Add({id_, type, endpoint, payload});
  }

 private:
  uint64_t id_;
  bool enabled_;
  // Borrowed, so the mailbox must outlive the nanoapp.
  Mailbox& mailbox_;
};

// Waits (bounded) until 'done' holds, checking every millisecond.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last check, for a condition that came true during the final sleep.
  return done();
}

class RoadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/health_hmo_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    builder_ = std::make_unique<CapabilityBuilder>(timers_, CapabilityFlagsForDeviceType(2));
  }
  void TearDown() override {
    // The manager was made on *builder_, so it goes before the builder. The daemon owns the
    // nanoapps that write to mailbox_, which is declared after daemon_ and would otherwise be
    // destroyed first. The directory is removed last, once nothing here uses it.
    NanoappConnectionsManager::DestroyInstance();
    // Tests the pointer instead of calling daemon(), which would create a daemon just to stop it.
    if (daemon_ != nullptr) daemon_->Stop();
    daemon_.reset();
    builder_.reset();
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  void AddNanoapp(uint64_t id, bool enabled = true) {
    daemon().AddNanoapp(std::make_unique<RecordingNanoapp>(id, enabled, mailbox_));
  }
  // Created on first use, so nanoapps can be added before Connect starts it.
  android::chre::ChreDaemon& daemon() {
    if (daemon_ == nullptr) daemon_ = std::make_unique<android::chre::ChreDaemon>();
    return *daemon_;
  }
  std::shared_ptr<NanoappConnectionsManager> MakeManager() {
    return NanoappConnectionsManager::MakeInstance(*builder_);
  }
  // Starts the daemon and connects the manager.
  void Connect() {
    // A failed ASSERT returns from Connect only; the calling test runs on unless it checks for
    // fatal failures.
    ASSERT_TRUE(daemon().Start());
    ASSERT_TRUE(NanoappConnectionsManager::ConnectToChre());
    ASSERT_TRUE(Eventually([] {
      auto m = NanoappConnectionsManager::GetInstance();
      return m != nullptr && m->connected();
    }));
  }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  VirtualTimers timers_;
  std::unique_ptr<CapabilityBuilder> builder_;
  std::unique_ptr<android::chre::ChreDaemon> daemon_;
  Mailbox mailbox_;
  GlobalLock lock_;
};

// What clients report.
class RecordingCallback : public SensorClientCallback {
 public:
  void OnSensorEvent(SensorEventType type, const std::vector<SensorEvent>& events) override {
    std::lock_guard lock(mutex);
    batches.push_back({type, events});
  }
  void OnFlushCompleted(const std::vector<SensorDataType>& types) override {
    std::lock_guard lock(mutex);
    flushes.push_back(types);
  }
  void OnAvailabilityUpdate(const std::vector<Availability>& entries) override {
    std::lock_guard lock(mutex);
    availability.push_back(entries);
  }
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}

  struct Batch {
    SensorEventType type;
    std::vector<SensorEvent> events;
  };
  // A test must hold this while reading the vectors below if reports can still arrive.
  std::mutex mutex;
  std::vector<Batch> batches;
  std::vector<std::vector<SensorDataType>> flushes;
  std::vector<std::vector<Availability>> availability;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
