#pragma once

// The application processor's sensor-framework client library as the
// daemon uses it: one manager initialisation per process, transport clients
// on the framework's first link channel ("/dev/pellak"), servers found by
// identifier, requests answered through a synchronous callback, and
// connection events when the MCU drops the channel.
//
// The transports are built on the sensor-framework channel client; a test
// replaces them with SetVudTransportFactory. The link driver serves a node to
// one program at a time, so the connected transports of a process on one
// node share one connection (opened by the first Connect, closed when the
// last disconnects) and their requests run one at a time.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pw_chrono_stl/time_source.h"
#include "vud/vud_err.h"

namespace vud {

using VudServerUuid = std::array<uint8_t, 16>;
inline constexpr VudServerUuid kVudRegistryServerUuid = {0xc6, 0x7f, 0x77, 0xde, 0x85, 0x2a,
                                                         0xbc, 0xe4, 0xf1, 0x96, 0x5b, 0x7d,
                                                         0x24, 0x93, 0x07, 0xa6};
inline constexpr VudServerUuid kVudTestServerUuid = {0xbb, 0xa0, 0x87, 0xe8, 0xc9, 0x43,
                                                     0x6d, 0x21, 0x5c, 0x6c, 0xbc, 0x94,
                                                     0x47, 0x39, 0x6f, 0x59};
inline constexpr char kVudDefaultNode[] = "/dev/pellak";

class VudClientMgr {
 public:
  static VudErr Init();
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

struct VudConnectionEvent {
  bool connection_lost = false;
};
using VudConnectionListener = std::function<void(const VudConnectionEvent&)>;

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
  // Connection events go to `listener` until it is removed.
  virtual VudErr AddConnectionListener(VudConnectionListener listener, int* id) = 0;
  virtual void RemoveConnectionListener(int id) = 0;

  // A transport client on `node` (not yet connected), or null with `*err`.
  static std::shared_ptr<VudTransportClient> Create(const std::string& node, VudErr* err);
};

VudErr VudClientGetServer(VudTransportClient& client, const VudServerUuid& uuid, uint32_t* handle);

// Replaces what VudTransportClient::Create returns (an empty function
// restores the channel transports).
using VudTransportFactory =
    std::function<std::shared_ptr<VudTransportClient>(const std::string& node, VudErr* err)>;
void SetVudTransportFactory(VudTransportFactory factory);

}  // namespace vud
