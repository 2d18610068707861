/*
 * Decodes one RPC request packet, runs the named method against simulated memory or data given
 * outright, and encodes the reply. Handle is the way in: it holds mutex_ while Respond does the
 * work and calls on_cleared and on_boot only once the lock is released. Loaded chunks, the core
 * dump and the snapshot share one paged SimulatedMemory, so a LoadChunk can change what a later
 * core dump request finds. The core dump's verdict is cached, and whatever may alter those bytes
 * has to drop it. A dump or snapshot set outright hides the one in memory until it is cleared.
 */
#include "mcu_boot/vbl_services.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

#include "am_sim/retained_memory.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_persistent_ram/persistent_buffer.h"

#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"

namespace mcu_boot {
namespace {

using pw::rpc::internal::Hash;
using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;

constexpr uint32_t kUpdateService = Hash("bootloader_update.BootloaderUpdateService");
constexpr uint32_t kCoredumpService = Hash("coredump.CoredumpRpcService");
constexpr uint32_t kSnapshotService = Hash("vek.snapshot.SnapshotRpcService");
// Bounds the data of a LoadChunk and of a core dump chunk. With its tag and length bytes a full
// chunk takes 963 bytes, which fits the Encoder's 1024; raise the two together.
constexpr uint32_t kMaxChunk = 960;
// The largest region the VBL hashes: more than the MCU's flash and RAM
// together; a region past it, or past the end of the address space, is
// refused (status 2, as a chunk of the wrong size).
constexpr uint32_t kMaxHashedRegion = 16u << 20;
constexpr uint32_t kRequestRefused = 2;
constexpr uint32_t kMaxSnapshotChunk = 512;
// Snapshot status values carried in the service's responses.
constexpr uint32_t kSnapshotOk = 1, kSnapshotNotFound = 2, kSnapshotInvalidArgument = 3;
// pw::Status codes carried in a response packet.
constexpr uint32_t kOk = 0, kNotFound = 5, kInvalidArgument = 3, kUnimplemented = 12;

// Request fields: varints by number, and the bytes of field 3.
struct Fields {
  // Indexed by field number. A field the request leaves out reads as 0, and values[3] stays 0
  // because field 3 goes to data.
  uint32_t values[4] = {0, 0, 0, 0};
  Bytes data;
  bool ok = true;
};
// Walks the message once; a repeated field keeps its last value, and fields from 4 up are passed
// over without spoiling ok.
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
  // OutOfRange is how the decoder reports a message that ended properly; another status means it
  // stopped on malformed bytes.
  if (!s.IsOutOfRange()) fields.ok = false;
  return fields;
}

// Builds one response body in a fixed buffer. buffer_ is declared before encoder_ because the
// encoder is constructed over it, and Take copies the written bytes out so that they outlive this
// object.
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

// The caller guarantees that four bytes exist at `at`. Going from the highest byte down puts the
// first byte lowest: 34 12 00 00 gives 0x1234.
uint32_t Le32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<uint32_t>(b[at + i]);
  return v;
}
uint16_t Le16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(std::to_integer<uint32_t>(b[at]) |
                               std::to_integer<uint32_t>(b[at + 1]) << 8);
}

// Why the `size` bytes of a core dump at `address` are no ELF core file the
// application processor can read, or "" when they are one: a 32-bit
// little-endian ARM core file whose program headers and segments lie in
// what was stored.
std::string CoredumpProblem(const SimulatedMemory& memory, uint32_t address, uint32_t size) {
  // The sizes the 32-bit ELF format fixes for its file header and for one program header.
  constexpr uint32_t kElfHeader = 52, kProgramHeader = 32;
  if (size < kElfHeader) return "truncated: " + std::to_string(size) + " bytes hold no ELF header";
  const Bytes h = memory.Read(address, kElfHeader);
  if (std::to_integer<int>(h[0]) != 0x7F || std::to_integer<int>(h[1]) != 'E' ||
      std::to_integer<int>(h[2]) != 'L' || std::to_integer<int>(h[3]) != 'F') {
    return "corrupt: no ELF header";
  }
  // Byte 4 is the class (1 for 32-bit), byte 5 the byte order (1 for little-endian), the half-word
  // at 16 the file type (4 for core) and the one at 18 the machine (40 for ARM).
  if (std::to_integer<int>(h[4]) != 1 || std::to_integer<int>(h[5]) != 1 || Le16(h, 16) != 4 ||
      Le16(h, 18) != 40) {
    return "corrupt: not a 32-bit little-endian ARM core file";
  }
  const uint32_t phoff = Le32(h, 28);
  const uint32_t phentsize = Le16(h, 42);
  const uint32_t phnum = Le16(h, 44);
  // The table walk below steps by kProgramHeader, so another entry size would misplace every field
  // it reads.
  if (phentsize != kProgramHeader)
    return "corrupt: program headers of " + std::to_string(phentsize) + " bytes";
  // Summed in 64 bits: a phoff of 0xFFFFFFF0 with one header would wrap to 16 in 32 bits and pass.
  // A table at 52 with 3 headers ends at 148, so it needs at least 148 stored bytes.
  if (uint64_t{phoff} + uint64_t{phnum} * kProgramHeader > size) {
    return "truncated: its program headers end past the " + std::to_string(size) + " bytes stored";
  }
  const Bytes table = memory.Read(address + phoff, phnum * kProgramHeader);
  for (uint32_t i = 0; i < phnum; ++i) {
    // Offset 4 of a program header is the segment's place in the file and offset 16 its length
    // there. A segment ending exactly at `size` is accepted.
    const uint64_t end =
        uint64_t{Le32(table, i * kProgramHeader + 4)} + Le32(table, i * kProgramHeader + 16);
    if (end > size) {
      return "truncated: segment " + std::to_string(i) + " ends at byte " + std::to_string(end) +
             ", past the " + std::to_string(size) + " bytes stored";
    }
  }
  return "";
}

}  // namespace

// Page by page: the memory file's megabytes (the core dump's buffer among
// them) are copied a page at a time, not looked up byte by byte.
void SimulatedMemory::Write(uint32_t address, const std::byte* data, size_t size) {
  uint32_t a = address;
  while (size > 0) {
    const uint32_t offset = a % kPageBytes;
    const size_t n = std::min<size_t>(size, kPageBytes - offset);
    // Only a page created just now is filled, so bytes never written read as 0xFF, the same as
    // Read gives for a missing page. Without the fill they would read as 0.
    auto [page, fresh] = pages_.try_emplace(a / kPageBytes);
    if (fresh) page->second.fill(std::byte{0xFF});
    std::copy_n(data, n, page->second.begin() + offset);
    data += n;
    size -= n;
    a += static_cast<uint32_t>(n);
  }
}

// Missing pages are skipped rather than created: the buffer starts as 0xFF, so reading leaves
// pages_ unchanged.
Bytes SimulatedMemory::Read(uint32_t address, uint32_t size) const {
  Bytes out(size, std::byte{0xFF});
  uint32_t a = address;
  for (uint32_t done = 0; done < size;) {
    const uint32_t offset = a % kPageBytes;
    const uint32_t n = std::min<uint32_t>(size - done, kPageBytes - offset);
    auto page = pages_.find(a / kPageBytes);
    if (page != pages_.end()) {
      std::copy_n(page->second.begin() + offset, n, out.begin() + done);
    }
    done += n;
    a += n;
  }
  return out;
}

// Writes the page count, then each page's number and bytes, integers in the host's byte order.
// `skip` is asked twice for a page and must answer the same both times, or the count will not
// match what follows. A null `skip` keeps every page.
void SimulatedMemory::Save(std::ostream& out,
                           const std::function<bool(uint32_t page)>& skip) const {
  uint32_t count = 0;
  for (const auto& entry : pages_) count += !(skip && skip(entry.first));
  out.write(reinterpret_cast<const char*>(&count), sizeof(count));
  for (const auto& [number, page] : pages_) {
    if (skip && skip(number)) continue;
    out.write(reinterpret_cast<const char*>(&number), sizeof(number));
    out.write(reinterpret_cast<const char*>(page.data()), page.size());
  }
}

// Replaces the whole contents. On a short or implausible input it returns false with memory left
// empty, not half loaded.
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

// Copies the region before hashing, so the caller bounds `size`; MemRegionSHA256 does so with
// kMaxHashedRegion.
std::array<std::byte, 32> SimulatedMemory::Sha256(uint32_t address, uint32_t size) const {
  const Bytes bytes = Read(address, size);
  std::array<std::byte, 32> digest;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

const VblServices::PersistentPlace VblServices::kSnapshotPlace = {VEK_PERSISTENT_SNAPSHOT_ADDRESS,
                                                                  VEK_PERSISTENT_SNAPSHOT_CAPACITY};
const VblServices::PersistentPlace VblServices::kCoredumpPlace = {VEK_PERSISTENT_PSRAM_START,
                                                                  VEK_COREDUMP_CAPACITY};
// Both buffers (their bytes, size and checksum) lie in memory that outlives
// the MCU's reset, as the MCU memory file keeps it.
static_assert(am_sim::IsRetained(VEK_PERSISTENT_SNAPSHOT_ADDRESS,
                                 VEK_PERSISTENT_SNAPSHOT_CAPACITY + 6));
static_assert(am_sim::IsRetained(VEK_PERSISTENT_PSRAM_START, VEK_COREDUMP_CAPACITY + 6));

// Refusals arrive here with mutex_ held, so a `log` handler must not wait for another thread that
// needs one of the locking methods.
void VblServices::Log(const std::string& text) {
  if (log) {
    log(text);
  } else {
    std::fprintf(stderr, "mcu_boot_chain: %s\n", text.c_str());
  }
}

void VblServices::Refuse(const std::string& problem) {
  // Once for one problem, however often the boot asks.
  if (problem == last_refusal_) return;
  // Remembered until ClearStored empties it for the core dump; after a clear the same problem is
  // logged again.
  last_refusal_ = problem;
  Log("stored core dump refused: " + problem + "; the boot goes on without it");
}

// The 6-byte trailer sits after the full capacity, not after the data, so it is found without
// knowing the size: four bytes of size, then two of CRC-16 over that many bytes. A size of 0,
// which a cleared place has, counts as nothing stored.
std::optional<uint32_t> VblServices::StoredSize(const PersistentPlace& place) const {
  const Bytes tail = memory_.Read(place.address + place.capacity, 6);
  const uint32_t size = Le32(tail, 0);
  if (size == 0 || size > place.capacity) return std::nullopt;
  const Bytes bytes = memory_.Read(place.address, size);
  if (pw::persistent_ram::internal::Crc16(pw::span<const std::byte>(bytes.data(), bytes.size())) !=
      Le16(tail, 4)) {
    return std::nullopt;
  }
  return size;
}

// Call with mutex_ held. The first call checks memory and later calls repeat its verdict until a
// LoadChunk, a status request or a clear resets coredump_checked_.
std::optional<uint32_t> VblServices::StoredCoredumpSize() {
  if (coredump_checked_) return coredump_size_;
  // Set before the checks, so that a refusal is cached as well as an accepted size.
  coredump_checked_ = true;
  coredump_size_.reset();
  const PersistentPlace& place = kCoredumpPlace;
  const Bytes tail = memory_.Read(place.address + place.capacity, 6);
  const uint32_t size = Le32(tail, 0);
  // Erased or cleared memory holds no core dump.
  if (size == 0 || size == 0xFFFFFFFF) return std::nullopt;
  if (size > place.capacity) {
    Refuse("its size " + std::to_string(size) + " exceeds the buffer's " +
           std::to_string(place.capacity) + " bytes");
    return std::nullopt;
  }
  // Size 0 and oversize were ruled out above, so a failure here can only be the checksum, which is
  // what the message says.
  if (!StoredSize(place).has_value()) {
    Refuse("corrupt: its checksum does not match its " + std::to_string(size) + " bytes");
    return std::nullopt;
  }
  if (const std::string problem = CoredumpProblem(memory_, place.address, size); !problem.empty()) {
    Refuse(problem);
    return std::nullopt;
  }
  coredump_size_ = size;
  return coredump_size_;
}

std::optional<Bytes> VblServices::StoredSnapshot() const {
  const std::optional<uint32_t> size = StoredSize(kSnapshotPlace);
  if (!size.has_value()) return std::nullopt;
  return memory_.Read(kSnapshotPlace.address, *size);
}

// Zeroing the trailer is enough: size 0 makes StoredSize refuse the place, while the data bytes
// stay as they were.
void VblServices::ClearStored(const PersistentPlace& place) {
  const std::byte none[6] = {};
  memory_.Write(place.address + place.capacity, none, sizeof(none));
  // Compares addresses, not values, so callers must pass the static member itself; a copy would
  // leave the cached verdict standing.
  if (&place == &kCoredumpPlace) {
    coredump_checked_ = false;
    last_refusal_.clear();
  }
}

// Even an empty dump counts as present here, because coredump_ is an optional. An empty snapshot,
// by contrast, means none and lets the one in memory show through.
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
  return coredump_.has_value() || StoredCoredumpSize().has_value();
}
bool VblServices::snapshot_stored() {
  std::lock_guard lock(mutex_);
  return !snapshot_.empty() || StoredSnapshot().has_value();
}
// Returns a copy, so the caller can go through it while further requests are being recorded.
std::vector<VblServices::Call> VblServices::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// An empty result means that no reply is sent: the packet was unreadable or no request, Respond
// chose silence, or encoding failed.
std::optional<Bytes> VblServices::Handle(const Bytes& request_packet) {
  pw::Result<Packet> request = Packet::FromBuffer(request_packet);
  if (!request.ok() || request->type() != PacketType::kRequest) return std::nullopt;
  const Bytes payload(request->payload().begin(), request->payload().end());
  uint32_t status = kOk;
  std::optional<Bytes> body;
  bool cleared = false;
  {
    std::lock_guard lock(mutex_);
    const size_t calls_before = calls_.size();
    body = Respond(request->service_id(), request->method_id(), payload, status);
    // Looks only at the calls this request added, so an earlier clear does not fire on_cleared
    // again.
    for (size_t i = calls_before; i < calls_.size(); ++i) {
      cleared |= calls_[i].method == "Clear" || calls_[i].method == "ClearCoredumpStorage";
    }
  }
  // Outside the lock's scope, so the callback may call methods that take mutex_, such as
  // coredump_stored.
  if (cleared && on_cleared) on_cleared();
  if (!body.has_value()) return std::nullopt;
  Packet response(PacketType::kResponse, request->channel_id(), request->service_id(),
                  request->method_id(), request->call_id(), *body,
                  pw::Status(static_cast<pw::Status::Code>(status)));
  Bytes bytes(response.EncodedSize());
  if (!response.Encode(bytes).ok()) return std::nullopt;
  // Comes after the encoding and after the check for a body, so a silent boot never reaches
  // on_boot.
  if (request->service_id() == kUpdateService && request->method_id() == Hash("BootImage") &&
      on_boot) {
    on_boot();
  }
  return bytes;
}

// Call with mutex_ held. Failures travel two ways: `status` goes into the packet itself, while a
// refusal the service defines goes into field 1 of the body with `status` left at OK.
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
      // Recorded before the range check, so refused requests show up in calls() too.
      calls_.push_back({"MemRegionSHA256", in.values[1], in.values[2]});
      // The 64-bit sum lets a region end exactly at the top: 0xFFFFF000 plus 0x1000 is accepted,
      // plus 0x1001 is refused.
      if (in.values[2] > kMaxHashedRegion ||
          uint64_t{in.values[1]} + in.values[2] > (uint64_t{1} << 32)) {
        return out.U32(1, kRequestRefused).Take();
      }
      const auto digest = memory_.Sha256(in.values[1], in.values[2]);
      return out.U32(1, 0).Data(2, digest.data(), short_hash ? 31 : 32).Take();
    }
    if (method == Hash("LoadChunk")) {
      calls_.push_back({"LoadChunk", in.values[1], static_cast<uint32_t>(in.data.size())});
      // Counts down: at 2, the next two chunks fail with 1 and the third is handled normally. A
      // failed chunk writes nothing.
      if (load_chunk_failures > 0) {
        --load_chunk_failures;
        return out.U32(1, 1).Take();
      }
      // Field 2 states the length and must equal the bytes that arrived in field 3.
      if (in.data.size() != in.values[2] || in.data.size() > kMaxChunk) {
        return out.U32(1, kRequestRefused).Take();
      }
      memory_.Write(in.values[1], in.data.data(), in.data.size());
      // The chunk may have landed on the stored dump or its trailer, so the old verdict no longer
      // holds.
      coredump_checked_ = false;
      return out.U32(1, 0).Take();
    }
    if (method == Hash("BootImage")) {
      calls_.push_back({"BootImage", 0, 0});
      if (silent_boot) return std::nullopt;
      return Bytes{};
    }
  } else if (service == kCoredumpService) {
    // The core dump given outright, else the one memory keeps (checked
    // anew at each status request: the memory may have changed since).
    if (method == Hash("GetCoredumpStatus")) coredump_checked_ = false;
    // Memory is examined only when no dump was given outright, so nothing is logged about a stored
    // dump that the given one hides.
    const std::optional<uint32_t> stored =
        coredump_.has_value() ? std::nullopt : StoredCoredumpSize();
    const std::optional<uint32_t> size =
        coredump_.has_value() ? std::optional<uint32_t>(static_cast<uint32_t>(coredump_->size()))
                              : stored;
    if (method == Hash("GetCoredumpStatus")) {
      calls_.push_back({"GetCoredumpStatus", 0, 0});
      if (!size.has_value()) {
        status = kNotFound;
        return Bytes{};
      }
      return out.U32(1, *size).Take();
    }
    if (method == Hash("GetCoredumpChunk")) {
      const uint32_t offset = in.values[1];
      calls_.push_back({"GetCoredumpChunk", offset, in.values[2]});
      // An offset equal to the size passes and yields an empty chunk. Refusing larger ones keeps
      // the subtraction below from wrapping.
      if (!size.has_value() || offset > *size) {
        status = kNotFound;
        return Bytes{};
      }
      // With 2000 bytes stored, a request for 960 at offset 1920 gets the remaining 80.
      uint32_t n = std::min({in.values[2], kMaxChunk, *size - offset});
      if (coredump_chunk_limit != 0) n = std::min(n, coredump_chunk_limit);
      coredump_chunk_limit = 0;  // only one chunk comes short
      if (coredump_.has_value()) return out.Data(1, coredump_->data() + offset, n).Take();
      const Bytes chunk = memory_.Read(kCoredumpPlace.address + offset, n);
      return out.Data(1, chunk.data(), chunk.size()).Take();
    }
    if (method == Hash("ClearCoredumpStorage")) {
      calls_.push_back({"ClearCoredumpStorage", 0, 0});
      // Both copies go; otherwise the dump in memory would appear once the given one is dropped.
      coredump_.reset();
      ClearStored(kCoredumpPlace);
      return Bytes{};
    }
  } else if (service == kSnapshotService) {
    // The snapshot given outright, else the one memory keeps.
    if (snapshot_.empty()) {
      // Keeps a copy, so that later chunks come from the same bytes even if memory changes between
      // reads, until a Clear.
      if (std::optional<Bytes> stored = StoredSnapshot()) {
        snapshot_ = std::move(*stored);
      }
    }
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
      // Unlike the core dump, an offset equal to the size is already not found, so an empty
      // snapshot answers every valid length this way.
      if (offset >= snapshot_.size()) return out.U32(1, kSnapshotNotFound).Take();
      // With 1300 bytes held, a request for 512 at offset 1024 gets 276.
      const uint32_t n = std::min(in.values[2], static_cast<uint32_t>(snapshot_.size() - offset));
      return out.U32(1, kSnapshotOk).Data(2, snapshot_.data() + offset, n).Take();
    }
    if (method == Hash("Clear")) {
      calls_.push_back({"Clear", 0, 0});
      snapshot_.clear();
      ClearStored(kSnapshotPlace);
      return out.U32(1, kSnapshotOk).Take();
    }
  }
  // Reached by an unknown service or method, which leaves no entry in calls_.
  status = kUnimplemented;
  return Bytes{};
}

}  // namespace mcu_boot
