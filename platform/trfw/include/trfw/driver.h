// Drives a voice module the way the framework does: builds property lists
// and stream data, creates an instance through the module's init entry
// point, opens ports, sets formats and runs frames through its module table.
// Used by the host driver program and by the modules' tests.
#ifndef TRFW_DRIVER_H_
#define TRFW_DRIVER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "trfw/apmi.h"
#include "trfw/testing.h"

namespace trfw {

using Bytes = std::vector<uint8_t>;

template <class... W>
Bytes Words(W... words) {
  Bytes b;
  for (uint32_t w : {static_cast<uint32_t>(words)...}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return b;
}

uint32_t WordAt(const Bytes& b, size_t offset);
uint16_t HalfAt(const Bytes& b, size_t offset);

// A media-format payload: 36 bytes and the channel types, padded to `size`.
Bytes MediaFormat(uint32_t rate, uint32_t channels, uint32_t size = 52, uint32_t bits = 16,
                  uint32_t data_format = 0, uint16_t channel_type = 1);

// A property list whose payloads it owns.
class PropList {
 public:
  // Input/output port info is valid when port_index >= 0.
  PropList& Add(uint32_t id, Bytes payload, int port_index = -1, bool is_input = true,
                uint32_t max_len = 0);
  apmi_proplist_t* get();
  apmi_prop_t& at(size_t i) { return props_[i]; }
  Bytes Payload(size_t i) const;  // actual bytes of property i

 private:
  std::vector<std::unique_ptr<Bytes>> payloads_;
  std::vector<apmi_prop_t> props_;
  apmi_proplist_t list_{};
};

// One stream: a buffer per channel of 16-bit samples.
class Stream {
 public:
  Stream(uint32_t channels, uint32_t max_samples);
  // Sets every channel to `samples` samples of ramp data (channel c, sample
  // i holds c * 1000 + i, wrapped to 16 bits) starting at `first`.
  void Ramp(uint32_t samples, uint32_t first = 0);
  void SetSamples(uint32_t samples);  // actual lengths
  uint32_t Samples(uint32_t channel = 0) const;
  int16_t* ch(uint32_t c) { return reinterpret_cast<int16_t*>(mem_[c].data()); }
  apmi_buf_t& buf(uint32_t c) { return bufs_[c]; }
  apmi_stream_data_t* data() { return &data_; }
  void SetMetadataVersion() {
    data_.flags |= APMI_STREAM_VERSION_METADATA << APMI_FLAG_VERSION_SHIFT;
  }

 private:
  std::vector<std::vector<int16_t>> mem_;
  std::vector<apmi_buf_t> bufs_;
  apmi_stream_data_t data_{};
};

// Port ids of a voice module and the parameters the framework drives it
// with.
constexpr uint32_t kPortPrimaryOut = 1;
constexpr uint32_t kPortNearIn = 2;
constexpr uint32_t kPortLecOut = 3;
constexpr uint32_t kPortFarIn = 4;
constexpr uint32_t kPortNrOut = 5;
constexpr uint32_t kParamEnable = 0x08001026;
constexpr uint32_t kParamDataMarker = 0x0A001020;
constexpr uint32_t kParamPortOperation = 0x0A001031;

// One instance of a module, driven through its entry point and module
// table. Port indexes: near input 0, far input 1; primary output 0, LEC 1,
// NR 2.
class Session {
 public:
  Session(apmi_init_fn_t init, uint32_t instance_size);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Init with the event callback, heap id and port numbers (plus `extra`).
  apmi_result_t Init(uint32_t in_ports = 2, uint32_t out_ports = 3, PropList* extra = nullptr);
  apmi_t* me() { return reinterpret_cast<apmi_t*>(instance_.get()); }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(instance_.get());
  }
  apmi_result_t End();

  apmi_result_t SetParam(uint32_t id, const Bytes& payload);
  // Reads into a buffer of `max_len` bytes; `out` gets the actual bytes.
  apmi_result_t GetParam(uint32_t id, uint32_t max_len, Bytes* out = nullptr);
  apmi_result_t SetProps(PropList& props);
  apmi_result_t GetProps(PropList& props);

  // Port operation opcode 1 (open) or 4 (close) on (port id, index) pairs.
  apmi_result_t PortOp(bool is_input, uint32_t opcode,
                       std::vector<std::pair<uint32_t, uint32_t>> entries);
  // Opens the near input and, when asked, the far input; then `outputs`
  // outputs (primary, LEC, NR in that order).
  apmi_result_t OpenPorts(bool far, int outputs);
  apmi_result_t SetFormat(bool far, uint32_t rate, uint32_t channels, uint32_t size = 52);
  apmi_result_t Enable(bool on = true);
  // Opens ports, hands over the metadata handler, sets formats and enables:
  // a module ready for frames. Stops at the first step the module refuses
  // and returns its result, naming the step in `failed_step` when given
  // ("near input media format", ...); APMI_EOK when every step passed.
  // The far input, when opened, carries `far_channels` channels.
  apmi_result_t Start(uint32_t rate, uint32_t near_channels, bool far, int outputs,
                      uint32_t format_size = 52, const char** failed_step = nullptr,
                      uint32_t far_channels = 1);

  apmi_result_t Process(Stream* near, Stream* far, Stream* primary, Stream* lec = nullptr,
                        Stream* nr = nullptr);

  trfw::EventRecorder events;
  trfw::MetadataHandler md;

 private:
  apmi_init_fn_t init_;
  uint32_t size_;
  std::unique_ptr<uint64_t[]> instance_;
};

}  // namespace trfw

#endif  // TRFW_DRIVER_H_
