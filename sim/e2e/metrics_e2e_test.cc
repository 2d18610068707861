// Statistics atoms end to end: the firmware's host image runs faster than
// the wall clock (VEK_SIM_SPEED), so its first telemetry run (180 s after
// start) and the statistics sender's flush (every 300 s) come within
// seconds. This program, on the application processor's side, reads the
// "metrics" channel node and decodes every record (atom_reader.h).

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "atom_reader.h"
#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kVersionAtom = 100331;      // S
constexpr uint32_t kMemoryUsageAtom = 100093;  // I I I
constexpr uint32_t kStackUsageAtom = 100102;   // S I
// Sensor type and id, 0, window and time enabled (ms), enables, samples.
constexpr uint32_t kSensorUsageAtom = 100107;  // I I I I I I I

class MetricsE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_SPEED", "50", 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }
};

// Reads the "metrics" node's records until `done` holds for the atoms read
// (or 60 s pass, or a record does not decode: `error`).
template <typename Done>
std::map<uint32_t, std::vector<Atom>> ReadAtoms(int fd, AtomReader& reader, std::string& error,
                                                Done done, std::chrono::seconds limit = 60s) {
  std::map<uint32_t, std::vector<Atom>> atoms;
  EXPECT_TRUE(ReadAtomsUntil(
      fd, reader, &error, [&](Atom atom) { atoms[atom.id].push_back(std::move(atom)); },
      [&] { return done(atoms); }, limit))
      << "the metrics node closed";
  return atoms;
}

TEST_F(MetricsE2eTest, TheFirstTelemetryRunsAtomsArriveOnTheMetricsChannel) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_metrics"));
  const int fd = OpenNode("/dev/pellak_metrics");
  ASSERT_GE(fd, 0);

  AtomReader reader;
  std::string error;
  auto atoms = ReadAtoms(fd, reader, error, [](auto& atoms) {
    return !atoms[kVersionAtom].empty() && !atoms[kMemoryUsageAtom].empty();
  });
  ::close(fd);
  ASSERT_EQ(error, "");

  ASSERT_EQ(atoms[kVersionAtom].size(), 1u) << "the version is sent once per boot";
  const Atom& version = atoms[kVersionAtom][0];
  ASSERT_EQ(version.types, "S");
  EXPECT_FALSE(std::get<std::string>(version.values[0]).empty());

  ASSERT_FALSE(atoms[kMemoryUsageAtom].empty());
  const Atom& memory = atoms[kMemoryUsageAtom][0];
  ASSERT_EQ(memory.types, "III");
  EXPECT_GE(std::get<int32_t>(memory.values[0]), 0) << "the uptime in seconds";
  EXPECT_GE(std::get<int32_t>(memory.values[1]), std::get<int32_t>(memory.values[2]))
      << "the high watermark is at least the current use";

  for (const Atom& stack : atoms[kStackUsageAtom]) EXPECT_EQ(stack.types, "SI");
  EXPECT_EQ(reader.unread(), 0u) << "every record was whole";
  EXPECT_TRUE(firmware_->running());
}

// With the sensors up (the registry loaded), the pressure sensor's usage
// logger reports its first 15-minute window. The image is run 20 times
// ahead of the wall clock (15 minutes in 45 s); with every sensor running it
// falls behind that on a loaded machine (beside seven other end-to-end tests
// and other builds the image ran 1.65 times the wall clock: 890 s of its
// time in 540 s), so the window is waited for up to 900 s.
TEST_F(MetricsE2eTest, ThePressureSensorsUsageWindowArrivesOnTheMetricsChannel) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers the image, every sensor running, falls far behind a
  // clock 20 times the wall clock's: the window did not come within 240 s.
  GTEST_SKIP() << "the plain build runs this window; the sanitizer build is too slow for it";
#endif
  ::setenv("VEK_SIM_SPEED", "20", 1);
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_metrics"));
  const int fd = OpenNode("/dev/pellak_metrics");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  AtomReader reader;
  std::string error;
  auto atoms = ReadAtoms(
      fd, reader, error, [](auto& atoms) { return !atoms[kSensorUsageAtom].empty(); }, 900s);
  ::close(fd);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(atoms[kSensorUsageAtom].empty()) << "no sensor-usage atom";
  const Atom& usage = atoms[kSensorUsageAtom][0];
  ASSERT_EQ(usage.types, "IIIIIII");
  EXPECT_EQ(std::get<int32_t>(usage.values[0]), 4) << "the pressure sensor's type";
  EXPECT_GE(std::get<int32_t>(usage.values[3]), 15 * 60 * 1000 - 1000) << "a 15-minute window";
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
