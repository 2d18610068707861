// The legacy CCC service on the legacy flow control over a scripted
// transport: the test plays the controller (its events go into the
// transport's receive callback), the time-sync node (a system-call wrapper
// that returns one latched time per read) and the context hub daemon with
// the motion-gating nanoapp.
#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothCccCallback.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "chre_host/chre_daemon.h"
#include "chre_host/host_protocol_host.h"
#include "dck.pb.h"
#include "flatbuffers/flatbuffers.h"
#include "pathroot/pathroot.h"
#include "vek/shared/nanoapp_ids.h"

namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation {
namespace {

namespace ext = ::aidl::vendor::norvale::bluetooth_ext;
using ::android::hardware::bluetooth::Watchdog;
using ::android::hardware::bluetooth::hci::testing::Octets;
using ::android::hardware::bluetooth::hci::testing::ScriptedLink;
using ::bluetooth_hal::testing::Eventually;
namespace shim = ::android::hardware::bluetooth::hci::shim;

constexpr uint64_t kNanoappId = vek::nanoapp_ids::kMotionGating;
// The endpoint that FromNanoapp addresses its messages to, paired with kNanoappId as the sender.
constexpr uint16_t kHostEndpoint = 0x9028;
// Addresses are written with the most significant byte first. The packet builders and the expected
// commands carry them reversed, so this one goes over the link as 66 55 44 33 22 11.
const Octets kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const Octets kOtherPeer = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};

// Builds a Command Complete event without the H4 byte: event code, parameter length 4, one allowed
// command packet, the opcode low byte first, then the status. Opcode 0xFD63 therefore appears as
// 63 FD.
Octets Complete(uint16_t opcode, uint8_t status = 0) {
  return {0x0E,  0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          status};
}

// A time-sync event of the controller (25 bytes, no H4 byte).
Octets Timesync(const Octets& peer, uint8_t code, uint8_t toggle, uint16_t offset) {
  // The length byte 0x17 is 23 and must match what is appended below: the sub-code 0xD0, 6 address
  // bytes, address type, direction, 8 time bytes, code, toggle, 2 offset bytes and 2 counter
  // bytes. With the two header bytes that makes 25.
  Octets event = {0xFF, 0x17, 0xD0};
  for (auto it = peer.rbegin(); it != peer.rend(); ++it) event.push_back(*it);
  event.push_back(0x01);                                           // address type
  event.push_back(0x00);                                           // TX
  for (int i = 0; i < 8; ++i) event.push_back(i == 0 ? 0x10 : 0);  // Bluetooth time 16
  event.push_back(code);
  event.push_back(toggle);
  event.push_back(static_cast<uint8_t>(offset));
  event.push_back(static_cast<uint8_t>(offset >> 8));
  event.push_back(0x07);  // counter 7
  event.push_back(0x00);
  return event;
}

Octets Presence(const Octets& peer, uint8_t report) {
  // The length 9 covers the sub-code 0xD1, 6 address bytes, one zero byte and the report code.
  Octets event = {0xFF, 0x09, 0xD1};
  for (auto it = peer.rbegin(); it != peer.rend(); ++it) event.push_back(*it);
  event.push_back(0x00);
  event.push_back(report);
  return event;
}

// The time-sync node: each read returns the next queued latched time.
class TimesyncNode : public ::bluetooth_hal::util::SystemCallWrapperImpl {
 public:
  // Only the time-sync path is diverted; other paths are really opened. The diverted open returns
  // a descriptor of /dev/null, so the caller holds a valid one it can close, while the content
  // comes from Read below.
  int Open(const char* path, int flags) override {
    if (std::strcmp(path, BluetoothCcc::kTimesyncNode) != 0) {
      return SystemCallWrapperImpl::Open(path, flags);
    }
    return ::open("/dev/null", O_RDONLY);
  }
  // Ignores the descriptor, so whatever is read through this wrapper is served from the script. A
  // set `endless` wins over the queue and leaves the queued entries in place.
  ssize_t Read(int, void* buffer, size_t length) override {
    std::lock_guard lock(mutex_);
    ++reads;
    if (!endless.empty()) {
      std::memcpy(buffer, endless.data(), std::min(length, endless.size()));
      return static_cast<ssize_t>(std::min(length, endless.size()));
    }
    // An empty queue reads as end of file, which is how the node shows that no latched time is
    // left. Such reads are counted in `reads` too.
    if (entries_.empty()) return 0;
    const std::string entry = entries_.front();
    entries_.pop_front();
    // An entry is used up by one read, even when the buffer is shorter than the entry; the rest is
    // then dropped, not kept for the next read.
    const size_t count = std::min(length, entry.size());
    std::memcpy(buffer, entry.data(), count);
    return static_cast<ssize_t>(count);
  }
  void Latch(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  // Counts reads since the fixture was built, including those made while Bluetooth was being
  // enabled, so tests compare differences and not the absolute value.
  int reads = 0;
  std::string endless;  // when set, every read gives it

 private:
  std::mutex mutex_;
  std::deque<std::string> entries_;
};

// Records what the service reports back so that tests can compare it. For events it keeps only the
// system time and the counter, and confidence reports are acknowledged without being stored.
class Client : public ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ext::Timestamp& stamp, const std::vector<uint8_t>&,
                                      ext::Direction, ext::LmpEventId, int32_t counter) override {
    std::lock_guard lock(mutex);
    events.push_back({stamp.systemTime, counter});
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    std::lock_guard lock(mutex);
    registered.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onPresenceReportGenerated(const std::vector<uint8_t>&, int8_t,
                                               ext::PresenceReport report) override {
    std::lock_guard lock(mutex);
    presence.push_back(static_cast<int>(report));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onConfidenceReportGenerated(int32_t, ext::ConfidenceLevel) override {
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex;
  std::vector<std::pair<int64_t, int32_t>> events;
  std::vector<bool> registered;
  std::vector<int> presence;
};

// Stores each payload that the host sends to the motion-gating nanoapp. The daemon takes ownership
// of this object, so the list is shared with the fixture, which reads it through AtTheNanoapp.
class Nanoapp : public android::chre::ScriptedNanoapp {
 public:
  explicit Nanoapp(std::shared_ptr<std::vector<android::chre::Bytes>> received)
      : received_(std::move(received)) {}
  uint64_t app_id() const override { return kNanoappId; }
  void OnMessage(uint32_t, uint16_t, const android::chre::Bytes& payload,
                 android::chre::NanoappHost&) override {
    std::lock_guard lock(mutex);
    received_->push_back(payload);
  }
  // Static because the fixture keeps no pointer to the nanoapp after handing it to the daemon, yet
  // must take the same lock to read the list.
  static std::mutex mutex;

 private:
  std::shared_ptr<std::vector<android::chre::Bytes>> received_;
};
std::mutex Nanoapp::mutex;

class LegacyCccTest : public ::testing::Test {
 protected:
  // The order matters: the temporary root and the node wrapper are in place before Bluetooth is
  // enabled, because enabling already reads the time-sync node, and the daemon is started before
  // the service connects to it.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/bt_legacy_ccc_XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/dev/socket");
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    ::bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(&node_);
    daemon_.AddNanoapp(std::make_unique<Nanoapp>(received_));
    ASSERT_TRUE(daemon_.Start());
    ::android::hardware::bluetooth::hci::testing::UseLink(link_);
    // The first callback stands for the Bluetooth stack. It collects the events that the service
    // passes on instead of consuming, which is what Stack() returns.
    flow_ = shim::InitializeHciHandle(
        [this](const Octets& e) {
          std::lock_guard lock(mutex_);
          stack_.push_back(e);
        },
        nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
    BluetoothCcc::OnBluetoothEnabled(flow_);
    // The connection to the daemon is waited for, so that a test does not send or expect nanoapp
    // messages before the service is attached.
    ASSERT_TRUE(Eventually([this] { return daemon_.clients() == 1; }));
    service_ = BluetoothCcc::Get();
  }
  // Undoes SetUp from the service downwards: the service goes off while flow control, daemon and
  // node still exist, the wrapper pointer is cleared before node_ is destroyed, and the root is
  // released before its directory is deleted.
  void TearDown() override {
    BluetoothCcc::OnBluetoothDisabled();
    shim::Deinitialize();
    Watchdog::Get().Clear();
    shim::SetBackendFactory(nullptr);
    daemon_.Stop();
    ::bluetooth_hal::util::SystemCallWrapper::SetWrapperForTesting(nullptr);
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  std::vector<Octets> Commands() {
    std::vector<Octets> commands;
    for (const auto& written : link_.written()) {
      // H4 type 1 is a command. Other packet types are left out, and the order of writing is kept,
      // so back() is the latest command.
      if (written.type == 1) commands.push_back(written.bytes);
    }
    return commands;
  }
  // The controller answers the outstanding command.
  void Answer(uint16_t opcode, uint8_t status = 0) { link_.Deliver(4, Complete(opcode, status)); }
  std::vector<Octets> Stack() {
    std::lock_guard lock(mutex_);
    return stack_;
  }
  // Waits until `count` payloads have arrived or the limit has passed, then returns a copy of
  // whatever is there. A timeout is not reported, so callers check the size; a short limit serves
  // to show that nothing more arrives.
  std::vector<android::chre::Bytes> AtTheNanoapp(
      size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    Eventually(
        [&] {
          std::lock_guard lock(Nanoapp::mutex);
          return received_->size() >= count;
        },
        limit);
    std::lock_guard lock(Nanoapp::mutex);
    return *received_;
  }
  // Plays the nanoapp's side: the request is serialized, wrapped in the daemon's flatbuffer
  // message with the nanoapp's id and the host endpoint, and broadcast to the connected clients.
  void FromNanoapp(const dck::Request& request) {
    const std::string payload = request.SerializeAsString();
    flatbuffers::FlatBufferBuilder builder(64);
    ::chre::HostProtocolCommon::encodeNanoappMessage(builder, kNanoappId, 1, kHostEndpoint,
                                                     payload.data(), payload.size(), 0, 0, false,
                                                     false, 0);
    daemon_.BroadcastFromHub(android::chre::Bytes(builder.GetBufferPointer(),
                                                  builder.GetBufferPointer() + builder.GetSize()));
  }
  std::shared_ptr<Client> NewClient() { return ndk::SharedRefBase::make<Client>(); }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  TimesyncNode node_;
  android::chre::ChreDaemon daemon_;
  std::shared_ptr<std::vector<android::chre::Bytes>> received_ =
      std::make_shared<std::vector<android::chre::Bytes>>();
  ScriptedLink link_;
  ::android::hardware::bluetooth::hci::HciFlowControl* flow_ = nullptr;
  std::mutex mutex_;
  std::vector<Octets> stack_;
  std::shared_ptr<BluetoothCcc> service_;
};

TEST_F(LegacyCccTest, TheAddCommandHasNoH4ByteAndLeavesUnmappedIdsOut) {
  auto client = NewClient();
  ASSERT_TRUE(
      service_
          ->registerForLmpEvents(client, kPeer,
                                 {ext::LmpEventId::CONNECT_IND, static_cast<ext::LmpEventId>(7),
                                  ext::LmpEventId::LL_PHY_UPDATE_IND})
          .isOk());
  const std::vector<Octets> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  // The length 0x0B is 11: one byte 01, 6 address bytes, 01, 00 and two event codes. CONNECT_IND
  // becomes FF and LL_PHY_UPDATE_IND becomes 18, while the identifier 7 has no code and takes no
  // space in the length.
  const Octets expected = {0x63, 0xFD, 0x0B, 0x01, 0x66, 0x55, 0x44,
                           0x33, 0x22, 0x11, 0x01, 0x00, 0xFF, 0x18};
  EXPECT_EQ(commands[0], expected);
  Answer(0xFD63);
  EXPECT_EQ(client->registered, std::vector<bool>{true});
  // Nothing in flight: the next completion is the stack's.
  Answer(0xFD63);
  // The opcode alone does not make a completion the service's own. The same bytes were consumed
  // while its command was outstanding and reach the stack now that none is.
  EXPECT_EQ(Stack().back(), Complete(0xFD63));

  // 300 identifiers, all the same: one code, a length that fits.
  ASSERT_TRUE(service_
                  ->registerForLmpEvents(
                      client, kOtherPeer,
                      std::vector<ext::LmpEventId>(300, ext::LmpEventId::LL_PHY_UPDATE_IND))
                  .isOk());
  // One code per identifier would need 300 bytes, more than the one-byte length can state. With
  // duplicates merged the length is 10.
  const Octets repeated = {0x63, 0xFD, 0x0A, 0x01, 0xF6, 0xE5, 0xD4,
                           0xC3, 0xB2, 0xA1, 0x01, 0x00, 0x18};
  EXPECT_EQ(Commands().back(), repeated);
  Answer(0xFD63);
  EXPECT_EQ(client->registered, (std::vector<bool>{true, true}));
}

TEST_F(LegacyCccTest, ASecondRegistrationOfAnAddressReplacesTheFirst) {
  auto first = NewClient();
  auto second = NewClient();
  ASSERT_TRUE(service_->registerForLmpEvents(first, kPeer, {ext::LmpEventId::CONNECT_IND}).isOk());
  Answer(0xFD63);
  ASSERT_TRUE(service_->registerForLmpEvents(second, kPeer, {ext::LmpEventId::CONNECT_IND}).isOk());
  // The second command is answered with a nonzero status, so the new client is told false. The
  // first client is nevertheless already replaced, as the event below shows.
  Answer(0xFD63, 0x0C);
  EXPECT_EQ(Commands().size(), 2u);
  EXPECT_EQ(second->registered, std::vector<bool>{false});
  node_.Latch("1000");
  link_.Deliver(4, Timesync(kPeer, 0xFF, 1, 10));
  EXPECT_TRUE(first->events.empty());
  ASSERT_EQ(second->events.size(), 1u);
  // The latched time minus the event's offset: 1000 - 10 = 990. The 7 is the counter that Timesync
  // puts into each event.
  EXPECT_EQ(second->events[0], std::make_pair(int64_t{990}, 7));
}

TEST_F(LegacyCccTest, TimesyncEvents) {
  auto client = NewClient();
  ASSERT_TRUE(
      service_
          ->registerForLmpEvents(client, kPeer,
                                 {ext::LmpEventId::CONNECT_IND, ext::LmpEventId::LL_PHY_UPDATE_IND})
          .isOk());
  Answer(0xFD63);
  vek::android_log::ScopedCapture capture;

  // 24 bytes: the length error, and the stack gets it.
  Octets short_event = Timesync(kPeer, 0xFF, 1, 0);
  short_event.pop_back();
  // The header length is lowered to 22 along with the dropped byte, so the packet is consistent in
  // itself and is turned down for its size alone.
  short_event[1] = 0x16;
  link_.Deliver(4, short_event);
  EXPECT_EQ(Stack().back(), short_event);
  EXPECT_TRUE(capture.Contains("packet length not correct."));

  // Toggle count 3 after the reset: three reads, the third one is used.
  node_.Latch("100");
  node_.Latch("0x200");
  node_.Latch("3000");
  const int reads = node_.reads;
  // The toggle count goes from 0 to 3, so three latched times are due. The first two belong to
  // earlier toggles and are read and discarded, and 3000 is reported with offset 0.
  link_.Deliver(4, Timesync(kPeer, 0x18, 3, 0));
  EXPECT_EQ(node_.reads - reads, 3);
  ASSERT_EQ(client->events.size(), 1u);
  EXPECT_EQ(client->events[0].first, 3000);

  // No new toggle: no read, the time latched last, not "0 - offset".
  link_.Deliver(4, Timesync(kPeer, 0xFF, 3, 5));
  EXPECT_EQ(node_.reads - reads, 3);
  ASSERT_EQ(client->events.size(), 2u);
  EXPECT_EQ(client->events[1].first, 2995);

  // A node that never empties does not hold the enable.
  BluetoothCcc::OnBluetoothDisabled();
  node_.endless = "77";
  // Enabling reads the node until it is empty, to start without stale times. With `endless` set
  // that never happens, so the loop has to stop at its limit of 256 reads and log it.
  BluetoothCcc::OnBluetoothEnabled(flow_);
  EXPECT_TRUE(capture.Contains("gave 256 times, not emptied"));
  node_.endless.clear();
  // The client is registered again after the off and on cycle, so that the unchanged event count
  // at the end is owed to the unknown code and not to a missing listener.
  ASSERT_TRUE(service_->registerForLmpEvents(client, kPeer, {ext::LmpEventId::CONNECT_IND}).isOk());
  Answer(0xFD63);

  // Another code: passed on.
  const Octets unknown = Timesync(kPeer, 0x07, 4, 0);
  link_.Deliver(4, unknown);
  EXPECT_EQ(Stack().back(), unknown);
  EXPECT_EQ(client->events.size(), 2u);
}

TEST_F(LegacyCccTest, PresenceReportsGoToTheNanoappUntilAClientStartsThem) {
  link_.Deliver(4, Presence(kPeer, 2));
  auto at_nanoapp = AtTheNanoapp(1);
  ASSERT_EQ(at_nanoapp.size(), 1u);
  dck::Event event;
  ASSERT_TRUE(event.ParseFromArray(at_nanoapp[0].data(), static_cast<int>(at_nanoapp[0].size())));
  // The address reaches the nanoapp as one number with the first byte of kPeer on top, although
  // the event carried it reversed.
  EXPECT_EQ(event.proximity_presence_report().address(), 0x112233445566u);
  EXPECT_EQ(event.proximity_presence_report().presence_code(), 2);

  auto client = NewClient();
  ASSERT_TRUE(service_->startPresenceReport(client, kPeer, 0, -60, true).isOk());
  // The length 0x11 is 17, for 20 bytes in all. The threshold -60 is sent as the two's complement
  // byte C4, and the pairs E8 03 are 1000 with the low byte first.
  const Octets start = {0x00, 0xFF, 0x11, 0x03, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                        0x00, 0x01, 0xC4, 0xE8, 0x03, 0xE8, 0x03, 0x05, 0x00, 0x01};
  EXPECT_EQ(Commands().back(), start);
  Answer(0xFF00);
  link_.Deliver(4, Presence(kPeer, 1));
  EXPECT_EQ(client->presence, std::vector<int>{1});
  // Gives a second payload 300 ms to turn up. The size stays 1 because the report went to the
  // client instead.
  EXPECT_EQ(AtTheNanoapp(2, std::chrono::milliseconds(300)).size(), 1u);
}

TEST_F(LegacyCccTest, RangingCommandsOfTheBinderClients) {
  vek::android_log::ScopedCapture capture;
  const size_t before = Commands().size();
  // Stopping a report that was never started succeeds for the caller: it is only logged, and the
  // controller gets no command.
  EXPECT_TRUE(service_->stopPresenceReport(kOtherPeer, 0).isOk());
  EXPECT_TRUE(capture.Contains(" has not registered before"));
  EXPECT_EQ(Commands().size(), before);

  ext::ConfidenceReportConfiguration config;
  config.pollRate = 10;
  config.lowExitThreshold = -12;
  config.lowEntryThreshold = 2;
  config.mediumExitThreshold = 2;
  config.mediumEntryThreshold = 6;
  config.highExitThreshold = 6;
  config.highEntryThreshold = 8;
  config.reportConfidenceLevel = 3;
  config.triggeredByMotionEvent = 1;
  ASSERT_TRUE(service_->startConfidenceReport(NewClient(), 0x40, config).isOk());
  // Here the poll rate takes one byte, 0A, and the length is 16. The thresholds follow in the
  // order exit, entry for low, medium and high, with -12 sent as F4.
  const Octets start = {0x00, 0xFF, 0x10, 0x04, 0x40, 0x00, 0x01, 0x0A, 0x03, 0x03,
                        0x06, 0xF4, 0x02, 0x02, 0x06, 0x06, 0x08, 0x03, 0x01};
  EXPECT_EQ(Commands().back(), start);
  Answer(0xFF00);
  ASSERT_TRUE(service_->stopConfidenceReport(0x40).isOk());
  // Stopping uses the same 19-byte layout with the handle filled in and everything after it zero.
  Octets stop(19, 0);
  stop[1] = 0xFF;
  stop[2] = 0x10;
  stop[3] = 0x04;
  stop[4] = 0x40;
  EXPECT_EQ(Commands().back(), stop);
  Answer(0xFF00);
}

TEST_F(LegacyCccTest, TheNanoappsRssiMonitorKeepsItsPollRate) {
  dck::Request request;
  request.mutable_start_rssi_monitor()->set_conn_handle(0x40);
  request.mutable_start_rssi_monitor()->set_poll_rate_ms(200);
  const size_t before = Commands().size();
  FromNanoapp(request);
  // The request travels through the daemon, so the command appears some time after FromNanoapp
  // returns and has to be waited for.
  ASSERT_TRUE(Eventually([&] { return Commands().size() == before + 1; }));
  const Octets command = Commands().back();
  ASSERT_EQ(command.size(), 20u);
  // One byte longer than the 16 of the binder clients' command, because the poll rate takes two
  // bytes, low byte first: 200 is C8 00.
  EXPECT_EQ(command[2], 17);  // the long form
  EXPECT_EQ(command[7], 0xC8);
  EXPECT_EQ(command[8], 0x00);
  Answer(0xFF00);
}

TEST_F(LegacyCccTest, WithBluetoothOffEveryOperationIsRefused) {
  BluetoothCcc::OnBluetoothDisabled();
  auto client = NewClient();
  // Built with emplace_back in a lambda because ScopedAStatus can only be moved, and an
  // initializer list would have to copy it.
  const std::vector<std::pair<const char*, ndk::ScopedAStatus>> calls = [&] {
    std::vector<std::pair<const char*, ndk::ScopedAStatus>> v;
    v.emplace_back("register",
                   service_->registerForLmpEvents(client, kPeer, {ext::LmpEventId::CONNECT_IND}));
    v.emplace_back("unregister", service_->unregisterLmpEvents(kPeer));
    v.emplace_back("startPresence", service_->startPresenceReport(client, kPeer, 0, 0, false));
    v.emplace_back("stopPresence", service_->stopPresenceReport(kPeer, 0));
    v.emplace_back("startConfidence", service_->startConfidenceReport(client, 1, {}));
    v.emplace_back("stopConfidence", service_->stopConfidenceReport(1));
    return v;
  }();
  for (const auto& [name, status] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(status.getExceptionCode(), BluetoothCcc::kRefused);
  }
  // Covers the whole test, not just the refused calls: enabling in SetUp wrote no command to the
  // controller either.
  EXPECT_TRUE(Commands().empty());
  // Switched on again so that the disable in TearDown meets an enabled service, as in the other
  // tests.
  BluetoothCcc::OnBluetoothEnabled(flow_);
}

}  // namespace
}  // namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation
