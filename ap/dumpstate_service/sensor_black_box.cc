/*
 * Holds a request and reply conversation with one nanoapp over the CHRE socket and prints what it
 * gathered as text. The reply to one step sends the request of the next: the nanoapp list leads to
 * the sensor count, the count to the snapshot, the snapshot to the first fragment. Fragment bytes
 * collect in buffers_, while PrintToFd sleeps on completion_ until the data is complete, the fetch
 * is stopped or its time is up. mutex_ guards the state the two threads share, and methods ending
 * in Locked expect the caller to hold it.
 */
#include "sensor_black_box.h"

#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "android-base/properties.h"
#include "android/log.h"
#include "dumpstateutil/dumpstate_util.h"

namespace vek::dumpstate {
namespace {

constexpr char kTag[] = "vek-dumpstate";
// Sensor type and cookie (1 byte each), then total size, offset and length (4 bytes each): 1 + 1 +
// 4 + 4 + 4 = 14.
constexpr size_t kFragmentHeaderSize = 14;
// A 4-byte fragment count and the 1-byte cookie.
constexpr size_t kSnapshotHeaderSize = 5;
// A 1-byte sensor type and its 8-byte timestamp.
constexpr size_t kSnapshotEntrySize = 9;
// This sensor differs from the others twice in PrintToFd: its time steps have a coarser unit, and
// its values are folded into on-wrist periods.
constexpr uint8_t kOffBodySensorType = 196;

#define BB_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

// Assembles the value byte by byte, so neither the alignment of `bytes` nor the host's byte order
// matters: 01 02 gives 0x0201. It checks no bounds; the caller must have `width` readable bytes,
// at most 8.
uint64_t ReadLe(const uint8_t* bytes, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}
uint32_t ReadU32(const uint8_t* bytes) { return static_cast<uint32_t>(ReadLe(bytes, 4)); }
float ReadFloat(const char* bytes) {
  return std::bit_cast<float>(ReadU32(reinterpret_cast<const uint8_t*>(bytes)));
}

// Writes the lowest byte first, the order ReadLe takes apart again.
void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// printf into the report descriptor (whole, without SIGPIPE).
__attribute__((format(printf, 2, 3))) void Print(int fd, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text would have had, which can exceed the array; the
  // write below is therefore capped at the 255 characters that fit.
  const int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n <= 0) return;
  ::vek::dumpstateutil::WriteFully(fd, line, std::min(static_cast<size_t>(n), sizeof(line) - 1));
}

}  // namespace

SensorBlackBoxBuffer::SensorBlackBoxBuffer(uint8_t sensor_type, uint32_t total_bytes)
    : sensor_type_(sensor_type), data_(total_bytes, 0), received_flags_(total_bytes, false) {}

// A repeated byte leaves received_ alone, so the count reaches the buffer's size just when no gap
// is left. Counting repeats would make Done() true with bytes still missing.
bool SensorBlackBoxBuffer::AddByte(uint32_t index, char byte) {
  if (received_flags_[index]) return false;
  data_[index] = byte;
  received_flags_[index] = true;
  ++received_;
  return true;
}

SensorBlackBoxClient::SensorBlackBoxClient(uint64_t nanoapp_id) : nanoapp_id_(nanoapp_id) {
  buffers_.max_load_factor(1.0f);
  timestamps_.max_load_factor(1.0f);
}

SensorBlackBoxClient::~SensorBlackBoxClient() = default;

std::shared_ptr<SensorBlackBoxClient> SensorBlackBoxClient::start(uint64_t nanoapp_id,
                                                                  const char* socket_name) {
  // The client is held by a shared pointer before connecting, since the library gets a share of it
  // and may call back from its own thread at once.
  auto client = std::make_shared<SensorBlackBoxClient>(nanoapp_id);
  BB_LOG(INFO, "Connecting to CHRE");
  if (!client->socket_client_.connectInBackground(socket_name, client)) {
    BB_LOG(ERROR, "Couldn't connect to CHRE socket");
    return nullptr;
  }
  return client;
}

// Takes no lock: a callback on the receive thread may still need mutex_ before that thread can
// end.
void SensorBlackBoxClient::Disconnect() { socket_client_.disconnect(); }

const char* SensorBlackBoxClient::GetSensorName(uint8_t sensor_type) {
  switch (sensor_type) {
    case 1:
      return "Accelerometer";
    case 6:
      return "Gyroscope";
    case 8:
      return "Magnetometer";
    case 10:
      return "Barometer";
    case 196:
      return "LowLatencyOffBody";
    case 200:
      return "TiltToWake";
    case 214:
      return "RaiseToTalk";
    default:
      return "(Unsupported)";
  }
}

// A record is a 4-byte time step followed by floats: three axes make 4 + 3 * 4 = 16 bytes, a
// single value 4 + 4 = 8. PrintToFd picks its output format by this size, and handleFragmentData
// drops sensors for which it is 0, so a new sensor type needs an entry here as well as a name.
size_t SensorBlackBoxClient::RecordSize(uint8_t sensor_type) {
  switch (sensor_type) {
    case 1:
    case 6:
    case 8:
      return 16;
    case 10:
    case 196:
    case 200:
    case 214:
      return 8;
    default:
      return 0;
  }
}

// Sends under this client's own endpoint, which handleNanoappMessage accepts in the replies. It
// touches no guarded state, so it is called both with and without mutex_ held.
bool SensorBlackBoxClient::SendBlackBoxMessage(uint32_t message_type, const void* payload,
                                               uint32_t size) {
  flatbuffers::FlatBufferBuilder builder(64 + size);
  ::chre::HostProtocolCommon::encodeNanoappMessage(builder, nanoapp_id_, message_type,
                                                   kBlackBoxHostEndpoint, payload, size, 0xFFFFFFFF,
                                                   0xFFFFFFFF, false, false, 0);
  return socket_client_.sendMessage(builder.GetBufferPointer(), builder.GetSize());
}

void SensorBlackBoxClient::onConnected() {
  BB_LOG(INFO, "Black box client connected to CHRE socket");
  flatbuffers::FlatBufferBuilder builder(64);
  ::android::chre::HostProtocolHost::encodeNanoappListRequest(builder);
  if (!socket_client_.sendMessage(builder.GetBufferPointer(), builder.GetSize())) {
    BB_LOG(ERROR, "Failed to send NanoappList request");
  }
}

// The decoder calls back into this object's handle methods, so the replies are processed before
// this returns.
void SensorBlackBoxClient::onMessageReceived(const void* data, size_t length) {
  if (!::android::chre::HostProtocolHost::decodeMessageFromChre(data, length, *this)) {
    BB_LOG(ERROR, "Failed to decode message from CHRE");
  }
}

void SensorBlackBoxClient::handleNanoappListResponse(
    const ::chre::fbs::NanoappListResponseT& response) {
  // Points into `response`, so it is good for this call alone.
  const ::chre::fbs::NanoappListEntryT* found = nullptr;
  for (const auto& entry : response.nanoapps) {
    if (entry != nullptr && entry->app_id == nanoapp_id_) {
      found = entry.get();
      break;
    }
  }
  // Ending here, or at the disabled case below, does not set stopped_: a waiting printer sits out
  // its whole time-out and then prints the heading with no sensors.
  if (found == nullptr) {
    BB_LOG(ERROR, "Sensor black box not found");
    return;
  }
  if (!found->enabled) {
    BB_LOG(ERROR, "Sensor black box not enabled");
    return;
  }
  BB_LOG(INFO, "Requesting black box sensor count");
  if (!SendBlackBoxMessage(kSensorCountRequest, nullptr, 0)) {
    BB_LOG(ERROR, "Failed to send kSensorCountRequest message to sensor black box");
  }
}

void SensorBlackBoxClient::handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) {
  // Messages of other nanoapps or for other host endpoints are dropped without a log line, before
  // they can disturb the state of this conversation.
  if (message.app_id != nanoapp_id_) return;
  if (message.host_endpoint != kBroadcastHostEndpoint &&
      message.host_endpoint != kBlackBoxHostEndpoint) {
    return;
  }
  switch (message.message_type) {
    case kSnapshotReply:
      handleSnapshotReply(message);
      break;
    // The reply's content is not looked at; it is the signal to ask for the next fragment. The
    // lock is taken here because RequestNextFragmentLocked needs it, whereas the other handlers
    // lock for themselves.
    case kGetFragmentReply: {
      std::lock_guard lock(mutex_);
      if (!stopped_) RequestNextFragmentLocked();
      break;
    }
    case kFragmentData:
      handleFragmentData(message);
      break;
    case kSensorCountReply:
      handleSensorCountReply(message);
      break;
    default:
      BB_LOG(WARN, "Ignoring unsupported message type %d from black box",
             static_cast<int>(message.message_type));
      break;
  }
}

void SensorBlackBoxClient::handleSensorCountReply(const ::chre::fbs::NanoappMessageT& message) {
  std::lock_guard lock(mutex_);
  // The first non-zero count wins. A later reply would otherwise request a second snapshot in the
  // middle of the fetch.
  if (sensor_count_ != 0) return;
  if (message.message.size() != 4) {
    BB_LOG(ERROR, "Unexpected message size for kSensorCountReply");
    return;
  }
  sensor_count_ = ReadU32(message.message.data());
  // A count of zero ends the conversation here, and DoneLocked stays false with it.
  if (sensor_count_ == 0) {
    BB_LOG(WARN, "Sensor black box has no sensors configured.");
    return;
  }
  BB_LOG(INFO, "Sensor black box has %u sensors.  Requesting snapshot creation.", sensor_count_);
  // A property that is unset, not a number or outside the 32-bit range comes back as -1, so -1
  // stands for "no ID" and the request goes out with an empty payload.
  const int32_t last_id = static_cast<int32_t>(
      ::android::base::GetIntProperty("dumpstate.last_id", -1, INT32_MIN, INT32_MAX));
  bool sent;
  if (last_id == -1) {
    BB_LOG(WARN, "Invalid value of dumpstate.last_id. Not sending a snapshot ID.");
    sent = SendBlackBoxMessage(kSnapshotRequest, nullptr, 0);
  } else {
    BB_LOG(INFO, "Using snapshot ID: %d", last_id);
    std::vector<uint8_t> id;
    AppendU32(id, static_cast<uint32_t>(last_id));
    sent = SendBlackBoxMessage(kSnapshotRequest, id.data(), static_cast<uint32_t>(id.size()));
  }
  if (!sent) BB_LOG(ERROR, "Failed to send kSnapshotRequest message to sensor black box");
}

void SensorBlackBoxClient::handleSnapshotReply(const ::chre::fbs::NanoappMessageT& message) {
  const size_t size = message.message.size();
  // The size must be 5 + 9 * n, as with 68 = 5 + 7 * 9. The lower bound is tested first because
  // the unsigned subtraction would wrap for a shorter message.
  if (size < kSnapshotHeaderSize || (size - kSnapshotHeaderSize) % kSnapshotEntrySize != 0) {
    BB_LOG(ERROR, "Unexpected message size for kSnapshotReply (%zu - %zu) %% %zu != 0", size,
           kSnapshotHeaderSize, kSnapshotEntrySize);
    return;
  }
  const uint8_t* data = message.message.data();
  std::lock_guard lock(mutex_);
  fragment_count_ = ReadU32(data);
  cookie_ = data[4];
  BB_LOG(INFO, "Black box snapshot created (%u fragments, cookie = %d)", fragment_count_,
         static_cast<int>(cookie_));
  // If a sensor is listed twice, its later entry replaces the earlier one.
  for (size_t at = kSnapshotHeaderSize; at < size; at += kSnapshotEntrySize) {
    timestamps_[data[at]] = ReadLe(data + at + 1, 8);
  }
  // Starts the chain; further requests follow from the kGetFragmentReply messages.
  RequestNextFragmentLocked();
}

void SensorBlackBoxClient::RequestNextFragmentLocked() {
  // Both numbers start at 0, so a stray kGetFragmentReply before the snapshot requests nothing.
  if (next_fragment_ == fragment_count_) return;
  BB_LOG(DEBUG, "Requesting fragment %zu", static_cast<size_t>(next_fragment_));
  std::vector<uint8_t> request;
  // The payload is the fragment's index and the number of fragments wanted, here one.
  AppendU32(request, next_fragment_);
  AppendU32(request, 1);
  ++next_fragment_;
  if (!SendBlackBoxMessage(kGetFragmentRequest, request.data(),
                           static_cast<uint32_t>(request.size()))) {
    BB_LOG(ERROR, "Failed to send kGetFragmentRequest to the black box");
  }
}

// Wakes the printer early; it then prints the sensors that are complete so far.
void SensorBlackBoxClient::StopLocked() {
  stopped_ = true;
  completion_.notify_all();
}

// Checks a fragment from the outside in, header, cookie, sensor, total size, range and carried
// bytes, before it stores anything. A missing payload or a wrong cookie stops the whole fetch; the
// other faults drop just this fragment, and the fetch goes on.
void SensorBlackBoxClient::handleFragmentData(const ::chre::fbs::NanoappMessageT& message) {
  std::lock_guard lock(mutex_);
  const std::vector<uint8_t>& payload = message.message;
  // A bare header of 14 bytes carries no data and is refused as well.
  if (payload.size() <= kFragmentHeaderSize) {
    BB_LOG(ERROR, "Received fragment with null message data, stopping black box dump");
    StopLocked();
    return;
  }
  const uint8_t* data = payload.data();
  const uint8_t sensor = data[0];
  const uint8_t cookie = data[1];
  const uint32_t total_bytes = ReadU32(data + 2);
  const uint32_t offset = ReadU32(data + 6);
  const uint32_t length = ReadU32(data + 10);
  if (cookie != cookie_) {
    BB_LOG(ERROR, "Received fragment with incorrect cookie value (%d != %d)",
           static_cast<int>(cookie), static_cast<int>(cookie_));
    BB_LOG(ERROR, "Stopping black box dump");
    StopLocked();
    return;
  }
  const size_t record_size = RecordSize(sensor);
  if (record_size == 0) {
    BB_LOG(WARN, "Ignoring unsupported sensor type %d", static_cast<int>(sensor));
    return;
  }
  const char* name = GetSensorName(sensor);
  auto it = buffers_.find(sensor);
  if (it == buffers_.end()) {
    // Whole records are required, so PrintToFd can step through the buffer without meeting a
    // cut-off last one.
    if (total_bytes % record_size != 0) {
      BB_LOG(ERROR, "Unexpected size of buffer for sensor %d (%s): %u %% %zu != 0",
             static_cast<int>(sensor), name, total_bytes, record_size);
      return;
    }
    // Has to come before the buffer is made, because its constructor allocates the announced size.
    if (total_bytes > kMaxBlackBoxBufferBytes) {
      BB_LOG(ERROR, "Black box buffer too large for sensor %d (%s): %u > %u bytes",
             static_cast<int>(sensor), name, total_bytes, kMaxBlackBoxBufferBytes);
      return;
    }
    // The buffer exists from here on even if a check below refuses the fragment. It then counts as
    // one of the sensors and is reported as incomplete.
    it = buffers_.emplace(sensor, SensorBlackBoxBuffer(sensor, total_bytes)).first;
  }
  SensorBlackBoxBuffer& buffer = it->second;
  if (buffer.size() != total_bytes) {
    BB_LOG(ERROR,
           "Inconsistent total_bytes values in black box data received (Sensor: %d (%s), %u -> "
           "%u)",
           static_cast<int>(sensor), name, buffer.size(), total_bytes);
    return;
  }
  // Written with a subtraction, which cannot wrap once offset < size is known. The sum could:
  // offset 4294967288 plus length 16 is 8 in 32 bits and would look in range.
  if (offset >= buffer.size() || length > buffer.size() - offset) {
    BB_LOG(ERROR,
           "Black box data out of bound. Sensor: %d (%s). Buffer: %u bytes. Received: %u - %u.",
           static_cast<int>(sensor), name, buffer.size(), offset, offset + length);
    return;
  }
  // The header's length must be covered by bytes that really arrived: 22 received bytes hold 8 of
  // data, so a length of 12 is refused. Bytes beyond the length are ignored.
  if (length > payload.size() - kFragmentHeaderSize) {
    BB_LOG(ERROR,
           "Incomplete black box data buffer received.  Sensor: %d (%s).  Expecting %u, "
           "received %u.",
           static_cast<int>(sensor), name, length + static_cast<uint32_t>(kFragmentHeaderSize),
           static_cast<uint32_t>(payload.size()));
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(data + kFragmentHeaderSize);
  // Stops at the first repeated byte; bytes stored before it stay, and those after it are not
  // looked at.
  for (uint32_t i = 0; i < length; ++i) {
    if (!buffer.AddByte(offset + i, bytes[i])) {
      BB_LOG(ERROR, "Duplicated byte received for sensor %d (%s) at offset %u",
             static_cast<int>(sensor), name, offset + i);
      return;
    }
  }
  if (buffer.Done()) {
    BB_LOG(INFO, "Fully received black box data for sensor %d (%s)", static_cast<int>(sensor),
           name);
    // One finished sensor is not enough to wake the printer; the others must be complete too.
    if (DoneLocked()) completion_.notify_all();
  }
}

bool SensorBlackBoxClient::DoneLocked() const {
  // Without the test for 0, an untouched client would pass as done, having no buffers and a count
  // of 0.
  if (sensor_count_ == 0 || buffers_.size() != sensor_count_) return false;
  for (const auto& [sensor, buffer] : buffers_) {
    if (!buffer.Done()) return false;
  }
  return true;
}

// Locks for outside callers. Code that holds mutex_ already must use DoneLocked, since the mutex
// is not recursive.
bool SensorBlackBoxClient::Done() const {
  std::lock_guard lock(mutex_);
  return DoneLocked();
}

void SensorBlackBoxClient::PrintToFd(int fd, int timeout_s) {
  std::unique_lock lock(mutex_);
  if (!DoneLocked()) {
    // The wait releases the mutex so that the receive thread can go on filling buffers. It is held
    // again while printing, which keeps the buffers from changing under the loop.
    completion_.wait_for(lock, std::chrono::seconds(timeout_s),
                         [this] { return stopped_ || DoneLocked(); });
  }
  Print(fd, "------ Sensor Black Box ------\n");
  for (const auto& [sensor, buffer] : buffers_) {
    const char* name = GetSensorName(sensor);
    if (!buffer.Done()) {
      Print(fd, "Skipping Sensor %d (%s): Incomplete buffer\n", static_cast<int>(sensor), name);
      continue;
    }
    // The records store time steps, so without the snapshot's timestamp they cannot be placed in
    // time.
    auto stamp = timestamps_.find(sensor);
    if (stamp == timestamps_.end()) {
      Print(fd, "Skipping Sensor %d (%s): No timestamp info\n", static_cast<int>(sensor), name);
      continue;
    }
    Print(fd, "*** Sensor %d (%s) ***\n", static_cast<int>(sensor), name);
    const size_t record_size = RecordSize(sensor);
    if (buffer.size() < record_size) continue;
    const size_t count = buffer.size() / record_size;
    // Timestamps are in nanoseconds, as the division by 1e9 below shows; the steps are
    // milliseconds for the off-body sensor and microseconds for the others.
    const uint64_t unit = sensor == kOffBodySensorType ? 1000000 : 1000;
    const char* records = buffer.Buffer();
    uint64_t time = stamp->second;
    // The timestamp belongs to the last record, so all steps are first subtracted and then added
    // again one by one while printing. With timestamp 1000000 and steps 0 and 1, this pass reaches
    // 999000, and the records print at 999000 and 1000000.
    for (size_t i = 0; i < count; ++i) {
      time -= static_cast<uint64_t>(
                  ReadU32(reinterpret_cast<const uint8_t*>(records + i * record_size))) *
              unit;
    }
    // Off-body records are merged into periods: the change to 1.0 opens one, the next other value
    // closes and prints it. Values 1, 1, 0, 1 at 7, 8, 9 and 10 s give one period of 2 s starting
    // at 7 s; the last one is still open and is not counted.
    bool on_wrist = false;
    uint64_t on_wrist_start = 0;
    float total_on_wrist = 0;
    for (size_t i = 0; i < count; ++i) {
      const char* record = records + i * record_size;
      time += static_cast<uint64_t>(ReadU32(reinterpret_cast<const uint8_t*>(record))) * unit;
      if (record_size == 16) {
        Print(fd, "Time: %" PRIu64 ", Value: (%.6f, %.6f, %.6f)\n", time,
              static_cast<double>(ReadFloat(record + 4)),
              static_cast<double>(ReadFloat(record + 8)),
              static_cast<double>(ReadFloat(record + 12)));
      } else if (sensor != kOffBodySensorType) {
        Print(fd, "Time: %" PRIu64 ", Value: %.6f\n", time,
              static_cast<double>(ReadFloat(record + 4)));
      } else {
        const bool now_on = ReadFloat(record + 4) == 1.0f;
        if (!on_wrist && now_on) {
          on_wrist_start = time;
        } else if (on_wrist && !now_on) {
          const float seconds = static_cast<float>(time - on_wrist_start) / 1e9f;
          Print(fd, "Time: %" PRIu64 ", Time On Wrist: %.6fs\n", on_wrist_start,
                static_cast<double>(seconds));
          total_on_wrist += seconds;
        }
        on_wrist = now_on;
      }
    }
    if (sensor == kOffBodySensorType && total_on_wrist != 0) {
      Print(fd, "Total Time On Wrist: %.6f seconds\n", static_cast<double>(total_on_wrist));
    }
  }
}

}  // namespace vek::dumpstate
