#pragma once

// The application processor's sensor-framework client library: one manager
// initialisation per process, transport clients on a link channel of the
// framework, servers found by identifier, requests answered through a
// synchronous callback, and connection events when the channel is lost.
//
// A transport is made either on one node (mcu_supervisord's "/dev/pellak")
// or from a parameter record (VudTransportParams): the record {0, 0, 14, 1}
// that the vendor services pass takes the first free channel of 4 to 14 at
// its Connect, since the link driver serves a node to one program at a time
// and closes a second connection at once.
//
// The transports are built on the sensor-framework channel client; a test
// replaces them with SetVudTransportFactory. The connected transports of a
// process on one node (or one channel range) share one connection (opened
// by the first Connect, closed when the last disconnects) and their
// requests run one at a time.
//
// A lost channel (the MCU's disconnect notice, the driver hanging up, or
// the MCU restarting: its supervisor's "vendor.vek.state" turning to
// "booting", since the driver keeps the node connections open across a
// restart) is reported when it happens, once per connection of a transport: to its
// connection event type's listeners, each on its worker's thread, and to
// the listeners of AddConnectionListener on the library's own event thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pw_chrono_stl/time_source.h"
#include "vud/vud_err.h"
#include "vud_msg_generated.h"

namespace vud {

using VudServerUuid = std::array<uint8_t, 16>;
inline constexpr VudServerUuid kVudRegistryServerUuid = {
    0xc6, 0x7f, 0x77, 0xde, 0x85, 0x2a, 0xbc, 0xe4, 0xf1, 0x96, 0x5b, 0x7d, 0x24, 0x93, 0x07, 0xa6};
inline constexpr VudServerUuid kVudTestServerUuid = {
    0xbb, 0xa0, 0x87, 0xe8, 0xc9, 0x43, 0x6d, 0x21, 0x5c, 0x6c, 0xbc, 0x94, 0x47, 0x39, 0x6f, 0x59};
inline constexpr char kVudDefaultNode[] = "/dev/pellak";
inline constexpr char kVudMcuStateProperty[] = "vendor.vek.state";

class VudClientMgr {
 public:
  static VudErr Init();
  static void Deinit();
};

// Completed once by the transport with the answer's error and data.
class VudReqSyncCallback {
 public:
  void Complete(VudErr err, std::vector<uint8_t> data = {});
  // True when the answer came within `timeout`; the error then holds its
  // error, else kErrTimeout.
  bool Wait(std::chrono::milliseconds timeout);
  VudErr err() const;
  std::vector<uint8_t> data() const;

 private:
  mutable std::mutex mutex_;
  pw::chrono::stl::ConditionVariable done_cv_;  // on the program's clock
  bool done_ = false;
  VudErr err_ = kErrTimeout;
  std::vector<uint8_t> data_;
};

// A connection event: `connected` is false (and `connection_lost` true)
// when the channel was lost.
struct VudConnectionEvent {
  bool connected = false;
  bool connection_lost = false;
};
using VudConnectionListener = std::function<void(const VudConnectionEvent&)>;

// A thread that runs posted work in order until it is stopped.
class VudWorker {
 public:
  explicit VudWorker(std::string name);
  ~VudWorker();
  VudWorker(const VudWorker&) = delete;
  VudWorker& operator=(const VudWorker&) = delete;

  // False once the worker is stopped.
  bool Post(std::function<void()> work);
  // Ends the thread after the work now running (work still queued is
  // dropped) and waits for it, unless called on the worker's own thread.
  void Stop();
  const std::string& name() const { return name_; }

 private:
  void Run();

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

class VudWorkMgr {
 public:
  // A started worker named `name`, on heap `heap` (1, the application
  // processor's only one).
  static VudErr CreateWorker(const std::string& name, uint32_t heap,
                             std::shared_ptr<VudWorker>* worker);
};

// A kind of event with listeners, each called on its worker.
class VudEventType {
 public:
  using Handler = void (*)(void* context, const VudConnectionEvent& event);
  struct Listener;

  VudEventType() = default;
  VudEventType(const VudEventType&) = delete;
  VudEventType& operator=(const VudEventType&) = delete;

  // `handler(context, event)` runs on `worker` for each later event until
  // the listener is removed; kErrInvalidArg without worker or handler.
  VudErr AddListener(const std::shared_ptr<VudWorker>& worker, Handler handler, void* context,
                     Listener** listener);
  // After this the listener's handler is not started again (one running on
  // its worker finishes); kErrNotFound for a listener not on this type.
  VudErr RemoveListener(Listener* listener);
  // Posts `event` to every listener's worker.
  void Post(const VudConnectionEvent& event);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Listener>> listeners_;
};

// The parameter record of a transport client: the transport kind (0, a
// link channel of the framework), flags (0), the last channel of the range
// it takes the first free channel of (from kVudFirstSharedChannel), and
// the heap (1).
struct VudTransportParams {
  uint32_t kind = 0;
  uint32_t flags = 0;
  uint32_t last_channel = 0;
  uint32_t heap = 0;
};
inline constexpr uint32_t kVudFirstSharedChannel = 4;
inline constexpr VudTransportParams kVudVendorTransportParams = {0, 0, 14, 1};

// A registry-set request of one entry; an echo request (the data of a
// `VudMsgEchoReq`).
struct VudRegistrySetRequest {
  std::string path;
  std::string key;
  std::string value;
};
struct VudEchoRequest {
  std::vector<uint8_t> data;
};

// A request of `type` to the server `server` carrying `data` (the request
// table of the framework's messages); its answer's error and data.
struct VudReq {
  uint32_t type = 0;
  uint32_t server = 0;
  std::vector<uint8_t> data;
};
struct VudResp {
  VudErr err = kErrNone;
  std::vector<uint8_t> data;
};
// Called once with a request sent by SendRequest and its answer; the
// function owns the request from then on.
using VudReqCompletion = void (*)(VudReq* request, const VudResp& response, void* context);

// Handles a message the MCU sent of its own accord (not an answer): the
// framework's message table with its type and data, valid during the call
// only.
using VudMsgHandler = VudErr (*)(const VudMsg* msg, void* context);

class VudTransportMgr {
 public:
  // Messages of `type` received on any connection of the process go to
  // `handler(msg, context)` on the connection's reader thread; a null
  // handler removes it.
  static VudErr SetMsgHandler(uint32_t type, VudMsgHandler handler, void* context);
  // Hands a message of `type` with `size` bytes of `data` to the handler of
  // its type: kErrNotFound without one, else the handler's result.
  static VudErr Dispatch(uint32_t type, const uint8_t* data, size_t size);
};

class VudTransportClient {
 public:
  virtual ~VudTransportClient() = default;
  virtual VudErr Connect() = 0;
  virtual void Disconnect() = 0;
  virtual VudErr GetServer(const VudServerUuid& uuid, uint32_t* handle) = 0;
  virtual VudErr SendRequest(uint32_t handle, const VudRegistrySetRequest& request,
                             VudReqSyncCallback& callback) = 0;
  virtual VudErr SendRequest(uint32_t handle, const VudEchoRequest& request,
                             VudReqSyncCallback& callback) = 0;
  // Sends `request` and waits up to `timeout_ns` for its answer: the
  // result is the send error, `response->err` the answer's (kErrTimeout
  // when none came).
  virtual VudErr SendSyncRequest(const VudReq& request, VudResp* response, uint64_t timeout_ns);
  // Sends `request` without waiting: `completion` gets it with its answer
  // later, on a thread of the library. An error (and no completion) when
  // it cannot be sent; the caller keeps the request then.
  virtual VudErr SendRequest(VudReq* request, VudReqCompletion completion, void* context);
  // Connection events go to `listener` until it is removed.
  virtual VudErr AddConnectionListener(VudConnectionListener listener, int* id) = 0;
  virtual void RemoveConnectionListener(int id) = 0;
  // The events of this client's connection (a loss: connected false).
  virtual VudEventType& GetConnectionEventType() { return connection_events_; }

  // A transport client on `node` (not yet connected), or null with `*err`.
  static std::shared_ptr<VudTransportClient> Create(const std::string& node, VudErr* err);
  // A transport client from a parameter record (not yet connected): its
  // Connect takes the first free channel of the record's range. Null with
  // kErrInvalidArg for a record other than the kinds above.
  static std::shared_ptr<VudTransportClient> Create(const VudTransportParams& params, VudErr* err);

 private:
  VudEventType connection_events_;
};

// The node name a record's transports are made on (what the transport
// factory is given), "" for an invalid record: "/dev/pellak_vud4-14".
std::string VudTransportNode(const VudTransportParams& params);

VudErr VudClientGetServer(VudTransportClient& client, const VudServerUuid& uuid, uint32_t* handle);

// Replaces what VudTransportClient::Create returns (an empty function
// restores the channel transports).
using VudTransportFactory =
    std::function<std::shared_ptr<VudTransportClient>(const std::string& node, VudErr* err)>;
void SetVudTransportFactory(VudTransportFactory factory);

}  // namespace vud
