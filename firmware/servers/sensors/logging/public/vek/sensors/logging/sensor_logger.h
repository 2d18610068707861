#pragma once

// Raw-data loggers: each owns its inputs (typed sensor clients, a timer, an
// event listener or a trace callback) and writes them as records of its
// blobs. Its registry property switches it off (mode 0), on at its default
// rate (1) or on at a chosen interval (2). Loggers run on the logging
// manager's worker and take no lock: the stream keeps records whole.

#include <cstddef>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/client_base.h"
#include "vek/sensors/logging/blobs.h"
#include "vek/sensors/rdl/log_stream.h"
#include "vud/vud_err.h"
#include "vud/vud_sample_event.h"

namespace vud {
class VudWorker;
}

namespace vek::sensors::rdl {

class Logger {
 public:
  struct LoggingConfig {
    uint8_t mode = 0;  // 0 off, 1 default rate, 2 interval_us
    uint32_t interval_us = 0;
  };
  using RegCallback = pw::Function<void(const LoggingConfig&)>;

  virtual ~Logger() = default;
  virtual void OnRegEvent(const LoggingConfig& config) = 0;
  RegCallback GetRegCallback() {
    return [this](const LoggingConfig& config) { OnRegEvent(config); };
  }
};

}  // namespace vek::sensors::rdl

namespace vek::sensors::logging {

class SensorLogger : public rdl::Logger {
 public:
  SensorLogger(rdl::LogStream& stream, const char* name) : stream_(stream), name_(name) {}

  void OnRegEvent(const LoggingConfig& config) override;
  // Forgets the per-session state (the blobs' definitions).
  virtual void Reset() {}
  virtual vud::VudErr StartClients() = 0;
  virtual vud::VudErr StopClients() = 0;
  virtual vud::VudErr Init(vud::VudWorker* worker);
  virtual void Deinit() { initialized_ = false; }
  virtual vud::VudErr OnEnable(const LoggingConfig& config);

  vud::VudErr UpdateClients();
  int64_t GetSampleIntervalNs(int64_t default_ns) const;

  const char* name() const { return name_; }
  const LoggingConfig& config() const { return config_; }
  bool running() const { return running_; }
  bool initialized() const { return initialized_; }

 protected:
  void set_name(const char* name) { name_ = name; }
  // The one place where a logger's clients are started and stopped, so that
  // tests can see what was asked of them.
  virtual vud::VudErr StartClient(ClientCore& client, const ClientDefaultConfig& config) {
    return client.Start(config);
  }
  virtual vud::VudErr StopClient(ClientCore& client) { return client.Stop(); }

  rdl::LogStream& stream_;

 private:
  const char* name_;
  LoggingConfig config_;
  bool running_ = false;
  bool initialized_ = false;
};

// A logger registered as "%s_%u" (name, priority) when its priority is not 0.
class PrioritySensorLogger : public SensorLogger {
 public:
  PrioritySensorLogger(rdl::LogStream& stream, const char* name, uint32_t priority);
  uint32_t priority() const { return priority_; }

 private:
  uint32_t priority_;
  char property_name_with_priority_[12] = {};
};

// A client that hands each batch over as framework sample events (time,
// values, accuracy), whatever the sensor publishes.
class SampleEventClient : public ClientBase<DefaultClientTraits<vud::VudSampleEventNew>> {
 public:
  SampleEventClient(const char* sensor_name, SampleCallback callback, uint32_t priority = 0)
      : ClientBase(sensor_name, std::move(callback), priority) {}
};

// What tells one ordinary logger from another.
struct LoggerSpec {
  const char* name;         // registry property
  const char* sensor_name;  // the sensor its client subscribes to
  int64_t default_period_ns;
  int64_t latency_ns;
  uint8_t reporting_mode;  // 1 continuous, 2 on-change, 3 one-shot
  bool src;
  bool log_start_stop;  // "Start Client" / "Stop Client"
  const char* init_error;
  const char* start_error;
  const char* stop_error;
  // The blob is on before the client starts (its first sample may come
  // with the start's answer), and off again when the start fails.
  bool enable_blob_first = false;
};

// The configuration an ordinary logger starts its client with.
ClientDefaultConfig MakeClientConfig(int64_t period_ns, int64_t latency_ns, uint8_t mode, bool src);
void LogLoggerError(const char* format, vud::VudErr err);
void LogStartStop(const char* what);

// The code of every ordinary logger (sensor_logger.cc): its client's start
// and stop and its blob's switch, whatever the blob's kind.
class ClientLoggerCore : public SensorLogger {
 public:
  vud::VudErr Init(vud::VudWorker* worker) override;
  vud::VudErr StartClients() override;
  vud::VudErr StopClients() override;
  void Reset() override { blob_.Reset(); }

  SampleEventClient& client() { return client_; }
  void OnSamples(SampleEventClient::Iterator* it) {
    for (const vud::VudSampleEventNew* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
      PushSample(*s);
    }
  }

 protected:
  // `blob` is the owner's, made before this and destroyed after it.
  ClientLoggerCore(rdl::LogStream& stream, const LoggerSpec& spec, CustomRdlBlob& blob)
      : SensorLogger(stream, spec.name),
        spec_(spec),
        blob_(blob),
        client_(spec.sensor_name, [this](SampleEventClient::Iterator* it) { OnSamples(it); }) {}

  // One sample into the blob.
  virtual void PushSample(const vud::VudSampleEventNew& sample) = 0;

 private:
  const LoggerSpec& spec_;
  CustomRdlBlob& blob_;
  SampleEventClient client_;
};

namespace internal {

// A logger's blob, a base of the logger ahead of the code that uses it, so
// that it is made first.
template <typename Blob>
struct BlobHolder {
  explicit BlobHolder(rdl::LogStream& stream) : held_blob(stream) {}
  Blob held_blob;
};

}  // namespace internal

// An ordinary logger: one client, one blob, one record per sample.
template <typename Blob>
class ClientLogger : private internal::BlobHolder<Blob>, public ClientLoggerCore {
 public:
  using Push = vud::VudErr (*)(Blob& blob, const vud::VudSampleEventNew& sample);

  ClientLogger(rdl::LogStream& stream, const LoggerSpec& spec, Push push)
      : internal::BlobHolder<Blob>(stream),
        ClientLoggerCore(stream, spec, this->held_blob),
        push_(push) {}

  Blob& blob() { return this->held_blob; }

 private:
  void PushSample(const vud::VudSampleEventNew& sample) override { push_(this->held_blob, sample); }

  Push push_;
};

}  // namespace vek::sensors::logging
