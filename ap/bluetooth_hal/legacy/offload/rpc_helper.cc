#include "bluetooth_hal/legacy/offload/rpc_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"
#include "bt_offload_rpc.pb.h"
#include "mcu_supervisord/data_link/ap_check.h"
#include "pathroot/pathroot.h"
#include "pb_decode.h"
#include "pw_rpc/channel.h"

namespace android::hardware::bluetooth::hci {
namespace {

constexpr char kTag[] = "veder.rpc_helper";
constexpr char kOp[] = "GetSnoopLog";
constexpr uint32_t kService =
    pw::rpc::internal::Hash("vek.services.bt_offload.BtOffloadRpcService");
constexpr uint32_t kMethod = pw::rpc::internal::Hash("GetSnoopLogDataNextChunk");

// One chunk call's answer, filled on the link's thread.
struct Answer {
  std::mutex mutex;
  bool done = false;  // the call ended
  pw::Status status;
  std::vector<uint8_t> data;
  bool last = false;
  pw::sync::BinarySemaphore ended;
};

void Decode(Answer& answer, pw::ConstByteSpan payload, pw::Status status) {
  std::lock_guard lock(answer.mutex);
  answer.status = status;
  if (status.ok()) {
    pw::Result<SnoopLogChunk> chunk = DecodeSnoopLogChunk(payload);
    if (!chunk.ok()) {
      answer.status = chunk.status();
    } else {
      answer.data = std::move(chunk->data);
      answer.last = chunk->done;
    }
  }
  answer.done = true;
}

}  // namespace

pw::Result<SnoopLogChunk> DecodeSnoopLogChunk(pw::ConstByteSpan payload) {
  vek_services_bt_offload_GetSnoopLogResponseData message =
      vek_services_bt_offload_GetSnoopLogResponseData_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(payload.data()), payload.size());
  if (!pb_decode(&stream, vek_services_bt_offload_GetSnoopLogResponseData_fields, &message)) {
    return pw::Status::DataLoss();
  }
  SnoopLogChunk chunk;
  chunk.data.assign(message.data.bytes, message.data.bytes + message.data.size);
  chunk.done = message.done;
  return chunk;
}

RpcHelper::RpcHelper()
    : link_(transport_, pw::ByteSpan(link_buffer_), kPacketSize, kPacketSize),
      client_(pw::ByteSpan(packet_buffer_)),
      endpoint_("VeDer", kChannelId, client_),
      connection_(link_, endpoint_, pw::ByteSpan(read_buffer_)),
      connection_client_(connection_) {
  transaction_.release();
}

void RpcHelper::GetSnoopLog(std::string_view path_view) {
  if (!IsBtSnoopLogModeOn()) return;
  if (!transaction_.try_acquire()) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Another transaction in progress", kOp);
    return;
  }
  const std::string path(path_view);
  const std::string file_path = vek::pathroot::Resolve(path);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Opening connection", kOp);
  // A tunnel that keeps refusing would make the dump wait for ever: the
  // open gives up after kOpenTimeout.
  const pw::Status opened = connection_client_.OpenConnectionAndOptionallyWaitFor(
      std::chrono::duration_cast<std::chrono::nanoseconds>(kOpenTimeout));
  if (!opened.ok()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Connection failed: %s", opened.str());
  } else {
    int fd = -1;
    size_t written = 0;
    bool complete = false;
    for (;;) {
      Answer answer;
      pw::rpc::RawUnaryReceiver call;
      const pw::Status sent = client_.InvokeUnary(
          call, kChannelId, kService, kMethod, {},
          [&answer](pw::ConstByteSpan payload, pw::Status status) {
            Decode(answer, payload, status);
            answer.ended.release();
          },
          [&answer](pw::Status status) {
            Decode(answer, {}, status);
            answer.ended.release();
          });
      if (!sent.ok() || !answer.ended.try_acquire_for(kCallTimeout)) {
        if (sent.ok()) {
          __android_log_print(ANDROID_LOG_ERROR, kTag,
                              "%s: GetSnoopLogDataNextChunk rpc: Timed out", kOp);
        } else {
          __android_log_print(ANDROID_LOG_ERROR, kTag,
                              "%s: GetSnoopLogDataNextChunk rpc: status: %s", kOp, sent.str());
        }
        break;  // `call` goes with this scope: a late answer finds no call
      }
      std::lock_guard lock(answer.mutex);
      if (!answer.status.ok()) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: GetSnoopLogDataNextChunk rpc: status: %s",
                            kOp, answer.status.str());
        break;
      }
      if (!answer.data.empty()) {
        if (fd < 0) {
          fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
          if (fd < 0) {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Unable to create %s: %s", kOp,
                                path.c_str(), strerror(errno));
            break;
          }
        }
        size_t at = 0;
        while (at < answer.data.size()) {
          const ssize_t n = ::write(fd, answer.data.data() + at, answer.data.size() - at);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          at += static_cast<size_t>(n);
        }
        if (at != answer.data.size()) {
          __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Unable to write %s: %s", kOp,
                              path.c_str(), strerror(errno));
          break;
        }
        written += at;
      }
      if (answer.last) {
        complete = true;
        break;
      }
    }
    if (fd >= 0) {
      ::close(fd);
      if (!complete) {
        ::unlink(file_path.c_str());  // an unfinished log is no log
      } else {
        __android_log_print(ANDROID_LOG_INFO, kTag,
                            "%s: Writing MCU Snoop Log to file: %s (%d bytes)", kOp, path.c_str(),
                            static_cast<int>(written));
        if (::chmod(file_path.c_str(), 0660) != 0) {
          __android_log_print(ANDROID_LOG_ERROR, kTag, "Unable to change file permissions: %s",
                              path.c_str());
        }
      }
    }
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: Closing connection", "operator()");
  if (!connection_client_.CloseConnectionAndOptionallyWaitFor(std::nullopt)) {
    DL_FATAL(kTag, "Assert failed: CloseConnectionAndOptionallyWaitFor(std::nullopt)");
  }
  transaction_.release();
}

}  // namespace android::hardware::bluetooth::hci
