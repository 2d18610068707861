/*
 * Runs the host side of a co-processor firmware update over one zlink channel.
 * startTolvekDownloaderWithCallback opens the channel and loads the image set, and an erase or a
 * state query then leads to the update request. From there the co-processor leads: each frame
 * reaching conn_res_event_cb selects the answer, be it an image size, a fragment or the session
 * end. Progress goes out through the registered callback. mutex_ guards the shared state, and
 * methods take it again while their caller holds it, so it has to be re-entrant.
 */
#include "copro_fw_update/tolvek_fw_updater.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "android-base/properties.h"
#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_zlink.h"

namespace {

// Lays the words end to end, four bytes each, so {1, 0, 0} becomes a 12-byte payload. An empty
// list gives an empty vector.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t at = 0;
  for (uint32_t word : words) {
    dfu_write_le32(&bytes[at], word);
    at += 4;
  }
  return bytes;
}

// The type is the index, so the order of the names has to follow the numeric message types. Slot 0
// is null and 14 names follow; type 0 and types from 15 up give nullptr, which callers must test
// before printing.
const char* TypeName(uint32_t type) {
  static constexpr const char* kNames[] = {nullptr,
                                           "MG_UPDT_REQ",
                                           "MG_UPDT_RESP",
                                           "IMG_INFO_REQ",
                                           "IMG_INFO_RESP",
                                           "IMG_OFFSET_REQ",
                                           "IMG_OFFSET_RESP",
                                           "CANCEL_UPDT_REQ",
                                           "CANCEL_UPDT_RESP",
                                           "IMG_UPDT_END_REQ",
                                           "IMG_UPDT_END_RESP",
                                           "SESSION_END_REQ",
                                           "SESSION_END_RESP",
                                           "DFU_SPCL_OPERATION_REQ",
                                           "DFU_SPCL_OPERATION_RESP"};
  return type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : nullptr;
}

// Always six decimals: 12 seconds reads "12.000000".
std::string Seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", seconds);
  return text;
}

}  // namespace

// An unknown state gives an empty string, not null, because handleDFUSplCmdResposnse builds a
// std::string straight from the result.
const char* dfu_state_name(uint32_t state) {
  switch (state) {
    case dfu_state_value(DFUState::INIT):
      return "INIT";
    case dfu_state_value(DFUState::INFO_REQ):
      return "INFO_REQ";
    case dfu_state_value(DFUState::OFFSET_REQ):
      return "OFFSET_REQ";
    case dfu_state_value(DFUState::SESSION_END_REQ):
      return "SESSION_END_REQ";
    case dfu_state_value(DFUState::CANCEL_UPDATE_REQ):
      return "CANCEL_UPDATE_REQ";
    default:
      return "";
  }
}

// Reads seven consecutive words without a length of its own to check, so the caller must pass a
// payload at least that long. The order of the assignments is the layout of the payload.
dfu_spcl_cmd_response dfu_spcl_from_payload(const uint32_t* words) {
  dfu_spcl_cmd_response response;
  response.operation = words[0];
  response.response_code = words[1];
  response.reserved = words[2];
  response.state = words[3];
  response.image_id = words[4];
  response.offset = words[5];
  response.fragment_len = words[6];
  return response;
}

tolvek_fw_updater::tolvek_fw_updater() {
  tolvek_deamon_log::set_tag("tolvek_fw_updater");
  tolvek_deamon_log::set_level(kTolvekLogVerbose);
  TOLVEK_LOGI("Set log level: %d", kTolvekLogVerbose);
}

// The channels are moved out under the lock but destroyed after the inner block has released it.
// Destroying them with mutex_ held could block against a channel callback that is waiting for the
// same mutex.
tolvek_fw_updater::~tolvek_fw_updater() {
  std::unique_ptr<zlink_interface> channel;
  std::unique_ptr<zlink_interface> shm;
  {
    Lock lock(mutex_);
    channel = std::move(channel_);
    shm = std::move(shm_channel_);
  }
}

// The static is initialised once even with concurrent first callers. The object is never deleted
// through this pointer, so its destructor does not run at process exit.
tolvek_fw_updater* tolvek_fw_updater::get_instance() {
  static tolvek_fw_updater* instance = new tolvek_fw_updater();
  return instance;
}

void tolvek_fw_updater::registerCallback(std::shared_ptr<Callback> callback) {
  TOLVEK_LOGI("registerCallback");
  Lock lock(mutex_);
  callback_ = std::move(callback);
}

// True means the session-end answer was sent, not that the co-processor already runs the new
// firmware. A new update request clears it.
bool tolvek_fw_updater::finished() const {
  Lock lock(mutex_);
  return finished_flag_ != 0;
}

// The shared_ptr copy keeps the callback alive if another thread replaces it during the call. Only
// the lock taken here is released first: many callers hold mutex_ themselves, so a callback must
// not wait for another thread that needs this object.
void tolvek_fw_updater::Report(const std::string& text, Status status) {
  std::shared_ptr<Callback> callback;
  {
    Lock lock(mutex_);
    callback = callback_;
  }
  if (callback) callback->handleDFUResponse(text, status);
}

void tolvek_fw_updater::ReportShm(const std::string& text, Status status) {
  std::shared_ptr<Callback> callback;
  {
    Lock lock(mutex_);
    callback = callback_;
  }
  if (callback) callback->handleSHMResponse(text, status);
}

// Reads channel_ without locking, so callers hold mutex_. They take a result of 1 or more as sent.
int tolvek_fw_updater::Send(uint32_t type, const std::vector<uint8_t>& payload) {
  return send_aon_request(channel_.get(), type, payload.empty() ? nullptr : payload.data(),
                          payload.size());
}

// Also called on a resume, so reported times count from the latest start or resume, not from the
// first attempt.
void tolvek_fw_updater::ResetStart() { start_time_ = std::time(nullptr); }

// The pointer is borrowed from images_ and must not be kept past a truncateFwResources call, so
// use it only while holding mutex_. An unknown ID gives nullptr.
const tolvek_fw_resource* tolvek_fw_updater::Resource(uint32_t image_id) const {
  for (const auto& resource : images_.fw_resources()) {
    if (resource->image_id == image_id) return resource.get();
  }
  return nullptr;
}

// May be called again with a channel already open: the channel is kept, while the callback is
// replaced, the abandoned mark cleared and the image set read afresh.
void tolvek_fw_updater::startTolvekDownloaderWithCallback(std::shared_ptr<Callback> callback) {
  TOLVEK_LOGI("startTolvekDownloaderWithCallback");
  Lock lock(mutex_);
  callback_ = std::move(callback);
  abandoned_ = false;
  if (!channel_) {
    channel_ =
        std::make_unique<tolvek_zlink>(zlink_conn_config{kZlinkDfuChannel, kZlinkDfuReadLength});
    TOLVEK_LOGI("About to register callbacks with zlinkInterface %p",
                static_cast<void*>(channel_.get()));
    // Registered before connecting, so that a frame or error arriving during the connect already
    // has a receiver.
    channel_->register_cb(
        [this](const uint8_t* data, size_t length) { conn_res_event_cb(data, length); },
        [this](zlink_interface_error error) { conn_error_cb(error); });
    // An open failure is reported from inside connect_interface; the channel
    // is deleted once connect_interface has returned.
    connecting_ = true;
    open_failed_ = false;
    channel_->connect_interface(true);
    connecting_ = false;
    // The lock is dropped first because endTolvekDownloader destroys the channel outside mutex_,
    // which a lock still held here would defeat. The image set is not loaded on this path.
    if (open_failed_) {
      lock.unlock();
      endTolvekDownloader();
      return;
    }
  }
  images_.truncateFwResources();
  images_.parsePartitionAndSaveFw(kTolvekPartitionTable);
}

void tolvek_fw_updater::eraseAllRAWPartitionAndContinueDownload() {
  TOLVEK_LOGI("eraseAllRAWPartitionAndContinueDownload");
  Lock lock(mutex_);
  if (!channel_) {
    TOLVEK_LOGE("zlinkInterface == nullptr");
    return;
  }
  ResetStart();
  // Makes eraseAllRAWPartition go on to the state query once nothing is left to erase, instead of
  // reporting the erase as done.
  continue_flag_ = 1;
  eraseAllRAWPartition();
}

// Requests at most one erase per call. The answer to it comes back through
// handleDFUSplCmdResposnse, which calls this again, so with one erasable partition the first call
// sends the erase and the second moves on.
void tolvek_fw_updater::eraseAllRAWPartition() {
  TOLVEK_LOGI("eraseAllRAWPartition");
  Lock lock(mutex_);
  for (const auto& resource : images_.fw_resources()) {
    if (resource->erased || !resource->erasable || resource->table_size == 0) continue;
    // Marked when requested, not when confirmed. A failed erase is therefore not repeated, and the
    // chain of calls is sure to end.
    resource->erased = 1;
    Report("Erase Requested for partition: " + resource->partition_name, STATUS_START);
    sendRAWFlashEraseReq(resource->offset, resource->table_size);
    return;
  }
  if (continue_flag_) {
    sendGetDFUStateReq();
  } else {
    Report("### Tolvek Flash Erase finished. ###", STATUS_DONE);
  }
}

// Operation 0 is the erase. The report prints decimal numbers: offset 0x300000 with length 0x10000
// appears as 3145728 and 65536.
void tolvek_fw_updater::sendRAWFlashEraseReq(uint32_t offset, uint32_t length) {
  TOLVEK_LOGI("sendRAWFlashEraseReq");
  Lock lock(mutex_);
  Send(DFU_SPCL_OPERATION_REQ, Words({0, offset, length}));
  Report("### Erasing Tolvek Flash Content. ###", STATUS_START);
  Report("Going for erase from offset: " + std::to_string(offset) +
             " to Length: " + std::to_string(length) + "...",
         STATUS_PROGRESS);
}

// Operation 1 asks for the state; the other two words are sent as zero. The answer decides the
// next step in handleDFUSplCmdResposnse.
void tolvek_fw_updater::sendGetDFUStateReq() {
  TOLVEK_LOGI("sendGetDFUStateReq");
  Lock lock(mutex_);
  Send(DFU_SPCL_OPERATION_REQ, Words({1, 0, 0}));
  Report("### Getting Tolvek DFU State. ###", STATUS_START);
}

void tolvek_fw_updater::tolvekFirmwareUpdateReq() {
  TOLVEK_LOGI("### Starting Tolvek Firmware Update. ###");
  Lock lock(mutex_);
  const tolvek_fw_resource* flash = Resource(kFlashImageId);
  // Only logged here; whether the set can be sent is decided by image_set_fault below.
  if (flash != nullptr && flash->data_size == 0) TOLVEK_LOGE("flash.bin file is not found");
  // An image set that cannot be sent whole is refused before the co-processor
  // is asked to take it.
  const std::string fault = images_.image_set_fault();
  if (!fault.empty()) {
    TOLVEK_LOGE("image set refused: %s", fault.c_str());
    Report(fault, STATUS_ERROR);
    return;
  }
  if (Send(MG_UPDT_REQ, mg_updt_req_payload()) >= 1) {
    // Written only after the request went out. The property stays "0" until sendSessionEndRes sets
    // "1", so an update cut short or cancelled is still marked as outstanding at the next start.
    android::base::SetProperty(kTolvekDfuUpdateProperty, "0");
    finished_flag_ = 0;
    Report("### Starting Tolvek Firmware Update. ###", STATUS_START);
    // Restarts the count, so the reported update time leaves out any erase that came before.
    ResetStart();
  }
}

double tolvek_fw_updater::timeTaken() {
  Lock lock(mutex_);
  const double seconds = std::difftime(std::time(nullptr), start_time_);
  TOLVEK_LOGI("Time taken is %.5f seconds.", seconds);
  return seconds;
}

void tolvek_fw_updater::conn_res_event_cb(const uint8_t* bytes, size_t length) {
  TOLVEK_LOGI("received res or event");
  // The channel hands on only frames that passed their checks (dfu_frame.h).
  pw::Result<dfu_frame_record> parsed = parse_dfu_frame(bytes, length);
  if (!parsed.ok()) {
    TOLVEK_LOGE("ZLINK_int frame of %zu bytes dropped", length);
    return;
  }
  const dfu_frame_record& record = *parsed;
  if (const char* name = TypeName(record.type)) TOLVEK_LOGI("ZLINK_int received %s ", name);
  Lock lock(mutex_);
  // Points into the parsed record, so it is valid only within this call.
  const uint32_t* words = record.payload.data();
  switch (record.type) {
    case MG_UPDT_REQ:
      Report("Received MG_UPDT_REQ", STATUS_PROGRESS);
      break;
    case MG_UPDT_RESP:
      Report("Received MG_UPDT_RESP", STATUS_PROGRESS);
      break;
    case IMG_INFO_REQ:
      Report("Time taken till from start = " + Seconds(timeTaken()), STATUS_PROGRESS);
      Report("Received MG_UPDT_RESP for ID: " + std::to_string(words[0]), STATUS_PROGRESS);
      sendtolvekImageInfoRes(words[0]);
      Report("Updating Device firmware with ID: " + std::to_string(words[0]), STATUS_PROGRESS);
      break;
    case IMG_INFO_RESP:
      Report("Received IMG_INFO_RESP", STATUS_PROGRESS);
      break;
    // The co-processor sets the pace: one fragment goes out per request. An image of 10000 bytes
    // asked for in 4096-byte steps takes three requests, the last at offset 8192.
    case IMG_OFFSET_REQ:
      sendtolvekImageOffsetRes(words[0], words[1], words[2]);
      break;
    case IMG_OFFSET_RESP:
      Report("Received IMG_OFFSET_RESP", STATUS_PROGRESS);
      break;
    // A cancel is only passed on as STATUS_END. The channel and images stay as they are until the
    // callback's owner calls abandonDownload or endTolvekDownloader.
    case CANCEL_UPDT_REQ:
      Report("Received CANCEL_UPDT_REQ", STATUS_END);
      break;
    case CANCEL_UPDT_RESP:
      Report("Received CANCEL_UPDT_RESP", STATUS_END);
      break;
    case IMG_UPDT_END_REQ:
      Report("Received IMG_UPDT_END_REQ", STATUS_PROGRESS);
      break;
    case IMG_UPDT_END_RESP:
      Report("Received IMG_UPDT_END_RESP", STATUS_PROGRESS);
      break;
    case SESSION_END_REQ:
      Report("Received SESSION_END_REQ", STATUS_PROGRESS);
      Report("Time taken in sec to update Firmware = " + Seconds(timeTaken()), STATUS_PROGRESS);
      sendSessionEndRes();
      break;
    case SESSION_END_RESP:
      Report("Received SESSION_END_RESP", STATUS_PROGRESS);
      break;
    case DFU_SPCL_OPERATION_RESP: {
      const dfu_spcl_cmd_response response = dfu_spcl_from_payload(words);
      Report("Received DFU_SPCL_OPERATION_RESP response code: " +
                 std::to_string(response.response_code),
             STATUS_PROGRESS);
      handleDFUSplCmdResposnse(response);
      break;
    }
    // DFU_SPCL_OPERATION_REQ also lands here: it has a name in TypeName, but it is a request this
    // side sends, not one it answers.
    default:
      TOLVEK_LOGE("ZLINK_int invalid cmd id");
      Report("Received INVALID CMD RESP", STATUS_ERROR);
  }
}

// An unknown image ID is still answered, with size 0, so the co-processor is not left waiting.
void tolvek_fw_updater::sendtolvekImageInfoRes(uint32_t image_id) {
  TOLVEK_LOGI("sendtolvekImageInfoRes %d", static_cast<int>(image_id));
  Lock lock(mutex_);
  const tolvek_fw_resource* resource = Resource(image_id);
  const uint32_t size = resource != nullptr ? resource->data_size : 0;
  Send(IMG_INFO_RESP, Words({image_id, size, 0}));
  Report("Updating Image ID: " + std::to_string(image_id) + " size:" + std::to_string(size),
         STATUS_PROGRESS);
}

void tolvek_fw_updater::sendtolvekImageOffsetRes(uint32_t image_id, uint32_t offset,
                                                 uint32_t length) {
  TOLVEK_LOGI("sendtolvekImageOffsetRes ID=%d offset=%d fragment_len=%d",
              static_cast<int>(image_id), static_cast<int>(offset), static_cast<int>(length));
  Lock lock(mutex_);
  const tolvek_fw_resource* resource = Resource(image_id);
  uint32_t percent = 0;
  // Guards the division for an unknown or empty image. The figure covers what precedes this
  // fragment: offset 8192 of 10000 bytes reports 81, so the last fragment does not show 100.
  if (resource != nullptr && resource->data_size != 0) {
    percent = static_cast<uint32_t>(offset * 100u) / resource->data_size;
  }
  Report("Image ID: " + std::to_string(image_id) + " flash write " + std::to_string(percent) +
             "% Completed...",
         STATUS_PROGRESS);
  std::vector<uint8_t> payload = Words({image_id, offset, length});
  // The offset test comes before the subtraction, which would wrap for an offset past the end.
  // When the test fails, the answer still goes out with its three header words and no data.
  if (resource != nullptr && length != 0 && offset < resource->data.size()) {
    // The bytes that exist, and no more than a frame carries.
    size_t count = std::min<size_t>(length, resource->data.size() - offset);
    // With 10000 bytes, a request for 4096 at offset 8192 leaves 1808 to send. The header keeps
    // the requested length, and the cut is logged even for an ordinary short last fragment.
    count = std::min(count, kDfuMaxData);
    if (count < length) {
      TOLVEK_LOGE("fragment of %u bytes at %u cut to %zu", length, offset, count);
    }
    payload.insert(payload.end(), resource->data.begin() + offset,
                   resource->data.begin() + offset + static_cast<std::ptrdiff_t>(count));
  }
  Send(IMG_OFFSET_RESP, payload);
}

void tolvek_fw_updater::sendSessionEndRes() {
  TOLVEK_LOGI("sendSessionEndRes");
  Lock lock(mutex_);
  if (Send(SESSION_END_RESP, Words({0, 0, 0})) >= 1) {
    // The update is over only once the co-processor runs what it was sent;
    // the daemon checks that after booting it from its flash again.
    TOLVEK_LOGI("### Tolvek Firmware Update session ended. ###");
    android::base::SetProperty(kTolvekDfuUpdateProperty, "1");
    finished_flag_ = 1;
    Report("### Tolvek Firmware Update finished. ###", STATUS_SUCCESS);
  }
  // Dropped whether or not the answer was sent; repeating the session-end answer after a resume
  // needs no image data. Another update has to load the set again through
  // startTolvekDownloaderWithCallback.
  images_.truncateFwResources();
}

void tolvek_fw_updater::handleDFUSplCmdResposnse(const dfu_spcl_cmd_response& response) {
  Lock lock(mutex_);
  if (response.operation == 1) {
    if (response.response_code != 0) {
      Report("Get Tolvek DFU State Failed.", STATUS_ERROR);
      return;
    }
    const std::string name = dfu_state_name(response.state);
    // Without the flag the query was only a question: the state goes to the callback and nothing
    // is sent to the co-processor.
    if (!continue_flag_) {
      std::shared_ptr<Callback> callback = callback_;
      if (callback) callback->onDFUStateRecived(static_cast<DFUState>(response.state));
      return;
    }
    // Picks up at the step the co-processor is waiting on. INIT starts the update from the
    // beginning; the other cases send the answer it still lacks, for example OFFSET_REQ at offset
    // 4096 with length 4096 sends that fragment again. A cancel state or an unknown one sends
    // nothing.
    switch (response.state) {
      case dfu_state_value(DFUState::INIT):
        tolvekFirmwareUpdateReq();
        break;
      case dfu_state_value(DFUState::INFO_REQ):
        sendtolvekImageInfoRes(response.image_id);
        break;
      case dfu_state_value(DFUState::OFFSET_REQ):
        sendtolvekImageOffsetRes(response.image_id, response.offset, response.fragment_len);
        break;
      case dfu_state_value(DFUState::SESSION_END_REQ):
        sendSessionEndRes();
        break;
      default:
        break;
    }
    std::string detail;
    if (response.state == dfu_state_value(DFUState::INFO_REQ) ||
        response.state == dfu_state_value(DFUState::OFFSET_REQ)) {
      // Zero values are left out of the text, so a resume at the start of an image shows no
      // offset.
      if (response.image_id != 0) detail += " Image ID: " + std::to_string(response.image_id);
      if (response.state == dfu_state_value(DFUState::OFFSET_REQ)) {
        if (response.offset != 0) detail += " offset: " + std::to_string(response.offset);
        if (response.fragment_len != 0) {
          detail += " fragment_len: " + std::to_string(response.fragment_len);
        }
      }
    }
    Report("Current Tolvek DFU state = " + name + " " + detail, STATUS_PROGRESS);
  } else if (response.operation == 0) {
    Report(response.response_code != 0 ? "### Tolvek Flash Erase Failed. ###"
                                       : "### Tolvek Flash Erase finished. ###",
           STATUS_PROGRESS);
    // Runs after a failed erase too, moving on to the next partition or to the state query.
    eraseAllRAWPartition();
  }
}

void tolvek_fw_updater::conn_error_cb(zlink_interface_error error) {
  TOLVEK_LOGE("conn_error_cb =%d", static_cast<int>(error));
  if (error == ZLINK_OPEN_FAILED) {
    Report("Tolvek dfu channel open failed", STATUS_CHANNEL_FAILED);
    Lock lock(mutex_);
    // Inside connect_interface the channel is still in use further up the stack, so only the flag
    // is set and startTolvekDownloaderWithCallback does the teardown.
    if (connecting_) {
      open_failed_ = true;
      return;
    }
    lock.unlock();
    endTolvekDownloader();
    return;
  }
  Lock lock(mutex_);
  if (abandoned_) {
    TOLVEK_LOGI("conn_error_cb: the update was given up, not resumed");
    return;
  }
  // Any other error during an unfinished update leads to a state query, whose answer resumes the
  // transfer. Once the session has ended, the hang-up from the co-processor's restart must not
  // start it again.
  if (!finished_flag_) getCurrentDFUStateAndContinueDownload();
}

// Goes straight to the state query without erasing, since a resumed update may already have
// written part of the flash.
void tolvek_fw_updater::getCurrentDFUStateAndContinueDownload() {
  TOLVEK_LOGI("getCurrentDFUStateAndContinueDownload");
  Lock lock(mutex_);
  if (!channel_) {
    TOLVEK_LOGE("zlinkInterface == nullptr");
    return;
  }
  ResetStart();
  continue_flag_ = 1;
  sendGetDFUStateReq();
}

// Can be called with no channel open: the reset then does nothing and STATUS_END is still
// reported. As in the destructor, the channel is destroyed after the lock is released.
void tolvek_fw_updater::endTolvekDownloader() {
  TOLVEK_LOGI("endTolvekDownloader");
  std::unique_ptr<zlink_interface> channel;
  {
    Lock lock(mutex_);
    images_.truncateFwResources();
    channel = std::move(channel_);
  }
  channel.reset();
  Report("TolvekDownloader END", STATUS_END);
}

// Leaves the channel open, unlike endTolvekDownloader, but stops conn_error_cb from resuming when
// the co-processor restarts. The mark lasts until the next startTolvekDownloaderWithCallback.
void tolvek_fw_updater::abandonDownload() {
  TOLVEK_LOGI("abandonDownload");
  Lock lock(mutex_);
  abandoned_ = true;
  images_.truncateFwResources();
}

// Only the closing report carries STATUS_DONE, which tells the callback that the version lines are
// complete.
void tolvek_fw_updater::getTolvekVersionFromMeta() {
  const tolvek_meta_info meta = images_.readTolvekMetaBuildInfo();
  Report("### VERSION From META ###", STATUS_PROGRESS);
  Report("apps_cochip version: " + meta.apps_cochip, STATUS_PROGRESS);
  Report("btfw_cochip version: " + meta.btfw_cochip, STATUS_PROGRESS);
  Report("dsp_cochip  version: " + meta.dsp_cochip, STATUS_PROGRESS);
  Report("#########################", STATUS_DONE);
}
