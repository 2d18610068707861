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
// It plays the co-processor's side of the channels:
//  - dfu: it erases flash ranges, reports its update state and, after an
//    update request, pulls each image (its size, then its fragments) and ends
//    the session; the flash image it receives is kept in kFlashFile under
//    the root, and the firmware's version is then read from it. It can be
//    made to restart, or to cancel, after a number of fragments; after a
//    restart it asks for the fragment it was waiting for once the host asks
//    for its state.
//  - custom_data: it answers each misc-data packet (a 24-byte answer with its
//    packet limit) and checks each resource's sequence, sizes and CRC.
//  - rma (a variant without flash): on a host's connection it connects a
//    region, writes a dump into it, reads it back and disconnects.
// Each restart sends the power-down and power-up events to
// kTolvekPowerEventSocket, as the kernel's uevents of the control device.
// One thread serves every node; the accessors may be called from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pw_status/status.h"
#include "tolvek/control.h"

namespace tolvek_sim {

inline constexpr char kRemoteprocName[] = "/sys/class/remoteproc/remoteproc0/name";
inline constexpr char kRemoteprocState[] = "/sys/class/remoteproc/remoteproc0/state";
inline constexpr char kLoaderName[] = "soc:ostr,rproc-tolvek";
inline constexpr char kFlashFile[] = "/tolvek/flash.img";
inline constexpr char kFirmwareVersionMarker[] = "TOLVEK_FW_VERSION=";
inline constexpr uint32_t kFlashSize = 4u * 1024 * 1024;
inline constexpr uint32_t kMiscPacketLimit = 4096;
// The dump region the variant without flash connects.
inline constexpr uint32_t kRmaMemoryId = 2;
inline constexpr uint32_t kRmaRegionSize = 65536;
inline constexpr uint32_t kRmaDumpSize = 512;

struct Options {
  int boot_mode = FLASH;
  uint32_t version = 0x01020003;
  std::string apps_version = "TOLVEK.APPS.2.1-00042";
  std::string dsp_version = "TOLVEK.DSP.1.4";
  std::string bt_version = "TOLVEK.BT.3.0";
  std::string hw_platform = "IDP";
  std::string platform_subtype = "0";
  std::string dload_mode = "mini";
  // A variant without flash ("NOFLASH_PSRAM" in its apps version; it
  // connects its dump region).
  bool no_flash = false;
  // Restart, or cancel the update, after this many fragments (0: never).
  int restart_after_fragments = 0;
  int cancel_after_fragments = 0;
  // A flash that takes no write: a session end leaves the firmware it runs.
  bool flash_write_fails = false;
};

// What the peer parts saw (for tests and the simulator's output).
struct PeerCounts {
  int fragments = 0;
  int sessions_ended = 0;
  int misc_resources_good = 0;
  int misc_resources_bad = 0;
  int misc_finished = 0;
  int rma_dumps_checked = 0;
  int erases = 0;
  std::vector<std::pair<uint32_t, uint32_t>> erased;  // offset, length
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
  // Sends a power event (1 down, 4 up) as `sender` (0 is the kernel).
  bool SendPowerEvent(uint32_t event, uint32_t sender = 0);
  // A power cycle: down event, channels hung up, up event.
  void PowerCycle() { Restart(); }
  PeerCounts counts() const;
  std::string apps_version() const;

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
  // Peer parts (tolvek_sim_peer.cc), with mutex_ not held.
  void HandleDfu(const std::vector<uint8_t>& frame);
  void HandleMisc(int fd, const uint8_t* packet, size_t size);
  void HandleRma(int fd, const uint8_t* frame, size_t size);
  void StartRma(int fd);
  void AskNext();
  void LoadFlashVersion();
  bool SendOn(size_t channel, const std::vector<uint8_t>& packet);

  struct DfuPeer {
    uint32_t state = 0;  // DFUState
    uint32_t image_id = 0;
    uint32_t offset = 0;
    uint32_t fragment = 0;
    uint32_t image_size = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> flash_image;
    bool restarted = false;
    bool cancelled = false;
  };
  struct MiscPeer {
    bool open = false;
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t next_sequence = 1;
    bool failed = false;
    std::vector<uint8_t> data;
  };
  struct RmaPeer {
    int step = 0;
    std::vector<uint8_t> dump;
  };
  DfuPeer dfu_;
  MiscPeer misc_;
  RmaPeer rma_;
  PeerCounts counts_;
  std::string apps_version_;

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
