// The Bluetooth extension interfaces, every method, from this process on the
// echo services of round_trip_server (bluetooth_ext_echo.h) in another. The
// CCC callback is called within each call, so its calls are in by the time
// the call returns.

#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothCccCallback.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBTChannelAvoidance.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothCcc.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothEwp.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothExt.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothFinder.h>
#include <aidl/vendor/norvale/bluetooth_ext/IBluetoothSar.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth_ext_echo.h"
#include "health_values.h"
#include "round_trip_fixture.h"

namespace {

namespace ext = ::aidl::vendor::norvale::bluetooth_ext;
using Bytes = std::vector<uint8_t>;

// The echo prints bytes in decimal, so this address appears as [17, 34, 51, 68, 85, 102] in the
// expected texts.
const Bytes kAddress = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// Turns each callback into one line of text and keeps the lines in order of arrival, so a test can
// compare a whole sequence at once. It answers OK each time, which lets the echo service go on to
// its next callback and then to its echo.
class CccRecorder : public ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ext::Timestamp& timestamp, const Bytes& address,
                                      ext::Direction direction, ext::LmpEventId id,
                                      int32_t counter) override {
    // Every argument goes into the line, so a wrong time, address, direction, identifier or
    // counter changes the text.
    return Add("event " + timestamp.toString() + " " + aidl_support::text::Of(address) + " " +
               toString(direction) + " " + toString(id) + " " + std::to_string(counter));
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    return Add(std::string("registered ") + (status ? "true" : "false"));
  }
  ndk::ScopedAStatus onPresenceReportGenerated(const Bytes& address, int8_t type,
                                               ext::PresenceReport report) override {
    return Add("presence " + aidl_support::text::Of(address) + " " + std::to_string(type) + " " +
               toString(report));
  }
  ndk::ScopedAStatus onConfidenceReportGenerated(int32_t handle,
                                                 ext::ConfidenceLevel level) override {
    return Add("confidence " + std::to_string(handle) + " " + toString(level));
  }
  // Hands over the recorded lines and leaves the list empty, so the next check sees only what came
  // after this one. Two calls without a Take in between are checked together.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  // The one place that appends, so all callbacks share the same locking and the same OK answer.
  ndk::ScopedAStatus Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return ndk::ScopedAStatus::ok();
  }
  // Guards calls_, which incoming callbacks fill and the test body empties.
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The echo's answer: the arguments as the service received them.
void ExpectEchoed(const ndk::ScopedAStatus& status, const std::string& text) {
  // The error is the expected outcome: the service reports its arguments through the message, and
  // an OK status would carry none. The expected text is added to each code check to show which
  // call failed.
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC) << text;
  EXPECT_EQ(status.getServiceSpecificError(), round_trip::kEchoed) << text;
  EXPECT_EQ(std::string(status.getMessage()), text);
}

// Adds Connect to the fixture; both tests get their proxies through it, so version and hash are
// checked before any method is called.
class BluetoothExtRoundTripTest : public RoundTripTest {
 protected:
  // The service of interface I, at version 4 with its frozen hash.
  template <typename I>
  std::shared_ptr<I> Connect() {
    // The interface descriptor doubles as the name the service is looked up by.
    std::shared_ptr<I> service = I::fromBinder(Service(I::descriptor));
    // A fatal ASSERT needs a function that returns void, so this one records the failure and
    // returns null. The callers assert on the pointer before they use it.
    EXPECT_NE(service, nullptr) << I::descriptor;
    if (service == nullptr) return nullptr;
    int32_t version = 0;
    // The answer comes from the remote side, while I::hash below is the constant compiled into
    // this test. Comparing the two shows that both were built from the same frozen interface.
    EXPECT_TRUE(service->getInterfaceVersion(&version).isOk());
    EXPECT_EQ(version, 4) << I::descriptor;
    std::string hash;
    EXPECT_TRUE(service->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(hash, I::hash) << I::descriptor;
    return service;
  }
};

// Calls each CCC method, and empties the recorder after the calls that use it, so each expected
// list belongs to the calls just above it.
TEST_F(BluetoothExtRoundTripTest, CccEveryMethod) {
  auto ccc = Connect<ext::IBluetoothCcc>();
  ASSERT_NE(ccc, nullptr);
  auto recorder = ndk::SharedRefBase::make<CccRecorder>();
  // Two identifiers are the fewest that show both the order of the events and the per-event steps
  // in time and counter.
  const std::vector<ext::LmpEventId> ids = {ext::LmpEventId::CONNECT_IND,
                                            ext::LmpEventId::LL_PHY_UPDATE_IND};

  // The recorder is passed but does not appear in the text, since the echo leaves callbacks out.
  ExpectEchoed(ccc->registerForLmpEvents(recorder, kAddress, ids),
               "registerForLmpEvents([17, 34, 51, 68, 85, 102], [CONNECT_IND, LL_PHY_UPDATE_IND])");
  const std::string base = std::to_string(round_trip::kCccSystemTimeBase);
  const std::string base1 = std::to_string(round_trip::kCccSystemTimeBase + 1);
  // Registration comes first, then one event per identifier. From the first to the second the
  // system time rises by 1, the Bluetooth time falls from -1 to -2 and the counter from 65535 to
  // 65534.
  EXPECT_EQ(recorder->Take(),
            (std::vector<std::string>{
                "registered true",
                "event Timestamp{systemTime: " + base +
                    ", bluetoothTime: -1} [17, 34, 51, 68, 85, 102] RX CONNECT_IND 65535",
                "event Timestamp{systemTime: " + base1 +
                    ", bluetoothTime: -2} [17, 34, 51, 68, 85, 102] RX LL_PHY_UPDATE_IND 65534"}));

  // An empty list still makes the registration call, now with false, and no events follow. The
  // type of -2 checks that a negative byte keeps its sign.
  ExpectEchoed(ccc->registerForLmpEventsWithType(recorder, kAddress, -2, {}),
               "registerForLmpEventsWithType([17, 34, 51, 68, 85, 102], -2, [])");
  EXPECT_EQ(recorder->Take(), std::vector<std::string>{"registered false"});

  ExpectEchoed(ccc->unregisterLmpEvents(kAddress),
               "unregisterLmpEvents([17, 34, 51, 68, 85, 102])");
  ExpectEchoed(ccc->unregisterLmpEventsWithType({}, 0), "unregisterLmpEventsWithType([], 0)");

  // The two calls differ in the motion flag, so the recorder must show PRESENCE for the first and
  // ABSENCE for the second.
  ExpectEchoed(ccc->startPresenceReport(recorder, kAddress, 0, -60, true),
               "startPresenceReport([17, 34, 51, 68, 85, 102], 0, -60, true)");
  // Address byte 0xFF has to come back as 255 and not -1, while 127 is the largest value of the
  // signed threshold.
  ExpectEchoed(ccc->startPresenceReport(recorder, {0xFF}, 1, 127, false),
               "startPresenceReport([255], 1, 127, false)");
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"presence [17, 34, 51, 68, 85, 102] 0 "
                                                        "PRESENCE",
                                                        "presence [255] 1 ABSENCE"}));
  // -128 is the lowest value a signed byte can hold.
  ExpectEchoed(ccc->stopPresenceReport(kAddress, -128),
               "stopPresenceReport([17, 34, 51, 68, 85, 102], -128)");

  // Most fields have a value of their own or a sign that shows a mix-up; the equal medium and high
  // pairs are told apart by their names in the echoed text. Designated initializers must follow
  // the declaration order.
  ext::ConfidenceReportConfiguration configuration{.pollRate = -1,
                                                   .lowExitThreshold = 10,
                                                   .lowEntryThreshold = -12,
                                                   .mediumExitThreshold = 2,
                                                   .mediumEntryThreshold = 2,
                                                   .highExitThreshold = 6,
                                                   .highEntryThreshold = 6,
                                                   .reportConfidenceLevel = 3,
                                                   .triggeredByMotionEvent = 1};
  ExpectEchoed(ccc->startConfidenceReport(recorder, 0x40, configuration),
               "startConfidenceReport(64, ConfidenceReportConfiguration{pollRate: -1, "
               "lowExitThreshold: 10, lowEntryThreshold: -12, mediumExitThreshold: 2, "
               "mediumEntryThreshold: 2, highExitThreshold: 6, highEntryThreshold: 6, "
               "reportConfidenceLevel: 3, triggeredByMotionEvent: 1})");
  // Handle 0x40 prints as 64, and reportConfidenceLevel 3 comes back as the enum name HIGH.
  EXPECT_EQ(recorder->Take(), std::vector<std::string>{"confidence 64 HIGH"});
  ExpectEchoed(ccc->stopConfidenceReport(-1), "stopConfidenceReport(-1)");

  // The last method has code 8, and FIRST_CALL_TRANSACTION is 1, so this sends code 9, the first
  // one past the interface. The service must refuse it as unknown.
  EXPECT_EQ(Transact(ccc->asBinder(), FIRST_CALL_TRANSACTION + 8), STATUS_UNKNOWN_TRANSACTION);
}

// These interfaces have no callbacks, so the echoed text, or the bool of setBluetoothCmdPacket, is
// the whole check.
TEST_F(BluetoothExtRoundTripTest, ChannelAvoidanceSarExtEwpAndFinderEveryMethod) {
  auto avoidance = Connect<ext::IBTChannelAvoidance>();
  auto sar = Connect<ext::IBluetoothSar>();
  auto inject = Connect<ext::IBluetoothExt>();
  auto ewp = Connect<ext::IBluetoothEwp>();
  auto finder = Connect<ext::IBluetoothFinder>();
  // Ends the test if one of the connections failed, because the calls below go through all five
  // pointers.
  ASSERT_TRUE(avoidance && sar && inject && ewp && finder);

  ExpectEchoed(avoidance->setBluetoothChannelStatus({0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF}),
               "setBluetoothChannelStatus([0, 1, 2, 3, 4, 5, 6, 7, 8, 255])");

  ExpectEchoed(sar->setBluetoothTxPowerCap(-128), "setBluetoothTxPowerCap(-128)");
  // Three different values, so swapped arguments would change the text.
  ExpectEchoed(sar->setBluetoothTechBasedTxPowerCap(40, 60, 100),
               "setBluetoothTechBasedTxPowerCap(40, 60, 100)");
  // No value occurs twice across the lists, and the third is longer, so a list that is swapped,
  // cut or merged shows up in the text.
  ExpectEchoed(sar->setBluetoothModeBasedTxPowerCap({1, 2, 3}, {4, 5, 6}, {7, 8, 9, 10, 11, 12}),
               "setBluetoothModeBasedTxPowerCap([1, 2, 3], [4, 5, 6], [7, 8, 9, 10, 11, 12])");
  ExpectEchoed(sar->setBluetoothModeBasedTxPowerCapPlusHR({1, 2, 3, 4}, {5, 6, 7, 8},
                                                          {9, 10, 11, 12, 13, 14, 15, 16}),
               "setBluetoothModeBasedTxPowerCapPlusHR([1, 2, 3, 4], [5, 6, 7, 8], "
               "[9, 10, 11, 12, 13, 14, 15, 16])");
  ExpectEchoed(sar->setBluetoothAreaCode(840), "setBluetoothAreaCode(840)");

  bool result = false;
  // The high byte of 0xFC4C is 0xFC. It matches the first parameter byte here, and not the 0x01 of
  // the next call.
  ASSERT_TRUE(inject->setBluetoothCmdPacket(0xFC4C, {0xFC, 0x02}, &result).isOk());
  EXPECT_TRUE(result);
  ASSERT_TRUE(inject->setBluetoothCmdPacket(0xFC4C, {0x01, 0x02}, &result).isOk());
  EXPECT_FALSE(result);
  // The call before left false here. Setting true first makes sure that the false checked below
  // was written by this call.
  result = true;
  // Empty parameters must give false even though the opcode's high byte is 0, so a missing byte
  // does not count as a zero.
  ASSERT_TRUE(inject->setBluetoothCmdPacket(0x0000, {}, &result).isOk());
  EXPECT_FALSE(result);

  // 65534 does not fit a signed 16-bit number, so a narrower type on the way would turn it into
  // -2.
  ExpectEchoed(ewp->enableEwp(0xFFFE), "enableEwp(65534)");
  ExpectEchoed(ewp->disableEwp(), "disableEwp()");

  ExpectEchoed(finder->setPoweredOffMode(true), "setPoweredOffMode(true)");
  // Parentheses make three copies of 0xAB; with braces it would be the two bytes 3 and 171.
  ExpectEchoed(finder->sendPrecomputedKeys(Bytes(3, 0xAB)), "sendPrecomputedKeys([171, 171, 171])");
}

// Needs no server, as it compares constants of the generated headers. A method that is moved,
// inserted or removed shifts the codes after it, and peers built earlier would then reach the
// wrong method. Checking a late method of an interface also catches a change before it.
TEST(BluetoothExtTransactionCodesTest, MethodsKeepTheirFrozenCodes) {
  const std::pair<transaction_code_t, transaction_code_t> codes[] = {
      {ext::IBluetoothCcc::TRANSACTION_registerForLmpEvents, 1},
      {ext::IBluetoothCcc::TRANSACTION_startConfidenceReport, 5},
      {ext::IBluetoothCcc::TRANSACTION_unregisterLmpEventsWithType, 8},
      {ext::IBluetoothCccCallback::TRANSACTION_onEventGenerated, 1},
      {ext::IBluetoothCccCallback::TRANSACTION_onConfidenceReportGenerated, 4},
      {ext::IBTChannelAvoidance::TRANSACTION_setBluetoothChannelStatus, 1},
      {ext::IBluetoothSar::TRANSACTION_setBluetoothTxPowerCap, 1},
      {ext::IBluetoothSar::TRANSACTION_setBluetoothAreaCode, 5},
      {ext::IBluetoothExt::TRANSACTION_setBluetoothCmdPacket, 1},
      {ext::IBluetoothEwp::TRANSACTION_disableEwp, 2},
      {ext::IBluetoothFinder::TRANSACTION_sendPrecomputedKeys, 2},
  };
  for (const auto& [code, expected] : codes) EXPECT_EQ(code, expected);
  // The descriptor is sent with each transaction and checked by the receiver, so a renamed package
  // or interface would break existing peers just as a changed code would.
  EXPECT_EQ(std::string(ext::IBluetoothCcc::descriptor),
            "vendor.norvale.bluetooth_ext.IBluetoothCcc");
  EXPECT_EQ(std::string(ext::IBTChannelAvoidance::descriptor),
            "vendor.norvale.bluetooth_ext.IBTChannelAvoidance");
}

}  // namespace
