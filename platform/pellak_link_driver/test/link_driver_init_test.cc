// The link's start-up against a scripted MCU end: what the MCU sends in each
// transaction is fixed in advance, and what the driver sends is recorded.

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "pellak/initiator_port.h"
#include "pellak/link_driver.h"

namespace {

uint16_t Check(const void* data, uint32_t size) {
  return krm_llc_FoldCrc32(
      static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size))));
}

krm_llc_Frame Frame(uint8_t header, uint8_t tx_sequence, uint8_t ack_sequence) {
  krm_llc_Frame frame;
  krm_llc_Frame_Start(frame, header, 0, 1);
  frame.payload[0] = krm_llc_kProtocolVersion;
  krm_llc_Frame_Seal(frame, tx_sequence, ack_sequence, &Check);
  return frame;
}

// The MCU's end: raises its signal as soon as the initiator's rises, answers
// transfer i with script[min(i, last)] and lowers its signal again.
class ScriptedPort : public pellak::InitiatorPort {
 public:
  explicit ScriptedPort(std::vector<krm_llc_Frame> script) : script_(std::move(script)) {}

  void SetInitiatorSignal(bool active) override {
    if (active) Responder(true);
  }
  bool ResponderSignal() override {
    std::lock_guard lock(mutex_);
    return responder_;
  }
  void SetResponderSignalListener(std::function<void(bool)> listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  bool Transfer(const uint8_t* tx, uint8_t* rx, size_t size) override {
    {
      std::lock_guard lock(mutex_);
      const size_t i = std::min(sent_.size(), script_.size() - 1);
      std::memcpy(rx, &script_[i], size);
      sent_.emplace_back();
      std::memcpy(&sent_.back(), tx, size);
      changed_.notify_all();
    }
    Responder(false);
    return true;
  }

  // The driver's first `count` frames.
  std::vector<krm_llc_Frame> WaitSent(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sent_.size() >= count; });
    return {sent_.begin(), sent_.begin() + static_cast<long>(count)};
  }

 private:
  void Responder(bool active) {
    std::function<void(bool)> listener;
    {
      std::lock_guard lock(mutex_);
      responder_ = active;
      listener = listener_;
    }
    if (listener) listener(active);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<krm_llc_Frame> script_;
  std::vector<krm_llc_Frame> sent_;
  bool responder_ = false;
  std::function<void(bool)> listener_;
};

constexpr uint8_t kInit = krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | krm_llc_kHeaderAck;

// The link is up (the first INITs crossed) when the MCU starts again: its
// new INIT is answered by the driver's. The MCU's next frame is lost on the
// wire, so the driver keeps its INIT to send again; the MCU then sends its
// INIT again, now saying it has the driver's INIT and acknowledging it. The
// driver must take that as the acknowledgement and go on to its STATUS:
// were it to wait for a frame other than an INIT, an MCU in the same
// position would never send one, and the two would exchange INITs for ever.
TEST(LinkDriverInitTest, InitAcknowledgedByPeerInitEndsRetransmission) {
  krm_llc_Frame garbage;
  std::memset(&garbage, 0xFF, sizeof(garbage));
  ScriptedPort port({Frame(kInit, 0, 0), Frame(kInit, 0, 0), garbage,
                     Frame(kInit | krm_llc_kHeaderPeerInitSeen, 0, 1)});
  pellak::LinkDriver driver(port, {});
  driver.Start();
  const std::vector<krm_llc_Frame> sent = port.WaitSent(10);
  driver.Stop();

  std::vector<uint8_t> types;
  for (const krm_llc_Frame& frame : sent) types.push_back(krm_llc_Frame_Type(frame));
  constexpr uint8_t kI = krm_llc_FrameType_Init;
  constexpr uint8_t kS = krm_llc_FrameType_Status;
  // The first INIT and its STATUS; the INIT answering the MCU's new one and
  // its repeat; then the STATUS after that INIT (sequence 0), acknowledging
  // the MCU's INIT.
  ASSERT_EQ(std::vector<uint8_t>(types.begin(), types.begin() + 5),
            (std::vector<uint8_t>{kI, kS, kI, kI, kS}));
  EXPECT_TRUE(sent[2].header.header & krm_llc_kHeaderPeerInitSeen);
  EXPECT_EQ(krm_llc_Frame_TxSequence(sent[4]), 1);
  EXPECT_EQ(krm_llc_Frame_AckSequence(sent[4]), 1);
  EXPECT_EQ(driver.stats().reinitialisations, 0u);
}

// A change made while WaitFor looks at its condition (here, by the
// condition itself) wakes it: waiting for another change, as it once did,
// hangs the caller for the whole limit although the condition now holds.
TEST(LinkDriverWaitTest, AChangeWhileTheConditionIsLookedAtIsNotMissed) {
  ScriptedPort port({Frame(kInit, 0, 0)});
  pellak::LinkDriver driver(port, {});
  int looks = 0;
  EXPECT_TRUE(driver.WaitFor(
      [&] {
        if (++looks == 1) driver.OpenChannel(5);  // a change, and its wake-up
        return looks > 1;
      },
      std::chrono::hours(1)));
  EXPECT_EQ(looks, 2);
}

}  // namespace
