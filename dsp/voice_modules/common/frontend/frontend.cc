/*
 * Runs the shared entry points (init, parameter and property access, processing, teardown) for a
 * family of voice modules that differ only in the ModuleDesc passed in. Init stores that
 * descriptor in the instance, and SetParam, GetParam and Process then prefer the stored one over
 * their argument. Parameter ids go through one lookup that yields both the access rights and the
 * library id. Process cuts the near and far input into frames, calls the library once per frame
 * and appends each result to the open outputs, whose actual_data_len doubles as the write
 * position. The EF and NN kinds also own an accelerator handle and a copy of the model, which End
 * releases after the library is destroyed.
 */
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "trfw/memscpy.h"
#include "trfw/osab.h"
#include "voice/vx_frontend.h"

namespace vx::fe {
namespace {

using UL = unsigned long;
using SL = long;

// Growing Instance past 816 bytes stops the build here, so the reported size has to be raised
// together with the struct.
static_assert(sizeof(Instance) <= 816, "every module's instance fits its reported size");

// Init creates the accelerator handle for these kinds only, and End frees the handle and the model
// copy under the same test, so the two must keep agreeing.
bool HasAccelerator(Kind k) { return k == Kind::kEf || k == Kind::kNn; }

Instance* AsInstance(apmi_t* me) { return reinterpret_cast<Instance*>(me); }

// The descriptor of a live instance (NN and NN_NS share their entry points).
const ModuleDesc& DescOf(const ModuleDesc& d, const Instance* inst) {
  // Falls back to the caller's descriptor for a null instance or one without a stored descriptor,
  // which lets SetParam and GetParam call this before their own null checks.
  return inst != nullptr && inst->desc != nullptr ? *inst->desc : d;
}

// EF keeps its handle in the instance itself, the others in the common part. Returns a reference
// so that Init and End can assign through it; inst->desc must already be set.
npx_util_handle_t*& AccelHandle(Instance* inst) {
  return inst->desc->kind == Kind::kEf ? inst->accel_handle : inst->cmn.accel_handle;
}

// A missing handle or a handle without set_property gives -1, so callers see it as a failed call
// like any other nonzero result. The value pointer may lead to more than one word, as with the
// client info pair.
int32_t SetAccelProperty(npx_util_handle_t* h, uint32_t prop_id, uint32_t* value) {
  if (h == nullptr || h->set_property == nullptr) return -1;
  return h->set_property(h->context, 0, prop_id, value, h);
}

// Parameter ids shared by several modules, with each module's access
// (columns in the order of Kind: EF, PRO VC, BS, PRO VR, NN, RORIRA V2).
struct SharedPid {
  // A lib_id of -1 is handed on unchanged by MapPid, the same value it returns for an unknown id.
  // An access of 0 means that kind does not accept the id.
  uint32_t fw_id;
  int32_t lib_id;
  uint8_t access[6];
};
constexpr uint8_t SG = kSet | kGet;
constexpr uint8_t S = kSet;
constexpr uint8_t G = kGet;
constexpr uint8_t I = kGetInitialised;
// Example: 0x080010AC has access 0 in the BS and PRO VR columns, so FindPid reports it as unknown
// there, while EF can set and get it as library id 0x1020.
constexpr SharedPid kSharedPids[] = {
    {APMI_SONVYRE_PARAM_ENABLE, -1, {SG, SG, SG, SG, SG, SG}},
    {0x0800108D, 0x1011, {I, I, I, I, I, 0}},
    {APMI_SONVYRE_PARAM_RTM_LOGGING, -1, {SG, SG, SG, SG, SG, SG}},
    {0x080010A8, 0x1005, {SG, SG, SG, SG, SG, SG}},
    {0x080010A9, 0x1007, {SG, SG, SG, SG, SG, SG}},
    {0x080010AA, 0x1003, {SG, SG, SG, SG, 0, SG}},
    {0x080010AB, 0x100B, {SG, SG, SG, SG, SG, SG}},
    {0x080010AC, 0x1020, {SG, SG, 0, 0, SG, SG}},
    {0x080010AD, 0x1012, {I, I, I, I, I, I}},
    {0x080010AE, 0x1014, {I, I, I, I, 0, I}},
    {0x080010AF, 0x1015, {I, I, I, I, I, 0}},
    {0x080010B0, 0x1013, {I, I, I, I, I, I}},
    {0x080010B1, 0x1022, {I, I, 0, 0, I, I}},
    {0x080010B2, 0x1000, {G, G, G, G, G, G}},
    {0x080010B3, 0x1001, {SG, SG, SG, SG, 0, 0}},
    {0x080010B4, 0x1016, {SG, SG, SG, SG, SG, SG}},
    {APMI_SONVYRE_PARAM_GLOBAL_EFFECT, 0x1009, {SG, SG, SG, SG, SG, SG}},
    {APMI_SONVYRE_PARAM_RESET_EVENT, 0x100F, {0, SG, 0, SG, 0, 0}},
    {0x080010BF, 0x1010, {0, G, 0, G, 0, 0}},
    {0x080011D9, 0x1024, {SG, 0, 0, 0, SG, 0}},
    {0x080011DA, 0x1023, {I, 0, 0, 0, I, 0}},
    {APMI_SONVYRE_PARAM_MLA_USAGE,
     static_cast<int32_t>(APMI_SONVYRE_PARAM_MLA_USAGE),
     {S, 0, 0, 0, S, 0}},
    {APMI_SONVYRE_PARAM_DATA_MARKER, -1, {S, S, S, S, S, S}},
    {APMI_SONVYRE_PARAM_PORT_OPERATION, -1, {S, S, S, S, S, S}},
};

// The module's own ids first, then the shared ones it accepts.
bool FindPid(const ModuleDesc& d, uint32_t fw_id, PidEntry* out) {
  // A module's own entry is returned whatever its access bits are, so it shadows a shared entry
  // with the same id and can narrow or widen its access.
  for (size_t i = 0; i < d.pid_count; ++i) {
    if (d.pids[i].fw_id == fw_id) {
      *out = d.pids[i];
      return true;
    }
  }
  for (const SharedPid& p : kSharedPids) {
    // The numeric value of Kind picks the column, so reordering that enum without reordering the
    // table would give modules each other's rights.
    uint8_t a = p.access[static_cast<int>(d.kind)];
    if (p.fw_id == fw_id && a != 0) {
      *out = {p.fw_id, p.lib_id, a};
      return true;
    }
  }
  return false;
}

// ----------------------------------------------------------------- model

apmi_result_t SetModel(const ModuleDesc& d, Instance* inst, apmi_buf_t* params) {
  // Validates the payload, copies the model, offers the copy to the library and only then replaces
  // the old copy, so a refusal at any step leaves the previous model in place.
  const LogUnit& unit = *d.unit;
  apmi_sonvyre_cmn_t& cmn = inst->cmn;
  const bool ef = d.kind == Kind::kEf;
  if (ef) {
    VX_LOG(unit, DHP_LEVEL_MEDIUM, "TqrA RADU : in model param set");
  } else {
    VX_LOG(unit, DHP_LEVEL_MEDIUM, "TqrA NN : in model param set");
  }
  uint32_t len = params->actual_data_len;
  // This must come before the header is read and before room is computed, since len -
  // kModelHeaderBytes is unsigned and would wrap for a shorter payload.
  if (params->data_ptr == nullptr || len < kModelHeaderBytes) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "model param: payload of %lu bytes holds no model header",
           static_cast<UL>(len));
    return APMI_ENEEDMORE;
  }
  // Copied out word by word into locals because the payload is a byte buffer with no promised
  // alignment.
  uint32_t header[3];
  std::memcpy(header, params->data_ptr, sizeof(header));
  uint32_t alignment = header[0];
  uint32_t offset = header[1];
  uint32_t size = header[2];
  if (ef) {
    VX_LOG(unit, DHP_LEVEL_MEDIUM,
           "TqrA RADU : in model param set model_size %d sizeof struct %d model_offset %d",
           static_cast<int>(size), static_cast<int>(kModelHeaderBytes), static_cast<int>(offset));
  } else {
    VX_LOG(unit, DHP_LEVEL_MEDIUM,
           "Tqr TNN : in model param set model_size %d sizeof struct %d model_offset %d",
           static_cast<int>(size), static_cast<int>(kModelHeaderBytes), static_cast<int>(offset));
    VX_LOG(
        unit, DHP_LEVEL_MEDIUM, "apmi_sonvyre_cmn_set_param model address %x",
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(params->data_ptr + kModelHeaderBytes)));
    // Cleared before the checks for the non-EF kind and set again only after the library accepts
    // the new model.
    cmn.model_size = 0;
  }
  // A size of zero is a successful no-op: the library is not called and the model copy held so far
  // stays.
  if (size == 0) {
    if (ef) {
      VX_LOG(unit, DHP_LEVEL_MEDIUM, "TqrA RADU skipping model set as model size is %d",
             static_cast<int>(size));
    } else {
      VX_LOG(unit, DHP_LEVEL_MEDIUM,
             "apmi_sonvyre_cmn_set_param skipping model set as the model size is  %d",
             static_cast<int>(size));
    }
    return APMI_EOK;
  }
  // The model must lie inside the payload: offset and size are checked
  // against what follows the header without overflowing.
  uint32_t room = len - kModelHeaderBytes;
  // Comparing by subtraction avoids a sum that wraps: offset 0xFFFFFFF0 plus size 0x20 would come
  // to 0x10 and seem to fit. With room for 100 bytes and offset 40, sizes up to 60 pass.
  if (offset > room || size > room - offset) {
    VX_LOG(unit, DHP_LEVEL_ERROR,
           "model param: model of %lu bytes at offset %lu exceeds the %lu-byte payload",
           static_cast<UL>(size), static_cast<UL>(offset), static_cast<UL>(len));
    return APMI_EBADPARAM;
  }
  // EF ignores the alignment in the header and uses its fixed one; the other kind takes the
  // header's value, with 0 read as 1.
  if (ef) {
    alignment = kEfModelAlignment;
  } else if (alignment == 0) {
    alignment = 1;  // no requirement
  }
  // A power of two shares no bit with its predecessor: 16 & 15 is 0 and passes, 24 & 23 is 16 and
  // is rejected.
  if ((alignment & (alignment - 1)) != 0) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "model param: alignment %lu is not a power of two",
           static_cast<UL>(alignment));
    return APMI_EBADPARAM;
  }
  // The library keeps the model after this call returns, so it gets a copy
  // the module owns, never the caller's buffer.
  const int8_t* bytes = params->data_ptr + kModelHeaderBytes + offset;
  void* copy = osab_memory_aligned_malloc(size, alignment, 0);
  if (copy == nullptr) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "model param: no memory for a %lu-byte model copy",
           static_cast<UL>(size));
    return APMI_EFAILED;
  }
  memscpy(copy, size, bytes, size);
  if (!ef) {
    VX_LOG(unit, DHP_LEVEL_MEDIUM, "apmi_sonvyre_cmn_set_param model_ptr_malloc address %x",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(copy)));
  }
  int32_t lib_id = ef ? kEfModelLibParam : kNnModelLibParam;
  // From a successful return on, the library may use the copy at any time, so it must stay
  // allocated until a later model is accepted or End has destroyed the library.
  int32_t r = cmn.lib_api->set_param(cmn.lib_handle, static_cast<uint32_t>(lib_id), copy, size);
  if (r != 0) {
    // The library refused it and keeps whatever model it had.
    osab_memory_aligned_free(copy);
    VX_LOG(unit, DHP_LEVEL_ERROR,
           "apmi_sonvyre_cmn_set_param failed while setting pid %lu with result %lu",
           static_cast<UL>(lib_id), static_cast<UL>(r));
    return APMI_EFAILED;
  }
  // The old copy is freed only now, after the library has switched to the new one; freeing it
  // earlier would leave the library with a dangling model if it refused the replacement.
  if (inst->model_copy != nullptr) osab_memory_aligned_free(inst->model_copy);
  inst->model_copy = copy;
  cmn.reset_pending = 1;
  if (!ef) {
    cmn.model_size = size;
    cmn.model_loaded = 1;
  }
  return APMI_EOK;
}

// Sends the client info first and the usage flag second. A failure of either returns before the
// reset is requested, so the instance state changes only when both were accepted.
apmi_result_t SetAccelUsage(const ModuleDesc& d, Instance* inst, apmi_buf_t* params) {
  const LogUnit& unit = *d.unit;
  if (params->data_ptr == nullptr || params->actual_data_len < 4) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "TqrA apmi Sonvyre cmn set_param :: Bad Param Size");
    return APMI_EBADPARAM;
  }
  // memcpy is used since the payload bytes need not be aligned for a 32-bit read.
  uint32_t flag;
  std::memcpy(&flag, params->data_ptr, sizeof(flag));
  if (d.kind == Kind::kEf) {
    VX_LOG(unit, DHP_LEVEL_MEDIUM,
           "TqrA RADU : in MLA Enable param set nParamSize %d sizeof struct %d mla_enable %d",
           static_cast<int>(params->actual_data_len), 4, static_cast<int>(flag));
  } else {
    VX_LOG(unit, DHP_LEVEL_MEDIUM,
           "TqrA TNN : in MLA Enable param set nParamSize %d sizeof struct %d mla_enable %d",
           static_cast<int>(params->actual_data_len), 4, static_cast<int>(flag));
  }
  npx_util_handle_t* h = AccelHandle(inst);
  // Both words travel through the single value pointer, so the array must keep two elements in
  // this order.
  uint32_t client[2] = {20, 100};
  if (d.kind == Kind::kEf) {
    client[0] = 10;
    client[1] = 200;
  }
  int32_t r = SetAccelProperty(h, NPX_UTIL_MLA_CLIENT_INFO, client);
  if (r != 0) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "Set NPX_UTIL_MLA_CLIENT_INFO failed, result:0x%x",
           static_cast<unsigned>(r));
    return APMI_EFAILED;
  }
  r = SetAccelProperty(h, NPX_UTIL_PROP_MLA_USAGE, &flag);
  if (r != 0) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "Set NPX_UTIL_PROP_MLA_USAGE failed, result:0x%x",
           static_cast<unsigned>(r));
    return APMI_EFAILED;
  }
  inst->cmn.reset_pending = 1;
  if (d.kind == Kind::kNn) inst->cmn.accel_usage = static_cast<uint8_t>(flag);
  return APMI_EOK;
}

// ------------------------------------------------------------------ process

constexpr int kOutPorts[3] = {APMI_SONVYRE_PORT_PRIMARY_OUT, APMI_SONVYRE_PORT_LEC_OUT,
                              APMI_SONVYRE_PORT_NR_OUT};

}  // namespace

// Returns the sample count that all far channels can supply, which is the shortest one: buffers of
// 640 and 320 readable bytes at 2 bytes per sample give 160. Zero makes Process feed silence
// instead.
uint32_t FarSamples(apmi_stream_data_t* far, uint32_t channels, uint32_t bytes_per_sample) {
  if (far == nullptr || far->buf_ptr == nullptr || channels == 0 || far->bufs_num < channels) {
    return 0;  // a far stream short of buffers for its channels is read as silence
  }
  // The starting value never escapes, because channels is known to be at least 1 here and the
  // first pass replaces it or returns.
  uint32_t samples = UINT32_MAX;
  for (uint32_t c = 0; c < channels; ++c) {
    if (far->buf_ptr[c].data_ptr == nullptr) return 0;
    uint32_t s = Readable(far->buf_ptr[c]) / bytes_per_sample;
    if (s < samples) samples = s;
  }
  return samples;
}

namespace {

// Pads the far channels with zeros to `samples` when the near input of an
// end-of-stream call was padded, so both sides still match; only where the
// buffers have the room.
void PadFarForEos(apmi_stream_data_t* far, uint32_t channels, uint32_t samples,
                  uint32_t* far_samples) {
  // With no far samples at all there is nothing to pad: Process then substitutes its own zero
  // buffer for the far side.
  if (far == nullptr || *far_samples == 0 || *far_samples >= samples) return;
  // Computed in 64 bits, since doubling a large 32-bit count could wrap and slip past the capacity
  // check.
  uint64_t bytes = 2ull * samples;
  // Capacities are checked for all channels before the first write, so a lack of room leaves the
  // whole far stream untouched rather than padded on some channels only.
  for (uint32_t c = 0; c < channels; ++c) {
    if (far->buf_ptr[c].max_data_len < bytes) return;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    apmi_buf_t& b = far->buf_ptr[c];
    uint32_t from = Readable(b);
    std::memset(b.data_ptr + from, 0, static_cast<size_t>(bytes - from));
  }
  *far_samples = samples;
}

}  // namespace

// Turns an absent port, an index past the count or a missing array into null, so callers need a
// single null test.
apmi_stream_data_t* StreamAt(apmi_stream_data_t* streams[], uint32_t index, uint32_t count) {
  if (streams == nullptr || index == kNoPort || index >= count) return nullptr;
  return streams[index];
}

// Negative table entries mean the port is not present. port_id itself indexes the table unchecked
// and must be a valid port constant.
uint32_t PortIndexOf(const int32_t* port_index, int port_id) {
  return port_index[port_id] < 0 ? kNoPort : static_cast<uint32_t>(port_index[port_id]);
}

// Limits a reported length to the buffer's capacity: 700 bytes claimed in a 640-byte buffer count
// as 640.
uint32_t Readable(const apmi_buf_t& b) {
  return b.actual_data_len < b.max_data_len ? b.actual_data_len : b.max_data_len;
}

// Slots 0, 1 and 2 are primary, LEC and NR, an order the other output helpers rely on. A stream
// without a usable first buffer still fills stream[k], so Process can stamp its timestamp even
// though no audio is written.
Outputs GatherOutputs(const int32_t* port_index, uint32_t num_out_ports,
                      apmi_stream_data_t* output[]) {
  Outputs outs;
  for (int k = 0; k < 3; ++k) {
    apmi_stream_data_t* s = StreamAt(output, PortIndexOf(port_index, kOutPorts[k]), num_out_ports);
    outs.stream[k] = s;
    if (s != nullptr && s->bufs_num != 0 && s->buf_ptr != nullptr &&
        s->buf_ptr[0].data_ptr != nullptr) {
      outs.first[k] = &s->buf_ptr[0];
    }
  }
  return outs;
}

// Besides checking capacity, this empties the open outputs, which HasRoom and PointOutputs need
// since they treat actual_data_len as the write position. Each short output raises the counter
// once: with a 320-byte frame, a 300-byte buffer is short and a 320-byte one is not.
bool CheckOutputs(Outputs& outs, uint32_t frame_bytes, const char* const texts[3],
                  uint32_t* counter, const LogUnit& unit) {
  bool insufficient = false;
  for (int k = 0; k < 3; ++k) {
    apmi_buf_t* o = outs.first[k];
    if (o == nullptr) continue;
    o->actual_data_len = 0;
    if (o->max_data_len < frame_bytes) {
      ++*counter;
      VX_LOG(unit, DHP_LEVEL_ERROR, texts[k], static_cast<unsigned>(o->max_data_len),
             static_cast<unsigned>(*counter));
      insufficient = true;
      if (k == 2) break;
    }
  }
  return insufficient;
}

// Stands in for the library when it cannot run: near audio goes to the primary output, and the
// other two get silence of the same length, each limited to its own capacity. A null near buffer
// gives empty outputs.
void CopyThrough(const apmi_buf_t* near, Outputs& outs) {
  uint32_t near_len = near != nullptr ? Readable(*near) : 0;
  if (apmi_buf_t* p = outs.first[0]; p != nullptr) {
    uint32_t n = near_len < p->max_data_len ? near_len : p->max_data_len;
    // When the framework passes one buffer as both input and output the data is already in place,
    // and copying a block onto itself is not allowed for a memcpy-style call.
    if (near != nullptr && p->data_ptr != near->data_ptr) {
      memscpy(p->data_ptr, p->max_data_len, near->data_ptr, near_len);
    }
    p->actual_data_len = n;
  }
  for (int k = 1; k < 3; ++k) {
    apmi_buf_t* b = outs.first[k];
    if (b == nullptr) continue;
    uint32_t n = near_len < b->max_data_len ? near_len : b->max_data_len;
    std::memset(b->data_ptr, 0, n);
    b->actual_data_len = n;
  }
}

// The unsigned subtraction needs actual_data_len to stay within max_data_len. That holds because
// CheckOutputs resets it to 0 and AdvanceOutputs runs only after this test passed for the same
// frame size. Example: 640 bytes used of 960 leave room for exactly one more 320-byte frame.
bool HasRoom(const Outputs& outs, uint32_t frame_bytes) {
  for (const apmi_buf_t* o : outs.first) {
    if (o != nullptr && o->max_data_len - o->actual_data_len < frame_bytes) return false;
  }
  return true;
}

// Hands the library the append position of each output, and null for outputs that are not open. It
// must be called again for each frame, since AdvanceOutputs moves the positions.
void PointOutputs(const Outputs& outs, sonvyre_out_desc_t* out) {
  int16_t** ptrs[3] = {&out->primary, &out->lec, &out->nr};
  for (int k = 0; k < 3; ++k) {
    const apmi_buf_t* o = outs.first[k];
    *ptrs[k] =
        o == nullptr ? nullptr : reinterpret_cast<int16_t*>(o->data_ptr + o->actual_data_len);
  }
}

void AdvanceOutputs(Outputs& outs, uint32_t bytes) {
  for (apmi_buf_t* o : outs.first) {
    if (o != nullptr) o->actual_data_len += bytes;
  }
}

// For an input stream actual_data_len is overwritten with the amount consumed, so this may run
// only after the last read of the input lengths.
void SetConsumed(apmi_stream_data_t* stream, uint32_t len) {
  if (stream == nullptr || stream->buf_ptr == nullptr) return;
  for (uint32_t i = 0; i < stream->bufs_num; ++i) stream->buf_ptr[i].actual_data_len = len;
}

int32_t MapPid(const ModuleDesc& d, uint32_t fw_id) {
  PidEntry e;
  return FindPid(d, fw_id, &e) ? e.lib_id : -1;
}

// Setting depends on the access bits alone. Reading is also allowed for kGetInitialised ids, but
// only while the library is initialised.
bool IsPidSupported(const ModuleDesc& d, uint32_t fw_id, bool is_set, bool lib_initialised) {
  PidEntry e;
  if (!FindPid(d, fw_id, &e)) return false;
  if (is_set) return (e.access & kSet) != 0;
  return (e.access & kGet) != 0 || ((e.access & kGetInitialised) != 0 && lib_initialised);
}

// Answers before any instance exists, hence the null instance; the sizes come straight from the
// descriptor.
apmi_result_t GetStaticProperties(const ModuleDesc& d, apmi_proplist_t* props) {
  return apmi_sonvyre_cmn_get_properties(nullptr, props, d.instance_size, d.stack_size);
}

// Clears the instance, fills the common part from the descriptor, initialises the common layer
// and, for EF and NN, creates the accelerator handle and passes it to the library. The order
// matters: the common layer works from the fields stored before it, and the library must exist
// before it can take the handle.
apmi_result_t Init(const ModuleDesc& d, apmi_t* me, apmi_proplist_t* init_props) {
  const LogUnit& unit = *d.unit;
  const bool nn_ns = d.module_id == APMI_SONVYRE_NN_NS_MODULE_ID;
  if (me == nullptr) {
    VX_LOG(unit, DHP_LEVEL_ERROR, "%s", d.texts.init_null);
    return APMI_EFAILED;
  }
  if (nn_ns) VX_LOG(unit, DHP_LEVEL_ERROR, "apmi_sonvyre_nn_ns_init(): TQRA TNN_NS Init SUCCESS");
  Instance* inst = AsInstance(me);
  // Everything but the two table pointers, which are stored next.
  std::memset(reinterpret_cast<uint8_t*>(inst) + offsetof(Instance, cmn.lib_handle), 0,
              d.instance_size - offsetof(Instance, cmn.lib_handle));
  apmi_sonvyre_cmn_t& cmn = inst->cmn;
  // Stored after the memset, which would otherwise wipe the fields lying behind the table
  // pointers.
  inst->vtbl = d.vtbl;
  // Keeps a pointer, not a copy, so the descriptor must outlive the instance.
  inst->desc = &d;
  cmn.lib_api = d.lib;
  cmn.module_id = d.module_id;
  cmn.frame_ms = d.frame_ms;
  cmn.in_desc = &inst->in_desc;
  cmn.out_desc = &inst->out_desc;
  if (d.has_static_cfg) {
    inst->static_cfg = d.static_cfg_word;
    cmn.static_cfg_ptr = &inst->static_cfg;
    cmn.static_cfg_id = SONVYRE_PID_STATIC_CFG;
    cmn.static_cfg_size = sizeof(inst->static_cfg);
  } else {
    cmn.static_cfg_ptr = nullptr;
    cmn.static_cfg_id = -1;
    cmn.static_cfg_size = 0;
  }
  cmn.cb = d.cb_func;
  // CbFunc casts its context back to Instance, so this has to be the instance and not the common
  // part.
  cmn.cb_context = inst;
  cmn.monitor_count = d.monitor.count;
  for (int i = 0; i < d.monitor.count && i < APMI_SONVYRE_MAX_MONITOR; ++i) {
    cmn.monitor_fw_ids[i] = d.monitor.fw_ids[i];
    // Ids this module does not know, or that have no library counterpart, are stored as -1.
    cmn.monitor_lib_ids[i] = MapPid(d, d.monitor.fw_ids[i]);
    cmn.monitor_size_ids[i] = d.monitor.size_ids[i];
  }

  apmi_result_t r = apmi_sonvyre_cmn_init(&cmn, init_props);
  if (nn_ns) {
    if (r != APMI_EOK) {
      VX_LOG(unit, DHP_LEVEL_ERROR, "Sonvyre apmi_sonvyre_nn_ns_init() in Failed with result %d",
             static_cast<int>(r));
    } else {
      VX_LOG(unit, DHP_LEVEL_ERROR, "Sonvyre apmi_sonvyre_nn_ns_init() Success with result %d", 0);
    }
  }
  if (r != APMI_EOK) return r;

  if (HasAccelerator(d.kind)) {
    const bool ef = d.kind == Kind::kEf;
    uint32_t client_id = 0;
    // Takes bit 3 of the heap id: 0x08 gives 1, 0x17 gives 0.
    uint32_t heap_flag = (cmn.heap_id >> 3) & 1u;
    npx_util_prop_t props[2] = {{NPX_UTIL_PROP_CLIENT_ID, &client_id},
                                {NPX_UTIL_PROP_HEAP_FLAG, &heap_flag}};
    npx_util_handle_t* h = npx_util_create(props, 2);
    if (h == nullptr) {
      VX_LOG(unit, DHP_LEVEL_ERROR, "%s",
             ef ? "Sonvyre EF: Error in npx_util_create" : "Sonvyre NN: Error in npx_util_create");
      return APMI_EFAILED;
    }
    VX_LOG(unit, DHP_LEVEL_ERROR, "%s",
           ef ? "Sonvyre EF: success in npx_util_create"
              : (nn_ns ? "Sonvyre NN NS: success in npx_util_create"
                       : "Sonvyre NN: success in npx_util_create"));
    // Works only because inst->desc was stored above; AccelHandle reads the kind from it.
    AccelHandle(inst) = h;
    uint32_t param = ef ? kEfAccelHandleParam : kNnAccelHandleParam;
    // The payload is the handle pointer itself, not what it points to, so its size is that of a
    // pointer.
    apmi_buf_t payload{reinterpret_cast<int8_t*>(&h), sizeof(h), sizeof(h)};
    r = apmi_sonvyre_cmn_set_param(&cmn, param, nullptr, &payload, static_cast<int32_t>(param));
    if (r != APMI_EOK) {
      VX_LOG(unit, DHP_LEVEL_ERROR, "%s",
             ef ? "APMI V2 RADU failed to set NPX handle"
                : "APMI V2 SONVYRE NN failed to set NPX handle");
      // The field is nulled along with the destroy so that a later End does not destroy the handle
      // a second time.
      npx_util_destroy(h);
      AccelHandle(inst) = nullptr;
      return r;
    }
    if (nn_ns) {
      apmi_sonvyre_nn_ns_raise_process_event(&cmn);
      VX_LOG(unit, DHP_LEVEL_ERROR, "Returning from apmi_sonvyre_nn_ns_init() with result %d ", 0);
    }
  }
  return APMI_EOK;
}

apmi_result_t CbFunc(const ModuleDesc& d, void* context, apmi_sonvyre_event_id_t event_id,
                     apmi_sonvyre_event_info_t* event_info) {
  // NN and RORIRA V2 accept every event. The other kinds accept only event 0 and only for a
  // parameter that this module allows to be set.
  if (d.kind == Kind::kNn || d.kind == Kind::kRorira) return APMI_EOK;
  if (event_id != 0 || context == nullptr || event_info == nullptr) return APMI_EUNSUPPORTED;
  const Instance* inst = static_cast<const Instance*>(context);
  return IsPidSupported(d, event_info->param_id, true, inst->cmn.lib_initialized != 0)
             ? APMI_EOK
             : APMI_EUNSUPPORTED;
}

apmi_result_t End(const ModuleDesc& d, apmi_t* me) {
  if (me == nullptr) {
    VX_LOG(*d.unit, DHP_LEVEL_ERROR, "%s", d.texts.end_null);
    return APMI_EFAILED;
  }
  Instance* inst = AsInstance(me);
  // The library goes first because it was given the accelerator handle and the model copy, and may
  // use both until it is destroyed.
  apmi_sonvyre_cmn_destroy_lib(&inst->cmn);
  // Uses the stored descriptor, since a block on which Init never stored one has no handle to look
  // up. Handle and copy are nulled after release, so they are not freed again if End is repeated.
  if (inst->desc != nullptr && HasAccelerator(inst->desc->kind)) {
    npx_util_handle_t*& h = AccelHandle(inst);
    if (h != nullptr) npx_util_destroy(h);
    h = nullptr;
    if (inst->model_copy != nullptr) osab_memory_aligned_free(inst->model_copy);
    inst->model_copy = nullptr;
  }
  return APMI_EOK;
}

apmi_result_t SetParam(const ModuleDesc& d, apmi_t* me, uint32_t param_id,
                       apmi_port_info_t* port_info, apmi_buf_t* params) {
  Instance* inst = AsInstance(me);
  const ModuleDesc& dd = DescOf(d, inst);
  if (me == nullptr || params == nullptr) {
    VX_LOG(*d.unit, DHP_LEVEL_ERROR, d.texts.set_param_null, static_cast<UL>(param_id));
    return APMI_EFAILED;
  }
  if (!IsPidSupported(dd, param_id, true, inst->cmn.lib_initialized != 0)) {
    VX_LOG(*dd.unit, DHP_LEVEL_ERROR, dd.texts.set_not_supported, static_cast<UL>(param_id));
    return APMI_EUNSUPPORTED;
  }
  // The PRO kinds accept this id as a valid set but have nothing to apply, so it never reaches the
  // library.
  if ((dd.kind == Kind::kProVc || dd.kind == Kind::kProVr) &&
      param_id == APMI_SONVYRE_PARAM_RESET_EVENT) {
    return APMI_EOK;
  }
  // Model and accelerator usage are handled here because they need the owned copy and the handle,
  // which the common layer is not given.
  if (dd.kind == Kind::kEf || dd.kind == Kind::kNn) {
    if (param_id == (dd.kind == Kind::kEf ? kEfModelParam : kNnModelParam)) {
      return SetModel(dd, inst, params);
    }
    if (param_id == APMI_SONVYRE_PARAM_MLA_USAGE) return SetAccelUsage(dd, inst, params);
  }
  return apmi_sonvyre_cmn_set_param(&inst->cmn, param_id, port_info, params, MapPid(dd, param_id));
}

apmi_result_t GetParam(const ModuleDesc& d, apmi_t* me, uint32_t param_id,
                       apmi_port_info_t* port_info, apmi_buf_t* params) {
  Instance* inst = AsInstance(me);
  const ModuleDesc& dd = DescOf(d, inst);
  // Unlike SetParam, this also demands a data pointer; there, SetModel and SetAccelUsage check it
  // themselves.
  if (me == nullptr || params == nullptr || params->data_ptr == nullptr) {
    VX_LOG(*d.unit, DHP_LEVEL_ERROR, d.texts.get_param_null, static_cast<UL>(param_id));
    return APMI_EFAILED;
  }
  bool initialised = inst->cmn.lib_initialized != 0;
  if (!IsPidSupported(dd, param_id, false, initialised)) {
    VX_LOG(*dd.unit, DHP_LEVEL_ERROR, dd.texts.get_not_supported, static_cast<UL>(param_id),
           initialised ? 1 : 0);
    return APMI_EUNSUPPORTED;
  }
  return apmi_sonvyre_cmn_get_param(&inst->cmn, param_id, port_info, params, MapPid(dd, param_id));
}

apmi_result_t SetProperties(const ModuleDesc& d, apmi_t* me, apmi_proplist_t* props) {
  if (me == nullptr || props == nullptr) {
    VX_LOG(*d.unit, DHP_LEVEL_ERROR, "%s", d.texts.set_props_null);
    return APMI_EFAILED;
  }
  return apmi_sonvyre_cmn_set_properties(&AsInstance(me)->cmn, props);
}

apmi_result_t GetProperties(const ModuleDesc& d, apmi_t* me, apmi_proplist_t* props) {
  if (me == nullptr || props == nullptr) {
    VX_LOG(*d.unit, DHP_LEVEL_ERROR, "%s", d.texts.get_props_null);
    return APMI_EFAILED;
  }
  return apmi_sonvyre_cmn_get_properties(&AsInstance(me)->cmn, props, d.instance_size,
                                         d.stack_size);
}

apmi_result_t Process(const ModuleDesc& d, apmi_t* me, apmi_stream_data_t* input[],
                      apmi_stream_data_t* output[]) {
  if (me == nullptr) {
    VX_LOG(*d.unit, DHP_LEVEL_ERROR, "%s", d.texts.process_null);
    return APMI_EFAILED;
  }
  Instance* inst = AsInstance(me);
  const ModuleDesc& dd = DescOf(d, inst);
  const LogUnit& unit = *dd.unit;
  const Texts& tx = dd.texts;
  apmi_sonvyre_cmn_t& cmn = inst->cmn;

  // Runs before the frame is set up, so a reset requested by a parameter call takes effect ahead
  // of this call's audio.
  apmi_result_t r = apmi_sonvyre_cmn_algo_reset(&cmn);
  if (r != APMI_EOK) {
    VX_LOG(unit, DHP_LEVEL_FATAL, "apmi_sonvyre_utils: Algo reset failed with result %lu",
           static_cast<UL>(r));
    return APMI_EFAILED;
  }
  Frame f;
  if (!SetUpFrame(cmn, input, output, dd.near_ptrs, unit, &f)) return APMI_EFAILED;
  const uint32_t b = 2;
  const uint32_t frame = f.frame;
  const uint32_t threshold = f.threshold;
  apmi_stream_data_t* near = f.near;
  apmi_stream_data_t* far = f.far;
  const uint32_t channels = f.channels;
  const uint32_t far_channels = f.far_channels;
  const apmi_data_format_struct_t& nf = cmn.in_fmt[f.near_idx];
  Outputs& outs = f.outs;
  uint32_t near_samples = f.near_samples;
  uint32_t near_bytes = near_samples * b;
  uint32_t far_samples = f.far_samples;

  // If any of these is missing, the call still produces output through CopyThrough instead of
  // failing.
  const bool can_process =
      cmn.enabled != 0 && cmn.lib_initialized != 0 && cmn.near_fmt_received && frame != 0;
  if (near->flags & APMI_FLAG_END_OF_STREAM) {
    if (cmn.near_fmt_received && frame != 0) {
      // Padding may raise the near count to fill up the last frame. The far side is then padded to
      // match, because the loop below refuses frames whose near and far lengths differ.
      uint32_t before = near_samples;
      apmi_sonvyre_cmn_check_push_eos_zeros(&cmn, near, &near_samples, &near_bytes);
      if (near_samples != before) PadFarForEos(far, far_channels, near_samples, &far_samples);
    }
  } else if (near_samples < frame && (near->flags & APMI_FLAG_END_OF_FRAME)) {
    VX_LOG(unit, DHP_LEVEL_HIGH, "Dropping partial input (%ld samples) with eof (no EOS)",
           static_cast<SL>(near_samples));
    // Less than a frame before a plain end of frame cannot be processed, so it is dropped with its
    // metadata and the outputs are not touched.
    return apmi_sonvyre_cmn_drop_all_md(&cmn, input);
  }

  const char* const insufficient_texts[3] = {tx.insufficient_primary, tx.insufficient_lec,
                                             tx.insufficient_nr};
  bool insufficient =
      CheckOutputs(outs, frame * b, insufficient_texts, &inst->insufficient_outputs, unit);

  // Stays null for EF as well, which has a handle but does not use the low-power switching below.
  npx_util_handle_t* accel = dd.kind == Kind::kNn ? cmn.accel_handle : nullptr;
  bool low_power_set = false;
  // A failure is only logged; audio processing goes on regardless.
  auto low_power = [&](uint32_t mode) {
    int32_t e = SetAccelProperty(accel, NPX_UTIL_PROP_MLA_CONFIGURE_LOW_POWER_MODES, &mode);
    if (e != 0) {
      VX_LOG(unit, DHP_LEVEL_ERROR,
             "Set NPX_UTIL_PROP_MLA_CONFIGURE_LOW_POWER_MODES failed, result:0x%x",
             static_cast<unsigned>(e));
    }
  };

  if (insufficient || !can_process) {
    CopyThrough(f.near0, outs);
  } else {
    const uint16_t enable = cmn.rtm.logging_enable;
    // EF logs its input only when logging is set to something other than the default; for the
    // other kinds any nonzero setting is enough.
    bool log_inputs = cmn.rtm.log_code != 0 && enable != 0 &&
                      (dd.kind != Kind::kEf || enable != APMI_SONVYRE_LOGGING_DEFAULT);
    if (log_inputs) {
      sonvyre_cmn_log_rtm_pcm_data(&nf, near, APMI_SONVYRE_TAP_NEAR_IN, &cmn.rtm,
                                   cmn.module_instance_id);
      // The index check guards the in_fmt lookup when the far port is absent.
      if (far != nullptr && f.far_idx < 2) {
        sonvyre_cmn_log_rtm_pcm_data(&cmn.in_fmt[f.far_idx], far, APMI_SONVYRE_TAP_FAR_IN, &cmn.rtm,
                                     cmn.module_instance_id);
      }
    }
    sonvyre_in_desc_t& in = inst->in_desc;
    uint32_t remaining = near_samples;
    uint32_t far_remaining = far_samples;
    uint32_t near_pos = 0;
    uint32_t far_pos = 0;
    while (remaining > 0) {
      // Takes full frames while more than the threshold is left, then whatever remains, which ends
      // the loop. With 400 samples and both frame and threshold at 160, the passes take 160, 160
      // and 80.
      uint32_t t = remaining > threshold ? frame : remaining;
      uint32_t u = far_remaining > threshold ? frame : far_remaining;
      // Each call appends a frame to every open output: stop before one
      // would be written past its buffer.
      if (!HasRoom(outs, frame * b)) {
        VX_LOG(unit, DHP_LEVEL_ERROR, "%s : output buffers full, %ld near samples not processed",
               tx.tag, static_cast<SL>(remaining));
        break;
      }
      // Clears pointers of the previous pass, so channel slots not filled below reach the library
      // as null.
      std::memset(&in, 0, sizeof(in));
      in.samples = t;
      in.bytes_per_sample = b;
      for (uint32_t c = 0; c < channels; ++c) {
        // ch_map reorders the near channels, so slot c need not come from buffer c. near_pos
        // counts 16-bit samples, not bytes.
        in.ptrs[c] = reinterpret_cast<int16_t*>(near->buf_ptr[cmn.ch_map[c]].data_ptr) + near_pos;
      }
      // Far pointers begin after all near slots the module reserves, not after the channels in
      // use, so their place does not move with the channel count.
      int16_t** far_ptrs = &in.ptrs[dd.near_ptrs];
      bool far_zeros = u == 0;
      if (!far_zeros) {
        for (uint32_t c = 0; c < far_channels; ++c) {
          far_ptrs[c] = reinterpret_cast<int16_t*>(far->buf_ptr[c].data_ptr) + far_pos;
        }
      } else {
        // The zero buffer must cover t samples, the length of this pass, which may be shorter than
        // a frame.
        if (apmi_sonvyre_cmn_gen_far_zeroes(&cmn, t) != APMI_EOK) {
          VX_LOG(unit, DHP_LEVEL_ERROR, "%s : no far zero buffer for %ld samples, frame skipped",
                 tx.tag, static_cast<SL>(t));
          break;
        }
        // Both far slots share one zero buffer whatever the far channel count. u then takes the
        // near length so that the equality test below passes.
        far_ptrs[0] = far_ptrs[1] = static_cast<int16_t*>(cmn.far_zero.ptr);
        u = t;
      }
      sonvyre_out_desc_t& out = inst->out_desc;
      out.frame_len = frame;
      out.bytes_per_sample = b;
      PointOutputs(outs, &out);
      if (t != frame) VX_LOG(unit, DHP_LEVEL_MEDIUM, tx.near_samples, static_cast<int>(t));
      // Reached when the far side has some samples left but fewer than the near side, for example
      // 80 against 160. A far side that has run out completely was replaced by zeros above and
      // does not come here.
      if (t != u) {
        VX_LOG(unit, DHP_LEVEL_ERROR, tx.unequal_samples, static_cast<int>(t), static_cast<int>(u));
        if (low_power_set) low_power(0);
        return APMI_EOK;
      }
      int32_t lr = cmn.lib_api->process(cmn.lib_handle, &out, sizeof(out), &in,
                                        SONVYRE_IN_DESC_SIZE(dd.near_ptrs));
      // Switched on after each NN frame and noted, so that the exits below know to set the mode
      // back to 0.
      if (dd.kind == Kind::kNn) {
        low_power(1);
        low_power_set = true;
      }
      // Leaves before AdvanceOutputs, so the failed frame is not counted in the output lengths.
      if (dd.kind == Kind::kRorira && lr != 0) {
        VX_LOG(unit, DHP_LEVEL_ERROR, "Tqr rorira process Error = %ld ", static_cast<SL>(lr));
        break;
      }
      // Outputs grow by a whole frame even if the input pass was shorter: in the 400-sample
      // example three passes yield 480 output samples.
      AdvanceOutputs(outs, frame * b);
      near_pos += t;
      remaining -= t;
      // far_pos moves only when real far data was read; u holds the near length for a silent pass,
      // and subtracting it would wrap far_remaining.
      if (!far_zeros) {
        far_pos += u;
        far_remaining -= u;
      }
    }
    if (dd.kind == Kind::kProVc || dd.kind == Kind::kProVr) {
      sonvyre_pro_vc_update_rtm_parameters(&cmn);
    }
    apmi_sonvyre_cmn_post_process(&cmn, input, output);
  }

  // The whole input counts as consumed.
  SetConsumed(near, f.near_len_found);
  SetConsumed(far, f.far_len_found);
  apmi_result_t md =
      apmi_sonvyre_cmn_propagate_metadata(&cmn, input, output, near_bytes, near_bytes);
  if (near->flags & APMI_FLAG_TIMESTAMP_VALID) {
    for (int k = 0; k < 3; ++k) {
      // BS stamps only its primary output.
      if (outs.stream[k] == nullptr || (dd.kind == Kind::kBs && k != 0)) continue;
      // The output lags the input by the algorithm's delay, so the first output sample belongs to
      // an earlier time than the first input sample.
      outs.stream[k]->timestamp = near->timestamp - static_cast<int64_t>(cmn.last_delay);
      outs.stream[k]->flags |= APMI_FLAG_TIMESTAMP_VALID;
    }
  }
  if (low_power_set) low_power(0);
  // BS alone reports a metadata failure or a short output to the caller. The other kinds return
  // success, and a short output shows only in the log and the counter.
  if (dd.kind == Kind::kBs) return md | (insufficient ? APMI_EFAILED : APMI_EOK);
  return APMI_EOK;
}

}  // namespace vx::fe
