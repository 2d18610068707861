#pragma once

// A client of the MCU's sensor framework over one of its link channels
// ("vud1".."vud15", nodes "/dev/pellak", "/dev/pellak_vud2", ...). It speaks
// the framework's messages: requests to servers by handle, their responses,
// fragments and batches of larger messages both ways, and the compact sample
// batches of the samplings it started.
//
// Threads: `Open` starts one reader thread that receives every message of
// the channel; it completes waiting calls and runs the sample handler (so a
// handler must not call back into the client). Calls may come from any
// thread. Time-outs are on the host's steady clock: the tool runs beside the
// simulated watch, which runs in real time.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vud/vud_err.h"
#include "vud/vud_msg.h"

namespace vek::vud_client {

// The node of link channel `n` of the sensor framework (1..15), "" for
// another number.
std::string ChannelNode(int n);

// A framework error by name and number, as the message schema names it:
// "Timeout (16)".
std::string ErrName(vud::VudErr err);
// "ok", or the error's name and number.
std::string ResultText(vud::VudErr err);

// A server identifier: the 16 bytes as carried in a get-server request.
using ServerUuid = std::array<uint8_t, 16>;
struct KnownServer {
  const char* name;
  ServerUuid uuid;
};
// The framework's servers that have an identifier.
const std::vector<KnownServer>& KnownServers();
// The identifier of the server named `name` (as in KnownServers), null when
// unknown.
const ServerUuid* FindKnownServer(const std::string& name);

struct Response {
  vud::VudErr err = vud::kErrTimeout;
  int32_t resp_type = 0;
  std::vector<uint8_t> data;  // the nested response table, when any
};

struct Sample {
  uint64_t timestamp_ns = 0;
  uint8_t accuracy = 0;
  std::vector<float> values;
};
struct SampleBatch {
  uint32_t client_id = 0;
  uint32_t sampling_id = 0;
  uint32_t sensor_type = 0;
  std::vector<Sample> samples;
};
// Reads a compact sample batch (a raw message of either header variant);
// false when the bytes do not hold a whole one.
bool ParseCompactSampleBatch(const uint8_t* bytes, size_t size, SampleBatch* out);

struct RegistryProp {
  std::string name;
  std::string value;
};

struct SensorInfo {
  std::string name;
  int32_t type = 0;
  std::string vendor;
  std::string reg_path;
  int64_t min_delay_ns = 0;
  int64_t max_delay_ns = 0;
};

// A start-sampling request (continuous reporting unless set otherwise).
struct SamplingRequest {
  int64_t period_ns = 0;
  int64_t max_latency_ns = 0;
  uint64_t client_id = 0;
  int32_t reporting_mode = 1;
  // Timestamps on the application processor's clock (the MCU converts them
  // once its time manager is synced).
  bool android_time = false;
};

class ChannelClient {
 public:
  static constexpr size_t kMaxLinkMessage = 255;
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

  // Connects to the channel node `node` (a system path, through the path
  // root). Null with `*error` set when it cannot be opened.
  static std::unique_ptr<ChannelClient> Open(const std::string& node, std::string* error);
  // Takes over a descriptor already connected to a channel (tests).
  static std::unique_ptr<ChannelClient> Adopt(int fd);
  ~ChannelClient();
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  // Sends one request and waits for its response; err is kErrTimeout when
  // none came in time, kErrUnavailable when the channel is gone.
  Response Call(int32_t server_handle, int32_t req_type, const std::vector<uint8_t>& data,
                std::chrono::milliseconds timeout = kDefaultTimeout);

  // Called on the reader thread for each sample batch received.
  void SetSampleHandler(std::function<void(const SampleBatch&)> handler);
  // Called on the reader thread with the data of each received message of
  // a type the client does not handle itself (events, the context hub's
  // messages of type 6, the test server's test messages of type 7); `data`
  // is null and `size` 0 for a message without data.
  using RawHandler = std::function<void(vud::VudMsgType type, const uint8_t* data, size_t size)>;
  void SetRawHandler(RawHandler handler);
  // Sends a message of `type` carrying `data`, as fragments when it exceeds
  // a link message; false when the channel did not take it.
  bool SendRaw(vud::VudMsgType type, const std::vector<uint8_t>& data);

  // Called once, on the reader thread, when the channel is lost: the MCU's
  // disconnect notice came or the driver hung up (not when the client is
  // destroyed). Set before the first call; it must not call back into the
  // client or destroy it.
  void SetLostHandler(std::function<void()> handler);

  // The MCU dropped this channel's transport (its disconnect notice came).
  bool disconnected() const { return disconnected_.load(); }
  // The link driver closed the node's connection: it serves one program at
  // a time and closes a second connection at once, or it stopped.
  bool hung_up() const { return hung_up_.load(); }

  // One link message from the MCU, as the reader thread hands it on (reader
  // thread only, or a test or fuzzer that reads nothing else).
  void Receive(const uint8_t* bytes, size_t size);

  vud::VudErr GetServer(const ServerUuid& uuid, int32_t* handle,
                        std::chrono::milliseconds timeout = kDefaultTimeout);
  vud::VudErr Echo(int32_t server_handle, const std::vector<uint8_t>& payload,
                   std::vector<uint8_t>* answer);
  vud::VudErr RegistryGet(const std::string& path, std::vector<RegistryProp>* props,
                          std::vector<std::string>* children);
  vud::VudErr RegistrySet(const std::string& path, const std::vector<RegistryProp>& props);
  vud::VudErr SensorList(std::vector<int32_t>* handles);
  vud::VudErr GetSensorInfo(int32_t sensor_handle, SensorInfo* info);
  vud::VudErr StartSampling(int32_t sensor_handle, const SamplingRequest& request,
                            uint32_t* sampling_id);
  vud::VudErr StopSampling(int32_t sensor_handle, uint32_t sampling_id);
  // Gives the MCU's time manager a sync point: the MCU's time, asked of
  // "Time Services", against `android_time_ns()` halfway through the ask.
  // The sync point's two times go to `*android_ns` and `*core_ns` when set.
  vud::VudErr SyncTime(const std::function<uint64_t()>& android_time_ns,
                       uint64_t* android_ns = nullptr, uint64_t* core_ns = nullptr);
  // The parts of a sync for a client that chooses its own sync points. One
  // ask of the MCU's time from the time server `time_server`, bracketed by
  // two reads of `android_time_ns()`.
  struct TimeAsk {
    uint64_t asked_ns = 0;     // the application processor's clock before
    uint64_t answered_ns = 0;  // and after the ask
    uint64_t core_ns = 0;      // the MCU's answer
  };
  vud::VudErr AskTime(int32_t time_server, const std::function<uint64_t()>& android_time_ns,
                      TimeAsk* ask, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Sends the sync point (`android_ns`, `core_ns`) to the time server.
  vud::VudErr SendSyncPoint(int32_t time_server, uint64_t android_ns, uint64_t core_ns,
                            std::chrono::milliseconds timeout = kDefaultTimeout);
  // Whether the framework's sensor list is complete (its "VUD Ready"), as
  // the "Sensor Manager" answers.
  vud::VudErr SensorListStatus(bool* initialized,
                               std::chrono::milliseconds timeout = kDefaultTimeout);

 private:
  explicit ChannelClient(int fd);
  // Sends a whole message, as fragments when it exceeds a link message.
  bool SendMessage(const std::vector<uint8_t>& msg);
  bool SendPacket(const uint8_t* bytes, size_t size);
  void ReadLoop();
  void HandleMessage(const uint8_t* bytes, size_t size, int depth);
  void HandleFragment(const uint8_t* bytes, size_t size, int depth);
  int32_t NextReqId();

  int fd_;
  std::mutex send_mutex_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<int32_t, Response> answers_;  // responses of waiting calls
  std::map<int32_t, bool> waiting_;
  std::function<void(const SampleBatch&)> sample_handler_;
  RawHandler raw_handler_;
  std::function<void()> lost_handler_;
  bool lost_told_ = false;  // guarded by mutex_
  // Tells the lost handler once (mutex_ not held).
  void TellLost();
  // Reassembly of one fragmented message (reader thread only).
  std::vector<uint8_t> reassembly_;
  size_t reassembled_ = 0;
  std::atomic<int32_t> next_req_id_{1};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> hung_up_{false};
  std::thread reader_;
};

}  // namespace vek::vud_client
