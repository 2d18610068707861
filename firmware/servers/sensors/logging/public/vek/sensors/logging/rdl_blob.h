#pragma once

// Log blobs: one custom record type of the raw-data log stream with the
// state needed to write it (enabled, described in this session, its id).
// The type is described again at the first record after Reset, with that
// record's time. Each blob class packs its input into the record on the
// stack and writes it through PushBlob.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vek/sensors/rdl/log_stream.h"
#include "vud/vud_err.h"

namespace vek::sensors::logging {

class CustomRdlBlob {
 public:
  CustomRdlBlob(rdl::LogStream& stream, const rdl::CustomTypeDefine& type)
      : stream_(stream), type_(&type) {}
  virtual ~CustomRdlBlob() = default;

  // A disabled blob writes nothing and succeeds.
  vud::VudErr PushBlob(uint64_t time_ns, const void* data, uint32_t size);
  void Enable(bool on) { enabled_ = on; }
  void Reset();

  bool enabled() const { return enabled_; }
  bool defined() const { return defined_; }
  rdl::LogId id() const { return id_; }
  const rdl::CustomTypeDefine& type() const { return *type_; }

 protected:
  void SetType(const rdl::CustomTypeDefine& type) { type_ = &type; }

 private:
  rdl::LogStream& stream_;
  const rdl::CustomTypeDefine* type_;
  bool enabled_ = false;
  bool defined_ = false;
  rdl::LogId id_ = 0;
};

// A blob whose type name carries a priority ("%s_%u") when it is not 0.
class PriorityCustomRdlBlob : public CustomRdlBlob {
 public:
  PriorityCustomRdlBlob(rdl::LogStream& stream, const rdl::CustomTypeDefine& base,
                        uint32_t priority);

 private:
  rdl::CustomTypeDefine own_type_;
  char type_name_with_priority_[22] = {};
};

// Packs little-endian values into a record of at most 255 bytes.
class RecordPacker {
 public:
  template <typename T>
  void Put(T value) {
    static_assert(std::is_arithmetic_v<T>);
    if (size_ + sizeof(T) > sizeof(bytes_)) {
      overflow_ = true;
      return;
    }
    std::memcpy(bytes_ + size_, &value, sizeof(T));  // the MCU and host are little-endian
    size_ += sizeof(T);
  }
  void PutString(const char* s, size_t max_chars);

  const uint8_t* data() const { return bytes_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }
  bool overflow() const { return overflow_; }

 private:
  uint8_t bytes_[rdl::kMaxCustomDataSize] = {};
  size_t size_ = 0;
  bool overflow_ = false;
};

}  // namespace vek::sensors::logging
