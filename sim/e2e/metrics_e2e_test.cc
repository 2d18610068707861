// Statistics atoms end to end: the firmware's host image runs faster than
// the wall clock (VEK_SIM_SPEED), so its first telemetry run (180 s after
// start) and the statistics sender's flush (every 300 s) come within
// seconds. This program, on the application processor's side, reads the
// "metrics" channel node and decodes every record with its own reader of
// the atom format:
//
//   u32 atom id | u8 field count N | N type codes (I, L, F, S) | values
//
// little-endian; I and F take 4 bytes, L 8, S a u32 length and the bytes.
// Records follow each other across the channel's messages.

#include <poll.h>
#include <sys/socket.h>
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

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

using Value = std::variant<int32_t, int64_t, float, std::string>;

struct Atom {
  uint32_t id = 0;
  std::string types;
  std::vector<Value> values;
};

// Reads records from a byte stream; a record cut at the end of what has
// arrived waits for more.
class AtomReader {
 public:
  void Add(const uint8_t* bytes, size_t size) { stream_.insert(stream_.end(), bytes, bytes + size); }

  // The next whole record, or nothing when the stream ends inside one.
  // `error` is set when the bytes are no record.
  std::optional<Atom> Next(std::string* error) {
    size_t at = position_;
    Atom atom;
    uint32_t count_and_id[1];
    if (!Take(at, count_and_id, 4)) return std::nullopt;
    atom.id = count_and_id[0];
    uint8_t count = 0;
    if (!Take(at, &count, 1)) return std::nullopt;
    if (stream_.size() - at < count) return std::nullopt;
    atom.types.assign(reinterpret_cast<const char*>(&stream_[at]), count);
    at += count;
    for (char type : atom.types) {
      switch (type) {
        case 'I': {
          int32_t v;
          if (!Take(at, &v, 4)) return std::nullopt;
          atom.values.emplace_back(v);
          break;
        }
        case 'L': {
          int64_t v;
          if (!Take(at, &v, 8)) return std::nullopt;
          atom.values.emplace_back(v);
          break;
        }
        case 'F': {
          float v;
          if (!Take(at, &v, 4)) return std::nullopt;
          atom.values.emplace_back(v);
          break;
        }
        case 'S': {
          uint32_t length;
          if (!Take(at, &length, 4)) return std::nullopt;
          if (stream_.size() - at < length) return std::nullopt;
          atom.values.emplace_back(std::string(reinterpret_cast<const char*>(&stream_[at]), length));
          at += length;
          break;
        }
        default:
          *error = "atom " + std::to_string(atom.id) + " has type code " +
                   std::to_string(static_cast<int>(static_cast<uint8_t>(type)));
          return std::nullopt;
      }
    }
    position_ = at;
    return atom;
  }
  size_t unread() const { return stream_.size() - position_; }

 private:
  bool Take(size_t& at, void* out, size_t size) {
    if (stream_.size() - at < size) return false;
    std::memcpy(out, &stream_[at], size);  // little-endian host
    at += size;
    return true;
  }

  std::vector<uint8_t> stream_;
  size_t position_ = 0;
};

constexpr uint32_t kVersionAtom = 100331;      // S
constexpr uint32_t kMemoryUsageAtom = 100093;  // I I I
constexpr uint32_t kStackUsageAtom = 100102;   // S I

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

TEST_F(MetricsE2eTest, TheFirstTelemetryRunsAtomsArriveOnTheMetricsChannel) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_metrics"));
  const int fd = OpenNode("/dev/pellak_metrics");
  ASSERT_GE(fd, 0);

  AtomReader reader;
  std::map<uint32_t, std::vector<Atom>> atoms;
  std::string error;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline && error.empty() &&
         (atoms[kVersionAtom].empty() || atoms[kMemoryUsageAtom].empty())) {
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, 200) <= 0) continue;
    uint8_t message[512];
    const ssize_t n = ::recv(fd, message, sizeof(message), 0);
    ASSERT_GT(n, 0) << "the metrics node closed";
    EXPECT_LE(n, 252) << "a statistics message holds at most 252 bytes";
    reader.Add(message, static_cast<size_t>(n));
    while (std::optional<Atom> atom = reader.Next(&error)) atoms[atom->id].push_back(*atom);
  }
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

}  // namespace
}  // namespace vek::e2e
