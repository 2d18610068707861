#include "black_box/black_box.h"

#include <cstring>
#include <limits>

#include "pw_log/log.h"

namespace vek::nanoapps::black_box {
namespace {

constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMicrosecond = 1'000;
constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint8_t kOffBodyType = 196;
// Snapshot reply: u32 total, u8 cookie, then (u8 type, u64 last time) per sensor.
constexpr size_t kReplyCookieOffset = 4;
constexpr size_t kReplySensorsOffset = 5;
constexpr size_t kReplySensorSize = 9;
static_assert(kReplySensorsOffset + kReplySensorSize * kSensorCount == kSnapshotReplySize);

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

int GetSensorIndex(uint8_t sensor_type) {
  for (size_t i = 0; i < kSensorCount; ++i) {
    if (kSensors[i].sensor_type == sensor_type) return static_cast<int>(i);
  }
  return -1;
}

Recorder::Recorder(Host& host) : host_(host) {
  size_t ring_offset = 0;
  size_t fragment_offset = 0;
  for (size_t i = 0; i < kSensorCount; ++i) {
    rings_[i] = &ring_storage_[ring_offset];
    state_[i].fragments = &fragment_storage_[fragment_offset];
    ring_offset += kSensors[i].entry_size * kSensors[i].entries;
    fragment_offset += kSensors[i].max_fragments;
  }
}

Recorder::~Recorder() {
  for (size_t i = 0; i < kSensorCount; ++i) ClearFragments(i);
}

uint32_t Recorder::total_fragments() const {
  uint32_t total = 0;
  for (const SensorState& state : state_) total += state.fragment_count;
  return total;
}

bool Recorder::Accept(size_t index, uint64_t time_ns) {
  SensorState& state = state_[index];
  const uint64_t interval = kSensors[index].interval_ns;
  if (state.next_accept_ns == 0) {
    state.next_accept_ns = time_ns + interval;
    return true;
  }
  if (time_ns < state.next_accept_ns) return false;
  state.next_accept_ns += interval;
  if (time_ns >= state.next_accept_ns) state.next_accept_ns = time_ns;
  return true;
}

// Writes the entry's time difference and returns where its values go.
uint8_t* Recorder::NextEntry(size_t index, uint64_t time_ns, uint64_t divisor) {
  SensorState& state = state_[index];
  const SensorConfig& sensor = kSensors[index];
  const uint64_t elapsed = (time_ns - state.last_stored_ns) / divisor;
  const uint32_t delta = elapsed > kSaturated ? kSaturated : static_cast<uint32_t>(elapsed);
  uint8_t* entry = rings_[index] + state.write_index * sensor.entry_size;
  std::memcpy(entry, &delta, sizeof(delta));
  state.last_stored_ns = time_ns;
  state.write_index = state.write_index + 1 == sensor.entries ? 0 : state.write_index + 1;
  return entry + sizeof(delta);
}

void Recorder::AddThreeAxis(uint8_t sensor_type, uint64_t time_ns, const float values[3]) {
  const int index = GetSensorIndex(sensor_type);
  if (index < 0 || kSensors[index].entry_size != 16 || !Accept(index, time_ns)) return;
  std::memcpy(NextEntry(index, time_ns, kMicrosecond), values, 3 * sizeof(float));
}

void Recorder::AddFloat(uint8_t sensor_type, uint64_t time_ns, float value) {
  const int index = GetSensorIndex(sensor_type);
  if (index < 0 || kSensors[index].entry_size != 8) return;
  // On-change sensors keep every reading.
  const bool filtered = kSensors[index].interval_ns != kDefault;
  if (filtered && !Accept(index, time_ns)) return;
  const uint64_t divisor = sensor_type == kOffBodyType ? kMillisecond : kMicrosecond;
  std::memcpy(NextEntry(index, time_ns, divisor), &value, sizeof(value));
}

void Recorder::SendCopy(uint32_t type, uint16_t endpoint, const void* data, size_t size) {
  void* copy = host_.Allocate(size);
  if (copy == nullptr) {
    PW_LOG_ERROR("No memory for a reply of type %u", static_cast<unsigned>(type));
    return;
  }
  std::memcpy(copy, data, size);
  if (!host_.Send(type, endpoint, copy, size)) {
    PW_LOG_ERROR("Failed to send a reply of type %u", static_cast<unsigned>(type));
  }
}

void Recorder::HandleHostMessage(uint32_t type, uint16_t endpoint, const uint8_t* payload,
                                 size_t size) {
  if (endpoint == kUnspecifiedEndpoint) endpoint = kBroadcastEndpoint;
  switch (type) {
    case kSensorCountRequest: {
      uint8_t count[4];
      Put32(count, kSensorCount);
      SendCopy(kSensorCountReply, endpoint, count, sizeof(count));
      break;
    }
    case kSnapshotRequest:
      if (size == sizeof(uint32_t)) {
        const uint32_t id = Get32(payload);
        if (reply_matches_id_ && id == last_snapshot_id_) {
          PW_LOG_INFO("Using previously created snapshot with ID %u", static_cast<unsigned>(id));
          SendCopy(kSnapshotReply, endpoint, last_snapshot_req_reply_.data(),
                   last_snapshot_req_reply_.size());
          break;
        }
        last_snapshot_id_ = id;
        reply_matches_id_ = true;
        PW_LOG_INFO("Received snapshot request with ID %u", static_cast<unsigned>(id));
        CreateSnapshot(endpoint);
      } else if (size == 0) {
        PW_LOG_INFO("Received snapshot request with no ID");
        CreateSnapshot(endpoint);
      } else {
        PW_LOG_WARN("Dropping kSnapshotRequest of unexpected size %u", static_cast<unsigned>(size));
      }
      break;
    case kGetFragmentRequest:
      if (size != kFragmentRequestSize) {
        PW_LOG_WARN("Dropping kGetFragmentRequest message of incorrect size (%u != %zu)",
                    static_cast<unsigned>(size), kFragmentRequestSize);
        break;
      }
      reply_matches_id_ = false;
      SendFragments(endpoint, payload);
      break;
    default:
      PW_LOG_WARN("Unsupported host message type %u received", static_cast<unsigned>(type));
      break;
  }
}

void Recorder::ClearFragments(size_t index) {
  SensorState& state = state_[index];
  for (uint32_t i = 0; i < state.fragment_count; ++i) {
    if (state.fragments[i].message != nullptr) host_.Free(state.fragments[i].message);
    state.fragments[i] = {};
  }
  state.fragment_count = 0;
}

bool Recorder::AddBufferSegment(size_t index, uint32_t total_size, uint32_t offset,
                                const uint8_t* data, size_t length, uint8_t cookie) {
  SensorState& state = state_[index];
  const SensorConfig& sensor = kSensors[index];
  for (size_t done = 0; done < length;) {
    if (state.fragment_count == sensor.max_fragments) {
      PW_LOG_ERROR("Sensor %u: no free fragment slot for %zu of %zu bytes",
                   static_cast<unsigned>(sensor.sensor_type), length - done, length);
      return false;
    }
    const size_t chunk = length - done < kMaxChunkSize ? length - done : kMaxChunkSize;
    auto* message = static_cast<uint8_t*>(host_.Allocate(kFragmentHeaderSize + chunk));
    if (message == nullptr) {
      PW_LOG_ERROR("Failed to allocate message buffer");
      ClearFragments(index);
      return false;
    }
    message[0] = sensor.sensor_type;
    message[1] = cookie;
    Put32(message + 2, total_size);
    Put32(message + 6, offset + static_cast<uint32_t>(done));
    Put32(message + 10, static_cast<uint32_t>(chunk));
    std::memcpy(message + kFragmentHeaderSize, data + done, chunk);
    state.fragments[state.fragment_count++] = {message, kFragmentHeaderSize + chunk};
    done += chunk;
  }
  return true;
}

void Recorder::CreateSnapshot(uint16_t endpoint) {
  const uint8_t cookie = next_cookie_++;
  uint32_t total = 0;
  for (size_t i = 0; i < kSensorCount; ++i) {
    ClearFragments(i);
    const SensorConfig& sensor = kSensors[i];
    const size_t split = state_[i].write_index * sensor.entry_size;
    const size_t ring_size = sensor.entry_size * sensor.entries;
    // The oldest entries first: from the write index to the end, then the
    // start of the ring up to the write index.
    const auto dump_size = static_cast<uint32_t>(ring_size);
    if (AddBufferSegment(i, dump_size, 0, rings_[i] + split, ring_size - split, cookie) &&
        split > 0) {
      AddBufferSegment(i, dump_size, static_cast<uint32_t>(ring_size - split), rings_[i], split,
                       cookie);
    }
    total += state_[i].fragment_count;
  }
  Put32(&last_snapshot_req_reply_[0], total);
  last_snapshot_req_reply_[kReplyCookieOffset] = cookie;
  for (size_t i = 0; i < kSensorCount; ++i) {
    uint8_t* at = &last_snapshot_req_reply_[kReplySensorsOffset + i * kReplySensorSize];
    at[0] = kSensors[i].sensor_type;
    Put64(at + 1, state_[i].last_stored_ns);
  }
  PW_LOG_INFO("Created a snapshot of %zu fragments", static_cast<size_t>(total));
  SendCopy(kSnapshotReply, endpoint, last_snapshot_req_reply_.data(),
           last_snapshot_req_reply_.size());
}

void Recorder::SendFragments(uint16_t endpoint, const uint8_t* request) {
  const uint32_t first = Get32(request);
  const uint32_t count = Get32(request + 4);
  // The host's count may exceed what exists (and first + count may wrap):
  // only fragments that exist are visited.
  const uint32_t total = total_fragments();
  const uint32_t available = first < total ? total - first : 0;
  const uint32_t visits = count < available ? count : available;
  for (uint32_t number = first; number - first < visits; ++number) {
    uint32_t remaining = number;
    size_t index = 0;
    while (index < kSensorCount && remaining >= state_[index].fragment_count) {
      remaining -= state_[index].fragment_count;
      ++index;
    }
    if (index == kSensorCount) break;
    Fragment& fragment = state_[index].fragments[remaining];
    // The message owns the fragment now; asking again sends an empty one.
    if (!host_.Send(kFragment, endpoint, fragment.message, fragment.message ? fragment.size : 0)) {
      PW_LOG_ERROR("Failed to send fragment data to host");
    }
    fragment = {};
  }
  SendCopy(kGetFragmentReply, endpoint, request, kFragmentRequestSize);
}

}  // namespace vek::nanoapps::black_box
