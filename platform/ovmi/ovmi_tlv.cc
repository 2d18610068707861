#include "ovmi_tlv.h"

#include <array>
#include <cstring>

#include "data_filter_service_v01.h"

namespace ovmi::tlv {

namespace {

constexpr size_t kHeader = 3;  // type byte, 16-bit length
constexpr size_t kMaxListCount = 255;

// Writes a message's TLVs.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  bool u8(uint8_t& v) { return put(&v, 1); }
  bool u16(uint16_t& v) { return put(&v, 2); }
  bool u32(uint32_t& v) { return put(&v, 4); }
  bool u64(uint64_t& v) { return put(&v, 8); }
  bool bytes(uint8_t* v, size_t n) {
    out_.insert(out_.end(), v, v + n);
    return true;
  }
  template <typename T, typename F>
  bool list(uint32_t& count, T* elements, size_t capacity, F element) {
    if (count > capacity || count > kMaxListCount) {
      return false;
    }
    uint8_t n = static_cast<uint8_t>(count);
    if (!u8(n)) {
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (!element(elements[i])) {
        return false;
      }
    }
    return true;
  }
  // `valid` is null for a mandatory TLV.
  template <typename F>
  bool tlv(uint8_t type, uint8_t* valid, F body) {
    if (valid != nullptr && *valid == 0) {
      return true;
    }
    const size_t start = out_.size();
    out_.push_back(type);
    out_.push_back(0);
    out_.push_back(0);
    if (!body()) {
      return false;
    }
    const size_t length = out_.size() - start - kHeader;
    if (length > 0xFFFF || out_.size() > kMaxMessage) {
      return false;
    }
    out_[start + 1] = static_cast<uint8_t>(length & 0xFF);
    out_[start + 2] = static_cast<uint8_t>(length >> 8);
    return true;
  }

 private:
  template <typename T>
  bool put(const T* v, size_t n) {
    T value = *v;
    uint8_t raw[sizeof(T)];
    for (size_t i = 0; i < n; ++i) {
      raw[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    out_.insert(out_.end(), raw, raw + n);
    return true;
  }

  std::vector<uint8_t>& out_;
};

// Reads a message's TLVs into a zeroed record.
class Reader {
 public:
  Reader(const uint8_t* buf, size_t len) : buf_(buf) {
    size_t pos = 0;
    while (ok_ && pos < len) {
      if (len - pos < kHeader) {
        ok_ = false;
        break;
      }
      const uint8_t type = buf[pos];
      const size_t length = buf[pos + 1] | (static_cast<size_t>(buf[pos + 2]) << 8);
      pos += kHeader;
      if (length > len - pos || found_[type].present) {
        ok_ = false;
        break;
      }
      found_[type] = {true, pos, length};
      pos += length;
    }
  }

  bool ok() const { return ok_; }

  bool u8(uint8_t& v) { return get(v); }
  bool u16(uint16_t& v) { return get(v); }
  bool u32(uint32_t& v) { return get(v); }
  bool u64(uint64_t& v) { return get(v); }
  bool bytes(uint8_t* v, size_t n) {
    if (end_ - pos_ < n) {
      return false;
    }
    std::memcpy(v, buf_ + pos_, n);
    pos_ += n;
    return true;
  }
  template <typename T, typename F>
  bool list(uint32_t& count, T* elements, size_t capacity, F element) {
    uint8_t n = 0;
    if (!u8(n) || n > capacity) {
      return false;
    }
    count = n;
    for (uint32_t i = 0; i < count; ++i) {
      if (!element(elements[i])) {
        return false;
      }
    }
    return true;
  }
  template <typename F>
  bool tlv(uint8_t type, uint8_t* valid, F body) {
    if (!ok_) {
      return false;
    }
    const Found& f = found_[type];
    if (!f.present) {
      return valid != nullptr;
    }
    pos_ = f.offset;
    end_ = f.offset + f.length;
    if (!body() || pos_ != end_) {
      return false;
    }
    if (valid != nullptr) {
      *valid = 1;
    }
    return true;
  }

 private:
  template <typename T>
  bool get(T& v) {
    if (end_ - pos_ < sizeof(T)) {
      return false;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<uint64_t>(buf_[pos_ + i]) << (8 * i);
    }
    v = static_cast<T>(value);
    pos_ += sizeof(T);
    return true;
  }

  struct Found {
    bool present = false;
    size_t offset = 0;
    size_t length = 0;
  };
  const uint8_t* buf_;
  std::array<Found, 256> found_{};
  bool ok_ = true;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// The records' fields, in order, for either direction.

template <typename C>
bool socketInfo(C& c, dfs_request_socket_info_type_v01& s) {
  return c.u32(s.ip_family) && c.u32(s.xport_prot) && c.u16(s.port_no);
}

template <typename C>
bool portFilter(C& c, dfs_port_filter_type_v01& p) {
  return c.u64(p.field_mask) && c.u16(p.src_port) && c.u16(p.src_port_range) &&
         c.u16(p.dest_port) && c.u16(p.dest_port_range);
}

template <typename C>
bool filterRule(C& c, dfs_filter_rule_type_v01& r) {
  auto& ip = r.ip_info;
  auto& v4 = ip.v4_info;
  auto& v6 = ip.v6_info;
  auto& x = r.xport_info;
  return c.u32(ip.ip_version) && c.u64(v4.field_mask) && c.u32(v4.src_addr) &&
         c.u32(v4.src_subnet_mask) && c.u32(v4.dest_addr) && c.u32(v4.dest_subnet_mask) &&
         c.u8(v4.tos_val) && c.u8(v4.tos_mask) && c.u64(v6.field_mask) &&
         c.bytes(v6.src_addr, sizeof(v6.src_addr)) && c.u8(v6.src_prefix_len) &&
         c.bytes(v6.dest_addr, sizeof(v6.dest_addr)) && c.u8(v6.dest_prefix_len) &&
         c.u8(v6.trf_cls_val) && c.u8(v6.trf_cls_mask) && c.u32(v6.flow_label) &&
         c.u32(x.xport_protocol) && portFilter(c, x.tcp_info) && portFilter(c, x.udp_info) &&
         c.u64(x.icmp_info.field_mask) && c.u8(x.icmp_info.type) && c.u8(x.icmp_info.code) &&
         c.u64(x.esp_info.field_mask) && c.u32(x.esp_info.spi) && c.u64(x.ah_info.field_mask) &&
         c.u32(x.ah_info.spi);
}

template <typename C>
bool socketRequest(C& c, dfs_remote_socket_request_ind_msg_v01& m) {
  return c.tlv(0x01, nullptr, [&] {
    return c.list(m.socket_info_len, m.socket_info, DFS_MAX_REMOTE_SOCKETS_V01,
                  [&](auto& s) { return socketInfo(c, s); });
  }) && c.tlv(0x10, &m.identifier_valid, [&] {
    return c.u16(m.identifier);
  }) && c.tlv(0x11, &m.port_range_valid, [&] {
    return c.u32(m.port_range.port_property) && c.u16(m.port_range.min_port) &&
           c.u16(m.port_range.max_port);
  });
}

template <typename C>
bool socketAllocated(C& c, dfs_remote_socket_allocated_req_msg_v01& m) {
  return c.tlv(0x01, nullptr, [&] {
    return c.list(m.socket_list_len, m.socket_list, DFS_MAX_REMOTE_SOCKETS_V01, [&](auto& s) {
      return c.u32(s.status) && c.u32(s.socket_handle) && c.u8(s.is_ephemeral) &&
             socketInfo(c, s.socket_info);
    });
  }) && c.tlv(0x10, &m.identifier_valid, [&] { return c.u16(m.identifier); });
}

template <typename C>
bool socketRelease(C& c, dfs_remote_socket_release_ind_msg_v01& m) {
  return c.tlv(0x10, &m.socket_handles_valid, [&] {
    return c.list(m.socket_handles_len, m.socket_handles, DFS_MAX_REMOTE_SOCKETS_V01,
                  [&](uint32_t& h) { return c.u32(h); });
  });
}

template <typename C>
bool socketOption(C& c, dfs_remote_socket_set_option_ind_msg_v01& m) {
  return c.tlv(0x01, nullptr, [&] { return c.u32(m.socket_handle); }) &&
         c.tlv(0x10, &m.is_udp_encaps_valid, [&] { return c.u8(m.is_udp_encaps); });
}

template <typename C>
bool filtersUpdated(C& c, dfs_reverse_ip_transport_filters_updated_ind_msg_v01& m) {
  return c.tlv(0x01, nullptr, [&] { return c.u32(m.filter_action); }) &&
         c.tlv(0x10, &m.filter_rules_valid, [&] {
           return c.list(m.filter_rules_len, m.filter_rules, DFS_MAX_REMOTE_SOCKETS_V01,
                         [&](auto& r) { return filterRule(c, r); });
         });
}

template <typename C>
bool bindClient(C& c, dfs_bind_client_req_msg_v01& m) {
  return c.tlv(0x10, &m.tlv10_valid, [&] { return c.u16(m.tlv10); }) &&
         c.tlv(0x11, &m.tlv11_valid, [&] { return c.u32(m.tlv11); }) &&
         c.tlv(0x12, &m.tlv12_valid,
               [&] { return c.u32(m.tlv12.first) && c.u32(m.tlv12.second); }) &&
         c.tlv(0x13, &m.tlv13_valid, [&] { return c.u8(m.tlv13); }) &&
         c.tlv(0x14, &m.tlv14_valid, [&] { return c.u32(m.tlv14); });
}

template <typename C>
bool indicationRegister(C& c, dfs_indication_register_req_msg_v01& m) {
  return c.tlv(0x10, &m.tlv10_valid, [&] { return c.u8(m.tlv10); }) &&
         c.tlv(0x11, &m.tlv11_valid, [&] { return c.u8(m.tlv11); }) &&
         c.tlv(0x12, &m.tlv12_valid, [&] { return c.u8(m.tlv12); }) &&
         c.tlv(0x13, &m.tlv13_valid, [&] { return c.u8(m.tlv13); }) &&
         c.tlv(0x14, &m.tlv14_valid, [&] { return c.u32(m.tlv14); }) &&
         c.tlv(0x15, &m.tlv15_valid, [&] { return c.u8(m.tlv15); }) &&
         c.tlv(0x16, &m.tlv16_valid, [&] { return c.u8(m.tlv16); }) &&
         c.tlv(0x17, &m.tlv17_valid, [&] { return c.u8(m.tlv17); });
}

template <typename C>
bool simpleResponse(C& c, dfs_simple_resp_msg_v01& m) {
  return c.tlv(0x02, nullptr, [&] { return c.u32(m.resp.result) && c.u32(m.resp.error); });
}

// Runs the message's fields through the codec; `known` is false for a
// message this library does not describe.
template <typename C>
bool visit(C& c, unsigned int msg_id, Kind kind, void* record, size_t record_len, bool& known) {
  known = true;
  auto as = [&](auto* typed, auto fields) {
    if (record_len != sizeof(*typed)) {
      return false;
    }
    return fields(c, *typed);
  };
  if (kind == Kind::kIndication) {
    switch (msg_id) {
      case OVMI_DFS_REMOTE_SOCKET_REQUEST_IND_V01:
        return as(static_cast<dfs_remote_socket_request_ind_msg_v01*>(record),
                  [](C& c, auto& m) { return socketRequest(c, m); });
      case OVMI_DFS_REMOTE_SOCKET_RELEASE_IND_V01:
        return as(static_cast<dfs_remote_socket_release_ind_msg_v01*>(record),
                  [](C& c, auto& m) { return socketRelease(c, m); });
      case OVMI_DFS_REMOTE_SOCKET_SET_OPTION_IND_V01:
        return as(static_cast<dfs_remote_socket_set_option_ind_msg_v01*>(record),
                  [](C& c, auto& m) { return socketOption(c, m); });
      case OVMI_DFS_REVERSE_IP_TRANSPORT_FILTERS_UPDATED_IND_V01:
        return as(static_cast<dfs_reverse_ip_transport_filters_updated_ind_msg_v01*>(record),
                  [](C& c, auto& m) { return filtersUpdated(c, m); });
      default:
        break;
    }
  } else if (kind == Kind::kRequest) {
    switch (msg_id) {
      case OVMI_DFS_REMOTE_SOCKET_ALLOCATED_REQ_V01:
        return as(static_cast<dfs_remote_socket_allocated_req_msg_v01*>(record),
                  [](C& c, auto& m) { return socketAllocated(c, m); });
      case OVMI_DFS_BIND_CLIENT_REQ_V01:
        return as(static_cast<dfs_bind_client_req_msg_v01*>(record),
                  [](C& c, auto& m) { return bindClient(c, m); });
      case OVMI_DFS_INDICATION_REGISTER_REQ_V01:
        return as(static_cast<dfs_indication_register_req_msg_v01*>(record),
                  [](C& c, auto& m) { return indicationRegister(c, m); });
      default:
        break;
    }
  } else {
    switch (msg_id) {
      case OVMI_DFS_REMOTE_SOCKET_ALLOCATED_REQ_V01:
      case OVMI_DFS_BIND_CLIENT_REQ_V01:
      case OVMI_DFS_INDICATION_REGISTER_REQ_V01:
        return as(static_cast<dfs_simple_resp_msg_v01*>(record),
                  [](C& c, auto& m) { return simpleResponse(c, m); });
      default:
        break;
    }
  }
  known = false;
  return false;
}

}  // namespace

bool encode(unsigned int msg_id, Kind kind, const void* record, size_t record_len,
            std::vector<uint8_t>& out) {
  out.clear();
  if (record == nullptr) {
    return false;
  }
  // The writer reads the fields through the same visitor as the reader, so
  // it is given a copy it may take references into.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(record),
                            static_cast<const uint8_t*>(record) + record_len);
  Writer writer(out);
  bool known = false;
  if (!visit(writer, msg_id, kind, copy.data(), record_len, known)) {
    out.clear();
    return false;
  }
  return true;
}

bool decode(unsigned int msg_id, Kind kind, const uint8_t* buf, size_t len, void* record,
            size_t record_len) {
  if (record == nullptr || (buf == nullptr && len != 0) || len > kMaxMessage) {
    return false;
  }
  std::memset(record, 0, record_len);
  Reader reader(buf, len);
  bool known = false;
  if (!reader.ok() || !visit(reader, msg_id, kind, record, record_len, known)) {
    std::memset(record, 0, record_len);
    return false;
  }
  return true;
}

size_t recordSize(unsigned int msg_id, Kind kind) {
  if (kind == Kind::kIndication) {
    switch (msg_id) {
      case OVMI_DFS_REMOTE_SOCKET_REQUEST_IND_V01:
        return sizeof(dfs_remote_socket_request_ind_msg_v01);
      case OVMI_DFS_REMOTE_SOCKET_RELEASE_IND_V01:
        return sizeof(dfs_remote_socket_release_ind_msg_v01);
      case OVMI_DFS_REMOTE_SOCKET_SET_OPTION_IND_V01:
        return sizeof(dfs_remote_socket_set_option_ind_msg_v01);
      case OVMI_DFS_REVERSE_IP_TRANSPORT_FILTERS_UPDATED_IND_V01:
        return sizeof(dfs_reverse_ip_transport_filters_updated_ind_msg_v01);
      default:
        return 0;
    }
  }
  switch (msg_id) {
    case OVMI_DFS_REMOTE_SOCKET_ALLOCATED_REQ_V01:
      return kind == Kind::kRequest ? sizeof(dfs_remote_socket_allocated_req_msg_v01)
                                    : sizeof(dfs_simple_resp_msg_v01);
    case OVMI_DFS_BIND_CLIENT_REQ_V01:
      return kind == Kind::kRequest ? sizeof(dfs_bind_client_req_msg_v01)
                                    : sizeof(dfs_simple_resp_msg_v01);
    case OVMI_DFS_INDICATION_REGISTER_REQ_V01:
      return kind == Kind::kRequest ? sizeof(dfs_indication_register_req_msg_v01)
                                    : sizeof(dfs_simple_resp_msg_v01);
    default:
      return 0;
  }
}

}  // namespace ovmi::tlv
