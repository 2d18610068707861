// tdmx::VmFileTransferClientIntfImpl and its factory (libvmfiletransfer).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "connection.h"
#include "tdmx/debug_log.h"
#include "tdmx/result.h"
#include "tdmx/vm_file_transfer.h"
#include "trace.h"

namespace tdmx {

// Moves whole files between local paths and a server in another virtual machine, and asks that
// server for file sizes and deletions. SetParameter and ProcessOps take op_lock_, unwrap a single
// record from the payload and hand it to a command method, which builds a fixed-size message and
// passes it to Exchange. File contents do not travel in the messages: they pass through a shared
// buffer whose handle the message carries, filled before a store is sent and read after a retrieve
// is answered. A retrieve starts with a size query, since the buffer must be allocated before the
// server can fill it. Init has to succeed before commands are sent.
#define FT "VmFileTransferClientIntfImpl::%s: "

// The designated initialisers must stay in the order in which ConnectionTexts declares its fields,
// and each format must take the arguments listed there after the function name that FT consumes.
// With always_log_response false, the response text is logged only when log-mask bit 18 is set.
const ConnectionTexts kFileTransferTexts = {
    .class_name = "VmFileTransferClientIntfImpl",
    .thread_name = "VMFileTransferClient_THREAD",
    .client_number = 0,
    .keep_ready_on_deinit = false,
    .trace_each_pass = false,
    .always_log_response = false,
    .open_failed = FT "Failed to open ovrtr fd: %s",
    .lookup = FT "Look up for the service with id: %d version: %d instance: %d",
    .lookup_failed = FT "Failed to look up the server: %d",
    .pipe_failed = FT "Call to pipe failed: %s",
    .init_again = nullptr,
    .init_done = FT "File transfer client service setup successful",
    .init_timeout = FT "VM server not found within %d ms",
    .null_object = FT "Error: Object pointer is null",
    .poll_failed = nullptr,
    .quit = FT "quit event received in event handler",
    .other_event = nullptr,
    .recv_again = nullptr,
    .recv_failed = nullptr,
    .decode_failed = FT "failed to decode incoming message",
    .server_ready = FT "server Ready: node: %u, port: %u",
    .no_server = FT "unable to find VM server",
    .server_death = FT "VmFileTransferClientIntfImpl: Server Death",
    .command_error = FT "Error processing command: %d, status: %d",
    .stray_answer = FT "Dropped an answer no command waits for: %d",
    .invalid_type = FT "Invalid command :%d",
    .thread_exited = FT "VMFileTransferClient_THREAD exited",
    .notify = FT "Notify VmFileTransfer server death",
    .no_notifier = FT "Invalid server_config_.notify_func nullptr",
    .deinit_not_done = nullptr,
    .closing_thread = nullptr,
    .joining = nullptr,
    .write_quit_failed = FT "Write to quit fd failed, error: %s",
    .thread_done = nullptr,
    .closed_socket = nullptr,
    .deinit_done = FT "Client object De-Initialized",
    .server_dead = FT "VmFileTransferClientIntfImpl: VM server is dead",
    .not_ready = FT "VM server is not ready",
    .cmd_null = FT "cmd is null",
    .send_failed_cmd = FT "Failed to send command: %d ret: %d",
    .send_failed = nullptr,
    .response = FT "response for cmd id: %d, status: %d",
    .no_response = FT "Failed to process command: %u",
    .answer_timeout = FT "No answer to command %u within %d ms",
};

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kNameField = 256;
// A query is the header and the name field, 16 + 256 = 272 bytes. A retrieve adds the 16 bytes
// that PutBuffer writes, giving 288. A store goes on past those with the caller's two bytes at
// offset 288. A delete carries no name field.
constexpr size_t kQuerySize = 272, kRetrieveSize = 288, kStoreSize = 296, kDeleteSize = 32;
// A query's answer is a header followed by one word, the file size, so 16 + 4 = 20 bytes; the
// other commands are answered by a header alone.
constexpr size_t kQueryAnswer = 20, kAnswer = 16;
constexpr uint32_t kClientId = 2;
enum Command : uint32_t { kRetrieve = 0, kStore = 1, kQuery = 2, kDelete = 3 };
constexpr uint32_t kBufferFormat = 26;

// Writes the least significant byte first whatever the host's byte order: 272 (0x110) becomes 10
// 01 00 00 in hex.
void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// The third word is the length of the whole message, header included, so it must equal the size
// later given to Exchange. The last word is the status, zero in a request.
void PutHeader(uint8_t* message, Command command, size_t size) {
  PutWord(message, kClientId);
  PutWord(message + 4, command);
  PutWord(message + 8, static_cast<uint32_t>(size));
  PutWord(message + 12, 0);
}

// The name field; false when the name (and its terminator) does not fit.
bool PutName(uint8_t* field, const std::string& name) {
  // Equality is refused too, which keeps one byte for the terminator: 255 characters fit, 256 do
  // not. Clearing the field first supplies that terminator and keeps stale stack bytes out of the
  // message.
  if (name.size() >= kNameField) return false;
  memset(field, 0, kNameField);
  memcpy(field, name.data(), name.size());
  return true;
}

// Fills 16 bytes: the 64-bit handle as two words, low half first, then the size the allocator
// reported, then the file's own length. The two sizes are sent apart because the allocation's size
// is the allocator's to report, while the file length says how many bytes are contents.
void PutBuffer(uint8_t* at, const BufferInfo& buffer, uint32_t file_size) {
  PutWord(at, static_cast<uint32_t>(buffer.allocation.mem_handle));
  PutWord(at + 4, static_cast<uint32_t>(buffer.allocation.mem_handle >> 32));
  PutWord(at + 8, buffer.allocation.size);
  PutWord(at + 12, file_size);
}

// Takes exactly one element: a count of 0 or 2 gives kInvalid, as does a null element, while a
// failure of GetPayload is passed on unchanged. The element is reached through the payload's own
// pointer, which is how a query's result gets back to the caller.
template <typename T>
int ReadSingle(const GenericPayload& payload, T*& element) {
  uint32_t count = 0;
  int rc = payload.GetPayload(element, &count);
  if (rc != kOk) return rc;
  if (element == nullptr || count != 1) return kInvalid;
  return kOk;
}

// Frees an allocated buffer on every way out.
class BufferScope {
 public:
  explicit BufferScope(BufferAllocator* allocator) : allocator_(allocator) {}
  ~BufferScope() {
    if (allocated_) allocator_->FreeBuffer(&info_);
  }
  // Both virtual machines are named in the request because one writes the contents and the other
  // reads them: the server writes on a retrieve, this side on a store. Call it once per scope,
  // since a failed second call would clear allocated_ and leave the first buffer unfreed.
  int Allocate(uint32_t size) {
    info_.request.size = size;
    info_.request.height = 1;
    info_.request.format = kBufferFormat;
    info_.request.buffer_count = 1;
    info_.request.access_control = {{BufferClient::kDisplayVm, BufferAccess(0b011)},
                                    {BufferClient::kServerVm, BufferAccess(0b011)}};
    int rc = allocator_->AllocateBuffer(&info_);
    // A failed allocation leaves this false, so the destructor does not hand FreeBuffer a
    // description that was never filled.
    allocated_ = rc == 0;
    return rc;
  }
  const BufferInfo& info() const { return info_; }

 private:
  BufferAllocator* allocator_;
  BufferInfo info_;
  bool allocated_ = false;
};

// One client with its own connection. The connection holds a single pending command and a single
// stored answer, so op_lock_ must cover a command from sending it to taking its answer.
class VmFileTransferClientIntfImpl final : public VmFileTransferIntf {
 public:
  VmFileTransferClientIntfImpl(const IpcServer& server, BufferAllocator* allocator)
      : allocator_(allocator), connection_(kFileTransferTexts, server) {}

  // Init and Deinit go straight to the connection without op_lock_, so a command still waiting for
  // its answer does not hold them back at this lock.
  int Init() override { return connection_.Init(); }
  int Deinit() override { return connection_.Deinit(); }

  // The lock is held for the whole operation, file copying included, so a second caller waits
  // until the first transfer has ended. A value outside the three cases, such as 3, gives kInvalid
  // and sends nothing.
  int SetParameter(VMFileTransferParams param, const GenericPayload& payload) override {
    std::lock_guard<std::mutex> op(op_lock_);
    int rc;
    switch (param) {
      case VMFileTransferParamRetrieve:
        rc = SetFileRetrieveCmd(payload);
        if (rc != kOk) {
          DebugError(FT "Failed to process the VMFileTransferParamRetrieve command: %d", __func__,
                     rc);
        }
        return rc;
      case VMFileTransferParamsStore:
        rc = SetFileStoreCmd(payload);
        if (rc != kOk) {
          DebugError(FT "Failed to process the VMFileTransferParamsStore command: %d", __func__,
                     rc);
        }
        return rc;
      case VMFileTransferParamDelete:
        return SetDeleteFileCmd(payload);
      default:
        DebugError(FT "Invalid param: %d", __func__, static_cast<int>(param));
        return kInvalid;
    }
  }

  // No parameter can be read back: the call succeeds and leaves the payload untouched.
  int GetParameter(VMFileTransferParams, GenericPayload*) override { return kOk; }

  int ProcessOps(VMFileTransferOps op, const GenericPayload& input,
                 GenericPayload* output) override {
    std::lock_guard<std::mutex> lock(op_lock_);
    if (op != VMFileTransferOpsQueryFile) {
      DebugError(FT "Invalid ops: %d", __func__, static_cast<int>(op));
      return kInvalid;
    }
    if (output == nullptr) {
      DebugError(FT "Out payload is null", __func__);
      return kInvalid;
    }
    int rc = ProcessFileQueryCmd(input, *output);
    if (rc != kOk) {
      DebugError(FT "Failed to process the VMFileTransferOpsQueryFile command: %d", __func__, rc);
    }
    return rc;
  }

 private:
  // Sends a command and checks the answer's size; 0, or the failure.
  int Exchange(const uint8_t* message, size_t size, size_t answer_size, uint8_t* answer) {
    int rc = connection_.SendCommand(message, size);
    if (rc != kOk) {
      // SendCommand returns the answer's status, so a failure can still leave an answer stored.
      // Taking it with no room copies nothing and drops it, so that the next command cannot pick
      // it up.
      connection_.TakeAnswer(nullptr, 0);
      return rc;
    }
    size_t got = connection_.TakeAnswer(answer, answer_size);
    // The exact size is required because callers read fixed offsets. A bare 16-byte header in
    // reply to a query, which needs 20, gives kNoData here, and the size word at offset 16 is not
    // read from unfilled memory.
    if (got != answer_size) {
      DebugError(FT "Invalid size of response buffer expected: %d, got: %d", "SendCommand",
                 static_cast<int>(answer_size), static_cast<int>(got));
      return kNoData;
    }
    return kOk;
  }

  // Sets size only on success. The name is checked before anything is sent, so one that is too
  // long costs no round trip.
  int QueryFile(const std::string& name, uint32_t& size) {
    uint8_t message[kQuerySize];
    if (!PutName(message + kHeader, name)) {
      DebugError(FT "File name too long: %d, expected length < 256", __func__,
                 static_cast<int>(name.size()));
      return kInvalid;
    }
    PutHeader(message, kQuery, kQuerySize);
    DebugInfo(FT "query file: %s", __func__, name.c_str());
    if (CommandLogging()) {
      DebugVerbose(FT "client: %d, cmd: %d, sz: %d, statu: %d", __func__, kClientId, kQuery,
                   static_cast<int>(kQuerySize), 0);
    }
    uint8_t answer[kQueryAnswer];
    int rc = Exchange(message, kQuerySize, kQueryAnswer, answer);
    if (rc != kOk) {
      // Exchange reports a wrong answer size as kNoData and has already logged it, so that code is
      // not logged a second time here.
      if (rc != kNoData) DebugError(FT "Failed to send command: %d", __func__, rc);
      return rc;
    }
    // The size follows the 16-byte header: bytes 00 10 00 00 in hex at offset 16 mean 4096.
    size = Word(answer + 16);
    if (CommandLogging()) {
      DebugVerbose(FT "File size from the query command: %d", __func__, static_cast<int>(size));
    }
    return kOk;
  }

  // The output record is checked before the input, so no command goes out when there is nowhere to
  // put the result. On any failure the output record keeps its old value.
  int ProcessFileQueryCmd(const GenericPayload& input, GenericPayload& output) {
    TraceScope trace(kFileTransferTexts.class_name, __func__);
    VMFileTransferQueryOutput* out = nullptr;
    int rc = ReadSingle(output, out);
    if (rc != kOk) {
      DebugError(FT "Failed to get payload for VMFileTransferQueryOutput: %d", __func__, rc);
      return rc;
    }
    VmFile* file = nullptr;
    rc = ReadSingle(input, file);
    if (rc != kOk) {
      DebugError(FT "Failed to get payload for VmFile: %d", __func__, rc);
      return rc;
    }
    uint32_t size = 0;
    rc = QueryFile(file->name, size);
    if (rc != kOk) {
      DebugError(FT "Failed to query file: %d", __func__, rc);
      return rc;
    }
    out->file_size = size;
    return kOk;
  }

  // Runs in four steps: query the size, allocate a buffer of that size, have the server fill it,
  // then copy it to the local path. The local file is not touched until the server has answered
  // with success.
  int SetFileRetrieveCmd(const GenericPayload& payload) {
    TraceScope trace(kFileTransferTexts.class_name, __func__);
    auto start = std::chrono::steady_clock::now();
    VMFileTransferRetrieveInput* input = nullptr;
    int rc = ReadSingle(payload, input);
    if (rc != kOk) {
      DebugError(FT "Failed to get payload for VMFileTransferRetrieveInput: %d", __func__, rc);
      return rc;
    }
    uint32_t file_size = 0;
    rc = QueryFile(input->server_name, file_size);
    // An empty server file is refused as well, since a mapping of zero length cannot be made.
    // Whatever the query's own failure was, the caller sees kInvalid; the original code appears
    // only in the log.
    if (rc != kOk || file_size == 0) {
      DebugError(FT "Query file failed, ret = %d, file_sz %d", __func__, rc,
                 static_cast<int>(file_size));
      return kInvalid;
    }
    // The scope outlives the exchange and the copy below, so the buffer stays allocated while
    // either side uses it and is freed on each return from here on.
    BufferScope buffer(allocator_);
    rc = buffer.Allocate(file_size);
    if (rc != kOk) {
      DebugError(FT "Failed to allocate buffer: %d", __func__, rc);
      return rc;
    }
    const BufferInfo& info = buffer.info();
    if (CommandLogging()) {
      DebugVerbose(FT "Buffer allocated with fd: %d mem_handle: %llu and size: %d", __func__,
                   info.allocation.fd, static_cast<unsigned long long>(info.allocation.mem_handle),
                   static_cast<int>(info.allocation.size));
      DebugVerbose(FT "mem hdl: %d", __func__, static_cast<int>(info.allocation.mem_handle));
    }
    uint8_t message[kRetrieveSize];
    PutHeader(message, kRetrieve, kRetrieveSize);
    if (!PutName(message + kHeader, input->server_name)) return kInvalid;  // checked by the query
    // Lands at offset 16 + 256 = 272, directly behind the name field, and fills the message to its
    // 288 bytes.
    PutBuffer(message + kHeader + kNameField, info, file_size);
    uint8_t answer[kAnswer];
    rc = Exchange(message, kRetrieveSize, kAnswer, answer);
    if (rc != kOk) {
      // The distinction only picks the log text; the code is returned unchanged in both cases.
      if (rc == kIoError) {
        DebugError(FT "Failed to Retrieve the remote file: %d", __func__, rc);
      } else {
        DebugError(FT "Failed to send command: %d", __func__, rc);
      }
      return rc;
    }
    // Copies the queried length rather than the allocation's size, so any extra room in the buffer
    // does not end up in the local file.
    rc = CopyBufferToFile(info.allocation.fd, file_size, input->local_path);
    if (rc != kOk) {
      DebugError(FT "Failed to Copy buffer to local file: %d", __func__, rc);
      return rc;
    }
    DebugInfo(FT "local file path: %s", __func__, input->local_path.c_str());
    if (CommandLogging()) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
      DebugVerbose(FT "time taken for get file: %d", __func__, static_cast<int>(ms));
    }
    return kOk;
  }

  // Puts the local file into a shared buffer first and then sends its base name with the buffer's
  // handle, because the server can read the buffer as soon as the command reaches it.
  int SetFileStoreCmd(const GenericPayload& payload) {
    TraceScope trace(kFileTransferTexts.class_name, __func__);
    VMFileTransferStoreInput* input = nullptr;
    int rc = ReadSingle(payload, input);
    if (rc != kOk) {
      DebugError(FT "Failed to get payload for VMFileTransferStoreInput: %d", __func__, rc);
      return rc;
    }
    const std::string& path = input->local_path;
    // Both slash kinds separate directories: /data/cal/panel.bin is stored as panel.bin, and a
    // path without a separator is used whole. Only this last part has to fit the name field, so
    // the directory may be longer.
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() >= kNameField) {
      DebugError(FT "File name too long: %d, expected length < 256", __func__,
                 static_cast<int>(name.size()));
      return kInvalid;
    }
    struct stat st;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The tests run in order: fstat is reached only with an open descriptor, and st_size is looked
    // at only once fstat has filled it. The upper limit is there because the message and the
    // allocation request carry the size in 32 bits.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size > UINT32_MAX) {
      DebugError(FT "Error: File open failed: %s", __func__, path.c_str());
      if (fd >= 0) close(fd);
      return kNoData;
    }
    // The file was opened only to be measured; CopyFileToBuffer opens it again by path.
    close(fd);
    uint32_t file_size = static_cast<uint32_t>(st.st_size);
    BufferScope buffer(allocator_);
    rc = buffer.Allocate(file_size);
    if (rc != kOk) {
      DebugError(FT "Failed to allocate raw buffer: %d", __func__, rc);
      return rc;
    }
    const BufferInfo& info = buffer.info();
    rc = CopyFileToBuffer(info.allocation.fd, info.allocation.size, path);
    if (rc != kOk) {
      DebugError(FT "Failed to copy the file to buffer: %d", __func__, rc);
      // Each failure of the copy is reported to the caller as kIoError, whatever code
      // CopyFileToBuffer gave.
      return kIoError;
    }
    uint8_t message[kStoreSize];
    PutHeader(message, kStore, kStoreSize);
    // The result needs no check, as the length was tested against the same limit above.
    PutName(message + kHeader, name);
    PutBuffer(message + kHeader + kNameField, info, file_size);
    // The caller's two bytes go in unchanged at offsets 288 and 289 (16 + 256 + 16), followed by
    // two zero bytes.
    message[kHeader + kNameField + 16] = input->server_bytes[0];
    message[kHeader + kNameField + 17] = input->server_bytes[1];
    message[kHeader + kNameField + 18] = 0;
    message[kHeader + kNameField + 19] = 0;
    uint8_t answer[kAnswer];
    rc = Exchange(message, kStoreSize, kAnswer, answer);
    if (rc != kOk) {
      if (rc == kIoError) {
        DebugError(FT "Failed to store file to remote server: %d", __func__, rc);
      } else {
        DebugError(FT "Failed to send command: %d", __func__, rc);
      }
      return rc;
    }
    DebugInfo(FT "Successfully stored to remote server: %s", __func__, name.c_str());
    return kOk;
  }

  // Names no file: the server gets the caller's two words at offsets 16 and 20 and two bytes at 24
  // and 25, passed on uninterpreted. No shared buffer is involved.
  int SetDeleteFileCmd(const GenericPayload& payload) {
    TraceScope trace(kFileTransferTexts.class_name, __func__);
    VMFileTransferDeleteInput* input = nullptr;
    int rc = ReadSingle(payload, input);
    if (rc != kOk) {
      DebugError(FT "Failed to get payload for VMFileTransferDeleteInput: %d", __func__, rc);
      return rc;
    }
    // Cleared up front because offsets 26 to 31 are not written below and would otherwise send
    // whatever was on the stack.
    uint8_t message[kDeleteSize] = {};
    PutHeader(message, kDelete, kDeleteSize);
    PutWord(message + kHeader, input->words[0]);
    PutWord(message + kHeader + 4, input->words[1]);
    message[kHeader + 8] = input->bytes[0];
    message[kHeader + 9] = input->bytes[1];
    uint8_t answer[kAnswer];
    rc = Exchange(message, kDeleteSize, kAnswer, answer);
    if (rc != kOk) {
      if (rc == kIoError) {
        DebugError(FT "Failed to delete demura files to remote server: %d", __func__, rc);
      } else {
        DebugError(FT "Failed to send command: %d", __func__, rc);
      }
      return rc;
    }
    return kOk;
  }

  static int CopyFileToBuffer(int buffer_fd, uint32_t buffer_size, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      DebugError(FT "Error: File open failed: %s", __func__, path.c_str());
      return kNoData;
    }
    struct stat st;
    // Measured again because the file was closed after the buffer was sized. One that has since
    // grown past the buffer is refused before any byte is read, which keeps the loop below inside
    // the mapping.
    if (fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(buffer_size)) {
      DebugError(FT "Error: File size is bigger than the allocated buffer", __func__);
      close(fd);
      return kNoData;
    }
    size_t size = static_cast<size_t>(st.st_size);
    // The mapping must be shared: with a private one the writes would stay in this process's own
    // copy and not reach the buffer.
    void* map = mmap(nullptr, buffer_size, PROT_READ | PROT_WRITE, MAP_SHARED, buffer_fd, 0);
    if (map == MAP_FAILED) {
      DebugError(FT "Failed to map the calibration buffer: %s", __func__, strerror(errno));
      close(fd);
      return kNoData;
    }
    size_t done = 0;
    // One read may return less than asked for, so the loop continues from where the last one
    // stopped. An end of file or an error leaves done short of size, which is reported after the
    // mapping and the descriptor are released.
    while (done < size) {
      ssize_t got = read(fd, static_cast<uint8_t*>(map) + done, size - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    munmap(map, buffer_size);
    close(fd);
    if (done != size) {
      DebugError(FT "Error: Failed to read all the contents from file", __func__);
      return kNoData;
    }
    return kOk;
  }

  // Maps the buffer before opening the file, because opening truncates it: if the mapping fails,
  // an existing local file keeps its contents. The size must not be zero, which the retrieve has
  // already ruled out.
  static int CopyBufferToFile(int buffer_fd, uint32_t size, const std::string& path) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, buffer_fd, 0);
    if (map == MAP_FAILED) {
      DebugError(FT "Failed to map the calibration buffer: %s", __func__, strerror(errno));
      return kNoData;
    }
    // Truncation keeps the tail of a longer old file from surviving behind the new contents.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      DebugError(FT "Error opening the file", __func__);
      munmap(map, size);
      return kNoData;
    }
    size_t done = 0;
    // A write may also take only part of what it is given, so the rest is offered again from the
    // new offset.
    while (done < size) {
      ssize_t put = write(fd, static_cast<const uint8_t*>(map) + done, size - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    close(fd);
    munmap(map, size);
    if (done != size) {
      DebugError(FT "Error opening the file", __func__);
      return kNoData;
    }
    return kOk;
  }

  // Borrowed, not owned: the allocator has to outlive the client, which uses it for each retrieve
  // and store.
  BufferAllocator* const allocator_;
  std::mutex op_lock_;
  // Declared last and therefore destroyed first; its destructor runs Deinit when the client is
  // still initialised, while the other members still exist.
  Connection connection_;
};

class VmFileTransferClientFactIntfImpl final : public VmFileTransferClientFactIntf {
 public:
  std::shared_ptr<VmFileTransferIntf> CreateVmFileTransferClient(
      IpcServer server, BufferAllocator* allocator) override {
    // The null allocator is turned away here because BufferScope calls through the pointer without
    // testing it. A null notifier is accepted.
    if (server.service_id != kVmFileServerService || server.version != 1 || server.instance != 1 ||
        allocator == nullptr) {
      DebugError("VmFileTransferClientFactIntfImpl::%s: Invalid arguments", __func__);
      return nullptr;
    }
    // Each call makes a separate client with its own connection and op_lock_; the caller still has
    // to call Init on it.
    return std::make_shared<VmFileTransferClientIntfImpl>(server, allocator);
  }
};

}  // namespace
}  // namespace tdmx

// C linkage gives the symbol its plain name for lookup at run time, and default visibility exports
// it even if the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) tdmx::VmFileTransferClientFactIntf*
GetVmFileTransferClientFactIntf() {
  // One factory for the library's life, never deleted.
  static auto* factory = new tdmx::VmFileTransferClientFactIntfImpl();
  return factory;
}
