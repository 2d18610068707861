#include "voice/vx_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "voice/apmi_sonvyre_cmn.h"

namespace vx::testing {

uint32_t WordAt(const Bytes& b, size_t offset) {
  uint32_t w = 0;
  std::memcpy(&w, b.data() + offset, 4);
  return w;
}

uint16_t HalfAt(const Bytes& b, size_t offset) {
  uint16_t h = 0;
  std::memcpy(&h, b.data() + offset, 2);
  return h;
}

Bytes MediaFormat(uint32_t rate, uint32_t channels, uint32_t size, uint32_t bits,
                  uint32_t data_format, uint16_t channel_type) {
  Bytes b = Words(data_format, 0, 0, channels, bits, 15, rate, 1, 0);
  for (uint32_t c = 0; c < 8; ++c) {
    uint16_t type = static_cast<uint16_t>(channel_type + c);
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(type >> 8));
  }
  b.resize(size);
  return b;
}

PropList& PropList::Add(uint32_t id, Bytes payload, int port_index, bool is_input,
                        uint32_t max_len) {
  uint32_t actual = static_cast<uint32_t>(payload.size());
  if (max_len > payload.size()) payload.resize(max_len);
  payloads_.push_back(std::make_unique<Bytes>(std::move(payload)));
  apmi_prop_t p{};
  p.id = id;
  p.param_buf.data_ptr =
      payloads_.back()->empty() ? nullptr : reinterpret_cast<int8_t*>(payloads_.back()->data());
  p.param_buf.actual_data_len = actual;
  p.param_buf.max_data_len = static_cast<uint32_t>(payloads_.back()->size());
  if (port_index >= 0) {
    p.port_info.is_valid = 1;
    p.port_info.is_input_port = is_input ? 1 : 0;
    p.port_info.port_index = static_cast<uint32_t>(port_index);
  }
  props_.push_back(p);
  return *this;
}

apmi_proplist_t* PropList::get() {
  list_.props_num = static_cast<uint32_t>(props_.size());
  list_.prop_ptr = props_.data();
  return &list_;
}

Bytes PropList::Payload(size_t i) const {
  const apmi_buf_t& b = props_[i].param_buf;
  if (b.data_ptr == nullptr) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data_ptr);
  return Bytes(p, p + b.actual_data_len);
}

Stream::Stream(uint32_t channels, uint32_t max_samples)
    : mem_(channels, std::vector<int16_t>(max_samples)), bufs_(channels) {
  for (uint32_t c = 0; c < channels; ++c) {
    bufs_[c].data_ptr = reinterpret_cast<int8_t*>(mem_[c].data());
    bufs_[c].max_data_len = 2 * max_samples;
  }
  data_.bufs_num = channels;
  data_.buf_ptr = bufs_.data();
}

void Stream::Ramp(uint32_t samples, uint32_t first) {
  for (uint32_t c = 0; c < mem_.size(); ++c) {
    for (uint32_t i = 0; i < samples && i < mem_[c].size(); ++i) {
      mem_[c][i] = static_cast<int16_t>(c * 1000 + first + i);
    }
  }
  SetSamples(samples);
}

void Stream::SetSamples(uint32_t samples) {
  for (apmi_buf_t& b : bufs_) b.actual_data_len = 2 * samples;
}

uint32_t Stream::Samples(uint32_t channel) const { return bufs_[channel].actual_data_len / 2; }

Session::Session(apmi_init_fn_t init, uint32_t instance_size)
    : init_(init), size_(instance_size), instance_(new uint64_t[(instance_size + 7) / 8]()) {}

Session::~Session() { End(); }

apmi_result_t Session::End() {
  if (init_ == nullptr) return APMI_EOK;
  apmi_t* m = me();
  apmi_result_t r = (m->vtbl_ptr != nullptr) ? m->vtbl_ptr->end(m) : APMI_EOK;
  m->vtbl_ptr = nullptr;
  return r;
}

apmi_result_t Session::Init(uint32_t in_ports, uint32_t out_ports, PropList* extra) {
  PropList props;
  apmi_event_cb_info_t cb = events.CallbackRecord();
  Bytes cb_bytes(sizeof(cb));
  std::memcpy(cb_bytes.data(), &cb, sizeof(cb));
  props.Add(APMI_PROP_ID_EVENT_CALLBACK, cb_bytes)
      .Add(APMI_PROP_ID_HEAP_ID, Words(0))
      .Add(APMI_PROP_ID_PORT_NUMBERS, Words(in_ports, out_ports));
  if (extra != nullptr) {
    for (size_t i = 0; i < extra->get()->props_num; ++i) {
      const apmi_prop_t& p = extra->at(i);
      Bytes payload = extra->Payload(i);
      props.Add(p.id, payload, p.port_info.is_valid ? static_cast<int>(p.port_info.port_index) : -1,
                p.port_info.is_input_port != 0);
    }
  }
  return init_(me(), props.get());
}

apmi_result_t Session::SetParam(uint32_t id, const Bytes& payload) {
  Bytes copy = payload;
  apmi_buf_t buf{copy.empty() ? nullptr : reinterpret_cast<int8_t*>(copy.data()),
                 static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size())};
  return me()->vtbl_ptr->set_param(me(), id, nullptr, &buf);
}

apmi_result_t Session::GetParam(uint32_t id, uint32_t max_len, Bytes* out) {
  Bytes space(max_len + 1);
  apmi_buf_t buf{reinterpret_cast<int8_t*>(space.data()), 0, max_len};
  apmi_result_t r = me()->vtbl_ptr->get_param(me(), id, nullptr, &buf);
  if (out != nullptr) out->assign(space.begin(), space.begin() + buf.actual_data_len);
  return r;
}

apmi_result_t Session::SetProps(PropList& props) {
  return me()->vtbl_ptr->set_properties(me(), props.get());
}

apmi_result_t Session::GetProps(PropList& props) {
  return me()->vtbl_ptr->get_properties(me(), props.get());
}

apmi_result_t Session::PortOp(bool is_input, uint32_t opcode,
                              std::vector<std::pair<uint32_t, uint32_t>> entries) {
  Bytes payload = Words(is_input ? 1 : 0, opcode, 0, 0, 0, entries.size());
  for (auto [id, index] : entries) {
    Bytes pair = Words(id, index);
    payload.insert(payload.end(), pair.begin(), pair.end());
  }
  return SetParam(APMI_SONVYRE_PARAM_PORT_OPERATION, payload);
}

apmi_result_t Session::OpenPorts(bool far, int outputs) {
  std::vector<std::pair<uint32_t, uint32_t>> in = {{APMI_SONVYRE_PORT_NEAR_IN, 0}};
  if (far) in.push_back({APMI_SONVYRE_PORT_FAR_IN, 1});
  apmi_result_t r = PortOp(true, 1, in);
  const uint32_t ids[3] = {APMI_SONVYRE_PORT_PRIMARY_OUT, APMI_SONVYRE_PORT_LEC_OUT,
                           APMI_SONVYRE_PORT_NR_OUT};
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (int k = 0; k < outputs; ++k) out.push_back({ids[k], static_cast<uint32_t>(k)});
  return r | PortOp(false, 1, out);
}

apmi_result_t Session::SetFormat(bool far, uint32_t rate, uint32_t channels, uint32_t size) {
  PropList props;
  props.Add(APMI_PROP_ID_INPUT_MEDIA_FORMAT, MediaFormat(rate, channels, size), far ? 1 : 0, true);
  return SetProps(props);
}

apmi_result_t Session::Enable(bool on) {
  return SetParam(APMI_SONVYRE_PARAM_ENABLE, Words(on ? 1 : 0));
}

void Session::Start(uint32_t rate, uint32_t near_channels, bool far, int outputs,
                    uint32_t format_size) {
  OpenPorts(far, outputs);
  apmi_metadata_handler_t handler = md.Record();
  Bytes h(sizeof(handler));
  std::memcpy(h.data(), &handler, sizeof(handler));
  SetParam(APMI_SONVYRE_PARAM_DATA_MARKER, h);
  SetFormat(false, rate, near_channels, format_size);
  if (far) SetFormat(true, rate, 1, format_size);
  Enable(true);
}

apmi_result_t Session::Process(Stream* near, Stream* far, Stream* primary, Stream* lec,
                               Stream* nr) {
  apmi_stream_data_t* in[2] = {near != nullptr ? near->data() : nullptr,
                               far != nullptr ? far->data() : nullptr};
  apmi_stream_data_t* out[3] = {primary != nullptr ? primary->data() : nullptr,
                                lec != nullptr ? lec->data() : nullptr,
                                nr != nullptr ? nr->data() : nullptr};
  return me()->vtbl_ptr->process(me(), in, out);
}

GuardedPayload::GuardedPayload(const Bytes& bytes) : size_(bytes.size()) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t pages = (size_ + page - 1) / page + 1;
  map_size_ = pages * page;
  void* m = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) std::abort();
  map_ = static_cast<uint8_t*>(m);
  uint8_t* guard = map_ + map_size_ - page;
  mprotect(guard, page, PROT_NONE);
  data_ = guard - size_;
  if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
}

GuardedPayload::~GuardedPayload() { munmap(map_, map_size_); }

apmi_buf_t GuardedPayload::Buf() const {
  return {size_ == 0 ? nullptr : reinterpret_cast<int8_t*>(data_), static_cast<uint32_t>(size_),
          static_cast<uint32_t>(size_)};
}

namespace {

int32_t FakeGetMemReq(uint32_t query_id, void* mem_req, int32_t static_cfg_id, void* static_cfg,
                      uint32_t rec_size, uint32_t* alignment) {
  FakeLib& f = FakeLib::Get();
  if (f.get_mem_req_result != 0) return f.get_mem_req_result;
  return f.real->get_mem_req(query_id, mem_req, static_cfg_id, static_cfg, rec_size, alignment);
}

int32_t FakeInit(void** handle, void* memory, uint32_t size, void* static_cfg) {
  FakeLib& f = FakeLib::Get();
  if (f.init_result != 0) return f.init_result;
  return f.real->init(handle, memory, size, static_cfg);
}

int32_t FakeSetParam(void* handle, uint32_t id, void* payload, uint32_t size) {
  FakeLib& f = FakeLib::Get();
  f.set_ids.push_back(id);
  if (auto it = f.fail_set.find(id); it != f.fail_set.end()) return it->second;
  return f.real->set_param(handle, id, payload, size);
}

int32_t FakeGetParam(void* handle, uint32_t id, void* buffer, uint32_t buffer_size,
                     uint32_t* actual_size) {
  FakeLib& f = FakeLib::Get();
  f.get_ids.push_back(id);
  if (auto it = f.fail_get.find(id); it != f.fail_get.end()) return it->second;
  if (auto it = f.answers.find(id); it != f.answers.end()) {
    // Reports the scripted answer's whole size even when only part of it
    // fits, as a library that claims more than its buffer would.
    if (buffer == nullptr) return 3;
    std::memcpy(buffer, it->second.data(), std::min<size_t>(it->second.size(), buffer_size));
    *actual_size = static_cast<uint32_t>(it->second.size());
    return 0;
  }
  return f.real->get_param(handle, id, buffer, buffer_size, actual_size);
}

int32_t FakeProcess(void* handle, void* out_desc, uint32_t out_size, void* in_desc,
                    uint32_t in_size) {
  FakeLib& f = FakeLib::Get();
  uint32_t samples;
  std::memcpy(&samples, in_desc, 4);
  f.process_samples.push_back(samples);
  int32_t r = f.real->process(handle, out_desc, out_size, in_desc, in_size);
  return f.process_result != 0 ? f.process_result : r;
}

const sonvyre_lib_api_t kFakeTable = {&FakeGetMemReq, &FakeInit, &FakeSetParam, &FakeGetParam,
                                      &FakeProcess};

}  // namespace

FakeLib& FakeLib::Get() {
  static FakeLib lib;
  return lib;
}

const sonvyre_lib_api_t* FakeLib::Install(const sonvyre_lib_api_t* real) {
  Get() = FakeLib{};
  Get().real = real;
  return &kFakeTable;
}

size_t FakeLib::Sets(uint32_t id) const {
  size_t n = 0;
  for (uint32_t s : set_ids) n += (s == id) ? 1 : 0;
  return n;
}

}  // namespace vx::testing
