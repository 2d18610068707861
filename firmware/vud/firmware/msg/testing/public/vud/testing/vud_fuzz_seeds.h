#pragma once

// Seed programs of the framework's fuzz targets: each writes the valid
// inputs of its target, made with the framework's own builders, into the
// directory named by its one argument (made when missing; the target's
// checked-in corpus when regenerating it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "vud/testing/vud_fuzz_records.h"
#include "vud/vud_msg.h"
#include "vud/vud_tx_msg.h"

namespace vud::testing {

using SeedBytes = std::vector<uint8_t>;

inline SeedBytes SeedOf(const uint8_t* data, size_t size) { return SeedBytes(data, data + size); }
inline SeedBytes SeedOf(const flatbuffers::FlatBufferBuilder& fbb) {
  return SeedOf(fbb.GetBufferPointer(), fbb.GetSize());
}

// A request message as a client puts it on a link: the request table around
// `payload`, inside the message envelope.
inline SeedBytes SeedReqMsg(int32_t type, uint32_t handle, int32_t req_id,
                            const SeedBytes& payload) {
  flatbuffers::FlatBufferBuilder req(256);
  auto data = req.CreateVector(payload);
  req.Finish(CreateVudMsgReq(req, type, req_id, static_cast<int32_t>(handle), data));
  VudTxMsg msg;
  msg.SetMsgType(VudMsgType::Req);
  msg.SetData(req.GetBufferPointer(), req.GetSize());
  return SeedOf(msg.GetBufferPointer(), msg.GetSize());
}

// Registry request payloads.
inline SeedBytes SeedRegistrySet(const char* path,
                                 const std::vector<std::pair<const char*, const char*>>& props) {
  flatbuffers::FlatBufferBuilder fbb(256);
  std::vector<flatbuffers::Offset<VudMsgRegistryProp>> list;
  for (const auto& [name, value] : props) {
    auto n = VudMsgCreateCString(fbb, name);
    auto v = VudMsgCreateCString(fbb, value);
    list.push_back(CreateVudMsgRegistryProp(fbb, n, v));
  }
  auto p = VudMsgCreateCString(fbb, path);
  auto l = fbb.CreateVector(list);
  fbb.Finish(CreateVudMsgRegistrySetReq(fbb, p, l));
  return SeedOf(fbb);
}
inline SeedBytes SeedRegistryGet(const char* path) {
  flatbuffers::FlatBufferBuilder fbb(128);
  fbb.Finish(CreateVudMsgRegistryGetReq(fbb, VudMsgCreateCString(fbb, path)));
  return SeedOf(fbb);
}
inline SeedBytes SeedRegistryRemove(const char* path, const char* prop) {
  flatbuffers::FlatBufferBuilder fbb(128);
  auto p = VudMsgCreateCString(fbb, path);
  auto n = prop != nullptr ? VudMsgCreateCString(fbb, prop) : 0;
  fbb.Finish(CreateVudMsgRegistryRemoveReq(fbb, p, n));
  return SeedOf(fbb);
}

// Appends `part` to `out` (seeds made of several records).
inline void SeedAppend(SeedBytes* out, const SeedBytes& part) {
  out->insert(out->end(), part.begin(), part.end());
}

// One seed of `records` in a row.
inline SeedBytes SeedSeq(const std::vector<SeedBytes>& records) {
  SeedBytes out;
  for (const SeedBytes& r : records) SeedAppend(&out, r);
  return out;
}

class SeedWriter {
 public:
  SeedWriter(int argc, char** argv) {
    std::error_code ec;
    if (argc == 2 && (std::filesystem::create_directories(argv[1], ec), !ec)) {
      dir_ = argv[1];
    } else {
      std::fprintf(stderr, "usage: %s <corpus-dir>\n", argc > 0 ? argv[0] : "seeds");
      failed_ = true;
    }
  }
  bool ok() const { return !failed_; }

  void Write(const std::string& name, const SeedBytes& bytes) {
    if (failed_) return;
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir_.c_str(), name.c_str());
      failed_ = true;
      return;
    }
    ++count_;
  }

  int Finish() const {
    if (failed_) return 1;
    std::printf("wrote %d seeds to %s\n", count_, dir_.c_str());
    return 0;
  }

 private:
  std::string dir_;
  bool failed_ = false;
  int count_ = 0;
};

}  // namespace vud::testing
