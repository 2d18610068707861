#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_debug.h"

#include "pw_log/log.h"
#include "vud/vud_mem.h"

namespace vud {
namespace {

std::atomic<VudDebugTable*> g_table{nullptr};
refcount::reffed_ptr<VudDebugServer> g_server;

// Frees a reader's buffer when it goes out of scope.
class ScopedBuffer {
 public:
  explicit ScopedBuffer(uint32_t size)
      : data_(static_cast<uint8_t*>(VudAlloc(kVudHeapMain, size > 0 ? size : 1))) {}
  ~ScopedBuffer() { VudFree(data_); }
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;
  uint8_t* get() const { return data_; }

 private:
  uint8_t* data_;
};

}  // namespace

// --- Table ---

VudDebugTable::~VudDebugTable() { Deinit(); }

VudErr VudDebugTable::Init() {
  VudErr err = VudMutex::Create(kVudHeapMain, &mutex_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create debug buffer mutex with error %d.", err);
    return err;
  }
  dropped_events_ = 0;
  lost_events_ = 0;
  stored_events_ = 0;
  uint32_t capacity = kDefaultLogSize;
  err = VudRegistryMgr::FindNodeByPath("/debug", &node_);
  if (err == kErrNone) {
    unsigned int size = 0;
    err = node_->GetPropValue("sensor_event_log_size", &size);
    if (err == kErrNone) {
      capacity = size;
    } else if (err != kErrNotFound) {
      return err;
    }
  } else if (err != kErrNotFound) {
    return err;
  }
  return VudCircularBuffer::Create(capacity, kVudHeapMain, &ring_);
}

void VudDebugTable::Deinit() {
  delete ring_;
  ring_ = nullptr;
  node_.reset();
  VudMutex::Destroy(&mutex_);
}

VudErr VudDebugTable::MakeSpaceIfNeeded(uint32_t size) {
  while (ring_->free_space() < size) {
    uint8_t type = 0;
    // An empty ring that is still too small cannot take the record.
    VudErr err = ring_->Peek(1, &type);
    if (err != kErrNone) return err;
    if (type == kVudDebugEventNone || type > kVudDebugEventStopSampling) return kErrInvalidValue;
    if ((err = ring_->Advance(kVudDebugEventSizes[type])) != kErrNone) return err;
    dropped_events_.fetch_add(1, std::memory_order_relaxed);
    stored_events_.fetch_sub(1, std::memory_order_relaxed);
  }
  return kErrNone;
}

VudErr VudDebugTable::PeekBuffer(uint8_t* out, uint32_t capacity, uint32_t* length) {
  VudLockGuard guard(mutex_);
  const uint32_t used = ring_->used();
  if (used > capacity) return kErrBufferTooSmall;
  if (used > 0) {
    const VudErr err = ring_->Peek(used, out);
    if (err != kErrNone) return err;
  }
  *length = used;
  return kErrNone;
}

VudErr VudDebugTable::ReadAndResetBuffer(uint8_t* out, uint32_t capacity, uint32_t* length) {
  VudLockGuard guard(mutex_);
  const uint32_t used = ring_->used();
  if (used > capacity) return kErrBufferTooSmall;
  if (used > 0) {
    const VudErr err = ring_->Read(used, out);
    if (err != kErrNone) return err;
  }
  *length = used;
  dropped_events_ = 0;
  lost_events_ = 0;
  stored_events_ = 0;
  return kErrNone;
}

// --- Manager ---

VudErr VudDebugMgr::Init() {
  if (g_table.load() != nullptr) return kErrAlreadyExists;
  VudDebugTable* table = new (kVudHeapMain) VudDebugTable();
  if (table == nullptr) {
    PW_LOG_ERROR("Failed to create VUD Debug Table.");
    return kErrNoMem;
  }
  const VudErr err = table->Init();
  if (err != kErrNone) {
    delete table;
    return err;
  }
  g_table.store(table);
  return kErrNone;
}

void VudDebugMgr::Deinit() { delete g_table.exchange(nullptr); }

VudDebugTable* VudDebugMgr::GetTable() { return g_table.load(); }

VudErr VudDebugMgr::InitServer() {
  VudDebugServer* server = new (kVudHeapMain) VudDebugServer();
  if (server == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD debug server.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudDebugServer> held(server, refcount::kAdoptRef);
  const VudErr err = VudServerMgr::AddServer(server);
  if (err != kErrNone) return err;
  g_server = static_cast<refcount::reffed_ptr<VudDebugServer>&&>(held);
  return kErrNone;
}

void VudDebugMgr::DeinitServer() {
  if (!g_server) return;
  VudServerMgr::RemoveServer(g_server.get());
  g_server = nullptr;
}

// --- Server ---

VudDebugServer::VudDebugServer() : VudServer(&kVudDebugServerUuid) { set_name("Debug"); }

VudErr VudDebugServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqDebugBuffer) return ProcessDebugBufferReq(req);
  return VudServer::ProcessReq(req);
}

VudErr VudDebugServer::ProcessDebugBufferReq(VudServerReq* req) {
  VudDebugTable* table = VudDebugMgr::GetTable();
  if (table == nullptr) return kErrNotFound;
  const VudMsgDebugBufferReq* get = nullptr;
  VudErr err = req->GetMsgReq(&get);
  if (err != kErrNone) return err;
  const uint32_t capacity = table->capacity();
  ScopedBuffer buffer(capacity);
  if (buffer.get() == nullptr) return kErrNoMem;
  const uint32_t dropped = table->dropped_events();
  const uint32_t lost = table->lost_events();
  uint32_t length = 0;
  err = get->clear_buffer() ? table->ReadAndResetBuffer(buffer.get(), capacity, &length)
                            : table->PeekBuffer(buffer.get(), capacity, &length);
  if (err != kErrNone) return err;
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  auto bytes = fbb.CreateVector(buffer.get(), length);
  fbb.Finish(CreateVudMsgDebugBufferResp(fbb, bytes, static_cast<int32_t>(dropped),
                                         static_cast<int32_t>(lost)));
  VudServerResp resp;
  resp.SetRespType(kVudReqDebugBuffer);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

}  // namespace vud
