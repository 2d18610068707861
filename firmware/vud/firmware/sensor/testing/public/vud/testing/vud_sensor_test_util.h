/*
 * Drives the sample road end to end in one process. ApTransport wraps a payload as link bytes,
 * hands it to the server manager and files what comes back by message type. SensorFixture brings
 * up the managers, puts a TestAccel on its own worker and turns a request into a delivery, a
 * Settle and exactly one expected response. Compact batches take a second way out, through
 * DecodeCompactBatch, which knows nothing but the bytes. Each Take call empties what it returns,
 * so a test settles first and sees a message once.
 */
#pragma once

// Test doubles of the sample road: a polled 3-axis accelerometer, a
// transport standing for the application processor that keeps responses and
// compact batches apart, request builders and an independent decoder of
// compact sample batches.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_msg.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_server.h"
#include "vud/vud_transport.h"
#include "vud/vud_tx_msg.h"

namespace vud::testing {

// Nanoseconds in a millisecond: 10 * kMs is a period of 10,000,000 ns.
inline constexpr int64_t kMs = 1000000;

// A 3-axis accelerometer read by the sensor's own timer: the hardware
// samples on its own clock every period, and each read-out delivers the
// samples due by then. Sample n has the values (n, -n, 9.81).
class TestAccel : public VudSensor {
 public:
  TestAccel() : VudSensor(uint32_t{0}) {
    type = kVudSensorTypeAccelerometer;
    max_range = 78.4f;
    resolution = 0.0024f;
    min_delay_ns = 5 * kMs;
    src_supported = true;
    set_name("accel");
  }
  uint32_t GetDataVectorSize() override { return 3; }
  VudErr StartSampling() override {
    ++starts;
    // Setting fail_starts to 2 makes the next two starts fail. A failed attempt still counts in
    // starts, but leaves the hardware period, next_ts_ and the timer as they were.
    if (fail_starts > 0) {
      --fail_starts;
      return kErrFailure;
    }
    hw_period_ns = period_ns();
    // The first sample falls due one whole period after the start: started at 100 ms with a 10 ms
    // period, it is stamped 110 ms.
    next_ts_ = VudGetCurrentTimeNs() + static_cast<uint64_t>(period_ns());
    return StartSampleTimer(static_cast<uint64_t>(period_ns()));
  }
  VudErr StopSampling() override {
    ++stops;
    // Zero reads as off. next_ts_ may stay stale, because the next successful start sets it anew.
    hw_period_ns = 0;
    StopSampleTimer();
    return kErrNone;
  }
  // Catches up on everything due by t: with a 10 ms period, next_ts_ at 110 ms and t at 135 ms, it
  // delivers samples stamped 110, 120 and 130 ms and leaves next_ts_ at 140 ms. The period must be
  // positive, as nothing else moves next_ts_ on.
  void ProcessSamples(uint64_t t) override {
    while (next_ts_ <= t) {
      // Counted before the values are made, so the first sample is (1, -1, 9.81).
      ++produced;
      const float v[3] = {static_cast<float>(produced), -static_cast<float>(produced), 9.81f};
      (void)ProcessSampleEvent(v, 3, next_ts_, kVudSampleAccuracyHigh);
      next_ts_ += static_cast<uint64_t>(period_ns());
    }
  }

  // Atomic, so a test can read or set these from another thread than the one running the methods
  // above.
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> fail_starts{0};
  std::atomic<int64_t> hw_period_ns{0};  // what the hardware was set to (0 = off)
  // Not reset by a stop or a restart, so a sample's first value gives its place in the whole test.
  std::atomic<uint32_t> produced{0};

 private:
  // Due time of the next sample, touched only by StartSampling and ProcessSamples.
  uint64_t next_ts_ = 0;
};

// The application processor's end: keeps every response and every compact
// sample batch sent on it.
class ApTransport : public VudTransport {
 public:
  ApTransport() : VudTransport(kVudTransportKindAp) {}

  // Parses the message back as the far end would and files its payload by type. A type that is
  // none of the three is dropped and still answered with kErrNone.
  VudErr SendMsg(VudTxMsg* msg) override {
    msg->Finish();
    const VudMsg* m = nullptr;
    EXPECT_EQ(VudMsgGet(msg->GetBufferPointer(), msg->GetSize(), &m), kErrNone);
    // EXPECT_EQ only records the failure and runs on, so the null message has to be caught here
    // before it is used.
    if (m == nullptr) return kErrInvalidMsg;
    std::lock_guard lock(mutex_);
    // A message without data is kept as an empty entry, so it still counts.
    const uint8_t* p = m->data() != nullptr ? m->data()->data() : nullptr;
    const size_t n = m->data() != nullptr ? m->data()->size() : 0;
    if (m->msg_type() == VudMsgType::CompactSampleBatch) {
      batches_.emplace_back(p, p + n);
    } else if (m->msg_type() == VudMsgType::Resp) {
      responses_.emplace_back(p, p + n);
      // Pushed in step with responses_: TakeResponses pairs the two by index.
      non_wake_up_.push_back(msg->non_wake_up());
    } else if (m->msg_type() == VudMsgType::Event) {
      events_.emplace_back(p, p + n);
    }
    return kErrNone;
  }
  // Nothing waits to be flushed, since SendMsg files each message at once.
  VudErr FlushTxMsgQueue() override { return kErrNone; }

  // Wraps a request table around `bytes` into `msg`.
  static void Envelope(int32_t type, uint32_t handle, int32_t req_id, const uint8_t* bytes,
                       size_t size, VudTxMsg* msg) {
    // Two wrappings: the payload becomes the data of a finished VudMsgReq, and that buffer becomes
    // the data of msg. Null bytes with size 0 make an empty vector, for a request without payload.
    flatbuffers::FlatBufferBuilder req(256);
    auto d = req.CreateVector(bytes, size);
    req.Finish(CreateVudMsgReq(req, type, req_id, static_cast<int32_t>(handle), d));
    msg->SetMsgType(VudMsgType::Req);
    msg->SetData(req.GetBufferPointer(), req.GetSize());
  }

  // A request as a server sees it, arrived on this transport.
  refcount::reffed_ptr<VudServerReq> MakeReq(int32_t type, uint32_t handle,
                                             const flatbuffers::FlatBufferBuilder& payload) {
    VudTxMsg msg;
    Envelope(type, handle, 1, payload.GetBufferPointer(), payload.GetSize(), &msg);
    const VudMsg* in = nullptr;
    // Stays null when the message does not parse; the test is marked failed but the caller still
    // gets control back.
    refcount::reffed_ptr<VudServerReq> out;
    EXPECT_EQ(VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), kErrNone);
    if (in != nullptr) {
      EXPECT_EQ(VudServerReq::Create(this, in, &out), kErrNone);
    }
    return out;
  }

  // Hands a request to the server manager as if it came from the link.
  void Deliver(int32_t type, uint32_t handle, int32_t req_id, const uint8_t* bytes, size_t size) {
    VudTxMsg msg;
    Envelope(type, handle, req_id, bytes, size, &msg);
    const VudMsg* in = nullptr;
    // Dropped without failing the test, unlike in MakeReq. The result of ProcessReq is ignored
    // too, so a caller judges by the responses it takes.
    if (VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in) != kErrNone) return;
    (void)VudServerMgr::ProcessReq(this, in);
  }
  void Deliver(int32_t type, uint32_t handle, int32_t req_id,
               const flatbuffers::FlatBufferBuilder& payload) {
    // The payload must be finished already: a flatbuffer builder gives out its buffer only after
    // Finish.
    Deliver(type, handle, req_id, payload.GetBufferPointer(), payload.GetSize());
  }

  struct Resp {
    int32_t req_id;
    int32_t type;
    VudErr err;
    std::vector<uint8_t> data;
    bool non_wake_up;
    bool has_type = false;  // `resp_type` is on the wire
  };
  // Takes the responses received so far.
  std::vector<Resp> TakeResponses() {
    std::lock_guard lock(mutex_);
    std::vector<Resp> out;
    for (size_t i = 0; i < responses_.size(); ++i) {
      const VudMsgResp* r = nullptr;
      EXPECT_EQ(VudMsgGet(responses_[i].data(), responses_[i].size(), &r), kErrNone);
      // An unreadable response fails the test and is left out of the result.
      if (r == nullptr) continue;
      Resp x{r->req_id(), r->resp_type(), static_cast<VudErr>(r->err()), {}, non_wake_up_[i]};
      // An absent field reads as its schema default, so only this check on the table tells it from
      // a type that was sent.
      x.has_type =
          reinterpret_cast<const flatbuffers::Table*>(r)->CheckField(VudMsgResp::VT_RESP_TYPE);
      // Copied, because r points into responses_, which is cleared below.
      if (r->data() != nullptr) x.data.assign(r->data()->begin(), r->data()->end());
      out.push_back(std::move(x));
    }
    responses_.clear();
    non_wake_up_.clear();
    return out;
  }
  // Takes the event messages (their VudMsgEvent bytes) received so far.
  std::vector<std::vector<uint8_t>> TakeEvents() {
    std::lock_guard lock(mutex_);
    // Takes the vector and leaves an empty one under the same lock, so a message arriving
    // meanwhile waits for the next call.
    return std::exchange(events_, {});
  }
  std::vector<std::vector<uint8_t>> TakeBatches() {
    std::lock_guard lock(mutex_);
    return std::exchange(batches_, {});
  }

 private:
  // Guards the four vectors below, as SendMsg may run on another thread than the test's Take
  // calls.
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> responses_;
  std::vector<bool> non_wake_up_;
  std::vector<std::vector<uint8_t>> batches_;
  std::vector<std::vector<uint8_t>> events_;
};

// What a test may vary in a start request; StartPayload fixes the other fields. The default period
// of 10 ms is twice the accelerometer's minimum of 5 ms.
struct StartParams {
  int32_t mode = 1;
  int64_t period_ns = 10 * kMs;
  int64_t latency_ns = 0;
  bool enable_src = false;
  bool passive = false;
  bool non_wake_up = false;
  uint64_t client_id = 0x10001;
  bool unrestricted_period = false;
  int32_t report_format = 1;
  uint32_t sampling_id = 0;
  uint32_t channel_handle = 0;
  bool include_runtime_bias = false;
  int32_t direct_token = 0;
  int32_t direct_sensor_type = 0;
};

inline flatbuffers::FlatBufferBuilder StartPayload(const StartParams& p) {
  flatbuffers::FlatBufferBuilder fbb(128);
  // The arguments go by position, and neighbouring flags and integers convert into each other
  // without an error, so a new one must be put exactly where the schema has it.
  fbb.Finish(CreateVudMsgStartSamplingReq(
      fbb, p.mode, p.period_ns, p.latency_ns, p.enable_src, p.passive, p.non_wake_up,
      p.channel_handle, p.direct_token, p.direct_sensor_type, 3, p.client_id, false, false,
      p.include_runtime_bias, p.unrestricted_period, p.report_format, p.sampling_id));
  return fbb;
}

// A compact sample batch as the application processor reads it, decoded
// byte by byte from the layout on the wire.
struct DecodedBatch {
  uint32_t raw_type = 0;
  uint32_t client_id = 0;
  uint32_t sampling_id = 0;
  uint32_t sensor_type = 0;
  uint32_t count = 0;
  uint32_t dims = 0;
  // Entry i of the three vectors belongs to sample i, and values[i] holds dims floats. Decoding
  // appends, so start from a fresh DecodedBatch.
  std::vector<uint64_t> timestamps;
  std::vector<uint8_t> accuracy;
  std::vector<std::vector<float>> values;
};

inline uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
  // fit when shifted by 24. Bytes 68 00 00 00 (hex) give 104.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline bool DecodeCompactBatch(const std::vector<uint8_t>& b, DecodedBatch* out) {
  if (b.size() < 16) return false;
  out->raw_type = Le32(&b[0]);
  out->client_id = Le32(&b[4]);
  out->sampling_id = Le32(&b[8]);
  // Three fields share this word: 16 bits of type, 10 of count, 6 of dims. 0x0C020001 is type 1,
  // two samples, three values each.
  const uint32_t w = Le32(&b[12]);
  out->sensor_type = w & 0xFFFF;
  out->count = (w >> 16) & 0x3FF;
  out->dims = w >> 26;
  const size_t stride = 8 + 4 * size_t{out->dims};
  // The length must match exactly: two samples of three values take 16 + 2 * 20 = 56 bytes. This
  // keeps the reads below inside b; on a mismatch the header fields of out are already set but its
  // vectors are untouched.
  if (b.size() != 16 + out->count * stride) return false;
  for (uint32_t i = 0; i < out->count; ++i) {
    const uint8_t* s = &b[16 + i * stride];
    const uint32_t hi = Le32(s + 4);
    // The timestamp has 60 bits, and the top four bits of the high word are the accuracy. A low
    // word of 0 with a high word of 0x30000001 gives 4294967296 ns and accuracy 3.
    out->timestamps.push_back(uint64_t{Le32(s)} | uint64_t{hi & 0x0FFFFFFF} << 32);
    out->accuracy.push_back(static_cast<uint8_t>(hi >> 28));
    std::vector<float> v(out->dims);
    for (uint32_t j = 0; j < out->dims; ++j) {
      const uint32_t bits = Le32(s + 8 + 4 * j);
      std::memcpy(&v[j], &bits, 4);
    }
    out->values.push_back(std::move(v));
  }
  return true;
}

class SensorFixture : public VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    // TearDown stops these managers in exactly the reverse order; keep the two lists in step.
    ASSERT_EQ(VudReqMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudTransportMgr::Init(), kErrNone);
    // With the default arguments there is no sampling worker; the accelerometer gets its own
    // below.
    ASSERT_EQ(VudSensorMgr::Init(), kErrNone);
    ASSERT_EQ(VudSampleEventChannelMgr::Init(), kErrNone);
    ASSERT_EQ(VudSharedLoopbackTransportClient::Init(), kErrNone);
    sensor_worker_ = NewWorker("accel");
    sensor_ = refcount::AdoptRef(new TestAccel());
    sensor_->set_worker(sensor_worker_);
    ASSERT_EQ(sensor_->Init(nullptr), kErrNone);
    ASSERT_EQ(VudSensorMgr::AddSensor(sensor_.get()), kErrNone);
    ap_ = refcount::AdoptRef(new ApTransport());
    ASSERT_EQ(ap_->Init(), kErrNone);
  }

  void TearDown() override {
    // Lets work in flight finish while the sensor is still registered.
    Settle();
    VudSensorMgr::RemoveSensor(sensor_.get());
    sensor_->SampleFifoDeinit();
    sensor_ = nullptr;
    ap_ = nullptr;
    // Runs again after the sensor and transport references are dropped and before the managers
    // they used go away.
    Settle();
    VudSharedLoopbackTransportClient::Deinit();
    VudSampleEventChannelMgr::Deinit();
    VudSensorMgr::Deinit();
    VudTransportMgr::Deinit();
    VudServerMgr::Deinit();
    VudReqMgr::Deinit();
    sensor_worker_ = nullptr;
    VudTestEnv::TearDown();
  }

  // Sends a request from the application processor and returns its one
  // answer.
  ApTransport::Resp Request(int32_t type, const flatbuffers::FlatBufferBuilder& payload) {
    // Handles one request at a time: all responses are taken, so one left over from earlier would
    // break the count of one.
    const int32_t id = ++next_req_id_;
    ap_->Deliver(type, sensor_->handle(), id, payload);
    Settle();
    auto responses = ap_->TakeResponses();
    EXPECT_EQ(responses.size(), 1u);
    if (responses.empty()) return {};
    EXPECT_EQ(responses[0].req_id, id);
    return responses[0];
  }

  // Gives the sampling id from the response, or 0 when the response cannot be read, which is why
  // tests compare it with 0.
  uint32_t Start(const StartParams& p) {
    auto resp = Request(kVudReqStartSampling, StartPayload(p));
    EXPECT_EQ(resp.err, kErrNone);
    EXPECT_EQ(resp.type, kVudReqStartSampling);
    const VudMsgStartSamplingResp* msg = nullptr;
    EXPECT_EQ(VudMsgGet(resp.data.data(), resp.data.size(), &msg), kErrNone);
    return msg != nullptr ? msg->sampling_id() : 0;
  }

  VudErr Stop(uint32_t id) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(CreateVudMsgStopSamplingReq(fbb, id));
    return Request(kVudReqStopSampling, fbb).err;
  }

  // Runs `fn` on a framework thread (synchronous requests block).
  void RunOnThread(std::function<void()> fn) {
    struct Ctx {
      std::function<void()> fn;
      std::atomic<bool> done{false};
    } ctx{std::move(fn)};
    refcount::reffed_ptr<VudThread> thread;
    ASSERT_EQ(VudThread::Create(
                  [](void* p) {
                    auto* c = static_cast<Ctx*>(p);
                    c->fn();
                    c->done = true;
                  },
                  &ctx, kVudHeapMain, nullptr, NewThreadAttrs("caller"), &thread),
              kErrNone);
    // Joining at once would block this thread while fn may be waiting for an answer; each Settle
    // lets the workers get on with it.
    for (int i = 0; i < 100 && !ctx.done; ++i) Settle();
    ASSERT_TRUE(ctx.done);
    thread->Join();
  }

  std::vector<DecodedBatch> TakeDecodedBatches() {
    std::vector<DecodedBatch> out;
    for (const auto& bytes : ap_->TakeBatches()) {
      DecodedBatch b;
      EXPECT_TRUE(DecodeCompactBatch(bytes, &b))
          << "malformed batch of " << bytes.size() << " bytes";
      // A malformed batch fails the test but is still returned, so the result has one entry for
      // each batch taken.
      out.push_back(std::move(b));
    }
    return out;
  }

  refcount::reffed_ptr<VudThreadWorker> sensor_worker_;
  refcount::reffed_ptr<TestAccel> sensor_;
  refcount::reffed_ptr<ApTransport> ap_;
  int32_t next_req_id_ = 0;
};

// What the firmware client received.
struct LocalSink {
  std::mutex mutex;
  std::vector<uint64_t> timestamps;
  std::vector<float> first_values;
  uint32_t sampling_id = 0;
  // Counts reports, not samples: one report of five samples adds 1 here and five timestamps.
  uint32_t calls = 0;
  static void OnSamples(void* ctx, const VudSensorSampleReport* report) {
    auto* s = static_cast<LocalSink*>(ctx);
    std::lock_guard lock(s->mutex);
    ++s->calls;
    s->sampling_id = report->GetSamplingId();
    // Room for eight values, passed to GetSample through ev; every sample reuses it, and only its
    // first value is kept.
    float v[8];
    VudSampleEventNew ev;
    ev.values = v;
    ev.capacity = 8;
    for (uint32_t i = 0; i < report->GetSampleCount(); ++i) {
      EXPECT_EQ(report->GetSample(i, &ev), kErrNone);
      s->timestamps.push_back(ev.timestamp_ns);
      s->first_values.push_back(v[0]);
    }
  }
};

// The fixture set up once per process, as the environment of a fuzz target
// or its seed program.
class SensorFuzzEnv : public SensorFixture {
 public:
  // No test runner drives this object, so the constructor does the set-up. The using lines below
  // make the fixture's protected names reachable from outside.
  SensorFuzzEnv() { SetUp(); }
  // The test base class leaves this pure virtual; without a body no object could be made.
  void TestBody() override {}
  using SensorFixture::AdvanceMs;
  using SensorFixture::ap_;
  using SensorFixture::sensor_;
  using SensorFixture::Settle;
};

}  // namespace vud::testing
