/*
 * Serves the co-processor's dump channel: requests arrive through the channel's callback, are
 * handled under one lock and are answered over the same channel. A CONNECT records the ids that
 * name a backing file and creates it full of zeros; writes and reads then stay within that file's
 * size, so they need an earlier CONNECT to have made it. The lock guards the channel pointer and
 * the connection state. A channel is moved out under the lock and destroyed after its release,
 * because its callbacks take the same lock.
 */
#include "copro_fw_update/tolvek_rma.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_zlink.h"
#include "pathroot/pathroot.h"

namespace {

// Lays the words out little-endian, four bytes each and without padding: Words({1, 2}) is 01 00 00
// 00 02 00 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t at = 0;
  for (uint32_t word : words) {
    dfu_write_le32(&bytes[at], word);
    at += 4;
  }
  return bytes;
}

}  // namespace

tolvek_rma::~tolvek_rma() {
  // Declared outside the locked block, so the channel is closed once the lock is free; a reader
  // waiting for the lock in a callback can then finish and be joined.
  std::unique_ptr<zlink_interface> channel;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    channel = std::move(channel_);
  }
}

bool tolvek_rma::connected() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return channel_ != nullptr;
}

void tolvek_rma::startTolvekRmaConnection() {
  TOLVEK_LOGI("%s: called", __func__);
  std::unique_ptr<zlink_interface> earlier;
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  TOLVEK_LOGE("About to register callbacks with zlinkInterface %p",
              static_cast<void*>(channel_.get()));
  // A channel started before is closed (its reader joined) before the new one.
  earlier = std::move(channel_);
  // Closing under the lock could deadlock: the join would wait for a reader that is itself waiting
  // for this lock.
  lock.unlock();
  earlier.reset();
  lock.lock();
  channel_ =
      std::make_unique<tolvek_zlink>(zlink_conn_config{kZlinkRmaChannel, kZlinkRmaReadLength});
  TOLVEK_LOGD("About to register callbacks with zlinkInterface %p",
              static_cast<void*>(channel_.get()));
  // Both callbacks hold a bare `this`, so the channel must not outlive the client; the destructor
  // closes it first.
  channel_->register_cb(
      [this](const uint8_t* data, size_t length) { rma_conn_res_event_cb(data, length); },
      [this](zlink_interface_error error) { rma_conn_error_cb(error); });
  // The lock stays held during the connect. An open failure reported on this thread enters the
  // recursive lock again, sees `connecting_` and just sets `open_failed_`.
  connecting_ = true;
  open_failed_ = false;
  channel_->connect_interface(true);
  connecting_ = false;
  if (open_failed_) {
    earlier = std::move(channel_);
    lock.unlock();
    earlier.reset();
  }
}

void tolvek_rma::rma_conn_error_cb(zlink_interface_error error) {
  TOLVEK_LOGE("conn_error_cb =%d", static_cast<int>(error));
  // Other errors are logged and leave the channel in place.
  if (error != ZLINK_OPEN_FAILED) return;
  std::unique_ptr<zlink_interface> channel;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Reported from inside connect_interface: deleted once it has returned.
    if (connecting_) {
      open_failed_ = true;
      return;
    }
    channel = std::move(channel_);
  }
}

// Returns 0 when there is no channel, otherwise what send_request returns. The frame is built
// before the lock is taken.
int tolvek_rma::send_aon_request(uint32_t type, const uint8_t* payload, size_t length) {
  TOLVEK_LOGD("send_aon_request");
  const std::vector<uint8_t> frame = build_rma_frame(type, payload, length);
  TOLVEK_LOGD("send_aon_request %x", dfu_read_le32(frame.data()));
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!channel_) {
    TOLVEK_LOGE("zlinkInterface != nullptr");
    return 0;
  }
  return channel_->send_request(frame.data(), frame.size());
}

// The three numbers are joined in decimal without a separator: memory id 2, name word 1 and last 2
// give "212".
std::string tolvek_rma::FileName(uint32_t last) const {
  return std::to_string(file_memory_id_) + std::to_string(file_name_word_) + std::to_string(last);
}

void tolvek_rma::rma_conn_res_event_cb(const uint8_t* bytes, size_t length) {
  TOLVEK_LOGD("received res or event");
  rma_frame frame;
  if (!parse_rma_frame(bytes, length, frame)) {
    TOLVEK_LOGE("ZLINK_int frame of %zu bytes dropped: bad length or CRC", length);
    return;
  }
  // Held while the request is handled and answered; send_aon_request takes it again on this
  // thread, which is why it is recursive.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  switch (frame.type) {
    case RMA_CONNECT:
      HandleConnect(frame, length);
      break;
    case RMA_DATA_WRITE: {
      TOLVEK_LOGI("ZLINK_int received DATA_WRITE and len %d", static_cast<int>(frame.length));
      const uint32_t file_id = frame.word(12);
      const uint32_t echo = frame.word(16);
      const uint32_t offset = frame.word(20);
      const uint32_t count = frame.word(24);
      const std::string path = kRmaDirectory + FileName(file_id);
      int written = -1;
      // The count comes from the sender, so it is checked against the data really carried;
      // otherwise the write would read beyond the frame.
      if (count > frame.data_size) {
        TOLVEK_LOGE("DATA_WRITE of %u bytes carries %zu", count, frame.data_size);
      } else {
        written = AppendToFile(path, offset, count, frame.data);
      }
      // The answer repeats the file id, the echo word and the requested count, also on failure;
      // just the last word tells the outcome, 0 for written and 1 for not.
      const std::vector<uint8_t> payload =
          Words({file_id, client_value_, echo, count, written == 0 ? 0u : 1u});
      send_aon_request(RMA_DATA_WRITE_RESP, payload.data(), payload.size());
      break;
    }
    case RMA_DATA_READ: {
      TOLVEK_LOGI("ZLINK_int received DATA_READ 1");
      const uint32_t file_id = frame.word(12);
      const uint32_t echo = frame.word(16);
      // The file is chosen by the memory id of the last CONNECT, while the id in the request is
      // merely sent back.
      const std::vector<uint8_t> data =
          readFile(FileName(memory_id_), frame.word(20), frame.word(24));
      TOLVEK_LOGI("prepare DATA_READ data:");
      // The fourth word is the length asked for. The bytes that follow may be fewer, or none when
      // the file is missing or the offset lies past its end.
      std::vector<uint8_t> payload = Words({file_id, client_value_, echo, frame.word(24), 0});
      payload.insert(payload.end(), data.begin(), data.end());
      send_aon_request(RMA_DATA_READ_RESP, payload.data(), payload.size());
      break;
    }
    case RMA_DISCONNECT: {
      TOLVEK_LOGI("ZLINK_int received DISCONNECT ");
      // Answers and changes nothing else: the channel, the ids and the file remain.
      const std::vector<uint8_t> payload = Words({memory_id_, client_value_, frame.word(16), 0});
      send_aon_request(RMA_DISCONNECT_RESP, payload.data(), payload.size());
      break;
    }
    default:
      TOLVEK_LOGE("ZLINK_int invalid cmd id");
  }
}

void tolvek_rma::HandleConnect(const rma_frame& frame, size_t size) {
  TOLVEK_LOGI("ZLINK_int received CONNECT ");
  // The CRC was checked with the frame (parse_rma_frame): the two agree.
  TOLVEK_LOGI("ZLINK_int received CRC %d and CRC calculated %d size %d ",
              static_cast<int>(frame.crc), static_cast<int>(frame.crc), static_cast<int>(size));
  const uint32_t memory_id = frame.word(16);
  const uint32_t name_word = frame.word(20);
  const uint32_t region = frame.word(24);
  const uint32_t client = frame.word(36);
  TOLVEK_LOGI("memory_id received CONNECT %d,partition_sz_bytes %d, client_priv %d ",
              static_cast<int>(memory_id), static_cast<int>(region), static_cast<int>(client));
  // Refused before any state changes, so the ids of an earlier CONNECT stay in force, and no
  // answer is sent.
  if (region > kRmaMaxRegionBytes) {
    TOLVEK_LOGE("region of %u bytes is larger than %u, CONNECT refused", region,
                kRmaMaxRegionBytes);
    return;
  }
  memory_id_ = memory_id;
  client_value_ = client;
  file_memory_id_ = memory_id;
  file_name_word_ = name_word;
  const std::string path = kRmaDirectory + FileName(memory_id);
  const std::string resolved = vek::pathroot::Resolve(path);
  struct stat info {};
  // An existing file is left alone, so a repeated CONNECT keeps the dump already written. stat
  // needs the resolved path, whereas Open is given the plain one.
  if (::stat(resolved.c_str(), &info) == 0) {
    TOLVEK_LOGE("file exists %s  ", path.c_str());
  } else {
    vek::pathroot::MakeParentDirs(path);
    const int fd =
        vek::pathroot::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      TOLVEK_LOGE("File opening failed");
    } else {
      // The zeros give the file its size, which later bounds reads and writes. A region of 100000
      // bytes takes a chunk of 65536 and one of 34464.
      std::vector<uint8_t> zeros(64 * 1024, 0);
      uint32_t left = region;
      off_t position = 0;
      while (left > 0) {
        const size_t chunk = std::min<size_t>(left, zeros.size());
        const ssize_t wrote = ::write(fd, zeros.data(), chunk);
        if (wrote <= 0) break;
        left -= static_cast<uint32_t>(wrote);
        position += wrote;
      }
      TOLVEK_LOGI("size of file %d ", static_cast<int>(position));
      ::close(fd);
    }
  }
  // Sent for a new and for an existing file alike. Six words after the 12-byte header make a
  // 36-byte answer.
  const std::vector<uint8_t> payload = Words({client_value_, 0, memory_id_, 3, 4096, 4096});
  send_aon_request(RMA_CONNECT_RESP, payload.data(), payload.size());
}

std::vector<uint8_t> tolvek_rma::readFile(const std::string& file_name, uint32_t offset,
                                          uint32_t length) {
  const std::string path = kRmaDirectory + file_name;
  TOLVEK_LOGI("readFile Path : %s and size :%d ", path.c_str(), static_cast<int>(length));
  const int fd = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    TOLVEK_LOGE("File open failed : %s", path.c_str());
    return {};
  }
  struct stat info {};
  std::vector<uint8_t> bytes;
  if (::fstat(fd, &info) == 0 && offset < static_cast<uint64_t>(info.st_size)) {
    const uint64_t available = static_cast<uint64_t>(info.st_size) - offset;
    // The smallest of the three wins: at offset 65500 of a 65536-byte file, a request for 100
    // bytes yields 36.
    const size_t count = static_cast<size_t>(std::min<uint64_t>({length, available, kRmaMaxData}));
    bytes.resize(count);
    const ssize_t got = ::pread(fd, bytes.data(), count, offset);
    // Trims the buffer to what was read; a failed read gives an empty result.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  TOLVEK_LOGI("read : %d", static_cast<int>(bytes.size()));
  return bytes;
}

// Overwrites in place at `offset` and never grows or creates the file. Returns 0 when all bytes
// were written and -1 otherwise.
int tolvek_rma::AppendToFile(const std::string& path, uint32_t offset, uint32_t length,
                             const uint8_t* bytes) {
  const int fd = vek::pathroot::Open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    TOLVEK_LOGE("Cannot open file %s", path.c_str());
    return -1;
  }
  struct stat info {};
  int result = -1;
  if (::fstat(fd, &info) == 0) {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // The sum is taken in 64 bits so that it cannot wrap. In a 65536-byte file, 512 bytes at 65024
    // end exactly at the limit and pass; at 65280 they would end at 65792 and are refused.
    if (offset <= size && static_cast<uint64_t>(offset) + length <= size) {
      TOLVEK_LOGI("write to file : %d", static_cast<int>(length));
      // A zero length succeeds without a write, even at the very end of the file; a partial write
      // counts as failure.
      if (length == 0 || ::pwrite(fd, bytes, length, offset) == static_cast<ssize_t>(length))
        result = 0;
    }
  }
  ::close(fd);
  return result;
}
