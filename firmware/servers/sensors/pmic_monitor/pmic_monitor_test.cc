// The PMIC state monitor: the packing of the 34 status registers (values,
// failed reads) and the sensor over the simulated PMIC.

#include <cstring>
#include <vector>

#include "am_sim/pmic.h"
#include "gtest/gtest.h"
#include "pw_i2c/initiator.h"
#include "vek/sensors/pmic_monitor/pmx7300/sensor.h"
#include "vek/sensors/testing/source_sensor.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace vek::sensors::pmic_monitor::pmx7300 {
namespace {

// Undoes the packing of three 10-bit fields per word: register 5 is in word 5 / 3 = 1, from bit 10
// * (5 % 3) = 20 up.
uint32_t Field(const StateWords& w, size_t j) { return (w[j / 3] >> (10 * (j % 3))) & 0x3FF; }

TEST(PmicStatePacking, EveryRegisterHasItsFieldAndIndex) {
  EXPECT_EQ(kRegisters[0], 0xE508);
  EXPECT_EQ(kRegisters[5], 0xA708);
  EXPECT_EQ(kRegisters[6], 0xC108);
  EXPECT_EQ(kRegisters[33], 0xDC08);
  std::vector<uint16_t> asked;
  const StateWords w = PackPmicState([&](uint16_t a) -> pw::Result<uint8_t> {
    asked.push_back(a);
    // The upper six bits are all set, so any that leaked into the field would show. The low two
    // follow the number of reads so far, which is j + 1 for register j.
    return static_cast<uint8_t>(0xFC | (asked.size() % 4));
  });
  // The order of the reads matters because each field carries the register's position in
  // kRegisters, not its address.
  EXPECT_EQ(asked, std::vector<uint16_t>(kRegisters.begin(), kRegisters.end()));
  for (size_t j = 0; j < kNumRegisters; ++j) {
    SCOPED_TRACE(j);
    // For register 5: 6 % 4 = 2 and 5 << 4 = 0x50 give 0x52. The largest index, 33, still fits in
    // the six bits above bit 4.
    EXPECT_EQ(Field(w, j), ((j + 1) % 4) | (j << 4));
  }
  for (uint32_t word : w) EXPECT_EQ(word >> 30, 0u);
  // 34 registers: the last word holds one.
  EXPECT_EQ(w[11] >> 10, 0u);
}

TEST(PmicStatePacking, FailedReadsAreFlagged) {
  for (size_t failing : {size_t{5}, size_t{0}}) {
    SCOPED_TRACE(failing);
    const StateWords w = PackPmicState([&](uint16_t a) -> pw::Result<uint8_t> {
      if (a == kRegisters[failing]) return pw::Status::Unavailable();
      return uint8_t{3};
    });
    // Bit 2 set, bit 4 = (index != 0), the rest clear.
    EXPECT_EQ(Field(w, failing), failing != 0 ? 0x14u : 0x04u);
  }
  // Register 5 again, now by its place in the word: its field starts at bit 20, so bits 2 and 4
  // land on 22 and 24. An index of 5 would also have set bit 26, so the index is not kept on
  // failure.
  const StateWords w = PackPmicState([](uint16_t a) -> pw::Result<uint8_t> {
    if (a == kRegisters[5]) return pw::Status::Unavailable();
    return uint8_t{3};
  });
  for (uint32_t bit : {22u, 24u}) EXPECT_NE(w[1] & (1u << bit), 0u) << bit;
  for (uint32_t bit : {20u, 21u, 23u, 25u, 26u, 27u, 28u, 29u})
    EXPECT_EQ(w[1] & (1u << bit), 0u) << bit;
}

// The simulated PMIC reached through a test initiator.
class PmicBus : public pw::i2c::Initiator {
 private:
  // The write phase comes first, then the read; an empty span skips its phase, and a refusal in
  // either one becomes Unavailable. The device address and the timeout are ignored.
  pw::Status DoWriteReadFor(pw::i2c::Address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    am_sim::I2cTargetModel& m = am_sim::PmicTargetModel();
    if (!tx.empty() && !m.Write(reinterpret_cast<const uint8_t*>(tx.data()),
                                static_cast<uint32_t>(tx.size()), !rx.empty()))
      return pw::Status::Unavailable();
    if (!rx.empty() &&
        !m.Read(reinterpret_cast<uint8_t*>(rx.data()), static_cast<uint32_t>(rx.size())))
      return pw::Status::Unavailable();
    return pw::OkStatus();
  }
};

class PmicMonitorTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    am_sim::PmicConnect();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath(kRegistryPath, &node_), vud::kErrNone);
    worker_ = NewWorker("pmic");
    // The sensor gets a reference of its own, while worker_ keeps one for running tasks and for
    // the teardown.
    sensor_.set_worker(refcount::reffed_ptr<vud::VudWorker>(worker_.get(), refcount::kAddRef));
  }
  void TearDown() override {
    sensor_.Deinit();
    Settle();
    node_ = nullptr;
    worker_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    // The simulated PMIC is reached through free functions and outlives the fixture, so it is
    // connected again for whatever runs next.
    am_sim::PmicConnect();
    SensorFixture::TearDown();
  }

  PmicBus bus_;
  hardware::pmic::Pmx7300 pmic_{bus_};
  // Each of these three refers to the one before it, so the declaration order is also the required
  // construction order.
  Pmx7300Sensor sensor_{pmic_};
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
};

TEST_F(PmicMonitorTest, SamplesTheSimulatedPmic) {
  // A missing node is rejected, and the same sensor must still accept a proper Init() afterwards.
  EXPECT_EQ(sensor_.Init(nullptr), vud::kErrInvalidArg);
  ASSERT_EQ(sensor_.Init(node_.get()), vud::kErrNone);
  EXPECT_EQ(sensor_.min_delay_ns, kMinDelayNs);
  EXPECT_EQ(sensor_.GetDataVectorSize(), 12u);
  am_sim::PmicSetRegister(kRegisters[0], 0x81);
  am_sim::PmicSetRegister(kRegisters[33], 0x82);
  am_sim::PmicSetReadFails(kRegisters[5], true);
  std::vector<StateWords> published;
  sensor_.SetPublishObserver([&](const StateWords& w) { published.push_back(w); });
  // Called on the sensor's worker; one call is expected to give exactly one publication.
  sensors::testing::RunOnWorker(worker_.get(), [&] { sensor_.ProcessSamples(42); });
  ASSERT_EQ(published.size(), 1u);
  // Of 0x81 only the low two bits survive, which gives 0x01 with index 0. Likewise 0x82 in
  // register 33 becomes 0x02 | (33 << 4) = 0x212.
  EXPECT_EQ(Field(published[0], 0), 0x01u);
  EXPECT_EQ(Field(published[0], 5), 0x14u);
  EXPECT_EQ(Field(published[0], 33), 0x02u | (33u << 4));
  // The register after the failed one has its normal index and no flag, so one failed read does
  // not spoil its neighbour or end the pass.
  EXPECT_EQ(Field(published[0], 6), 6u << 4);
}

}  // namespace
}  // namespace vek::sensors::pmic_monitor::pmx7300
