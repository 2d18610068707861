// tdmx::VmIpcClientUvmIntfImpl and its factory (libvmipcclient).
#include <cstring>
#include <mutex>

#include "connection.h"
#include "tdmx/debug_log.h"
#include "tdmx/result.h"
#include "tdmx/vm_ipc_client.h"
#include "trace.h"

namespace tdmx {

#define IPC "VmIpcClientUvmIntfImpl::%s: "

const ConnectionTexts kIpcClientTexts = {
    .class_name = "VmIpcClientUvmIntfImpl",
    .thread_name = "VmIpcClientUvm_THREAD",
    .client_number = 1,
    .keep_ready_on_deinit = true,
    .trace_each_pass = true,
    .always_log_response = true,
    .open_failed = IPC "Failed to open ovrtr fd: %s",
    .lookup = IPC "Look up for the service with id: %d version: %d instance: %d",
    .lookup_failed = IPC "Failed to look up the server %d",
    .pipe_failed = IPC "Call to pipe failed: %s",
    .init_again = IPC "Init is already done, init_done_ %d",
    .init_done = IPC "Successfully setup connection with the Server",
    .init_timeout = IPC "VM server not found within %d ms",
    .null_object = IPC "Error: Object pointer is null",
    .poll_failed = IPC "Failed to poll, ret %d, errno %s",
    .quit = IPC "Received kInterVMEventQuit",
    .other_event = IPC "Received kInterVMEventMessage, revents %d",
    .recv_again = IPC "Failed to recvfrom, ret %d, errno %s",
    .recv_failed = IPC "Exiting the InterVm Listener thread",
    .decode_failed = IPC "Failed to decode incoming message",
    .server_ready = IPC "Server Ready, node: %u, port: %u",
    .no_server = IPC "unable to find VM server",
    .server_death = IPC "VmIpcClientUvmIntfImpl: Server Death",
    .command_error = IPC "Error processing command: %d, status: %d",
    .stray_answer = IPC "Dropped an answer no command waits for: %d",
    .invalid_type = IPC "Invalid command: %d",
    .thread_exited = IPC "VmIpcClientUvm_THREAD exited",
    .notify = IPC "Notify VmIpcClient server death",
    .no_notifier = IPC "Invalid server_config_.notify_func nullptr",
    .deinit_not_done = IPC "Init is not done, init_done_ %d",
    .closing_thread = IPC "closing event thread",
    .joining = IPC "joining thread",
    .write_quit_failed = IPC "Write to quit fd failed, error: %s",
    .thread_done = IPC "thread exited",
    .closed_socket = IPC "closed ovrtr",
    .deinit_done = nullptr,
    .server_dead = IPC "VmIpcClientUvmIntfImpl: VM server is dead",
    .not_ready = IPC "VM server is not ready",
    .cmd_null = IPC "cmd is null",
    .send_failed_cmd = nullptr,
    .send_failed = IPC "Failed to send command: ret: %d",
    .response = IPC "response for cmd id: %d, status: %d",
    .no_response = IPC "Failed to process command",
    .answer_timeout = IPC "No answer to command %u within %d ms",
};

namespace {

constexpr uint32_t kHeader = 16;

uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// The message a payload holds, read whatever its record type: element
// size at least the header, data present.
struct Message {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;  // element size times count
};

int ReadMessage(const GenericPayload& payload, Message& message) {
  uint32_t count = 0;
  int rc = payload.GetRawPayload(message.bytes, &count);
  if (rc != kOk) return rc;
  if (payload.element_size() < kHeader || message.bytes == nullptr || count == 0) {
    message.bytes = nullptr;
    return kInvalid;
  }
  message.size = payload.element_size() * count;
  return kOk;
}

class VmIpcClientUvmIntfImpl final : public VmIpcClientIntf {
 public:
  explicit VmIpcClientUvmIntfImpl(const IpcServer& server) : connection_(kIpcClientTexts, server) {}

  int Init() override { return connection_.Init(); }
  int Deinit() override { return connection_.Deinit(); }
  int SetParameter(VmIpcClientParams, const GenericPayload&) override { return kOk; }
  int GetParameter(VmIpcClientParams, GenericPayload*) override { return kOk; }

  int ProcessOps(VmIpcClientOps op, const GenericPayload& input, GenericPayload* output) override {
    std::lock_guard<std::mutex> lock(op_lock_);
    if (op != VmIpcClientOpsSendCommand) {
      DebugError(IPC "Invalid command: %d", __func__, static_cast<int>(op));
      return kInvalid;
    }
    TraceScope trace(kIpcClientTexts.class_name, __func__);
    if (output == nullptr) {
      DebugError(IPC "Error: Invalid input", __func__);
      return kInvalid;
    }
    Message command;
    int rc = ReadMessage(input, command);
    if (rc != kOk) {
      DebugError(IPC "Failed to get in-payload error: %d, cmd %p", __func__, rc,
                 static_cast<void*>(command.bytes));
      return rc;
    }
    uint32_t command_size = Word(command.bytes + 8);
    if (command.size != command_size) {
      DebugError(IPC "Error, exp sz: %d, actual sz: %d", __func__, static_cast<int>(command_size),
                 static_cast<int>(command.size));
      return kInvalid;
    }
    Message answer;
    rc = ReadMessage(*output, answer);
    if (rc != kOk) {
      DebugError(IPC "Failed to get out-payload, error: %d", __func__, rc);
      return rc;
    }
    uint32_t answer_size = Word(answer.bytes + 8);
    if (answer.size != answer_size) {
      DebugError(IPC "Error, exp sz: %d, actual sz: %d", __func__, static_cast<int>(answer_size),
                 static_cast<int>(answer.size));
      return kInvalid;
    }
    DebugVerbose(IPC "client: %d, cmd: %d", __func__, static_cast<int>(Word(command.bytes)),
                 static_cast<int>(Word(command.bytes + 4)));
    rc = connection_.SendCommand(command.bytes, command.size);
    if (rc < 0) {
      DebugError(IPC "Failed to send command: %d", __func__,
                 static_cast<int>(Word(command.bytes + 4)));
      connection_.TakeAnswer(nullptr, 0);
      return rc;
    }
    size_t got = connection_.TakeAnswer(answer.bytes, answer.size);
    if (got != answer_size) {
      DebugError(IPC "Invalid size of response buffer expected : %d, got : %d", __func__,
                 static_cast<int>(answer_size), static_cast<int>(got));
      return kNoData;
    }
    return kOk;
  }

 private:
  std::mutex op_lock_;
  Connection connection_;
};

class VmIpcClientUvmFactIntfImpl final : public VmIpcClientUvmFactIntf {
 public:
  std::shared_ptr<VmIpcClientIntf> CreateVmIpcClientIntf(IpcServer server) override {
    return std::make_shared<VmIpcClientUvmIntfImpl>(server);
  }
};

}  // namespace
}  // namespace tdmx

extern "C" __attribute__((visibility("default"))) tdmx::VmIpcClientUvmFactIntf*
GetVmIpcClientFactIntf() {
  // One factory for the library's life, never deleted.
  static auto* factory = new tdmx::VmIpcClientUvmFactIntfImpl();
  return factory;
}
