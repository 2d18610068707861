#pragma once

// Tests' black-box nanoapp: hosted by the context-hub daemon stand-in, it
// answers the client's requests with scripted replies (each with the host
// endpoint it names) and records what it was asked.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

#include "chre_host/chre_daemon.h"
#include "sensor_black_box.h"

namespace vek::dumpstate::testing {

using ::android::chre::Bytes;

struct Reply {
  uint32_t type;
  Bytes payload;
  uint16_t endpoint = kBlackBoxHostEndpoint;
};

inline void PutLe(Bytes& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline Bytes U32(uint32_t value) {
  Bytes out;
  PutLe(out, value, 4);
  return out;
}
// A snapshot reply: fragment count, cookie, {sensor type, timestamp} entries.
inline Bytes Snapshot(uint32_t fragments, uint8_t cookie,
                      std::initializer_list<std::pair<uint8_t, uint64_t>> entries) {
  Bytes out = U32(fragments);
  out.push_back(cookie);
  for (auto [type, time] : entries) {
    out.push_back(type);
    PutLe(out, time, 8);
  }
  return out;
}
// Records {u32 delta; float values...}.
inline Bytes Records(std::initializer_list<std::vector<float>> records,
                     std::initializer_list<uint32_t> deltas) {
  Bytes out;
  auto delta = deltas.begin();
  for (const std::vector<float>& values : records) {
    PutLe(out, *delta++, 4);
    for (float v : values) PutLe(out, std::bit_cast<uint32_t>(v), 4);
  }
  return out;
}
// A fragment: header {type, cookie, total, offset, length} and `data`;
// `length` defaults to the data's size.
inline Bytes Fragment(uint8_t type, uint8_t cookie, uint32_t total, uint32_t offset,
                      const Bytes& data, int64_t length = -1) {
  Bytes out{type, cookie};
  PutLe(out, total, 4);
  PutLe(out, offset, 4);
  PutLe(out, length < 0 ? data.size() : static_cast<uint64_t>(length), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

class ScriptedBlackBox : public ::android::chre::ScriptedNanoapp {
 public:
  explicit ScriptedBlackBox(uint64_t app_id = kBlackBoxNanoappId) : app_id_(app_id) {}

  std::vector<Reply> on_count;
  std::vector<Reply> on_snapshot;
  // The replies to the get-fragment request of each first index (the
  // get-fragment reply follows them).
  std::map<uint32_t, std::vector<Reply>> on_fragment;

  uint64_t app_id() const override { return app_id_; }
  void OnMessage(uint32_t type, uint16_t endpoint, const Bytes& payload,
                 ::android::chre::NanoappHost& host) override {
    std::vector<Reply> replies;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({type, payload, endpoint});
      if (type == kSensorCountRequest) replies = on_count;
      if (type == kSnapshotRequest) replies = on_snapshot;
      if (type == kGetFragmentRequest && payload.size() == 8) {
        const uint32_t first = payload[0] | payload[1] << 8 | payload[2] << 16 |
                               static_cast<uint32_t>(payload[3]) << 24;
        replies = on_fragment[first];
        replies.push_back({kGetFragmentReply, payload});
      }
    }
    for (const Reply& r : replies) host.SendToHost(app_id_, r.type, r.endpoint, r.payload);
  }
  // The requests of one type received so far.
  std::vector<Bytes> Requests(uint32_t type) const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> found;
    for (const Reply& r : requests_) {
      if (r.type == type) found.push_back(r.payload);
    }
    return found;
  }

 private:
  uint64_t app_id_;
  mutable std::mutex mutex_;
  std::vector<Reply> requests_;
};

// A whole black box of one gyroscope of two records, as the nanoapp would
// answer (one fragment, cookie 3).
inline void ScriptOneGyroscope(ScriptedBlackBox& box) {
  const Bytes data = Records({{1, 2, 3}, {4, 5, 6}}, {1000, 2000});
  box.on_count = {{kSensorCountReply, U32(1)}};
  box.on_snapshot = {{kSnapshotReply, Snapshot(1, 3, {{6, 10000000}})}};
  box.on_fragment[0] = {{kFragmentData, Fragment(6, 3, 32, 0, data)}};
}

}  // namespace vek::dumpstate::testing
