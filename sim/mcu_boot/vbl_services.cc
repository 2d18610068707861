/*
 * Answers the simulated VBL's RPC requests from state held in memory. Handle unpacks a request
 * packet, lets Respond pick a branch by the hashes of service and method while the mutex is held,
 * and wraps the body and status in a response with the same ids. Chunks loaded by one request land
 * in SimulatedMemory, where a later hash request reads them back. The core dump and the snapshot
 * are set from outside, read in chunks and dropped by a clear request. A recognised method whose
 * fields decode is logged in calls_ before its arguments are judged, so refused requests show
 * there too.
 */
#include "mcu_boot/vbl_services.h"

#include <openssl/sha.h>

#include <algorithm>
#include <istream>
#include <ostream>

#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"

namespace mcu_boot {
namespace {

using pw::rpc::internal::Hash;
using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;

// These hashes are the ids compared with those in the packet, so changing a letter of a name makes
// its requests end as unimplemented.
constexpr uint32_t kUpdateService = Hash("bootloader_update.BootloaderUpdateService");
constexpr uint32_t kCoredumpService = Hash("coredump.CoredumpRpcService");
constexpr uint32_t kSnapshotService = Hash("vek.snapshot.SnapshotRpcService");
// Caps both directions: a longer LoadChunk is refused, a longer core dump read is shortened. It
// must stay below Encoder's 1024-byte buffer, since a full chunk also needs its tag and length
// (960 + 3 bytes).
constexpr uint32_t kMaxChunk = 960;
// The largest region the VBL hashes: more than the MCU's flash and RAM
// together; a region past it, or past the end of the address space, is
// refused (status 2, as a chunk of the wrong size).
constexpr uint32_t kMaxHashedRegion = 16u << 20;
// Travels in field 1 of the body while the packet's own status stays kOk.
constexpr uint32_t kRequestRefused = 2;
constexpr uint32_t kMaxSnapshotChunk = 512;
// Snapshot status values carried in the service's responses.
constexpr uint32_t kSnapshotOk = 1, kSnapshotNotFound = 2, kSnapshotInvalidArgument = 3;
// pw::Status codes carried in a response packet.
constexpr uint32_t kOk = 0, kNotFound = 5, kInvalidArgument = 3, kUnimplemented = 12;

// Request fields: varints by number, and the bytes of field 3.
struct Fields {
  // Indexed by field number; a field absent from the request reads as 0, and slot 3 stays 0
  // because field 3 goes to data.
  uint32_t values[4] = {0, 0, 0, 0};
  Bytes data;
  bool ok = true;
};
// Fields numbered above 3 are skipped, and when a field is repeated the last one wins.
Fields Decode(const Bytes& payload) {
  Fields fields;
  pw::protobuf::StreamDecoder decoder(payload);
  pw::Status s;
  while ((s = decoder.Next()).ok()) {
    const uint32_t n = decoder.FieldNumber().value_or(0);
    if (n == 3) {
      pw::Result<pw::ConstByteSpan> b = decoder.ReadBytes();
      if (!b.ok()) fields.ok = false;
      if (b.ok()) fields.data.assign(b->begin(), b->end());
    } else if (n < 4) {
      pw::Result<uint32_t> v = decoder.ReadUint32();
      if (!v.ok()) fields.ok = false;
      fields.values[n] = v.value_or(0);
    }
  }
  // OutOfRange is how the decoder reports the normal end of the message; any other status means
  // the payload was malformed.
  if (!s.IsOutOfRange()) fields.ok = false;
  return fields;
}

// Builds one response body. encoder_ writes straight into buffer_, so buffer_ has to be declared
// first and the whole body has to fit in it.
class Encoder {
 public:
  Encoder() : encoder_(buffer_) {}
  Encoder& U32(uint32_t field, uint32_t value) {
    encoder_.WriteUint32(field, value);
    return *this;
  }
  Encoder& Data(uint32_t field, const std::byte* data, size_t size) {
    encoder_.WriteBytes(field, pw::ConstByteSpan(data, size));
    return *this;
  }
  Bytes Take() { return Bytes(buffer_, buffer_ + encoder_.size()); }

 private:
  std::byte buffer_[1024] = {};
  pw::protobuf::MemoryEncoder encoder_;
};

}  // namespace

// Pages come into being on first write. Addresses wrap at 32 bits: two bytes written at 0xFFFFFFFF
// end up there and at 0.
void SimulatedMemory::Write(uint32_t address, const std::byte* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    auto [page, fresh] = pages_.try_emplace(a / kPageBytes);
    // Only a new page is filled, so bytes written earlier to an existing page survive a partial
    // write.
    if (fresh) page->second.fill(std::byte{0xFF});
    page->second[a % kPageBytes] = data[i];
  }
}

// Creates no pages: an address never written reads 0xFF, the same as the untouched part of a fresh
// page, so a hash doesn't depend on which pages exist.
Bytes SimulatedMemory::Read(uint32_t address, uint32_t size) const {
  Bytes out(size, std::byte{0xFF});
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t a = address + i;
    auto page = pages_.find(a / kPageBytes);
    if (page != pages_.end()) out[i] = page->second[a % kPageBytes];
  }
  return out;
}

// Writes the page count, then each page's number and raw bytes, with integers in the host's byte
// order. Load expects exactly this layout.
void SimulatedMemory::Save(std::ostream& out) const {
  const uint32_t count = static_cast<uint32_t>(pages_.size());
  out.write(reinterpret_cast<const char*>(&count), sizeof(count));
  for (const auto& [number, page] : pages_) {
    out.write(reinterpret_cast<const char*>(&number), sizeof(number));
    out.write(reinterpret_cast<const char*>(page.data()), page.size());
  }
}

// Replaces the current contents; after any failure the memory is left empty, not half loaded.
bool SimulatedMemory::Load(std::istream& in) {
  pages_.clear();
  uint32_t count = 0;
  if (!in.read(reinterpret_cast<char*>(&count), sizeof(count))) return false;
  // At most the whole 32-bit address space.
  if (count > (uint64_t{1} << 32) / kPageBytes) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = 0;
    std::array<std::byte, kPageBytes> page;
    if (!in.read(reinterpret_cast<char*>(&number), sizeof(number)) ||
        !in.read(reinterpret_cast<char*>(page.data()), page.size())) {
      pages_.clear();
      return false;
    }
    pages_[number] = page;
  }
  return true;
}

std::array<std::byte, 32> SimulatedMemory::Sha256(uint32_t address, uint32_t size) const {
  const Bytes bytes = Read(address, size);
  std::array<std::byte, 32> digest;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

// An empty dump still counts as stored, unlike an empty snapshot, which means there is none.
void VblServices::SetCoredump(Bytes coredump) {
  std::lock_guard lock(mutex_);
  coredump_ = std::move(coredump);
}
void VblServices::SetSnapshot(Bytes snapshot) {
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
}
bool VblServices::coredump_stored() {
  std::lock_guard lock(mutex_);
  return coredump_.has_value();
}
bool VblServices::snapshot_stored() {
  std::lock_guard lock(mutex_);
  return !snapshot_.empty();
}
std::vector<VblServices::Call> VblServices::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// No value means that nothing is to be sent back.
std::optional<Bytes> VblServices::Handle(const Bytes& request_packet) {
  pw::Result<Packet> request = Packet::FromBuffer(request_packet);
  if (!request.ok() || request->type() != PacketType::kRequest) return std::nullopt;
  const Bytes payload(request->payload().begin(), request->payload().end());
  uint32_t status = kOk;
  std::optional<Bytes> body;
  {
    std::lock_guard lock(mutex_);
    body = Respond(request->service_id(), request->method_id(), payload, status);
  }
  if (!body.has_value()) return std::nullopt;
  Packet response(PacketType::kResponse, request->channel_id(), request->service_id(),
                  request->method_id(), request->call_id(), *body,
                  pw::Status(static_cast<pw::Status::Code>(status)));
  Bytes bytes(response.EncodedSize());
  if (!response.Encode(bytes).ok()) return std::nullopt;
  // Runs after the lock is released, so the callback may use the locking accessors, and before the
  // caller gets the answer to send.
  if (request->service_id() == kUpdateService && request->method_id() == Hash("BootImage") &&
      on_boot) {
    on_boot();
  }
  return bytes;
}

// The caller must hold mutex_. An empty body is still an answer; only nullopt suppresses it.
std::optional<Bytes> VblServices::Respond(uint32_t service, uint32_t method, const Bytes& payload,
                                          uint32_t& status) {
  const Fields in = Decode(payload);
  if (!in.ok) {
    status = kInvalidArgument;
    return Bytes{};
  }
  Encoder out;
  if (service == kUpdateService) {
    if (method == Hash("MemRegionSHA256")) {
      calls_.push_back({"MemRegionSHA256", in.values[1], in.values[2]});
      // The sum is taken in 64 bits so it can't wrap: 0xFFFFFFF0 with size 0x10 just fits, with
      // 0x20 it is refused.
      if (in.values[2] > kMaxHashedRegion ||
          uint64_t{in.values[1]} + in.values[2] > (uint64_t{1} << 32)) {
        return out.U32(1, kRequestRefused).Take();
      }
      const auto digest = memory_.Sha256(in.values[1], in.values[2]);
      return out.U32(1, 0).Data(2, digest.data(), short_hash ? 31 : 32).Take();
    }
    if (method == Hash("LoadChunk")) {
      calls_.push_back({"LoadChunk", in.values[1], static_cast<uint32_t>(in.data.size())});
      // Counts down injected failures: set to 2, the next two chunks get status 1 and store
      // nothing, and the third is handled normally.
      if (load_chunk_failures > 0) {
        --load_chunk_failures;
        return out.U32(1, 1).Take();
      }
      // Field 2 states the length the sender meant, and must equal the bytes that arrived.
      if (in.data.size() != in.values[2] || in.data.size() > kMaxChunk) {
        return out.U32(1, kRequestRefused).Take();
      }
      memory_.Write(in.values[1], in.data.data(), in.data.size());
      return out.U32(1, 0).Take();
    }
    if (method == Hash("BootImage")) {
      calls_.push_back({"BootImage", 0, 0});
      // Without a body Handle returns early, so on_boot isn't called either.
      if (silent_boot) return std::nullopt;
      return Bytes{};
    }
  } else if (service == kCoredumpService) {
    if (method == Hash("GetCoredumpStatus")) {
      calls_.push_back({"GetCoredumpStatus", 0, 0});
      if (!coredump_.has_value()) {
        status = kNotFound;
        return Bytes{};
      }
      return out.U32(1, static_cast<uint32_t>(coredump_->size())).Take();
    }
    if (method == Hash("GetCoredumpChunk")) {
      const uint32_t offset = in.values[1];
      calls_.push_back({"GetCoredumpChunk", offset, in.values[2]});
      // An offset equal to the size passes and yields an empty chunk; rejecting larger ones keeps
      // the subtraction below from wrapping.
      if (!coredump_.has_value() || offset > coredump_->size()) {
        status = kNotFound;
        return Bytes{};
      }
      // For a 2000-byte dump, offset 1920 and a request for 960 give 80 bytes.
      uint32_t n =
          std::min({in.values[2], kMaxChunk, static_cast<uint32_t>(coredump_->size() - offset)});
      if (coredump_chunk_limit != 0) n = std::min(n, coredump_chunk_limit);
      coredump_chunk_limit = 0;  // only one chunk comes short
      return out.Data(1, coredump_->data() + offset, n).Take();
    }
    if (method == Hash("ClearCoredumpStorage")) {
      calls_.push_back({"ClearCoredumpStorage", 0, 0});
      coredump_.reset();
      return Bytes{};
    }
  } else if (service == kSnapshotService) {
    if (method == Hash("GetAvailableSize")) {
      calls_.push_back({"GetAvailableSize", 0, 0});
      return out.U32(1, kSnapshotOk).U32(2, static_cast<uint32_t>(snapshot_.size())).Take();
    }
    if (method == Hash("ReadChunk")) {
      const uint32_t offset = in.values[1];
      calls_.push_back({"ReadChunk", offset, in.values[2]});
      if (in.values[2] == 0 || in.values[2] > kMaxSnapshotChunk) {
        return out.U32(1, kSnapshotInvalidArgument).Take();
      }
      // Here the end itself counts as not found, so a successful chunk holds at least one byte and
      // an empty snapshot has none to read.
      if (offset >= snapshot_.size()) return out.U32(1, kSnapshotNotFound).Take();
      const uint32_t n = std::min(in.values[2], static_cast<uint32_t>(snapshot_.size() - offset));
      return out.U32(1, kSnapshotOk).Data(2, snapshot_.data() + offset, n).Take();
    }
    if (method == Hash("Clear")) {
      calls_.push_back({"Clear", 0, 0});
      snapshot_.clear();
      return out.U32(1, kSnapshotOk).Take();
    }
  }
  // Reached by an unknown service and by an unknown method of a known one; neither is logged in
  // calls_.
  status = kUnimplemented;
  return Bytes{};
}

}  // namespace mcu_boot
