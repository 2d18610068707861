// Register reads per second (a one-byte write of the register address and
// a two-byte read, one combined transfer) through the sensor framework's
// I2C client (VudI2cClient::Transfer on "vek_i2c_12", the board binding
// over the initiator) and, as the reference measured in the same run,
// straight through the initiator (pw::i2c::Initiator::WriteReadFor). Both
// reach the same register-file target of the simulated I/O master; the
// ratio of the two is printed after the run. Each batch of transfers ends by
// clearing the simulator's transaction log, on both sides alike.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "am_bsp.h"
#include "am_bsp_pads.h"
#include "am_sim/iom.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_vek_bus.h"

VEK_BENCH_DRIVES(
    "register reads through the sensor framework's I2C client (VudI2cClient::Transfer over the "
    "board binding and the initiator) to the simulated I/O master",
    "the same reads straight through the initiator");

namespace {

using namespace std::chrono_literals;
namespace apollo5 = vek::hardware::ambiq::apollo5;

constexpr uint32_t kModule = 0;
constexpr uint8_t kBusNumber = 12;
constexpr uint8_t kTarget = 0x2A;
constexpr uint8_t kRegister = 0x92;
constexpr int kBatch = 100;

std::map<std::string, double> gTransfersPerSecond;

struct Buffers {
  alignas(32) std::array<uint32_t, 104> queue{};
  alignas(32) std::array<std::byte, 128> rx{};
  alignas(32) std::array<std::byte, 128> tx{};
};

// The framework with the board binding over one initiator of the simulated
// I/O master, a register-file target on it. Made once per process.
class Env : public vud::testing::SensorFixture {
 public:
  Env() {
    SetUp();
    am_sim::IomAddI2cDevice(kModule, kTarget);
    am_sim::IomSetI2cRegisters(kModule, kTarget, kRegister, {0x5A, 0xA5});
    if (!initiator.Enable().ok() || vud::VudI2cMgr::Init() != vud::kErrNone ||
        vud::VudVekI2cControllerMgr::Init(initiators) != vud::kErrNone) {
      std::abort();
    }
  }
  void TestBody() override {}

  Buffers buffers;
  apollo5::IomController controller{kModule,       vek::device::palvine::bsp::IomPads(kModule),
                                    400000,        AM_HAL_IOM_I2C_MODE,
                                    buffers.queue, buffers.rx,
                                    buffers.tx,    "i2c"};
  apollo5::DigitalOut scl_recovery{AM_BSP_GPIO_IOM0_RECOVERY, g_AM_BSP_GPIO_IOM0_RECOVERY};
  apollo5::DigitalIn scl_debug{AM_BSP_GPIO_IOM0_SCL_DEBUG, g_AM_BSP_GPIO_IOM0_SCL_DEBUG};
  apollo5::I2cInitiator initiator{controller, scl_recovery, scl_debug};
  std::array<vud::VudVekI2cInitiatorEntry, 1> initiators{{{kBusNumber, &initiator}}};
};

Env* TheEnv() {
  static Env* env = new Env();
  return env;
}

void Record(benchmark::State& state, const char* key, std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t transfers = static_cast<int64_t>(state.iterations()) * kBatch;
  state.SetItemsProcessed(transfers);
  if (seconds > 0) gTransfersPerSecond[key] = static_cast<double>(transfers) / seconds;
}

void BM_VudI2cClientTransfer(benchmark::State& state) {
  Env* env = TheEnv();
  (void)env;
  vud::VudI2cClient* opened = nullptr;
  if (vud::VudI2cMgr::OpenBus("vek_i2c_12", {400000, kTarget}, &opened) != vud::kErrNone) {
    state.SkipWithError("cannot open the bus");
    return;
  }
  vud::VudI2cClientPtr client(opened);
  const uint8_t reg = kRegister;
  uint8_t value[2] = {};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      if (client->Transfer(&reg, 1, value, 2, 10000000) != vud::kErrNone || value[0] != 0x5A) {
        state.SkipWithError("transfer failed");
        return;
      }
    }
    am_sim::IomClearTransactions(kModule);  // the simulator's log stays short
  }
  Record(state, "vud", start);
  am_sim::IomClearTransactions(kModule);
}
BENCHMARK(BM_VudI2cClientTransfer)->UseRealTime();

void BM_ReferenceInitiatorWriteReadFor(benchmark::State& state) {
  Env* env = TheEnv();
  const std::array<std::byte, 1> reg = {std::byte{kRegister}};
  std::array<std::byte, 2> value{};
  const auto address = pw::i2c::Address::SevenBit(kTarget);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      if (!env->initiator.WriteReadFor(address, reg, value, 100ms).ok() ||
          value[0] != std::byte{0x5A}) {
        state.SkipWithError("transfer failed");
        return;
      }
    }
    am_sim::IomClearTransactions(kModule);
  }
  Record(state, "reference", start);
  am_sim::IomClearTransactions(kModule);
}
BENCHMARK(BM_ReferenceInitiatorWriteReadFor)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  pw::log_host::ScopedCapture quiet;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gTransfersPerSecond.count("vud") != 0 && gTransfersPerSecond.count("reference") != 0 &&
      gTransfersPerSecond["reference"] > 0) {
    std::printf("VudI2cClient::Transfer / Initiator::WriteReadFor transfers per second: %.3f\n",
                gTransfersPerSecond["vud"] / gTransfersPerSecond["reference"]);
  }
  return 0;
}
