/*
 * Plays the framework's part towards one module by packing properties, parameters and samples into
 * C structures and calling through the module's init function and function table. Session::Init
 * has to succeed first, because the parameter, property and process calls go through the table it
 * leaves in the instance. Start then brings the module to the point where Process can run frames.
 * PropList and Stream own the memory their C views point into, so they must outlive the calls that
 * use them.
 */
#include "trfw/driver.h"

#include <functional>

namespace trfw {

// The caller must make sure that offset + 4 stays within the buffer. The offset needs no
// alignment, as the bytes are copied out.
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
  // These nine words form the 36-byte header; the eight channel types below add 16 bytes, which
  // makes 52.
  Bytes b = Words(data_format, 0, 0, channels, bits, 15, rate, 1, 0);
  for (uint32_t c = 0; c < 8; ++c) {
    uint16_t type = static_cast<uint16_t>(channel_type + c);
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(type >> 8));
  }
  // Cuts or zero-fills to the requested size: 40 keeps only the first two channel types, 60 adds
  // eight zero bytes.
  b.resize(size);
  return b;
}

PropList& PropList::Add(uint32_t id, Bytes payload, int port_index, bool is_input,
                        uint32_t max_len) {
  // Taken before the payload grows, so the property can offer more room than it has data: one word
  // with max_len 16 gives an actual length of 4 and a maximum of 16.
  uint32_t actual = static_cast<uint32_t>(payload.size());
  if (max_len > payload.size()) payload.resize(max_len);
  // Each payload has its own heap object, so the data_ptr taken below stays valid when payloads_
  // grows.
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
  // Refreshed on every call, since Add may have moved the array that prop_ptr referred to.
  list_.props_num = static_cast<uint32_t>(props_.size());
  list_.prop_ptr = props_.data();
  return &list_;
}

Bytes PropList::Payload(size_t i) const {
  const apmi_buf_t& b = props_[i].param_buf;
  if (b.data_ptr == nullptr) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data_ptr);
  // Uses the length as the module left it, so after GetProps this yields what the module reported.
  return Bytes(p, p + b.actual_data_len);
}

Stream::Stream(uint32_t channels, uint32_t max_samples)
    : mem_(channels, std::vector<int16_t>(max_samples)), bufs_(channels) {
  // The buffers point into mem_, whose vectors are never resized afterwards. The actual lengths
  // start at zero until Ramp or SetSamples sets them.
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
      // With `first` at 160, sample 5 of channel 2 holds 2000 + 160 + 5 = 2165. Advancing `first`
      // by the frame length continues the ramp across frames.
      mem_[c][i] = static_cast<int16_t>(c * 1000 + first + i);
    }
  }
  SetSamples(samples);
}

void Stream::SetSamples(uint32_t samples) {
  for (apmi_buf_t& b : bufs_) b.actual_data_len = 2 * samples;
}

uint32_t Stream::Samples(uint32_t channel) const { return bufs_[channel].actual_data_len / 2; }

// Rounds up to whole 64-bit words, which also aligns the instance: 100 bytes take 13 words. The
// trailing () zeroes them, so vtbl_ptr is null until init sets it, and End relies on that.
Session::Session(apmi_init_fn_t init, uint32_t instance_size)
    : init_(init), size_(instance_size), instance_(new uint64_t[(instance_size + 7) / 8]()) {}

// Runs before the members are destroyed, so the module can still reach `events` and `md` while it
// shuts down.
Session::~Session() { End(); }

apmi_result_t Session::End() {
  if (init_ == nullptr) return APMI_EOK;
  apmi_t* m = me();
  apmi_result_t r = (m->vtbl_ptr != nullptr) ? m->vtbl_ptr->end(m) : APMI_EOK;
  // Clearing the table makes a second End, such as the destructor's after an explicit call, return
  // APMI_EOK without entering the module again.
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
    // The extras come after the standard properties, so for a reader that keeps the last match
    // they override them. Only their actual bytes are passed on, not spare room.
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
  // The module gets a writable buffer, so it works on a copy and the caller's payload cannot
  // change.
  Bytes copy = payload;
  apmi_buf_t buf{copy.empty() ? nullptr : reinterpret_cast<int8_t*>(copy.data()),
                 static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size())};
  return me()->vtbl_ptr->set_param(me(), id, nullptr, &buf);
}

apmi_result_t Session::GetParam(uint32_t id, uint32_t max_len, Bytes* out) {
  // The spare byte keeps the data pointer non-null when max_len is 0; the module is still told
  // max_len.
  Bytes space(max_len + 1);
  apmi_buf_t buf{reinterpret_cast<int8_t*>(space.data()), 0, max_len};
  apmi_result_t r = me()->vtbl_ptr->get_param(me(), id, nullptr, &buf);
  // The actual length starts at 0, so `out` ends up empty if the module sets none. The module must
  // keep it within max_len.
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
  // Six header words, the last being the entry count, then two words per entry: two ports make 24
  // + 16 = 40 bytes.
  Bytes payload = Words(is_input ? 1 : 0, opcode, 0, 0, 0, entries.size());
  for (auto [id, index] : entries) {
    Bytes pair = Words(id, index);
    payload.insert(payload.end(), pair.begin(), pair.end());
  }
  return SetParam(kParamPortOperation, payload);
}

apmi_result_t Session::OpenPorts(bool far, int outputs) {
  std::vector<std::pair<uint32_t, uint32_t>> in = {{kPortNearIn, 0}};
  if (far) in.push_back({kPortFarIn, 1});
  apmi_result_t r = PortOp(true, 1, in);
  const uint32_t ids[3] = {kPortPrimaryOut, kPortLecOut, kPortNrOut};
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // `outputs` must not exceed 3, the number of ids. The position in the table is also the port
  // index.
  for (int k = 0; k < outputs; ++k) out.push_back({ids[k], static_cast<uint32_t>(k)});
  // The outputs are requested even if the inputs were refused, and the two results are ORed.
  return r | PortOp(false, 1, out);
}

apmi_result_t Session::SetFormat(bool far, uint32_t rate, uint32_t channels, uint32_t size) {
  PropList props;
  props.Add(APMI_PROP_ID_INPUT_MEDIA_FORMAT, MediaFormat(rate, channels, size), far ? 1 : 0, true);
  return SetProps(props);
}

apmi_result_t Session::Enable(bool on) { return SetParam(kParamEnable, Words(on ? 1 : 0)); }

apmi_result_t Session::Start(uint32_t rate, uint32_t near_channels, bool far, int outputs,
                             uint32_t format_size, const char** failed_step,
                             uint32_t far_channels) {
  apmi_metadata_handler_t handler = md.Record();
  Bytes h(sizeof(handler));
  std::memcpy(h.data(), &handler, sizeof(handler));
  struct Step {
    const char* name;
    bool wanted;
    std::function<apmi_result_t()> run;
  };
  const Step steps[] = {
      {"port open", true, [&] { return OpenPorts(far, outputs); }},
      {"metadata handler", true, [&] { return SetParam(kParamDataMarker, h); }},
      {"near input media format", true,
       [&] { return SetFormat(false, rate, near_channels, format_size); }},
      {"far input media format", far,
       [&] { return SetFormat(true, rate, far_channels, format_size); }},
      {"enable", true, [&] { return Enable(true); }},
  };
  // The steps run in table order and stop at the first refusal, so a module whose format was
  // refused is never enabled. Earlier steps are not undone. The step names are string literals, so
  // the reported pointer stays valid after return.
  for (const Step& step : steps) {
    if (!step.wanted) continue;
    apmi_result_t r = step.run();
    if (r != APMI_EOK) {
      if (failed_step != nullptr) *failed_step = step.name;
      return r;
    }
  }
  return APMI_EOK;
}

apmi_result_t Session::Process(Stream* near, Stream* far, Stream* primary, Stream* lec,
                               Stream* nr) {
  // The array position is the port index, so an absent stream leaves a null entry and does not
  // shift the later ones.
  apmi_stream_data_t* in[2] = {near != nullptr ? near->data() : nullptr,
                               far != nullptr ? far->data() : nullptr};
  apmi_stream_data_t* out[3] = {primary != nullptr ? primary->data() : nullptr,
                                lec != nullptr ? lec->data() : nullptr,
                                nr != nullptr ? nr->data() : nullptr};
  return me()->vtbl_ptr->process(me(), in, out);
}

}  // namespace trfw
