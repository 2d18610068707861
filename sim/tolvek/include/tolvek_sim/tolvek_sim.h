#pragma once

// The simulated co-processor as the application processor's kernel shows it,
// under the path root:
//  - the control device "/dev/tolvek_com_dev", a SOCK_SEQPACKET socket node
//    carrying the 32-byte request records and their reply bytes (the wire of
//    copro_fw_update/tolvek_com_device.h); it can be made busy;
//  - the ZLINK channels "/dev/zlink_pkt_tolvek_dfu", "_custom_data" and
//    "_rma", SOCK_SEQPACKET nodes; a restart of the co-processor hangs them
//    up;
//  - the loader's "/sys/class/remoteproc/remoteproc0/name" and "state"
//    files, which load and unload change; "/sys/devices/soc0/hw_platform",
//    "platform_subtype_id" and "/sys/kernel/dload/dload_mode".
// On the dfu channel it checks each frame and answers an update request with
// MG_UPDT_RESP and then asks for the flash image's information. The other
// channels only record what arrives. One thread serves every node; the
// accessors may be called from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "copro_fw_update/tolvek_com.h"
#include "pw_status/status.h"

namespace tolvek_sim {

inline constexpr char kRemoteprocName[] = "/sys/class/remoteproc/remoteproc0/name";
inline constexpr char kRemoteprocState[] = "/sys/class/remoteproc/remoteproc0/state";
inline constexpr char kLoaderName[] = "soc:ostr,rproc-tolvek";

struct Options {
  int boot_mode = FLASH;
  uint32_t version = 0x01020003;
  std::string apps_version = "TOLVEK.APPS.2.1-00042";
  std::string dsp_version = "TOLVEK.DSP.1.4";
  std::string bt_version = "TOLVEK.BT.3.0";
  std::string hw_platform = "IDP";
  std::string platform_subtype = "0";
  std::string dload_mode = "mini";
};

// What a client asked of the control device.
struct Request {
  uint32_t code;
  uint32_t command;
  uint64_t write;
};

class Simulator {
 public:
  explicit Simulator(Options options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Lays out the nodes and files under the path root and starts serving.
  pw::Status Start();
  void Stop();

  // While busy, every open of the control device is refused with EBUSY.
  void SetBusy(bool busy);
  // A co-processor restart: every channel connection hangs up.
  void Restart();
  // Sends a DFU frame to the client of the dfu channel.
  bool SendDfu(uint32_t type, const std::vector<uint8_t>& payload);

  int busy_refusals() const { return busy_refusals_.load(); }
  std::vector<Request> requests() const;
  std::vector<uint32_t> dfu_frames() const;  // types of the good frames received
  int dropped_dfu_frames() const { return dropped_dfu_.load(); }
  int boot_mode() const;
  int boot_status() const;
  bool running() const;
  int resets() const { return resets_.load(); }

 private:
  struct Channel;
  void Serve();
  bool HandleControl(int fd);  // false when the client is gone
  void HandleChannel(Channel& channel, int fd);
  void SetLoaded(bool loaded);
  std::vector<uint8_t> VersionRecord() const;

  Options options_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<uint32_t> dfu_frames_;
  int boot_mode_;
  int boot_status_ = 0;
  bool running_ = false;
  std::atomic<bool> busy_{false};
  std::atomic<int> busy_refusals_{0};
  std::atomic<int> dropped_dfu_{0};
  std::atomic<int> resets_{0};
  std::atomic<bool> restart_{false};
  int control_listener_ = -1;
  std::vector<int> control_clients_;
  std::vector<Channel*> channels_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace tolvek_sim
