/*
 * Measures transport by running up to three series in a fixed order, to the MCU, from the MCU and
 * loopback, each started by a request to the test server. For the first and last the counts are
 * fetched from the MCU afterwards; for the middle one the client's raw handler feeds a
 * TestMsgCounter and RunBandwidth waits on it. A failed request or a refused message ends the run
 * at once with 1, while anomalies only clear a flag, so later series still run and the exit value
 * covers them all.
 */
#include "vud_tool/bandwidth.h"

#include <cstring>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_msg.h"

namespace vek::vud_tool {
namespace {

constexpr uint32_t kModeToMcu = 1;
constexpr uint32_t kModeFromMcu = 2;
constexpr uint32_t kModeLoopback = 3;
constexpr uint32_t kModeResult = 4;
// The MCU waits up to 10 s for the last message of a series before it
// answers a result request; the answer may take that long.
constexpr std::chrono::milliseconds kResultTimeout{15000};

// The builder owns its buffer and frees it when it goes out of scope, so the finished bytes are
// copied out before the caller returns.
std::vector<uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& fbb) {
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

std::vector<uint8_t> BandwidthReq(uint32_t count, uint32_t size, uint32_t mode) {
  flatbuffers::FlatBufferBuilder fbb;
  // FlatBuffers cannot nest table construction: the inner table has to be complete before the
  // message that refers to it is begun.
  const auto table = vud::CreateVudTestStartTransportBandwidthTest(fbb, count, size, mode);
  fbb.Finish(vud::CreateVudMsgTestReq(
      fbb, vud::VudTestInstruction::VudTestStartTransportBandwidthTest, table.Union()));
  return Bytes(fbb);
}

void Print(std::ostream& out, const char* series, const BandwidthResult& r) {
  out << series << ": messages " << r.messages << " transport_time_ns " << r.transport_time_ns
      << " reordered " << r.seqnum_reordered << " duplicate " << r.seqnum_duplicate << " gap "
      << r.seqnum_gap << " timestamp_decrement " << r.timestamp_decrement << " size_mismatch "
      << r.buffer_size_mismatch << " corruption " << r.buffer_corruption << "\n";
}

// Asks the MCU for the result of its consumer (mode 4).
vud::VudErr FetchResult(ChannelClient& client, int32_t handle, uint32_t count,
                        BandwidthResult* out) {
  const Response r =
      client.Call(handle, vud::kVudReqTest, BandwidthReq(0, 0, kModeResult), kResultTimeout);
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgTestResp* resp = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  const auto* result = resp->test_result_as_VudTestTransportBandwidthResult();
  // The accessor gives null when the union holds another result type, so a well-formed reply of
  // the wrong kind is also reported as an invalid message.
  if (result == nullptr) return vud::kErrInvalidMsg;
  // The message count is the caller's own figure, not one read from the reply, so it does not show
  // how many messages arrived.
  out->messages = count;
  out->transport_time_ns = result->transport_time_ns();
  out->seqnum_reordered = result->seqnum_reordered();
  out->seqnum_duplicate = result->seqnum_duplicate();
  out->seqnum_gap = result->seqnum_gap();
  out->timestamp_decrement = result->timestamp_decrement();
  out->buffer_size_mismatch = result->buffer_size_mismatch();
  out->buffer_corruption = result->buffer_corruption();
  return vud::kErrNone;
}

}  // namespace

std::vector<uint8_t> BuildTestMsg(uint64_t timestamp, uint64_t seqnum, uint32_t payload_size) {
  std::vector<uint8_t> payload(payload_size);
  for (uint32_t i = 0; i < payload_size; ++i) payload[i] = static_cast<uint8_t>(i);
  flatbuffers::FlatBufferBuilder fbb(1024);
  fbb.Finish(vud::CreateVudMsgTest(fbb, timestamp, seqnum, fbb.CreateVector(payload)));
  return Bytes(fbb);
}

void TestMsgCounter::OnTestMsg(const uint8_t* bytes, size_t size) {
  // Taken before decoding and before the lock, so neither adds to the measured arrival time.
  const auto now = std::chrono::steady_clock::now();
  // A copy: the reader checks alignment against the buffer's start.
  const std::vector<uint8_t> copy(bytes, bytes + size);
  const vud::VudMsgTest* msg = nullptr;
  if (vud::VudMsgGet(copy.data(), copy.size(), &msg) != vud::kErrNone) return;
  const uint64_t seqnum = msg->seqnum();
  const uint64_t timestamp = msg->timestamp();
  const auto* payload = msg->data();
  const size_t length = payload != nullptr ? payload->size() : 0;
  std::lock_guard lock(mutex_);
  BandwidthResult& r = result_;
  // last_seqnum_ starts at 0, so the first message is expected to carry 1. Since it follows each
  // message, even a late one, one swap counts more than once: 1, 2, 4, 3, 5 gives a gap of 1 at 4,
  // a reorder at 3 and another gap of 1 at 5.
  if (seqnum != last_seqnum_ + 1) {
    if (seqnum < last_seqnum_) {
      ++r.seqnum_reordered;
    } else if (seqnum == last_seqnum_) {
      ++r.seqnum_duplicate;
    } else {
      r.seqnum_gap += static_cast<uint32_t>(seqnum - last_seqnum_ - 1);
    }
  } else if (timestamp < last_timestamp_) {
    ++r.timestamp_decrement;
  }
  if (length != payload_size_) ++r.buffer_size_mismatch;
  for (size_t i = 0; i < length; ++i) {
    if (payload->Get(static_cast<flatbuffers::uoffset_t>(i)) != static_cast<uint8_t>(i)) {
      // One wrong byte is enough: the loop stops, so a message adds at most 1 however many bytes
      // differ.
      ++r.buffer_corruption;
      break;
    }
  }
  last_seqnum_ = seqnum;
  last_timestamp_ = timestamp;
  // The first arrival sets the origin, so a series of one message has a transport time of 0.
  if (++r.messages == 1) first_ = now;
  r.transport_time_ns = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - first_).count());
  arrived_.notify_all();
}

bool TestMsgCounter::WaitFor(uint64_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return result_.messages >= count; });
}

BandwidthResult TestMsgCounter::result() {
  std::lock_guard lock(mutex_);
  return result_;
}

int RunBandwidth(ChannelClient& client, const BandwidthOptions& options, std::ostream& out) {
  // The repetition count below is one less, 999 for 1000 messages, and with 0 it would wrap to
  // 4294967295.
  if (options.count == 0) {
    out << "bandwidth: a series needs at least one message\n";
    return 1;
  }
  const ServerUuid* uuid = FindKnownServer("Test Services");
  int32_t handle = 0;
  vud::VudErr err = uuid != nullptr ? client.GetServer(*uuid, &handle) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    out << "Test Services: " << ResultText(err) << "\n";
    return 1;
  }
  // A series of `count` messages is the repetition count plus one.
  const uint32_t repetitions = options.count - 1;
  bool clean = true;

  if (options.to_mcu) {
    Response r =
        client.Call(handle, vud::kVudReqTest, BandwidthReq(repetitions, options.size, kModeToMcu));
    if (r.err != vud::kErrNone) {
      out << "to mcu: start " << ResultText(r.err) << "\n";
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t k = 0; k < options.count; ++k) {
      const uint64_t now =
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
      if (!client.SendRaw(vud::VudMsgType::Test, BuildTestMsg(now, k + 1, options.size))) {
        out << "to mcu: the channel refused message " << k + 1 << "\n";
        return 1;
      }
    }
    const auto sent_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    BandwidthResult result;
    err = FetchResult(client, handle, options.count, &result);
    if (err != vud::kErrNone) {
      out << "to mcu: result " << ResultText(err) << "\n";
      return 1;
    }
    Print(out, "to mcu", result);
    out << "to mcu: sent in " << sent_ns << " ns\n";
    clean = clean && result.anomalies() == 0;
  }

  if (options.from_mcu) {
    TestMsgCounter counter(options.size);
    // Installed before the start request, because messages can arrive before Call returns.
    client.SetRawHandler([&](vud::VudMsgType type, const uint8_t* data, size_t size) {
      if (type == vud::VudMsgType::Test) counter.OnTestMsg(data, size);
    });
    const Response r = client.Call(handle, vud::kVudReqTest,
                                   BandwidthReq(repetitions, options.size, kModeFromMcu));
    // Stays false when the start fails or the wait times out. For 1000 messages the limit is 30000
    // + 20000 ms, so 50 s.
    bool whole = false;
    if (r.err == vud::kErrNone) {
      // The MCU's time does not reach here: the host clock bounds a stall.
      whole = counter.WaitFor(options.count, std::chrono::milliseconds(30000 + options.count * 20));
    }
    // The handler refers to counter on this frame, so it is removed before the start error is
    // looked at and can cause a return.
    client.SetRawHandler(nullptr);
    if (r.err != vud::kErrNone) {
      out << "from mcu: start " << ResultText(r.err) << "\n";
      return 1;
    }
    const BandwidthResult result = counter.result();
    Print(out, "from mcu", result);
    // A time-out is not an early exit: the partial counts are still printed and only the verdict
    // turns false. The equality also fails a series that brought more messages than asked for.
    clean = clean && whole && result.messages == options.count && result.anomalies() == 0;
  }

  if (options.loopback) {
    // This program neither sends nor counts messages in this series; it asks for the start and
    // then for the result.
    const Response r = client.Call(handle, vud::kVudReqTest,
                                   BandwidthReq(repetitions, options.size, kModeLoopback));
    if (r.err != vud::kErrNone) {
      out << "loopback: start " << ResultText(r.err) << "\n";
      return 1;
    }
    BandwidthResult result;
    err = FetchResult(client, handle, options.count, &result);
    if (err != vud::kErrNone) {
      out << "loopback: result " << ResultText(err) << "\n";
      return 1;
    }
    Print(out, "loopback", result);
    clean = clean && result.anomalies() == 0;
  }
  out << "bandwidth: " << (clean ? "clean" : "ANOMALIES") << "\n";
  return clean ? 0 : 1;
}

}  // namespace vek::vud_tool
