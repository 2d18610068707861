#include "copro_fw_update/tolvek_zlink.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/zlink_device.h"
#include "pw_chrono_stl/time_source.h"

namespace {

using pw::chrono::SystemClock;

constexpr auto kOpenRetryPause = std::chrono::seconds(1);
constexpr auto kWriteRetryPause = std::chrono::milliseconds(5);
constexpr auto kResponsePollStep = std::chrono::milliseconds(10);
constexpr auto kSlowWrite = std::chrono::nanoseconds(2000000001);
constexpr int kZeroLengthReads = 10;

constexpr size_t kDfuSizeAfter = 17;
constexpr size_t kRmaSizeAfter = 13;
constexpr size_t kRmaLengthOffset = 4;

// Failed sends in a row on this thread, for cutting off error callbacks that
// send again.
thread_local int t_failed_sends = 0;

}  // namespace

tolvek_zlink::tolvek_zlink(const zlink_conn_config& config)
    : name_(config.name != nullptr ? config.name : ""),
      initial_read_len_(config.initial_read_len),
      wakelock_(client_wakelock::get_instance()) {
  TOLVEK_LOGD("ZLINK_int conn = 0x%llx constructor", Id());
}

tolvek_zlink::~tolvek_zlink() {
  TOLVEK_LOGI("ZLINK_int conn = 0x%llx destructor", Id());
  closing_ = true;
  error_count_ = 0;
  Disconnect(true);
}

std::thread::id tolvek_zlink::reader_id() const { return reader_.get_id(); }
int tolvek_zlink::error_count() const { return error_count_.load(); }

int tolvek_zlink::register_cb(zlink_event_cb event_cb, zlink_error_cb error_cb) {
  TOLVEK_LOGV("ZLINK_int %s start ", __func__);
  auto callbacks = std::make_shared<zlink_register_cb>();
  callbacks->event_cb = std::move(event_cb);
  callbacks->error_cb = std::move(error_cb);
  {
    std::lock_guard<std::mutex> guard(callbacks_mutex_);
    callbacks_ = std::move(callbacks);
  }
  TOLVEK_LOGV("ZLINK_int %s completed ", __func__);
  return 0;
}

int tolvek_zlink::connect_interface(bool start_reader) {
  return Connect(name_, start_reader) == 0 ? 0 : -1;
}

void tolvek_zlink::disconnect_interface() { Disconnect(true); }

int tolvek_zlink::Connect(const std::string& name, bool start_reader) {
  const std::string path = "/dev/" + name;
  TOLVEK_LOGD("ZLINK_int zlink_connect waiting for _s_zlink_read_mutex");
  std::unique_lock<std::mutex> lock(mutex_);
  if (chnl_fd_.load() >= 1) {
    TOLVEK_LOGI("ZLINK_int channel is already opened");
    return -1;
  }
  int result = -ENODEV;
  for (int attempt = 0; attempt < kZlinkOpenAttempts; ++attempt) {
    TOLVEK_LOGD("ZLINK_int about to open zlink channel on dev node = %s", path.c_str());
    const int fd = zlink_device_open(path.c_str());
    if (fd >= 1) {
      TOLVEK_LOGD("ZLINK_int zlink open successful, fd = %d", fd);
      reconnecting_ = false;
      result = fd;
      break;
    }
    result = fd < 0 ? fd : -EBADF;
    TOLVEK_LOGE("ZLINK_int open on dev node = %s failed with errno = %d", path.c_str(), -result);
    pw::chrono::stl::SleepFor(kOpenRetryPause);
  }
  chnl_fd_ = result;
  if (result < 1) {
    TOLVEK_LOGE("ZLINK_int zlink_open failed");
    lock.unlock();
    std::shared_ptr<zlink_register_cb> callbacks;
    {
      std::lock_guard<std::mutex> guard(callbacks_mutex_);
      callbacks = callbacks_;
    }
    if (callbacks && !reconnecting_.load()) {
      TOLVEK_LOGV("ZLINK_int triggered error callback");
      if (callbacks->error_cb) callbacks->error_cb(ZLINK_OPEN_FAILED);
    }
    return -1;
  }
  if (start_reader && !reader_running_) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      TOLVEK_LOGE("ZLINK_int wake-up pipe failed with errno = %d, no reader", errno);
    } else {
      pipe_read_ = pipe_fds[0];
      pipe_write_ = pipe_fds[1];
      reader_running_ = true;
      reader_ = std::thread([this] { ReaderLoop(); });
    }
  }
  return 0;
}

void tolvek_zlink::Disconnect(bool stop_reader) {
  TOLVEK_LOGI("zlink_disconnect");
  if (stop_reader) {
    if (pipe_write_ >= 0) {
      const char stop = 'd';
      if (::write(pipe_write_, &stop, 1) != 1) {
        TOLVEK_LOGE("ZLINK write err on wakup pipe rrrno = %d no way to join readthread", errno);
      }
    }
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    reader_running_ = false;
    if (pipe_read_ >= 0) ::close(pipe_read_);
    if (pipe_write_ >= 0) ::close(pipe_write_);
    pipe_read_ = -1;
    pipe_write_ = -1;
  }
  const int fd = chnl_fd_.exchange(-1);
  if (fd >= 0 && zlink_device_close(fd) != 0) {
    TOLVEK_LOGE("ZLINK_int close on _s_chnl_fd = %d failed with errno = %d", fd, errno);
  }
}

void tolvek_zlink::CountError() { ++error_count_; }

void tolvek_zlink::ReaderLoop() {
  std::vector<uint8_t> buffer;
  for (;;) {
    const int fd = chnl_fd_.load();
    TOLVEK_LOGD("ZLINK waiting on poll wakeup_pipe %d zlink_fd %d", pipe_read_, fd);
    pollfd fds[2] = {{pipe_read_, POLLIN, 0}, {fd, POLLIN | POLLHUP, 0}};
    int ready = 0;
    if (!zlink_device_pending(fd)) {
      ready = ::poll(fds, 2, -1);
    } else {
      ready = 1;
      fds[1].revents = POLLIN;
    }
    bool good_cycle = true;
    if (ready == 0) {
      TOLVEK_LOGD("ZLINK_int poll time-out");
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      TOLVEK_LOGE("ZLINK_int poll failed with errno = %d, g_zlink_err_cnt = %d", errno,
                  error_count_.load());
      HandleError(-errno);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char byte = 0;
      if (::read(pipe_read_, &byte, 1) == 1 && byte == 'd') {
        TOLVEK_LOGD("ZLINK explicitly requested thread close");
        TOLVEK_LOGD("ZLINK thread exit");
        return;
      }
      continue;
    }
    const short events = fds[1].revents;
    if (events & POLLIN) {
      TOLVEK_LOGD("ZLINK_int received POLLIN event");
      buffer.assign(initial_read_len_, 0);
      const int result = ReadPacket(fd, buffer, initial_read_len_);
      if (result >= 1) {
        TOLVEK_LOGD("calling zlink response handler: ");
        HandleResponse(buffer);
      } else if (result == 0 && (events & POLLHUP)) {
        TOLVEK_LOGE("ZLINK_int POLLHUP event is received, AON CLIENT SSR occured");
        HandleError(kZlinkHangUp);
      } else {
        TOLVEK_LOGE("ZLINK_int read has failed with errno = %d, g_zlink_err_cnt = %d", -result,
                    error_count_.load());
        if (result < 0) {
          HandleError(result);
          good_cycle = false;
        }
      }
    } else if (events & (POLLHUP | POLLERR)) {
      TOLVEK_LOGE("ZLINK_int POLLHUP event is received, AON CLIENT SSR occured");
      HandleError(kZlinkHangUp);
    } else if (events & POLLNVAL) {
      // The descriptor went away (a reopen failed): wait for the stop byte.
      TOLVEK_LOGE("ZLINK_int received unregistered pollevent = %d", events);
      pollfd stop = {pipe_read_, POLLIN, 0};
      ::poll(&stop, 1, -1);
      continue;
    } else {
      TOLVEK_LOGE("ZLINK_int received unregistered pollevent = %d", events);
    }
    if (good_cycle) error_count_ = 0;
  }
}

size_t tolvek_zlink::SizeFromHeader(const std::vector<uint8_t>& buffer, size_t received,
                                    bool* too_large) const {
  size_t size = 0;
  size_t limit = 0;
  if (name_ == kZlinkDfuChannel && received >= kDfuSizeAfter) {
    size = dfu_read_le32(&buffer[kDfuLengthOffset]);
    limit = kDfuMaxFrame;
  } else if (name_ == kZlinkRmaChannel && received >= kRmaSizeAfter) {
    size = dfu_read_le32(&buffer[kRmaLengthOffset]);
    limit = kRmaMaxFrame;
  }
  *too_large = size > limit;
  TOLVEK_LOGD("ZLINK_int pkt size to be read = %d", static_cast<int>(size));
  return size;
}

int tolvek_zlink::ReadPacket(int fd, std::vector<uint8_t>& buffer, size_t length) {
  TOLVEK_LOGD("ZLINK_int zlink_read fd = %d buf_len = %zu", fd, length);
  if (length == 0) return 0;
  size_t expected = length;
  size_t received = 0;
  int again = 0;
  bool sized = false;
  while (received < expected) {
    const ssize_t got = zlink_device_read(fd, buffer.data() + received, expected - received);
    if (got > 0) {
      TOLVEK_LOGD("ZLINK_int partial read bytes = %d", static_cast<int>(got));
      received += static_cast<size_t>(got);
      if (!sized) {
        sized = true;
        bool too_large = false;
        expected = SizeFromHeader(buffer, received, &too_large);
        if (too_large) {
          TOLVEK_LOGE("ZLINK_int packet of %zu bytes is larger than a frame, dropped", expected);
          zlink_device_drop_packet(fd);
          CountError();
          return -EMSGSIZE;
        }
        if (expected == 0) {
          buffer.resize(received);
          break;
        }
        buffer.resize(expected);
      }
      // A frame is one packet: one that claims more than it carries ends
      // with the packet, and the packets after it stay theirs.
      if (received < expected && !zlink_device_pending(fd)) {
        TOLVEK_LOGE("ZLINK_int packet of %zu bytes claims %zu, delivered as it came", received,
                    expected);
        break;
      }
      continue;
    }
    if (got == 0) {
      if (received == 0) return 0;
      break;  // the packet ended early: deliver what came
    }
    if (got == -EAGAIN) {
      TOLVEK_LOGD("ZLINK_int read EAGAIN has occured on fd = %d", fd);
      if (++again >= kZlinkReadRetries) {
        CountError();
        TOLVEK_LOGE(
            "ZLINK_int read MAX_ZLINK_READ_RETRIES = %d has finished & g_zlink_err_cnt = %d",
            kZlinkReadRetries, error_count_.load());
        zlink_device_drop_packet(fd);
        return -EAGAIN;
      }
      continue;
    }
    CountError();
    TOLVEK_LOGE("ZLINK_int read failed with errno = %d", static_cast<int>(-got));
    return static_cast<int>(got);
  }
  if (received < buffer.size()) buffer.resize(received);
  TOLVEK_LOGD("ZLINK_int complete read bytes = %d", static_cast<int>(received));
  return static_cast<int>(received);
}

void tolvek_zlink::HandleResponse(const std::vector<uint8_t>& packet) {
  TOLVEK_LOGD("ZLINK_int conn = 0x%llx received indication", Id());
  if (closing_.load()) {
    TOLVEK_LOGD("ZLINK_int conn = 0x%llx indication is coming while connection is being closed",
                Id());
    return;
  }
  TOLVEK_LOGD("buffer_len %zu", packet.size());
  const std::vector<uint8_t> indication = packet;
  TOLVEK_LOGD("acquiring wakelock");
  wakelock_.get_n_locks(1);
  std::shared_ptr<zlink_register_cb> callbacks;
  {
    std::lock_guard<std::mutex> guard(callbacks_mutex_);
    callbacks = callbacks_;
  }
  if (callbacks) {
    int value = -1;
    if (indication.empty()) {
      TOLVEK_LOGD("ZLINK_int buffer len is 0");
    } else if (callbacks->event_cb) {
      callbacks->event_cb(indication.data(), indication.size());
      value = 0;
    }
    TOLVEK_LOGV("ZLINK_int triggered event callback, got value %d", value);
  }
  TOLVEK_LOGD("releasing wakelock");
  wakelock_.put_n_locks(1);
}

void tolvek_zlink::HandleError(int error, bool notify) {
  TOLVEK_LOGI("ZLINK_int zlink_error_handler received error = %d", error);
  std::shared_ptr<zlink_register_cb> callbacks;
  {
    std::lock_guard<std::mutex> guard(callbacks_mutex_);
    callbacks = callbacks_;
  }
  if (error == kZlinkHangUp) {
    TOLVEK_LOGD("ZLINK_int Inside POLLHUP error handler");
    reconnecting_ = true;
    Disconnect(false);
    TOLVEK_LOGD("ZLINK_int zlink error, trying to reconnect");
    Connect(name_, true);
    if (callbacks && callbacks->error_cb) {
      TOLVEK_LOGD("ZLINK_int triggered error callback");
      callbacks->error_cb(ZLINK_RECONNECTED);
    }
    return;
  }
  TOLVEK_LOGV("ZLINK_int waitig for _s_zlink_read_mutex");
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (++error_count_ > kZlinkErrorLimit) {
      TOLVEK_LOGE("ZLINK_int triggred ssr g_zlink_err_cnt = %d", error_count_.load());
      error_count_ = 0;
    }
  }
  if (notify && callbacks && callbacks->error_cb) callbacks->error_cb(ZLINK_IO_ERROR);
}

int tolvek_zlink::Write(const uint8_t* data, size_t length) {
  TOLVEK_LOGD(
      "ZLINK_int conn = 0x%llx write fd = %d buf_len = %zu, waiting for _s_zlink_read_mutex", Id(),
      chnl_fd_.load(), length);
  std::unique_lock<std::mutex> lock(mutex_);
  const int fd = chnl_fd_.load();
  if (fd < 0) {
    TOLVEK_LOGE("ZLINK_int conn = 0x%llx write is not permitted as_s_chnl_fd is -1", Id());
    return 0;
  }
  scoped_wakelock hold;
  size_t written = 0;
  int retries = 0;
  ssize_t last = 0;
  while (written < length) {
    last = zlink_device_write(fd, data + written, length - written);
    if (last > 0) {
      TOLVEK_LOGD("ZLINK_int conn = 0x%llx partial bytes written= %d", Id(),
                  static_cast<int>(last));
      written += static_cast<size_t>(last);
      continue;
    }
    if (last == 0) break;
    if (last == -EBUSY || last == -EAGAIN) {
      TOLVEK_LOGE("ZLINK conn = 0x%llx write failed with errno = %d", Id(),
                  static_cast<int>(-last));
      if (++retries >= kZlinkWriteRetries) {
        ++error_count_;
        TOLVEK_LOGE(
            "ZLINK_int conn = 0x%llx write MAX_ZLINK_WRITE_RETRIES = %d has finished on fd = %d & "
            "g_zlink_err_cnt = %d",
            Id(), kZlinkWriteRetries, fd, error_count_.load());
        return static_cast<int>(last);
      }
      pw::chrono::stl::SleepFor(kWriteRetryPause);
      continue;
    }
    ++error_count_;
    TOLVEK_LOGE("ZLINK_int conn = 0x%llx write has failed with errno = %d & g_zlink_err_cnt = %d",
                Id(), static_cast<int>(-last), error_count_.load());
    return static_cast<int>(last);
  }
  lock.unlock();
  TOLVEK_LOGI("ZLINK_int conn = 0x%llx complete bytes written= %d retries %d", Id(),
              static_cast<int>(written), retries);
  return static_cast<int>(last);
}

int tolvek_zlink::send_request(const uint8_t* data, size_t length) {
  if (reconnecting_.load()) {
    TOLVEK_LOGE("ZLINK_int conn = 0x%llx is reconnecting, cannot send request", Id());
    return -1;
  }
  TOLVEK_LOGD("ZLINK_int conn = 0x%llx is sending request", Id());
  const auto start = SystemClock::now();
  const int result = Write(data, length);
  if (result < 0) {
    TOLVEK_LOGE("ZLINK_int conn = 0x%llx zlink_write has failed", Id());
    // A callback that sends again lands here once more on this thread; after
    // a few failed sends in a row the callback is no longer called.
    const bool notify = t_failed_sends < kMaxNestedResends;
    if (!notify) {
      TOLVEK_LOGE("ZLINK_int conn = 0x%llx %d sends failed in a row, error callback not called",
                  Id(), t_failed_sends + 1);
    }
    ++t_failed_sends;
    HandleError(result, notify);
    --t_failed_sends;
  }
  const auto taken = SystemClock::now() - start;
  if (taken >= kSlowWrite) {
    TOLVEK_LOGI(
        "ZLINK_int conn = 0x%llx time taken to complete zlink_write is %lf secs", Id(),
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(taken).count()));
  }
  return result;
}

int tolvek_zlink::read_response(uint8_t* buffer, size_t length) {
  const int fd = chnl_fd_.load();
  if (fd < 0) return -1;
  scoped_wakelock hold;
  const auto deadline = SystemClock::now() + std::chrono::seconds(kZlinkResponseTimeoutSeconds);
  size_t received = 0;
  int zero_reads = 0;
  while (received < length) {
    if (!zlink_device_pending(fd)) {
      // Wait for input or a hang-up on the clock, not in poll.
      for (;;) {
        pollfd channel = {fd, POLLIN | POLLHUP, 0};
        const int ready = ::poll(&channel, 1, 0);
        if (ready > 0 && (channel.revents & POLLIN)) break;
        if (ready > 0) {
          if (channel.revents & POLLHUP) TOLVEK_LOGE("%s: SSR detected", name_.c_str());
          return -1;
        }
        if (ready < 0 && errno != EINTR) return -1;
        if (SystemClock::now() >= deadline) return -1;
        pw::chrono::stl::SleepFor(kResponsePollStep);
      }
    }
    const ssize_t got = zlink_device_read(fd, buffer + received, length - received);
    if (got > 0) {
      received += static_cast<size_t>(got);
      continue;
    }
    if (got == 0) {
      TOLVEK_LOGE("%s: Zero length packet received or hardware connection went off", name_.c_str());
      if (++zero_reads >= kZeroLengthReads) return -1;
      continue;
    }
    if (got == -EAGAIN) continue;
    TOLVEK_LOGE("%s: Read error: %s, rc %d", name_.c_str(), std::strerror(static_cast<int>(-got)),
                static_cast<int>(got));
    return -1;
  }
  return 0;
}
