// The NN library's five table operations and its parameter ids.
#include <algorithm>
#include <cstring>

#include "voice/nn_library.h"

namespace {

// The handle is the start of the block given to nn_init, so a plain cast recovers the instance. A
// null handle stays null, which nn_set_param and nn_get_param test right after calling this.
NnLibInstance* Inst(void* handle) { return static_cast<NnLibInstance*>(handle); }

// Reads through memcpy, so the buffer needs no 4-byte alignment. The index counts words: 2 reads
// bytes 8 to 11. There is no bounds check here, so the caller must know that 4 * index + 4 bytes
// are readable.
uint32_t Word(const void* p, uint32_t index) {
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(p) + 4 * index, 4);
  return w;
}

void PutWord(void* p, uint32_t index, uint32_t v) {
  std::memcpy(static_cast<uint8_t*>(p) + 4 * index, &v, 4);
}

// nn_init copies these values into ioParams, and PID 0x200B reports them whatever has been set
// since.
constexpr NnIoParams kDefaultIo{20, 16, 8000, 1, 1, 1, 0xFFFFFFFFu};

// Takes part in PID 0x200A before anything is stored. A rate such as 44100, a width other than 16
// bits, a channel count outside 1 to 2 or an output count outside 1 to 3 refuses the whole record.
bool IoValid(const NnIoParams& io) {
  const bool rate = io.sampleRate == 8000 || io.sampleRate == 16000 || io.sampleRate == 32000 ||
                    io.sampleRate == 48000;
  return io.bitsPerSample == 16 && rate && (io.nearChannels == 1 || io.nearChannels == 2) &&
         (io.farChannels == 1 || io.farChannels == 2) && io.outputCount >= 1 && io.outputCount <= 3;
}

// Ties a record's id to its bit in pendingFlags and to the instance's own copy of its bytes. That
// copy is separate from the one in config, and the bit tells which of the two is current.
struct RecordSlot {
  uint32_t pid;
  uint32_t bit;
  uint8_t* (*at)(NnLibInstance*);
};

// The lambda captures nothing, so it converts to a plain function pointer and the table can stay
// constant.
#define NN_SLOT(pid, bit, field)                        \
  {                                                     \
    pid, bit, [](NnLibInstance* i) { return i->field; } \
  }
// One row makes a record both settable and readable, and makes its id + 1 a default read, 0x100C
// excepted. SlotOf runs ahead of the switches in nn_set_param and nn_get_param, so an id listed
// here never reaches a case label there. nn_record_size has to know each id too.
const RecordSlot kSlots[] = {
    NN_SLOT(3, NN_PEND_3, rec3),
    NN_SLOT(5, NN_PEND_5, rec5),
    NN_SLOT(9, NN_PEND_9, rec9),
    NN_SLOT(11, NN_PEND_11, rec11),
    NN_SLOT(13, NN_PEND_13, rec13),
    NN_SLOT(15, NN_PEND_15, rec15),
    NN_SLOT(42, NN_PEND_42, rec42),
    NN_SLOT(44, NN_PEND_44, rec44),
    NN_SLOT(46, NN_PEND_46, rec46),
    NN_SLOT(48, NN_PEND_48, rec48),
    NN_SLOT(50, NN_PEND_50, rec50),
    NN_SLOT(58, NN_PEND_58, rec58),
    NN_SLOT(0x1005, NN_PEND_1005, rec1005),
    NN_SLOT(0x1007, NN_PEND_1007, rec1007),
    NN_SLOT(0x100B, NN_PEND_100B, rec100B),
    NN_SLOT(0x1016, NN_PEND_1016, rec1016),
    NN_SLOT(0x1020, NN_PEND_1020, rec1020),
    NN_SLOT(0x1024, NN_PEND_1024, rec1024),
    NN_SLOT(0x1026, NN_PEND_1026, rec1026),
    NN_SLOT(0x1028, NN_PEND_1028, rec1028),
};
#undef NN_SLOT

const RecordSlot* SlotOf(uint32_t pid) {
  for (const RecordSlot& s : kSlots) {
    if (s.pid == pid) return &s;
  }
  return nullptr;
}

// Default reads: the PID + 1 of a record (0x100B and 0x1009 have none).
const RecordSlot* DefaultSlotOf(uint32_t pid) {
  // PID 6 gives the slot of record 5. PID 0x100C would give that of 0x100B, but is turned down
  // here and falls through to the monitor read.
  if (pid == 0 || pid - 1 == 0x100B) return nullptr;
  return SlotOf(pid - 1);
}

// Gives null until a data block large enough to hold the state has been handed over. Readers that
// accept a null state, such as the load report, can therefore be called before the layout.
NnProcState* State(NnLibInstance* inst) {
  return inst->dataMem != nullptr && inst->dataMemSize >= sizeof(NnProcState)
             ? reinterpret_cast<NnProcState*>(inst->dataMem)
             : nullptr;
}

// The scratch size from the processing state's bins and rate factor.
uint32_t ScratchSize(const NnLibInstance& inst) {
  // The rate comes from config and not from ioParams, so a new 0x200A record counts only once it
  // has been carried into config. At 8000 Hz the result is 89856 + 8 x 257 = 91912; at 16000 Hz it
  // is 89856 + 8 x 513 + 1432 = 95392.
  const uint32_t n = inst.config.sampleRate == 8000 ? 257 : 513;
  const int32_t r = nn_rate_factor(inst.config.sampleRate);
  const uint32_t base = std::max<uint32_t>(89856 + 8 * n, 6840);
  switch (r) {
    case 1:
      return base;
    case 2:
      return base + 1432;
    case 4:
      return base + 4128;
    case 6:
      return base + 6392;
    default:
      return 656;
  }
}

// Model description (PID 0x19) size: 8 + 16 x n, or 8 without a readable
// container.
uint32_t ModelCount(const NnLibInstance& inst) {
  const uint8_t* hdr = nullptr;
  uint32_t size = 0;
  uint32_t tag = 0;
  // The header lookup serves as a validity check and its outputs go unused. It must pass before
  // the count at byte 22 is read, since with no model set there is no container to read from.
  if (nn_model_find(inst.modelPtr, inst.modelSize, 0, NN_QUERY_HEADER, &hdr, &size, &tag) !=
      NN_MODEL_OK) {
    return 0;  // unreadable, or no sub-model at all
  }
  uint16_t n;
  std::memcpy(&n, inst.modelPtr + 22, 2);
  return n;
}

// Answers PID 0x200E and changes state while doing so. Pending parameters go into config first
// because the size depends on them; the layout then runs with null memory, which yields only the
// size.
int32_t DataMemSizing(NnLibInstance* inst, uint32_t* answer) {
  const int32_t r = nn_apply_pending_params(&inst->config, inst);
  if (r != NN_OK) return r;
  uint32_t size = 0;
  const int32_t l = nn_layout_data_memory(&inst->config, nullptr, 0, &size, &inst->ioParams);
  if (l != NN_OK) return l;
  // Rounds up to a multiple of 8, so 4418 becomes 4424. Clearing ready afterwards makes the
  // instance wait for a new 0x200F layout, because the old one may not match the new config. An
  // error return above leaves all three fields as they were.
  inst->dataMemSize = (size + 7u) & ~7u;
  inst->dataMemUsed = 0;
  inst->ready = 0;
  *answer = inst->dataMemSize;
  return NN_OK;
}

}  // namespace

extern "C" {

int32_t nn_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_pid, void* /*static_cfg*/,
                       uint32_t rec_size, uint32_t* alignment) {
  // The size check comes first, so a short record gives NN_BAD_SIZE even when other arguments are
  // wrong too. Sixteen bytes cover words 0 and 2, which are touched below.
  if (rec_size < 16) return NN_BAD_SIZE;
  if (query_id != NN_MEM_QUERY || static_pid != static_cast<int32_t>(NN_PID_STATIC) ||
      mem_req == nullptr || alignment == nullptr) {
    return NN_FAIL;
  }
  // Word 0 is added to, not replaced, so the caller must have initialised it: 100 on entry becomes
  // 100 + NN_INSTANCE_SIZE. Word 2 is overwritten.
  PutWord(mem_req, 0, Word(mem_req, 0) + NN_INSTANCE_SIZE);
  PutWord(mem_req, 2, 30720);
  *alignment = 16;
  return NN_OK;
}

// Builds the instance in place at the start of the caller's block. Nothing is allocated, so the
// block must stay valid for as long as the handle is used.
int32_t nn_init(void** handle, void* memory, uint32_t size, void* static_cfg) {
  if (handle == nullptr || memory == nullptr || size < NN_INSTANCE_SIZE) return NN_FAIL;
  NnLibInstance* inst = Inst(memory);
  *handle = memory;
  inst->staticConfig = static_cfg != nullptr ? Word(static_cfg, 0) : 0;
  inst->pendingFlags = 0;
  inst->globalEffect = 0;
  inst->ready = 0;
  inst->ioParams = kDefaultIo;
  return NN_OK;
}

// Tuning records are only stored and flagged here. They reach config when a read of PID 0x200E
// applies what is pending, so a running layout keeps its old settings until then.
int32_t nn_set_param(void* handle, uint32_t pid, void* payload, uint32_t size) {
  NnLibInstance* inst = Inst(handle);
  if (inst == nullptr || payload == nullptr) return NN_FAIL;
  if (const RecordSlot* slot = SlotOf(pid)) {
    // The size must match exactly, and is checked before the copy so that a refused record changes
    // neither the stored bytes nor the pending bit.
    if (size != nn_record_size(pid)) return NN_BAD_SIZE;
    std::memcpy(slot->at(inst), payload, size);
    inst->pendingFlags |= slot->bit;
    return NN_OK;
  }
  switch (pid) {
    case NN_PID_ACCEL:
      if (size != 4) return NN_BAD_SIZE;
      inst->npxHandle = Word(payload, 0);
      inst->pendingFlags |= NN_PEND_17;
      return NN_OK;
    case NN_PID_STATIC:
      if (size != 4) return NN_BAD_SIZE;
      inst->staticConfig = Word(payload, 0);
      inst->pendingFlags |= NN_PEND_19;
      return NN_OK;
    case NN_PID_MODEL:
      // Only the pointer is kept, so the model must stay in place while the instance can still
      // look into it.
      inst->modelPtr = static_cast<const uint8_t*>(payload);
      inst->modelSize = size;
      inst->pendingFlags |= NN_PEND_39;
      return NN_OK;
    case 0x1009:
      if (size != 4) return NN_BAD_SIZE;
      inst->globalEffect = Word(payload, 0);
      inst->pendingFlags |= NN_PEND_1009;
      return NN_OK;
    case 0x2006:
      if (size != 8) return NN_BAD_SIZE;
      inst->tableRefs[0] = Word(payload, 0);
      inst->tableRefs[1] = Word(payload, 1);
      return NN_OK;
    case 0x200A: {
      if (size != sizeof(NnIoParams)) return NN_BAD_SIZE;
      // The record is checked in a local copy, so a refusal leaves the previous ioParams and the
      // pending bit alone.
      NnIoParams io;
      std::memcpy(&io, payload, sizeof(io));
      // An invalid record is refused as an invalid configuration, so the
      // adapter disables the module rather than run it on stale parameters.
      if (!IoValid(io)) return NN_INVALID;
      inst->ioParams = io;
      inst->pendingFlags |= NN_PEND_IO;
      return NN_OK;
    }
    case 0x200D:
      // Compares with the size stored by the last read of PID 0x200C, so that read has to come
      // first. The payload is the scratch memory itself and is kept by pointer; a larger block is
      // accepted, but only scratchMemSize bytes are cleared.
      if (size < inst->scratchMemSize) return NN_BAD_SIZE;
      inst->scratchMem = static_cast<uint8_t*>(payload);
      std::memset(inst->scratchMem, 0, inst->scratchMemSize);
      return NN_OK;
    case 0x200F: {
      if (size != 8) return NN_BAD_SIZE;
      uint8_t* mem;
      if (sizeof(void*) == 4) {
        // Here the payload holds an address word and a size word, unlike 0x200D, whose payload is
        // the memory.
        const uintptr_t address = Word(payload, 0);
        mem = reinterpret_cast<uint8_t*>(address);
      } else {
        // Wider hosts (fuzzing): the address word cannot hold a pointer.
        return NN_FAIL;
      }
      inst->dataMemSize = Word(payload, 1);
      inst->dataMem = mem;
      inst->dataMemUsed = 0;
      // Cleared before the layout runs, so a failing layout leaves the instance not ready. It is
      // set again only after success.
      inst->ready = 0;
      uint32_t used = 0;
      const int32_t r =
          nn_layout_data_memory(&inst->config, mem, inst->dataMemSize, &used, &inst->ioParams);
      if (r != NN_OK) return r;  // the adapter disables the module
      inst->dataMemUsed = used;
      inst->ready = 1;
      return NN_OK;
    }
    case 0xEEED:
      if (size != 4) return NN_BAD_SIZE;
      // Without a state the word is dropped and the call still succeeds.
      if (NnProcState* st = State(inst)) {
        st->diag[0] = Word(payload, 0);
        st->diag[1] = Word(payload, 0);
      }
      return NN_OK;
    default:
      return NN_FAIL;
  }
}

int32_t nn_get_param(void* handle, uint32_t pid, void* buffer, uint32_t capacity,
                     uint32_t* size_out) {
  NnLibInstance* inst = Inst(handle);
  if (inst == nullptr || buffer == nullptr) return NN_FAIL;
  // The capacity test precedes the copy, so a short buffer leaves both the buffer and size_out
  // untouched. A null size_out is allowed.
  auto answer = [&](const void* data, uint32_t n) {
    if (capacity < n) return NN_BAD_SIZE;
    std::memcpy(buffer, data, n);
    if (size_out != nullptr) *size_out = n;
    return NN_OK;
  };
  auto word = [&](uint32_t v) { return answer(&v, 4); };
  if (const RecordSlot* slot = SlotOf(pid)) {
    const uint32_t n = nn_record_size(pid);
    if (capacity < n) return NN_BAD_SIZE;
    // While the bit is pending the caller gets back the bytes as set. Once applied, the copy is
    // refreshed from config, so rounded and clamped values show: a filter length of 1499 in record
    // 5 then reads 1500.
    if ((inst->pendingFlags & slot->bit) == 0) nn_read_record(&inst->config, pid, slot->at(inst));
    return answer(slot->at(inst), n);
  }
  if (const RecordSlot* slot = DefaultSlotOf(pid)) {
    // Sized for record 0x1016, so no record in kSlots may be larger than that one.
    uint8_t rec[NN_REC1016_SIZE];
    const uint32_t n = nn_record_size(slot->pid);
    if (capacity < n) return NN_BAD_SIZE;
    nn_read_default_record(rec, slot->pid);
    return answer(rec, n);
  }
  switch (pid) {
    case 0x200A:
      return answer(&inst->ioParams, sizeof(NnIoParams));
    case 0x200B:
      return answer(&kDefaultIo, sizeof(NnIoParams));
    case 0x1009:
      return word(inst->globalEffect);
    case 0x100A:
      return word(0);
    case NN_PID_STATIC:
      return word(inst->staticConfig);
    case 0x1000: {
      const uint32_t v[2] = {0, 0x0B000200u};
      return answer(v, 8);
    }
    case 0x1A:
      return word(8 + 16 * ModelCount(*inst));
    case 0x19: {
      const uint32_t n = ModelCount(*inst);
      // Two header words, then four words per sub-model: 3 sub-models take 8 + 48 = 56 bytes.
      const uint32_t total = 8 + 16 * n;
      if (capacity < total) return NN_BAD_SIZE;
      uint8_t* out = static_cast<uint8_t*>(buffer);
      // Zeroing matters because word 4 + 4 * i is never written, and an entry whose chunk is
      // absent or not 32 bytes long is skipped below.
      std::memset(out, 0, total);
      PutWord(out, 0, n);
      PutWord(out, 1, inst->modelSize);
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* chunk = nullptr;
        uint32_t size = 0;
        uint32_t tag = 0;
        if (nn_model_find(inst->modelPtr, inst->modelSize, i, 1, &chunk, &size, &tag) ==
                NN_MODEL_OK &&
            size == 32) {
          PutWord(out, 2 + 4 * i, Word(chunk, 0));
          PutWord(out, 3 + 4 * i, Word(chunk, 1));
          PutWord(out, 5 + 4 * i, Word(chunk, 4));
        }
      }
      if (size_out != nullptr) *size_out = total;
      return NN_OK;
    }
    case 0x2007: {
      const NnProcState* st = State(inst);
      const uint32_t v[2] = {nn_reported_kpps(st), nn_reported_delay(st)};
      return answer(v, 8);
    }
    case 0x2008: {
      uint16_t vad;
      // Taken from config, so a record 0x100B still pending does not show here.
      std::memcpy(&vad, inst->config.rec100B, 2);
      return word(vad);
    }
    case 0x200C:
      if (capacity < 4) return NN_BAD_SIZE;
      // The read also stores the size that a later 0x200D set is checked against.
      inst->scratchMemSize = ScratchSize(*inst);
      return word(inst->scratchMemSize);
    case 0x200D:
    case 0x200F:
      if (capacity < 8) return NN_BAD_SIZE;
      // Fills in word 1 only; word 0 keeps whatever the caller had there.
      PutWord(buffer, 1, pid == 0x200D ? inst->scratchMemSize : inst->dataMemSize);
      if (size_out != nullptr) *size_out = 8;
      return NN_OK;
    case 0x200E: {
      // Tested before DataMemSizing, so a read that cannot be answered does not apply parameters
      // or clear ready.
      if (capacity < 4) return NN_BAD_SIZE;
      uint32_t size = 0;
      const int32_t r = DataMemSizing(inst, &size);
      if (r != NN_OK) return r;
      return word(size);
    }
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2005:
    case 0x2011:
    case 0x2020:
    case 0x2021:
    case 0x2022:
    case 0x2023:
    case 0x2024: {
      uint32_t size = 0;
      if (nn_monitor_size(State(inst), &inst->config, pid, &size) != NN_OK) return NN_FAIL;
      return word(size);
    }
    default:
      // Also the end of the line for ids that can be set but not read, and for unknown ones.
      return nn_read_monitor(State(inst), &inst->config, &inst->ioParams, pid, buffer, capacity,
                             size_out);
  }
}

}  // extern "C"
