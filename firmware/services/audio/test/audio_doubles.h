/*
 * Runs the audio service without hardware and lets a test play the interrupts. The fakes store or
 * count the calls they get in public fields, some return a status the test sets beforehand, and
 * several hold a callback the service installed. AudioHarness wires them to the service, puts the
 * service on one queue and the probe services on another, and calls Setup. Its input helpers fire
 * a callback or post a message and then drain both queues, so a test can look at the fakes right
 * after the call.
 */
#pragma once

// Doubles of what the audio service runs on (the PDM microphone, the I2S
// sender recording the chunks it gets, the DSP's audio controller, the
// link, the debug log, the sensor clients) and a fixture that runs the
// service on its own queue on the virtual clock.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "vek/mf_services/audio/audio_service.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/router.h"

namespace vek::mf_services::audio::test {

using hardware::adsp::AudioControlMessageType;
using msgframework::Message;

class FakeMicrophone : public hardware::audio::Microphone {
 public:
  pw::Status Enable() override {
    // A failure set by the test returns before anything changes, so enables counts successful
    // calls only.
    if (!enable_status.ok()) return enable_status;
    enabled = true;
    ++enables;
    return pw::OkStatus();
  }
  // Ends a running recording too, and counts each call, even on a microphone that is already off.
  pw::Status Disable() override {
    enabled = false;
    recording = false;
    ++disables;
    return pw::OkStatus();
  }
  // Neither the buffer nor the enabled state is looked at, and no samples are written: they come
  // from FakeBoard's format hooks.
  pw::Status RecordBytesDma(pw::span<uint8_t>, uint32_t, uint32_t block) override {
    recording = true;
    block_samples = block;
    return pw::OkStatus();
  }
  void StopRecordSamplesDma() override { recording = false; }
  pw::Status ChangeSampleRate(uint32_t rate) override {
    rate_hz = rate;
    return pw::OkStatus();
  }
  pw::Status ChangeInputGain(uint8_t step) override {
    gain = step;
    return pw::OkStatus();
  }
  bool IsEnabled() const override { return enabled; }
  bool IsDmaActive() const override { return recording; }
  uint32_t sample_rate_hz() const override { return rate_hz; }
  uint8_t gain_step() const override { return gain; }
  uint32_t dma_block_samples() const override { return block_samples; }
  void SetRecordingCallback(pw::Function<void()>&& cb) override { callback = std::move(cb); }

  bool enabled = false;
  bool recording = false;
  uint32_t rate_hz = 48000;
  uint8_t gain = 0;
  uint32_t block_samples = 0;
  uint32_t enables = 0;
  uint32_t disables = 0;
  pw::Status enable_status;
  pw::Function<void()> callback;
};

class FakeI2sSender : public hardware::audio::I2sSender {
 public:
  pw::Status SendFirstChunk(pw::span<const uint8_t> chunk) override {
    // Set before the chunk is recorded, so the stream counts as active even when send_status makes
    // this call fail.
    active = true;
    return Record(chunk);
  }
  pw::Status SendNextChunk(pw::span<const uint8_t> chunk) override {
    // A stream must begin with SendFirstChunk; a chunk refused here is neither counted nor kept.
    if (!active) return pw::Status::FailedPrecondition();
    return Record(chunk);
  }
  void StopI2s() override {
    active = false;
    ++stops;
  }
  pw::Status ChangeSampleRateHz(uint32_t rate) override {
    rate_hz = rate;
    return pw::OkStatus();
  }
  bool IsActive() const override { return active; }
  size_t frame_errors() const override { return 0; }
  void SetSendingCallback(pw::Function<void(pw::Status)>&& cb) override {
    callback = std::move(cb);
  }

  // The chunks in order (kept only while `keep_chunks`; always counted).
  std::vector<std::vector<uint8_t>> chunks;
  bool keep_chunks = true;
  uint64_t chunk_count = 0;
  bool active = false;
  uint32_t rate_hz = 0;
  uint32_t stops = 0;
  pw::Status send_status;
  pw::Function<void(pw::Status)> callback;

 private:
  pw::Status Record(pw::span<const uint8_t> chunk) {
    if (!send_status.ok()) return send_status;
    ++chunk_count;
    // Copies the bytes, because the span may point into a receive buffer that later blocks
    // overwrite.
    if (keep_chunks) chunks.emplace_back(chunk.begin(), chunk.end());
    return pw::OkStatus();
  }
};

class FakeController : public hardware::adsp::AdspAudioController {
 public:
  pw::Status SendMsg(AudioControlMessageType type) override {
    // Logged before the status check: with a failing status the attempt appears in sent while the
    // three flags keep their values, so a test can count retries.
    sent.push_back(type);
    if (!status.ok()) return status;
    if (type == AudioControlMessageType::kAudioStart) audio = true;
    if (type == AudioControlMessageType::kAudioStop) audio = false;
    if (type == AudioControlMessageType::kHwEnable) hotword = true;
    if (type == AudioControlMessageType::kHwDisable) hotword = false;
    if (type == AudioControlMessageType::kRTTmNotify) rtt = true;
    if (type == AudioControlMessageType::kRTTmTimeout ||
        type == AudioControlMessageType::kRTTmCancel) {
      rtt = false;
    }
    return status;
  }
  bool AdspHotwordStatusGet() override { return hotword; }
  bool AdspRaiseToTalkStatusGet() override { return rtt; }
  bool AdspAudioStatusGet() override { return audio; }
  void AdspAudioStatusSet(bool on) override { audio = on; }

  std::vector<AudioControlMessageType> sent;
  pw::Status status;
  bool hotword = false;
  bool rtt = false;
  bool audio = false;
};

class FakeTransport : public ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    sent.push_back({channel, std::vector<uint8_t>(bytes, bytes + size)});
    return pw::OkStatus();
  }
  // Has room for one listener: a second registration replaces the first, and removal clears it
  // whatever the arguments.
  pw::Status AddMessageListener(ap::MessageService service, MessageListener* l) override {
    listened = static_cast<uint8_t>(service);
    listener = l;
    return pw::OkStatus();
  }
  void RemoveMessageListener(ap::MessageService, MessageListener*) override { listener = nullptr; }

  struct Sent {
    uint8_t channel;
    std::vector<uint8_t> bytes;
  };
  std::vector<Sent> sent;
  uint8_t listened = 0xFF;
  MessageListener* listener = nullptr;
};

class FakePowerMonitor : public hardware::ap::ApPowerMonitor {
 public:
  // Keeps only the address, so the handler must stay alive until it is removed.
  void AddHandler(Handler& h) override { handler = &h; }
  void RemoveHandler(Handler&) override { handler = nullptr; }
  Handler* handler = nullptr;
};

class FakeDebugLog : public debug_log::DebugLogServiceInterface {
 public:
  // An odd limit: 122 samples of two bytes fill 244 bytes and leave one over, so senders of
  // int16_t data have to round down.
  size_t MaxMessageSizeBytes() const override { return 245; }
  pw::Status Log(LogTag tag, const void*, size_t size) override {
    records.push_back({static_cast<uint16_t>(tag), size});
    return pw::OkStatus();
  }
  void RequestFlush() override { ++flushes; }
  std::vector<std::pair<uint16_t, size_t>> records;
  uint32_t flushes = 0;
};

class FakeSensorClient : public AudioSensorClient {
 public:
  pw::Status InitClient() override {
    // Counts attempts, including those that init_status makes fail; StartClient does the same with
    // start_status.
    ++inits;
    return init_status;
  }
  pw::Status DeinitClient() override {
    ++deinits;
    return pw::OkStatus();
  }
  pw::Status StartClient() override {
    ++starts;
    return start_status;
  }
  pw::Status StopClient() override {
    ++stops;
    return pw::OkStatus();
  }
  void SetSampleCallback(SampleCallback&& cb) override { callback = std::move(cb); }
  // Set by the test and independent of the virtual clock: AdvanceTicks does not move it.
  uint64_t GetCurrentTimeNs() override { return now_ns; }

  pw::Status init_status;
  pw::Status start_status;
  uint32_t inits = 0, deinits = 0, starts = 0, stops = 0;
  uint64_t now_ns = 0;
  SampleCallback callback;
};

class FakeReadyListener : public AudioClientReadyListener {
 public:
  void SetOnClientReadyCallback(pw::Function<void()> cb) override { callback = std::move(cb); }
  pw::Function<void()> callback;
};

class FakeRttStateListener : public sensors::rtt::RttStateListener {
 public:
  void OnRttStateChanged(sensors::rtt::RttState state) override { states.push_back(state); }
  std::vector<sensors::rtt::RttState> states;
};

class FakeUploader : public AudioMetricsUploader {
 public:
  struct Atom {
    int64_t latency, min, max;
  };
  void LogDspHotwordStartLatency(int64_t l, int64_t mn, int64_t mx) override {
    tilt.push_back({l, mn, mx});
  }
  void LogRttStartLatency(int64_t l, int64_t mn, int64_t mx) override {
    rtt.push_back({l, mn, mx});
  }
  std::vector<Atom> tilt, rtt;
};

// This board's answers to the hooks; the format hooks fill a block of the
// receive buffer with its index + 1000 so a test sees what was zeroed.
class FakeBoard : public AudioServiceBase::Owner {
 public:
  FakeBoard(std::span<int16_t> rx, hardware::audio::Microphone& mic) : rx_(rx), mic_(mic) {}
  bool MicUsersCompatible(const pw::Vector<MicUser>& users) override { return users.size() < 2; }
  uint32_t MicStartupSuppressionMs() override { return 14; }
  uint32_t I2sFakeExtraMuteBuffers() override { return 0; }
  uint32_t I2sExtraMuteBuffers() override { return 1; }
  pw::Status MicRecordFullSamples() override {
    ++full_records;
    // The empty span is enough because FakeMicrophone ignores it; the block length is what it
    // keeps.
    return mic_.RecordBytesDma({}, 4, AudioServiceBase::kFullBlockSamples);
  }
  pw::Status MicRecordI2sSamples() override {
    ++i2s_records;
    return mic_.RecordBytesDma({}, 4, AudioServiceBase::kI2sBlockSamples);
  }
  void FormatRxBlockFull(uint32_t k) override { Fill(AudioServiceBase::kFullBlockSamples, k); }
  void FormatRxBlockI2s(uint32_t k) override { Fill(AudioServiceBase::kI2sBlockSamples, k); }

  uint32_t full_records = 0;
  uint32_t i2s_records = 0;

 private:
  // The position wraps, the value does not: with 20 blocks of 512, k = 23 fills block 3 with 1023.
  // A test can thus tell a second pass over the ring from the first. Beyond k = 31767 the cast to
  // int16_t wraps to negative values.
  void Fill(uint32_t block, uint32_t k) {
    const size_t blocks = rx_.size() / block;
    for (int16_t& s : rx_.subspan((k % blocks) * block, block)) s = static_cast<int16_t>(1000 + k);
  }
  std::span<int16_t> rx_;
  hardware::audio::Microphone& mic_;
};

// Receives what the service sends to other services (replies, indicator).
class ProbeService : public msgframework::Service {
 public:
  explicit ProbeService(ServiceId id) : Service(id, "Probe") {}
  // Copies the message so that it can be inspected after the dispatch has ended.
  void Dispatch(const Message* message) override { received.push_back(*message); }
  void Setup() override {}
  void Teardown() override {}
  std::vector<Message> received;
};

// Its 132 bytes differ from the 256 of an I2S block, so the chunk size alone tells mute from
// samples. Static storage keeps the span in the service valid.
inline constexpr std::array<uint8_t, 132> kMute{};

class AudioHarness {
 public:
  // The members, service_ included, are already constructed when this body runs. Simulator and
  // clock state left by an earlier harness is reset before the clocks are enabled, and the routes
  // exist before Setup, so a message posted there would find its queue. Nothing is drained here;
  // such a message would wait for the first Drain.
  AudioHarness() {
    using namespace hardware::ambiq::apollo5;
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    dispatcher_.AddServiceRoutes();
    probe_dispatcher_.AddServiceRoutes();
    service_.Setup();
  }

  size_t Queued() {
    msgframework::QueueLList::Statistics statistics;
    dispatcher_.queue().GetStatistics(&statistics);
    return statistics.depth;
  }
  // Handles everything queued for the service, and what that queues.
  void Drain() {
    // The bound keeps a message that posts itself again from hanging the test; after 1000
    // dispatches the rest stays queued.
    for (int i = 0; i < 1000 && Queued() > 0; ++i) dispatcher_.DispatchOne();
    msgframework::QueueLList::Statistics statistics;
    probe_dispatcher_.queue().GetStatistics(&statistics);
    // A depth read once is enough, since ProbeService posts nothing while dispatching.
    for (size_t i = 0; i < statistics.depth; ++i) probe_dispatcher_.DispatchOne();
  }
  // Does not drain: whatever timers post while the clock moves waits for a later Drain.
  void AdvanceTicks(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }
  // A message posted to the service by the service itself (as the channel
  // parser and the handler do), then run.
  void Post(MessageType type, uint32_t value) {
    service_.PostPrivate(Message(type, value)).IgnoreError();
    Drain();
  }
  // One receive completion, as the PDM interrupt posts it.
  void RxDone() {
    mic_.callback();
    Drain();
  }
  void TxDone(pw::Status status = pw::OkStatus()) {
    // A failing status plays a transfer that ended in error.
    i2s_.callback(status);
    Drain();
  }
  // A silent I2S block is all zeros too, but fails on its size of 256 bytes.
  bool IsMute(const std::vector<uint8_t>& chunk) const {
    return chunk.size() == kMute.size() &&
           std::all_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b == 0; });
  }
  using Status = AudioServiceBase::UserState::RecordingStatus;
  Status StatusOf(MicUser user) { return service_.user(user).status; }
  pw::Status ChannelStatus(const uint8_t* bytes, size_t size) {
    // This is the result of parsing and posting; the handling runs afterwards in Drain, and its
    // effects show in the fakes.
    const pw::Status status =
        service_.DoOnMessage(AudioServiceBase::kChannel, bytes, static_cast<uint32_t>(size));
    Drain();
    return status;
  }

  // The fakes come before board_ and service_, which hold references to them, so they are built
  // first and destroyed last.
  FakeMicrophone mic_;
  FakeI2sSender i2s_;
  FakeController controller_;
  FakeTransport transport_;
  FakePowerMonitor power_;
  FakeDebugLog debug_log_;
  FakeSensorClient rtt_client_;
  FakeSensorClient ttw_client_;
  FakeReadyListener ready_;
  FakeRttStateListener rtt_state_;
  FakeUploader uploader_;
  std::array<int16_t, AudioServiceBase::kRxSamples> rx_{};
  FakeBoard board_{rx_, mic_};
  AudioServiceBase service_{
      board_,
      AudioServiceBase::Dependencies{
          mic_, i2s_, std::span<int16_t, AudioServiceBase::kRxSamples>(rx_), power_, controller_,
          transport_, debug_log_, ready_, rtt_client_, rtt_state_, ttw_client_, uploader_, kMute}};
  ProbeService other_{5};
  ProbeService ui_data_{kUiDataService};
  ProbeService render_{kRenderService};
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  // Declared after the services it dispatches to, so it is destroyed before them.
  msgframework::QueueDispatcher dispatcher_{"audio_queue", router_, services_};
  std::array<msgframework::Service*, 3> probes_{&other_, &ui_data_, &render_};
  msgframework::QueueDispatcher probe_dispatcher_{"probe_queue", router_, probes_};
};

}  // namespace vek::mf_services::audio::test
