/*
 * Brings a Bluetooth controller from reset to normal operation over a serial link: reset, raise
 * the baud rate, send a firmware patch record by record, reset again, raise the rate again, then
 * read the name and set up low power. Initialize runs these steps in a fixed order and shuts down
 * at the first failure. Most steps go through one blocking send helper, which pairs a command with
 * a short-lived event watcher and returns the status byte. Replies that carry data are left in a
 * mutex-guarded global, read right after a successful command. The flow pointer doubles as the
 * running flag: while it is null, nothing is sent.
 */
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "hardware_legacy/power.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"
#include "pw_sync/binary_semaphore.h"

namespace android::hardware::bluetooth {
namespace {

using V1_1::btlinux::debug::BqrErrorCode;
using V1_1::btlinux::debug::CoredumpReason;
using V1_1::btlinux::debug::DebugAnchor;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.bcmproto";
// Each opcode packs a 6-bit group above a 10-bit command: 0x0C03 is group 0x03, command 0x03,
// while 0xFC18 is group 0x3F, the vendor group, command 0x18.
constexpr uint16_t kHciReset = 0x0C03;
constexpr uint16_t kReadChipId = 0xFC79;
constexpr uint16_t kUpdateBaudRate = 0xFC18;
constexpr uint16_t kDownloadMinidrv = 0xFC2E;
constexpr uint16_t kLaunchRam = 0xFC4E;
constexpr uint16_t kSetDownloadConfig = 0xFE72;
constexpr uint16_t kReadLocalName = 0x0C14;
constexpr auto kAnswerWait = std::chrono::seconds(2);
// A rate outside this list is refused before the controller hears of it, so both ends stay at the
// old rate.
constexpr int kSupportedRates[] = {115200, 1000000, 1500000, 2000000, 3000000, 4000000, 6000000};

// Guards last_response, which the event callback writes and the command sender reads. It is never
// cleared, so it is meaningful only straight after a command that returned status 0.
std::mutex last_response_mutex;
std::vector<uint8_t> last_response;

using os::Format;

void Record(int kind, const std::string& text) {
  DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(kind), text);
}

// A pause on the clock of the system (virtual in tests).
void Pause(std::chrono::milliseconds delay) {
  // Nothing releases this semaphore, so the acquire can only time out, and that takes the whole
  // delay.
  pw::sync::BinarySemaphore never_released;
  (void)never_released.try_acquire_for(delay);
}

// Returns a copy, so the caller can parse it without holding the lock while a later event replaces
// the original.
std::vector<uint8_t> LastResponse() {
  std::lock_guard lock(last_response_mutex);
  return last_response;
}

}  // namespace

// Turns the asynchronous answer to one command into a blocking call: OnEventReceive stores the
// status and releases the semaphore, and Wait picks it up. One instance serves one command, as
// answered_ is never reset.
class BtbcmEventWatcher : public hci::HciEventWatcher {
 public:
  // 0x0E is the HCI Command Complete event, whose parameters name the opcode being answered.
  explicit BtbcmEventWatcher(uint16_t opcode) : HciEventWatcher(kTag, 0x0E, opcode) {}

  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    // Bytes 0 to 4 are event code, length, packet credit and the two opcode bytes, so the status
    // is byte 5. For 0E 04 01 03 0C 00 it is 0x00, success. An event too short to hold one counts
    // as failure 0xFF.
    const uint8_t status = event.size() > 5 ? event[5] : 0xFF;
    if (status != 0) {
      __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Recv Failure VSE <%s>", "OnEventReceive",
                          hci::PacketText(event).c_str());
    } else {
      __android_log_print(ANDROID_LOG_VERBOSE, kTag, "%s: Recv Success VSE <%s>", "OnEventReceive",
                          hci::PacketText(event).c_str());
    }
    {
      // Stored before the semaphore is released, so a sender that wakes up with status 0 finds its
      // own answer in last_response.
      std::lock_guard lock(last_response_mutex);
      last_response = event;
    }
    // Only the first answer sets the status and releases: a binary semaphore must not be released
    // twice without an acquire between. status_ is written before the release, which makes it
    // visible to the waiting thread.
    if (!answered_) {
      answered_ = true;
      status_ = status;
      answer_.release();
    }
    return true;
  }

  // The answer's status, kTimedOut when none came in time.
  uint8_t Wait() {
    if (!answer_.try_acquire_for(kAnswerWait)) return BtBcmProtocol::kTimedOut;
    return status_;
  }

 private:
  pw::sync::BinarySemaphore answer_;
  bool answered_ = false;
  uint8_t status_ = 0;
};

BtBcmProtocol& BtBcmProtocol::GetInstance() {
  static BtBcmProtocol instance;
  return instance;
}

// Covers an instance that was never shut down; after an explicit Shutdown this does nothing.
BtBcmProtocol::~BtBcmProtocol() { Shutdown(); }

// Lists file names in order of preference; firmware_download takes the first that exists. With the
// property unset or equal to the default, chip 0xAE gives default, BCM_AE.hcd, default. With
// another value it gives BCM_AE.hcd, default. The property's own value is not added as a name.
// Chips outside the three listed get only the default, so the list is never empty.
std::vector<std::string> BtBcmProtocol::FirmwareCandidates(uint8_t chip_id) {
  std::vector<std::string> candidates;
  const std::string selection = android::base::GetProperty(kSelectionProperty, kDefaultFirmware);
  if (selection == kDefaultFirmware) candidates.push_back(selection);
  if (chip_id == 0xAE || chip_id == 0xB5 || chip_id == 0xB9) {
    candidates.push_back(Format("BCM_%2X.hcd", chip_id));
  }
  candidates.push_back(kDefaultFirmware);
  return candidates;
}

// Sends one command and blocks until its answer or the timeout. Returns 0 on success, otherwise
// the controller's status, 0xFF for a truncated answer, or kTimedOut, which also stands for a
// missing flow. params may be null only when length is 0. It must not be called on the thread that
// delivers events, since that thread has to run the watcher.
uint8_t BtBcmProtocol::btbcm_send_command_wait_complete(uint16_t opcode, uint8_t length,
                                                        const uint8_t* params) {
  if (flow_ == nullptr) return kTimedOut;
  BtbcmEventWatcher watcher(opcode);
  // HCI sends the opcode low byte first: a reset, 0x0C03 without parameters, becomes 03 0C 00.
  std::vector<uint8_t> command = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                  length};
  command.insert(command.end(), params, params + length);
  // Registered before sending, since a quick answer could otherwise arrive with nobody listening.
  flow_->RegisterEventWatcher(&watcher);
  flow_->Send(hci::HciFlowControl::kCommand, command.data(), command.size());
  const uint8_t result = watcher.Wait();
  // The watcher lives on this stack frame, so it has to be unregistered on the timeout path too,
  // before the function returns.
  flow_->UnregisterEventWatcher(&watcher);
  if (result != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: 0x%04x LEN 0x%02x Result 0x%02x",
                        "btbcm_send_command_wait_complete", opcode, length, result);
    Record(66, Format("%s: opcode 0x%04x LEN 0x%02x Result 0x%02x",
                      "btbcm_send_command_wait_complete", opcode, length, result));
  } else {
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: 0x%04x LEN 0x%02x Result 0x%02x",
                        "btbcm_send_command_wait_complete", opcode, length, result);
  }
  return result;
}

// Sends without registering a watcher, so the caller learns no status and last_response stays as
// it was. Used for patch records in fast download.
void BtBcmProtocol::btbcm_send_command_no_wait(uint16_t opcode, uint8_t length,
                                               const uint8_t* params) {
  if (flow_ == nullptr) return;
  std::vector<uint8_t> command = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                  length};
  command.insert(command.end(), params, params + length);
  flow_->SendNoAck(hci::HciFlowControl::kCommand, command.data(), command.size());
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: 0x%04x LEN 0x%02x",
                      "btbcm_send_command_no_wait", opcode, length);
}

// Resets the controller and reads its chip id, which later picks the firmware file and the
// download mode. Succeeds only when both commands do and the id is not 0.
bool BtBcmProtocol::btbcm_reset() {
  DebugAnchor anchor(static_cast<AnchorType>(38), "btbcm_reset");
  if (!hci::shim::IsUserialReady()) {
    Record(38, "Userial port is not ready");
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Userial port is not ready", "btbcm_reset");
    return false;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "send_hci_reset");
  const uint8_t status = btbcm_send_command_wait_complete(kHciReset, 0, nullptr);
  const std::string text = Format("hci reset command status: %u", status);
  Record(84, text);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", "send_hci_reset", text.c_str());
  // Runs before the status is looked at, so a failed reset waits the 100 ms as well.
  Pause(std::chrono::milliseconds(100));
  __android_log_print(ANDROID_LOG_INFO, kTag, "send_hci_reset: %d", status == 0);
  if (status != 0) {
    Record(38, "hci_reset fail");
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: hci_reset fail", "btbcm_reset");
    return false;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "read_btbcm_chip_id");
  const uint8_t r = btbcm_send_command_wait_complete(kReadChipId, 0, nullptr);
  uint8_t chip_id = 0;
  if (r != 0) {
    const std::string failure = Format("Read verbose config failed: %d", r);
    Record(65, failure);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %s", "read_btbcm_chip_id", failure.c_str());
  } else {
    const std::vector<uint8_t> response = LastResponse();
    // Return parameters start after the status, at byte 6. An answer without that byte yields 0,
    // which is treated as no chip found.
    chip_id = response.size() > 6 ? response[6] : 0;
    const std::string found = Format("%s, chip_id: %u", "read_btbcm_chip_id", chip_id);
    Record(65, found);
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s", found.c_str());
  }
  // Stored on a failed read as well, which replaces an id from an earlier reset with 0.
  chip_id_ = chip_id;
  return chip_id != 0;
}

// Tries btbcm_reset at most twice. After the first failure the controller is deinitialized,
// initialized and reset again; if that fails too, it is reinitialized once more and false is
// returned, with a logged count of 2.
bool BtBcmProtocol::first_hci_reset() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "first_hci_reset");
  int retries = 0;
  bool ok = btbcm_reset();
  while (!ok && retries < 2) {
    Pause(std::chrono::milliseconds(100));
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: fail, Deinitialize & Initialize Controller for recovery",
                        "first_hci_reset");
    hci::shim::DeinitializeController();
    hci::shim::InitializeController();
    ++retries;
    if (retries == 1) ok = btbcm_reset();
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: return ret (%d), count:%d", "first_hci_reset",
                      ok, retries);
  return ok;
}

// Moves the link to a new rate, or with host_only just the host's end, with no command sent.
// Returns false on an unready port, an unsupported rate or a refusal, in each case before the
// host's rate is touched.
bool BtBcmProtocol::baudrate_change(int rate, bool host_only) {
  DebugAnchor anchor(static_cast<AnchorType>(40), "baudrate_change");
  if (!hci::shim::IsUserialReady()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Userial port is not ready",
                        "baudrate_change");
    return false;
  }
  if (std::find(std::begin(kSupportedRates), std::end(kSupportedRates), rate) ==
      std::end(kSupportedRates)) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Baud rate (%d) unsupported", "baudrate_change",
                        rate);
    return false;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Sending Update Baud Rate (%d) command",
                      "baudrate_change", rate);
  if (!host_only) {
    const auto value = static_cast<uint32_t>(rate);
    // Two zero bytes, then the rate with its low byte first: 3000000 is 0x2DC6C0, so the
    // parameters are 00 00 C0 C6 2D 00.
    const uint8_t params[6] = {0x00,
                               0x00,
                               static_cast<uint8_t>(value),
                               static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16),
                               static_cast<uint8_t>(value >> 24)};
    const uint8_t r = btbcm_send_command_wait_complete(kUpdateBaudRate, sizeof(params), params);
    if (r != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Update Baud Rate command failed: %d",
                          "baudrate_change", r);
      Record(60, Format("%s: Update Baud Rate command failed: 0x%2X", "baudrate_change", r));
      return false;
    }
  }
  // Must follow the controller's answer, which is awaited at the old rate; switching the host
  // earlier would garble it.
  hci::shim::BaudrateChange(rate);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Done", "baudrate_change");
  return true;
}

bool BtBcmProtocol::enable_fast_download() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Sending Set Download Config command",
                      "enable_fast_download");
  const uint8_t params[2] = {0x00, 0x01};
  const uint8_t status = btbcm_send_command_wait_complete(kSetDownloadConfig, 2, params);
  if (status == 0) return true;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Set Download Config command returned: %d",
                      "enable_fast_download", status);
  Record(61,
         Format("%s: Set Download Config command returned: 0x%2X", "enable_fast_download", status));
  return false;
}

// Decides whether patch records may be sent without waiting for answers. The configuration can
// veto it. Chip 0xAA is accepted without a command, other ids below 0xAE are refused, and from
// 0xAE up the controller is asked: 0xAB gives false, 0xB5 depends on its reply.
bool BtBcmProtocol::check_fast_download_support() {
  const bool state = conf::Config::GetInstance().GetFastDownloadState();
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: GetFastDownloadState: %d",
                      "check_fast_download_support", state);
  if (!state) return false;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: CheckFastDownloadSupportForChip: %d",
                      "check_fast_download_support", chip_id_ == 0xAA);
  if (chip_id_ == 0xAA) return true;
  if (chip_id_ < 0xAE) return false;
  const bool r = enable_fast_download();
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: enable_fast_download: %d",
                      "check_fast_download_support", r);
  return r;
}

namespace {

// Reads `size` bytes, retrying on EINTR: the count read, -1 on an error.
ssize_t ReadFull(int fd, uint8_t* bytes, size_t size) {
  // A single read may return less than asked, so this loops until the buffer is full. At end of
  // file it returns the smaller count, which lets the caller tell a clean end from a cut-off
  // record.
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

// Reads one record: two opcode bytes, low first, one length byte, then that many parameters. Bytes
// 4C FC 02 AA BB give opcode 0xFC4C with two parameters. No bytes at all is the regular end; one
// or two header bytes are a bad preamble. count reports the last read, -1 on an error.
PatchRead ReadPatchRecord(int fd, PatchRecord& record, ssize_t& count) {
  uint8_t header[3];
  count = ReadFull(fd, header, sizeof(header));
  if (count == 0) return PatchRead::kEnd;
  if (count != 3) return PatchRead::kBadPreamble;
  record.opcode = static_cast<uint16_t>(header[0] | (header[1] << 8));
  record.length = header[2];
  // A length byte reaches 255, so params must have room for that many. Length 0 reads nothing and
  // still counts as a full record.
  count = ReadFull(fd, record.params.data(), record.length);
  return count == record.length ? PatchRead::kRecord : PatchRead::kBadParams;
}

// Streams the chosen patch file to the controller and launches it. It needs chip_id_ from an
// earlier btbcm_reset. Each return between the open and the close below has to close fd itself.
bool BtBcmProtocol::firmware_download() {
  DebugAnchor anchor(static_cast<AnchorType>(42), "firmware_download");
  if (!hci::shim::IsUserialReady()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Userial is not ready", "firmware_download");
    return false;
  }
  const auto start = pw::chrono::SystemClock::now();
  std::string path = kFirmwareDirectory;
  for (const std::string& name : FirmwareCandidates(chip_id_)) {
    std::error_code error;
    if (std::filesystem::exists(vek::pathroot::Resolve(kFirmwareDirectory + name), error)) {
      path = kFirmwareDirectory + name;
      Record(63, Format("%s: firmware file [%s] be used", "firmware_download", path.c_str()));
      break;
    }
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Looking for patchfile [%s]", "firmware_download",
                      path.c_str());
  const int fd = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Unable to open patchfile [%s]",
                        "firmware_download", path.c_str());
    Record(62, Format("%s: Unable to open patchfile [%s]", "firmware_download", path.c_str()));
    return false;
  }
  // Settled before the minidriver command, because the check may itself send a configuration
  // command.
  const bool fast = check_fast_download_support();
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Fast download %s supported", "firmware_download",
                      fast ? "is" : "is not");
  Record(61, Format("%s: fast download %s supported", "firmware_download", fast ? "is" : "is not"));
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Sending Download Minidrv command",
                      "firmware_download");
  uint8_t r = btbcm_send_command_wait_complete(kDownloadMinidrv, 0, nullptr);
  if (r != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Download Minidrv command failed: %d",
                        "firmware_download", r);
    Record(62, Format("%s: UDownload Minidrv command failed: 0x%2X", "firmware_download", r));
    close(fd);
    return false;
  }
  Pause(std::chrono::milliseconds(50));
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Downloading Firmware Patchram data",
                      "firmware_download");
  uint16_t last_opcode = 0;
  while (true) {
    PatchRecord record;
    ssize_t got = 0;
    const PatchRead read_result = ReadPatchRecord(fd, record, got);
    // An end of file is accepted only between records; a file that stops inside one fails the
    // download.
    if (read_result == PatchRead::kEnd) break;
    if (read_result != PatchRead::kRecord) {
      // Saved at once, because the logging call may change errno.
      const int error = errno;
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          read_result == PatchRead::kBadPreamble
                              ? "%s: Failed to read patchram preamble (%zd): %s (%d)"
                              : "%s: Failed to read patchram parameters (%zd): %s (%d)",
                          "firmware_download", got, std::strerror(error), error);
      close(fd);
      return false;
    }
    const uint16_t opcode = record.opcode;
    const uint8_t length = record.length;
    const auto& params = record.params;
    last_opcode = opcode;
    // The launch is waited for even in fast mode, so the download does not go on until the
    // controller has answered it.
    if (opcode == kLaunchRam) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Sending 0x%04x 0x%02x Launch Ram command",
                          "firmware_download", opcode, length);
      r = btbcm_send_command_wait_complete(opcode, length, params.data());
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: Sending 0x%04x 0x%02x", "firmware_download",
                          opcode, length);
      if (fast) {
        btbcm_send_command_no_wait(opcode, length, params.data());
        r = 0;
      } else {
        r = btbcm_send_command_wait_complete(opcode, length, params.data());
      }
    }
    if (r != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Failed to write patchram: %d",
                          "firmware_download", r);
      Record(62, Format("%s: Failed to write patchram: 0x%x", "firmware_download", r));
      close(fd);
      return false;
    }
  }
  close(fd);
  // Sends the launch only if the file did not end with one. An empty file leaves last_opcode at 0
  // and therefore gets here too.
  if (last_opcode != kLaunchRam) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Sending Launch Ram command",
                        "firmware_download");
    const uint8_t params[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    r = btbcm_send_command_wait_complete(kLaunchRam, 4, params);
    if (r != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Launch Ram command failed: %d",
                          "firmware_download", r);
      Record(62, Format("%s: Launch Ram command failed: 0x%x", "firmware_download", r));
      return false;
    }
  }
  // Only the host's end changes, so the reset in step 4 goes out at 115200. Step 5 then raises
  // both ends again.
  baudrate_change(115200, true);
  Pause(std::chrono::milliseconds(500));
  const auto duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(pw::chrono::SystemClock::now() - start)
          .count();
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Done. Duration: %lld ms", "firmware_download",
                      static_cast<long long>(duration));
  Record(64,
         Format("%s: Done. Duration: %lld", "firmware_download", static_cast<long long>(duration)));
  return true;
}

bool BtBcmProtocol::read_local_name() {
  DebugAnchor anchor(static_cast<AnchorType>(44), "read_local_name");
  __android_log_print(ANDROID_LOG_INFO, kTag, "btbcm_read_local_name");
  const uint8_t status = btbcm_send_command_wait_complete(kReadLocalName, 0, nullptr);
  if (status != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Read local name failed: %d",
                        "btbcm_read_local_name", status);
    return false;
  }
  const std::vector<uint8_t> response = LastResponse();
  std::string name;
  // The name starts after the status, at byte 6, and ends at the first zero or at the end of the
  // event: 42 43 4D 00 gives "BCM".
  for (size_t i = 6; i < response.size() && response[i] != 0; ++i) {
    name.push_back(static_cast<char>(response[i]));
  }
  local_name_ = name;
  __android_log_print(ANDROID_LOG_INFO, kTag, "btbcm_read_local_name: %s", name.c_str());
  return true;
}

bool BtBcmProtocol::sniff_offload_state_sync() {
  const bool ok = hci::shim::SniffStateSync();
  if (!ok) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: Not able to sync sniff offload state with VEK",
                        "sniff_offload_state_sync");
  }
  return ok;
}

// Runs the whole bring-up on the calling thread and blocks until it is done. flow is borrowed, not
// owned, so it must stay valid until Shutdown. A partial wake lock keeps the system from
// suspending meanwhile.
bool BtBcmProtocol::Initialize(hci::HciFlowControl* flow) {
  auto step = [](const std::string& text, bool failure) {
    Record(51, text);
    __android_log_print(failure ? ANDROID_LOG_ERROR : ANDROID_LOG_INFO, kTag, "%s: %s",
                        "Initialize", text.c_str());
  };
  step("Initialize BT Controller Starting", false);
  // Set before the first step, since every command returns kTimedOut while it is null.
  flow_ = flow;
  acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLockName);
  // Released before a failure is reported: the report may end the process,
  // and a kernel wake lock outlives its taker.
  struct Release {
    bool held = true;
    void operator()() {
      // The exchange lets the lock go once, whether by the explicit call or by the destructor,
      // which covers the other returns.
      if (std::exchange(held, false)) release_wake_lock(kWakeLockName);
    }
    ~Release() { (*this)(); }
  } release;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "InitializeUserialSetup");
  if (!hci::shim::UserialSetup()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", "InitializeUserialSetup failure");
    return false;
  }
  hci::shim::UserialSetClockOn(true);
  const int rate = hci::shim::RequiredBaudRate();
  struct Step {
    std::string text;
    std::function<bool()> action;
    const char* failure;
    uint8_t code;
    const char* report;
  };
  // The order matters: step 1 supplies the chip id that step 3 uses, and step 5 repeats step 2
  // because the download leaves the host at 115200. Codes are shared, 146 by steps 2 and 5 and 129
  // by steps 6 to 8, so the report text tells those apart.
  const Step steps[] = {
      {"Initialize Step 1: Reset to initial state", [this] { return first_hci_reset(); },
       "Initialize Step 1 first_hci_reset() Failed", 147,
       "HCI Reset error before downloading firmware"},
      {Format("Initialize Step 2: Change to target baud rate for firmware loading: %d", rate),
       [this, rate] { return baudrate_change(rate, false); },
       "Initialize Step 2 baudrate_change() Failed", 146,
       "Unable to change baud rate before downloading firmware"},
      {"Initialize Step 3: Download firmware patchram", [this] { return firmware_download(); },
       "Initialize Step 3 firmware_download() Failed", 148, "Unable to download firmware patchram"},
      {"Initialize Step 4: Reset to initial state again (with firmware patchram)",
       [this] { return btbcm_reset(); }, "Initialize Step 4 btbcm_reset() Failed", 149,
       "HCI Reset error after firmware downloaded"},
      {Format("Initialize Step 5: Change to target baud rate for normal operation: %d", rate),
       [this, rate] { return baudrate_change(rate, false); },
       "Initialize Step 5 baudrate_change() Failed", 146,
       "Unable to change baud rate after firmware downloaded"},
      {"Initialize Step 6: Read local name information", [this] { return read_local_name(); },
       "Initialize Step 6 read_local_name() Failed", 129, "Unable to get local name information"},
      {"Initialize Step 7. Enable LPM", [this] { return lpm_setup(); },
       "Initialize Step 7 lpm_setup() Failed", 129, "Unable to enable LPM"},
      {"Initialize Step 8: Sync sniff offload state", [this] { return sniff_offload_state_sync(); },
       "Initialize Step 8 sniff_offload_state_sync() Failed", 129,
       "Unable to sync sniff offload state"},
  };
  for (const Step& s : steps) {
    step(s.text, false);
    if (!s.action()) {
      step(s.failure, true);
      // Shuts down while the wake lock is still held, so the clock and low-power teardown finish
      // before the system may suspend.
      Shutdown();
      release();
      DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(s.code), s.report);
      return false;
    }
  }
  step("Initialize BT Controller Finished", false);
  return true;
}

// Does nothing when flow_ is null, so repeated calls are harmless, such as the destructor's after
// a failed step.
void BtBcmProtocol::Shutdown() {
  if (flow_ == nullptr) return;
  __android_log_print(ANDROID_LOG_INFO, kTag, "Shutdown");
  Record(83, "Shutdown");
  // Cleared first, so a command tried during the teardown returns at once instead of reaching the
  // flow.
  flow_ = nullptr;
  hci::shim::LpmSuspend();
  hci::shim::UserialSetClockOn(false);
  lpm_teardown();
}

}  // namespace android::hardware::bluetooth
