#pragma once

// The black box: keeps the most recent minutes of seven sensors in RAM ring
// buffers and hands the host a frozen copy, cut into numbered fragments.
//
// Host messages (message types of the host link):
//   1 snapshot request   (empty, or u32 snapshot id) -> 2 snapshot reply (68 bytes)
//   3 get-fragment request (u32 first, u32 count)     -> 5 fragment ..., then 4 echo (8 bytes)
//   6 sensor count request (any)                      -> 7 sensor count (u32 7)
// Fragment numbers run over all sensors in table order. A fragment is a
// 14-byte header (u8 sensor type, u8 snapshot cookie, u32 ring size, u32
// offset, u32 chunk length) and at most 3,986 bytes of the sensor's
// snapshot data (its ring from the oldest entry on). All integers are
// little-endian.
//
// Runs on the event loop only (the nanoapp's event handler).

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::nanoapps::black_box {

inline constexpr size_t kSensorCount = 7;
inline constexpr size_t kSnapshotReplySize = 68;
inline constexpr size_t kFragmentHeaderSize = 14;
inline constexpr size_t kMaxChunkSize = 3986;
inline constexpr size_t kFragmentRequestSize = 8;
inline constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
inline constexpr uint16_t kBroadcastEndpoint = 0xFFFF;

enum MessageType : uint32_t {
  kSnapshotRequest = 1,
  kSnapshotReply = 2,
  kGetFragmentRequest = 3,
  kGetFragmentReply = 4,
  kFragment = 5,
  kSensorCountRequest = 6,
  kSensorCountReply = 7,
};

// One recorded sensor.
struct SensorConfig {
  uint8_t sensor_type;
  uint64_t interval_ns;  // all ones: the runtime's default
  uint64_t latency_ns;
  size_t entry_size;  // 16 (three axes) or 8 (one value)
  size_t entries;
  size_t max_fragments;
};

// The table, in fragment-numbering order.
inline constexpr uint64_t kDefault = UINT64_MAX;
inline constexpr std::array<SensorConfig, kSensorCount> kSensors = {{
    {1, 20'000'000, 1'000'000'000, 16, 3000, 14},  // accelerometer
    {6, 20'000'000, 1'000'000'000, 16, 3000, 14},  // gyroscope
    {10, 250'000'000, 1'000'000'000, 8, 240, 2},   // pressure
    {200, kDefault, kDefault, 8, 100, 2},          // tilt to wake
    {196, kDefault, kDefault, 8, 100, 2},          // low-latency off-body
    {214, kDefault, kDefault, 8, 100, 2},          // raise to talk
    {8, 200'000'000, 1'000'000'000, 16, 1500, 8},  // geomagnetic field
}};

constexpr size_t TotalRingBytes() {
  size_t total = 0;
  for (const SensorConfig& sensor : kSensors) total += sensor.entry_size * sensor.entries;
  return total;
}
constexpr size_t TotalFragments() {
  size_t total = 0;
  for (const SensorConfig& sensor : kSensors) total += sensor.max_fragments;
  return total;
}

// Index of the first configured sensor of `sensor_type` in kSensors, or -1.
int GetSensorIndex(uint8_t sensor_type);

// What the recorder needs of its nanoapp: messages to the host and memory
// for the snapshot's fragments.
class Host {
 public:
  virtual ~Host() = default;
  // Sends `size` bytes of `data` (from Allocate, or null when empty); the
  // data is freed through Free once sent, or before a false return.
  virtual bool Send(uint32_t type, uint16_t endpoint, void* data, size_t size) = 0;
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* data) = 0;
};

class Recorder {
 public:
  explicit Recorder(Host& host);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // One reading at its absolute time: three-axis sensors (types 1, 6, 8)
  // and pressure are kept when the sensor's interval filter accepts the
  // time; the on-change vendor sensors (196, 200, 214) keep every reading.
  // Unknown types are ignored.
  void AddThreeAxis(uint8_t sensor_type, uint64_t time_ns, const float values[3]);
  void AddFloat(uint8_t sensor_type, uint64_t time_ns, float value);

  void HandleHostMessage(uint32_t type, uint16_t endpoint, const uint8_t* payload, size_t size);

  // Cuts `length` bytes of `data` into fragments of at most kMaxChunkSize
  // bytes (`offset` onwards of a dump of `total_size` bytes, marked with
  // `cookie`) and appends them to the sensor's free fragment slots. True
  // when all were added. When the slots run out it stops there, keeps what
  // it added and logs how many bytes found no slot; when memory runs out it
  // discards all of the sensor's fragments.
  bool AddBufferSegment(size_t index, uint32_t total_size, uint32_t offset, const uint8_t* data,
                        size_t length, uint8_t cookie);
  // Frees all of the sensor's fragments.
  void ClearFragments(size_t index);

  // For tests and the debug view.
  uint32_t write_index(size_t sensor) const { return state_[sensor].write_index; }
  uint32_t fragment_count(size_t sensor) const { return state_[sensor].fragment_count; }
  const uint8_t* ring(size_t sensor) const { return rings_[sensor]; }
  uint32_t total_fragments() const;

 private:
  struct Fragment {
    uint8_t* message;  // header and chunk, from Host::Allocate
    size_t size;
  };
  struct SensorState {
    uint32_t write_index = 0;
    uint64_t last_stored_ns = 0;
    uint64_t next_accept_ns = 0;
    uint32_t fragment_count = 0;
    Fragment* fragments = nullptr;
  };

  bool Accept(size_t index, uint64_t time_ns);
  uint8_t* NextEntry(size_t index, uint64_t time_ns, uint64_t divisor);
  void CreateSnapshot(uint16_t endpoint);
  void SendFragments(uint16_t endpoint, const uint8_t* request);
  void SendCopy(uint32_t type, uint16_t endpoint, const void* data, size_t size);

  Host& host_;
  std::array<uint8_t, TotalRingBytes()> ring_storage_{};
  std::array<Fragment, TotalFragments()> fragment_storage_{};
  std::array<uint8_t*, kSensorCount> rings_{};
  std::array<SensorState, kSensorCount> state_{};
  std::array<uint8_t, kSnapshotReplySize> last_snapshot_req_reply_{};
  uint8_t next_cookie_ = 0;
  uint32_t last_snapshot_id_ = 0;
  bool reply_matches_id_ = false;
};

}  // namespace vek::nanoapps::black_box
