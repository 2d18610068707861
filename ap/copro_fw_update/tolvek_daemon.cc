/*
 * Boots the co-processor and brings its firmware in line with the installed image set. Startup
 * finds the loader's state file, starts the power-event listener, loads the co-processor and
 * chooses by boot mode and version between an update, a misc-data transfer and leaving it as it
 * is; the starting thread then polls for reset requests. Update progress returns through
 * DFUCallback and ends in a version check or a return to flash. The listener calls into the daemon
 * from its own thread, so mutex_ guards the version record, the state path and the no-flash mark.
 */
#include "copro_fw_update/tolvek_daemon.h"

#include <android/log.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "android-base/properties.h"
#include "copro_fw_update/tolvek_image_set.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_power_events.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace {

using namespace std::chrono_literals;

constexpr char kDaemonTag[] = "TolvekDaemon";
constexpr size_t kPilPathSize = 50;

// The daemon's own lines go out under the platform's default tag; the
// power-event listener's under "TolvekDaemon".
#define DAEMON_LOG(...) __android_log_print(ANDROID_LOG_INFO, nullptr, __VA_ARGS__)
#define DAEMON_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
#define SSR_LOG(...) __android_log_print(ANDROID_LOG_INFO, kDaemonTag, __VA_ARGS__)
#define SSR_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kDaemonTag, __VA_ARGS__)

// Up to `limit` bytes of a file under the path root; false when it cannot
// be opened.
bool ReadText(const std::string& path, size_t limit, std::string& text,
              bool* read_failed = nullptr) {
  const int fd = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.assign(limit, '\0');
  const ssize_t got = ::pread(fd, text.data(), limit, 0);
  ::close(fd);
  // A failed read still returns true, with empty text; a caller that must tell it from an empty
  // file passes read_failed.
  if (got < 0) {
    text.clear();
    if (read_failed != nullptr) *read_failed = true;
    return true;
  }
  text.resize(static_cast<size_t>(got));
  return true;
}

// Text that is not a number reads as 0, the same as a property set to "0".
int IntProperty(const char* name, const char* fallback) {
  return std::atoi(android::base::GetProperty(name, fallback).c_str());
}

}  // namespace

// The thread starts in the constructor's body, when all members are initialised, because the
// listener uses them at once.
SSRHandler::SSRHandler(TolvekDaemon* daemon) : daemon_(daemon) {
  thread_ = std::thread([this] { tolvekSSREventListener(); });
}

// stopping_ is set before the socket is read. If the listener stores its socket after that read,
// it sees stopping_ and shuts the socket down itself; otherwise the shutdown here wakes it. The
// join also waits for any daemon call the listener is still making.
SSRHandler::~SSRHandler() {
  stopping_ = true;
  const int fd = socket_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

void SSRHandler::tolvekSSREventListener() {
  SSR_LOG("%s: called", __func__);
  const tolvek_power_event_result opened = tolvek_power_event_open();
  if (!opened.ok()) {
    SSR_LOGE("open socket failed");
    return;
  }
  socket_ = static_cast<int>(opened.value);
  if (stopping_.load()) ::shutdown(static_cast<int>(opened.value), SHUT_RDWR);
  // The spare bytes let an overlong message show itself by a length above the maximum, so it is
  // skipped instead of being parsed cut short.
  std::vector<uint8_t> buffer(kTolvekUeventMaxMessage + 2, 0);
  for (;;) {
    // Clears what a longer earlier message would leave behind a shorter one.
    std::fill(buffer.begin(), buffer.end(), 0);
    const tolvek_power_event_result received =
        tolvek_power_event_recv(static_cast<int>(opened.value), buffer);
    if (!received.ok()) {
      // A message the kernel did not send is refused and skipped.
      if (received.error == EIO && !stopping_.load()) {
        SSR_LOGE("message from a sender other than the kernel skipped");
        continue;
      }
      break;
    }
    const size_t length = received.value;
    // A shut-down socket reads as length 0, which is how the destructor ends this loop.
    if (length == 0 || stopping_.load()) break;
    if (length > kTolvekUeventMaxMessage) {
      SSR_LOGE("Message length is not correct ");
      continue;
    }
    const std::vector<int32_t> events = parse_tolvek_power_event(buffer.data(), length);
    for (int32_t event : events) {
      last_event_ = event;
      if (event == static_cast<int32_t>(kTolvekEventPowerDown)) {
        // Cleared before the daemon is told, so a version query waiting on another thread sees the
        // co-processor as down at its next attempt.
        android::base::SetProperty(kTolvekBootCompleteProperty, "0");
        daemon_->on_aon_down();
        SSR_LOG("tolvek is power down");
      } else if (event == static_cast<int32_t>(kTolvekEventPowerUp)) {
        SSR_LOG("tolvek is powered up");
        android::base::SetProperty(kTolvekBootCompleteProperty, "1");
        // Runs on the listener's thread: a misc-data transfer started from here holds up the
        // handling of further events until it returns.
        daemon_->on_aon_up();
      }
    }
    // Counts messages, not events: one message with two events adds 1.
    if (!events.empty()) ++events_handled_;
  }
  // Leaves -1 in socket_, so a destructor that runs later has nothing to shut down.
  const int fd = socket_.exchange(-1);
  ::close(fd);
}

void DFUCallback::handleDFUResponse(const std::string& text, tolvek_fw_updater::Status status) {
  switch (status) {
    case tolvek_fw_updater::STATUS_PROGRESS:
      break;
    case tolvek_fw_updater::STATUS_SUCCESS:
      // The session ended; whether the update took is known once the
      // co-processor runs from its flash.
      DAEMON_LOG("%s: DFU session ended", __func__);
      DAEMON_LOG("%s: Changing boot mode to FLASH", __func__);
      // The switch to flash must come first: the check that follows reads the version of whatever
      // firmware is running, and the new one runs only after this boot.
      daemon_->changeBootmode(FLASH);
      daemon_->verifyFirmwareUpdate();
      break;
    case tolvek_fw_updater::STATUS_CHANNEL_FAILED:
      DAEMON_LOG("%s: %s", __func__, text.c_str());
      com_->set_tolvek_boot_status(1);
      daemon_->abandonFirmwareUpdate(text);
      break;
    case tolvek_fw_updater::STATUS_END:
      DAEMON_LOG("%s: %s", __func__, text.c_str());
      daemon_->abandonFirmwareUpdate(text);
      break;
    // Other statuses are logged and leave the update going.
    default:
      DAEMON_LOG("%s: %s", __func__, text.c_str());
  }
}

// The misc-update property is 0 from the start of a transfer and becomes 1 on success, so an
// interrupted transfer is still seen as due. The boot status follows along, 2 at the start and 3
// at the end.
void DFUCallback::handleSHMResponse(const std::string& text, tolvek_fw_updater::Status status) {
  switch (status) {
    case tolvek_fw_updater::STATUS_PROGRESS:
      break;
    case tolvek_fw_updater::STATUS_START:
      DAEMON_LOG("%s: %s", __func__, text.c_str());
      com_->set_tolvek_boot_status(2);
      android::base::SetProperty(kTolvekMiscUpdateProperty, "0");
      break;
    case tolvek_fw_updater::STATUS_SUCCESS:
      DAEMON_LOG("%s: %s", __func__, text.c_str());
      com_->set_tolvek_boot_status(3);
      android::base::SetProperty(kTolvekMiscUpdateProperty, "1");
      break;
    default:
      DAEMON_LOG("%s: %s", __func__, text.c_str());
  }
}

void DFUCallback::onDFUStateRecived(DFUState received) {
  const uint32_t state = dfu_state_value(received);
  // INIT is tested first because the range test after it relies on the numeric order of the
  // states; a state above CANCEL_UPDATE_REQ logs nothing.
  if (state == dfu_state_value(DFUState::INIT)) {
    DAEMON_LOG("Tolvek DFU in init state. We can perform firmware update.");
  } else if (state <= dfu_state_value(DFUState::CANCEL_UPDATE_REQ)) {
    DAEMON_LOG("Firmware update in progress.");
  }
}

TolvekDaemon::TolvekDaemon()
    : com_(TolvekComHandler::getInstance()),
      updater_(std::make_unique<tolvek_fw_updater>()),
      rma_(std::make_unique<tolvek_rma>()) {}

TolvekDaemon::~TolvekDaemon() {
  // The listener first: it calls into the daemon.
  ssr_.reset();
  rma_.reset();
  updater_.reset();
}

// Returns a copy, so the caller can open the path without holding the lock.
std::string TolvekDaemon::pil_state_path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pil_state_path_;
}

// Blocks the caller until stop_ is set, which is noticed within about a second once the loop runs.
// The loader lookup comes first because the status checks during startup read the path it stores;
// if nothing was found, they report 2.
void TolvekDaemon::startTolvekDaemon() {
  DAEMON_LOG("Start Tolvek Daemon");
  getTolvekPILDevice();
  initTolvek();
  while (!stop_.load()) {
    ServeResetProperty();
    pw::chrono::stl::SleepFor(1s);
  }
}

// The property acts as a request flag; writing 0 after the reset makes one request give one reset.
void TolvekDaemon::ServeResetProperty() {
  if (IntProperty(kTolvekResetProperty, "0") != 1) return;
  DAEMON_LOG("\t***** Tolvek Reset Start *****\t");
  com_->tolvekReset();
  android::base::SetProperty(kTolvekResetProperty, "0");
}

// Returns 0 when the loader's entry is found and its state path stored, 1 otherwise. The first
// match ends the search.
int TolvekDaemon::getTolvekPILDevice() {
  DIR* dir = ::opendir(vek::pathroot::Resolve(kRemoteprocDir).c_str());
  if (dir == nullptr) return 1;
  while (const dirent* entry = ::readdir(dir)) {
    DAEMON_LOG("Dir: %s", entry->d_name);
    if (std::strncmp(entry->d_name, "remoteproc", 10) != 0) continue;
    // A directory or a link to one (d_type is not given by every file system).
    struct stat info {};
    const std::string entry_path = std::string(kRemoteprocDir) + entry->d_name;
    const bool kind_ok = entry->d_type == DT_LNK || entry->d_type == DT_DIR ||
                         (entry->d_type == DT_UNKNOWN &&
                          ::lstat(vek::pathroot::Resolve(entry_path).c_str(), &info) == 0 &&
                          (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)));
    if (!kind_ok) continue;
    // The paths hold at most 49 characters; an entry whose paths would be
    // cut is skipped rather than read under a cut name.
    const std::string name_path = std::string("/sys/class/remoteproc//") + entry->d_name + "/name";
    const std::string state_path =
        std::string("/sys/class/remoteproc//") + entry->d_name + "/state";
    // The state path is one character longer than the name path, so this test covers both.
    // "remoteproc0" gives 23 + 11 + 6 = 40 characters and passes; a 21-character entry name gives
    // 50 and is skipped.
    if (state_path.size() >= kPilPathSize) {
      DAEMON_LOGE("Unable to open file %s", name_path.c_str());
      continue;
    }
    std::string text;
    if (!ReadText(name_path, 256, text)) {
      DAEMON_LOGE("Unable to open file %s", name_path.c_str());
      continue;
    }
    DAEMON_LOG("read: %s", text.c_str());
    DAEMON_LOG("PIL device: %s - %s", entry->d_name, text.c_str());
    // A prefix match, because the text read from sysfs normally ends in a newline.
    if (text.rfind(kTolvekLoaderName, 0) == 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pil_state_path_ = state_path;
      }
      DAEMON_LOG("PATH %s", state_path.c_str());
      ::closedir(dir);
      return 0;
    }
  }
  ::closedir(dir);
  return 1;
}

// Returns 1 for running, 0 for offline and 2 for everything else, including an unknown path or an
// unreadable file. Callers test for 1, so 2 counts as not running.
int TolvekDaemon::getTolvekPILStatus() {
  std::string text;
  const std::string path = pil_state_path();
  if (path.empty() || !ReadText(path, 256, text)) return 2;
  DAEMON_LOG("tolvekfw state: %s", text.c_str());
  if (text.rfind("running", 0) == 0) return 1;
  if (text.rfind("offline", 0) == 0) return 0;
  return 2;
}

bool TolvekDaemon::isTWMexit() {
  std::string text;
  bool read_failed = false;
  if (!ReadText(kTwmExitFile, 20, text, &read_failed)) return false;
  // Stays -1 when the read fails, so a failed read is not taken for an exit.
  int value = -1;
  if (read_failed) {
    DAEMON_LOGE("%s: reading twm_exit fd failed", __func__);
  } else {
    value = std::atoi(text.c_str());
    DAEMON_LOG("%s: Twm exit state = %d", __func__, value);
  }
  return value == 1;
}

int TolvekDaemon::initTolvek() {
  if (isTWMexit()) {
    DAEMON_LOG("TWM/RTOS exit,PIL will save dump only if it is crash");
    // Ramdumps are enabled just around the exit command and the dump it leads to, then switched
    // off again.
    android::base::SetProperty(kTolvekRamdumpsProperty, "1");
    com_->tolvekTWMexit();
    com_->cmd_save_aon_dump();
    android::base::SetProperty(kTolvekRamdumpsProperty, "0");
  }
  // Started ahead of the load, so that the listener can hear the power events the load brings.
  registerTolvekSSREvent();
  return startTolvekPIL();
}

void TolvekDaemon::registerTolvekSSREvent() {
  DAEMON_LOGE("%s: called", __func__);
  if (!ssr_) ssr_ = std::make_unique<SSRHandler>(this);
}

int TolvekDaemon::platformSubtypeCheck() {
  std::string text;
  bool read_failed = false;
  if (!ReadText(kSocPlatformSubtype, 2, text, &read_failed)) {
    DAEMON_LOGE("Unable to open %s", kSocPlatformSubtype);
    return -1;
  }
  if (read_failed) {
    DAEMON_LOGE("Unable to read %s", kSocPlatformSubtype);
    return -1;
  }
  // At most two characters were read: "0\n" gives 0 and is supported, "1\n" gives -19.
  return std::atoi(text.c_str()) == 0 ? 0 : -19;
}

int TolvekDaemon::startTolvekPIL() {
  DAEMON_LOG("Start Tolvek loader");
  const int subtype = platformSubtypeCheck();
  if (subtype != 0) {
    DAEMON_LOG("platform subtype: %d is not supported, skip tolvek PIL", subtype);
    return -19;
  }
  DAEMON_LOG("AON present and supported platform subtype: %d", subtype);
  const int mode = com_->get_tolvek_boot_mode();
  if (mode == HOST) {
    DAEMON_LOG(" Tolvek is in HOST Mode!");
  } else if (mode == FLASH) {
    DAEMON_LOG(" Tolvek is in FLASH Mode!");
    // Anything but 1 means an update is still due; verifyFirmwareUpdate writes 0 after one that
    // did not take. The flash firmware is then not tried first, and the update's callbacks carry
    // on from here.
    if (IntProperty(kTolvekDfuUpdateProperty, "0") != 1) {
      DAEMON_LOG("ov_aon.dfu_update is 0, do fW_update");
      changeBootmode(HOST);
      startFirmwareUpdate();
      return 0;
    }
  }
  if (getTolvekPILStatus() != 1) {
    // The SPI is marked busy across the load and freed once the state file says running. On
    // failure defaultHandler takes over with it still busy.
    com_->tolvekcomSpiBusy();
    const int loaded = com_->tolvekLoad();
    pw::chrono::stl::SleepFor(1s);
    if (loaded != 0 || getTolvekPILStatus() != 1) return defaultHandler();
    com_->tolvekcomSpiFree();
  }
  handleBootComplete(com_->get_tolvek_boot_mode());
  return 0;
}

void TolvekDaemon::handleBootComplete(int mode) {
  // Must precede the version query, which sends no request while this property reads 0.
  android::base::SetProperty(kTolvekBootCompleteProperty, "1");
  // Queried without the lock, since it can wait for many seconds; the lock is taken just to store
  // the result.
  std::unique_ptr<wear_firmware_info_t> version = com_->get_current_aon_fw_version();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = std::move(version);
  }
  if (mode == HOST) {
    DAEMON_LOG("Tolvek boot complete in HOST Mode!");
    handleHostMode();
  } else if (mode == FLASH) {
    DAEMON_LOG("Tolvek boot complete in FLASH Mode!");
    handleFlashMode();
  } else {
    DAEMON_LOG("Unknown tolvek boot mode");
  }
}

bool TolvekDaemon::NoFlashRecord() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // is_psram_noflash answers 0 for a match, so 0 is the yes case here. Without a version record
  // the answer is no.
  return version_ != nullptr && updater_->images().is_psram_noflash(version_.get()) == 0;
}

void TolvekDaemon::handleHostMode() {
  com_->set_tolvek_boot_status(1);
  bool have_version;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied out so that the lock is released before NoFlashRecord, which takes the same
    // non-recursive mutex.
    have_version = version_ != nullptr;
  }
  if (!have_version) {
    DAEMON_LOG("invaid version info");
    return;
  }
  if (NoFlashRecord()) {
    handleNoFlashPsram();
    return;
  }
  // A co-processor with flash is on the host's firmware only during an
  // update: one that did not finish is done again, else it goes back to its
  // flash firmware rather than staying here.
  if (IntProperty(kTolvekDfuUpdateProperty, "0") != 1) {
    DAEMON_LOG("Tolvek with flash in HOST Mode and its update not finished, do fW_update");
    startFirmwareUpdate();
  } else {
    DAEMON_LOG("Tolvek with flash in HOST Mode, switch2FLASH");
    changeBootmode(FLASH);
  }
}

void TolvekDaemon::handleFlashMode() {
  // 1 means no usable version, a negative value a mismatch, and any other value that the firmware
  // may stay.
  int check;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (version_ == nullptr) {
      check = 1;
    } else {
      DAEMON_LOG("do fw_version_check");
      // The lock is held across the call because it works on the record itself, which another call
      // could replace. The branches below run unlocked, as an update may come back to take the
      // same lock.
      check = updater_->images().fw_version_check(version_.get());
    }
  }
  if (check == 1) {
    DAEMON_LOG("failed to get fw version! after re-tries, tolvek is running with old firmware");
    com_->set_tolvek_boot_status(1);
    return;
  }
  if (check < 0) {
    DAEMON_LOG("Version mis-match, switch2HOST, do fW_update");
    changeBootmode(HOST);
    startFirmwareUpdate();
  } else {
    com_->set_tolvek_boot_status(1);
  }
}

void TolvekDaemon::handleNoFlashPsram() {
  DAEMON_LOG("found NOFLASH_PSRAM AON, do misc_data_fW_update");
  // Skipped when the data has already been delivered; on_aon_down sets the property back to 0, so
  // a restart brings a new transfer.
  if (IntProperty(kTolvekMiscUpdateProperty, "0") != 1) startMiscDataFirmwareUpdate();
  DAEMON_LOG("starting rma connection");
  rma_->startTolvekRmaConnection();
}

// Sets the mode, unloads, then tries up to three boots. A failed try takes two seconds, one for
// the state file to settle and one before the next try, so giving up takes about six. The outcome
// is not returned; verifyFirmwareUpdate learns it from the version.
void TolvekDaemon::changeBootmode(int mode) {
  com_->set_tolvek_boot_mode(static_cast<uint32_t>(mode));
  com_->tolvekUnload();
  com_->tolvekcomSpiBusy();
  bool booted = false;
  for (int attempt = 0; attempt < 3 && !booted; ++attempt) {
    com_->tolvekSoftReset();
    const int loaded = com_->tolvekLoad();
    pw::chrono::stl::SleepFor(1s);
    booted = loaded == 0 && getTolvekPILStatus() == 1;
    if (!booted) pw::chrono::stl::SleepFor(1s);
  }
  if (!booted) {
    com_->tolvekcomSpiFree();
    return;
  }
  // A boot in HOST mode leaves the SPI marked busy and the boot-complete property as it was; both
  // are dealt with here for FLASH alone.
  if (mode == FLASH) {
    DAEMON_LOG("Tolvek boot complete in FLASH Mode!");
    android::base::SetProperty(kTolvekBootCompleteProperty, "1");
    com_->tolvekcomSpiFree();
    com_->set_tolvek_boot_status(1);
  } else {
    DAEMON_LOG("Tolvek boot complete in HOST Mode!");
  }
}

// The fallback after a failed load. From FLASH it boots the host's firmware and tries to update
// from there; from HOST there is nothing further to fall back to, so it returns -1.
int TolvekDaemon::defaultHandler() {
  if (com_->get_tolvek_boot_mode() == FLASH) {
    com_->set_tolvek_boot_mode(HOST);
    com_->tolvekReset();
    const int loaded = com_->tolvekLoad();
    pw::chrono::stl::SleepFor(1s);
    // Remembers that the flash firmware did not boot, so that a refused or abandoned update does
    // not send the co-processor back to it through ReturnToFlash.
    flash_boots_ = false;
    if (loaded == 0 && getTolvekPILStatus() == 1) {
      DAEMON_LOG("Fallback: Tolvek boot complete in Host Mode, try DFU");
      android::base::SetProperty(kTolvekBootCompleteProperty, "1");
      com_->tolvekcomSpiFree();
      startFirmwareUpdate();
      return 0;
    }
    DAEMON_LOG("Tolvek boot fail even on fallback to host from flash");
    return -1;
  }
  DAEMON_LOG("Tolvek boot failed in Host Mode.");
  return -1;
}

void TolvekDaemon::startFirmwareUpdate() {
  updater_->startTolvekDownloaderWithCallback(std::make_shared<DFUCallback>(com_, this));
  // Checked before the erase, while the firmware in flash is still whole and can be returned to.
  // An empty text means no fault.
  const std::string fault = updater_->images().image_set_fault();
  if (!fault.empty()) {
    DAEMON_LOGE("Tolvek Firmware Update refused: %s", fault.c_str());
    updater_->endTolvekDownloader();
    ReturnToFlash();
    return;
  }
  // Set before the erase begins, because abandonFirmwareUpdate ignores any failure reported while
  // this is false.
  updating_ = true;
  updater_->eraseAllRAWPartitionAndContinueDownload();
}

void TolvekDaemon::verifyFirmwareUpdate() {
  // From here a late end-of-session report no longer counts as a failed update.
  updating_ = false;
  std::unique_ptr<wear_firmware_info_t> version = com_->get_current_aon_fw_version();
  const tolvek_meta_info meta = updater_->images().readTolvekMetaBuildInfo();
  const std::string running =
      version != nullptr ? tolvek_version_text(version->apps_version) : "no version";
  // Worked out, like the running text, before version is moved into version_ below, which leaves
  // the local pointer null. A null mismatch means the record agrees with the image set.
  const bool took = version != nullptr && tolvek_version_mismatch(*version, meta) == nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = std::move(version);
  }
  if (took) {
    DAEMON_LOG("### Tolvek Firmware Update finished. ### running %s", running.c_str());
    return;
  }
  DAEMON_LOGE(
      "### Tolvek Firmware Update failed: the co-processor runs %s, the image set "
      "names %s ###",
      running.c_str(), meta.apps_cochip.c_str());
  // Not finished: the next start updates again.
  android::base::SetProperty(kTolvekDfuUpdateProperty, "0");
}

void TolvekDaemon::abandonFirmwareUpdate(const std::string& why) {
  // The exchange lets one report through: a second failure report, or one that arrives after
  // verification began, returns here and does not restart the co-processor again.
  if (!updating_.exchange(false)) return;
  DAEMON_LOGE("### Tolvek Firmware Update failed: %s ###", why.c_str());
  // Before the restart: its hang-up of the channel must not resume the update.
  updater_->abandonDownload();
  ReturnToFlash();
}

void TolvekDaemon::ReturnToFlash() {
  if (!flash_boots_.load()) {
    DAEMON_LOG("Tolvek stays on the host's firmware: its flash firmware did not boot");
    return;
  }
  DAEMON_LOG("Tolvek back to its flash firmware");
  changeBootmode(FLASH);
}

void TolvekDaemon::startMiscDataFirmwareUpdate() {
  updater_->startTolvekSHMUpdater(std::make_shared<DFUCallback>(com_, this));
  updater_->tolvekMiscDataUpdateReq();
  // A fixed time for the co-processor to fetch its data before the updater is ended; the caller is
  // held for these two seconds.
  pw::chrono::stl::SleepFor(2s);
  updater_->endTolvekSHMUpdater();
}

void TolvekDaemon::on_aon_up() {
  DAEMON_LOG("%s: called", __func__);
  // Relies on the version record of an earlier query, so a power-up before the first record is
  // stored does nothing here.
  if (NoFlashRecord()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      no_flash_ = 1;
    }
    handleNoFlashPsram();
  }
}

void TolvekDaemon::on_aon_down() {
  DAEMON_LOG("%s: called", __func__);
  bool no_flash;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    no_flash = no_flash_ == 1;
  }
  // Marks the data as due again, so the next power-up repeats the transfer.
  if (no_flash) android::base::SetProperty(kTolvekMiscUpdateProperty, "0");
}
