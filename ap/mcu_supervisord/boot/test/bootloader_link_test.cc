// The main image and the core dump over the "Bootloader" link, against the
// simulated VBL's services behind a scripted MCU end of the link.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "am_sim/retained_memory.h"
#include "mcu_boot/boot_chain.h"
#include "pw_persistent_ram/persistent_buffer.h"

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "boot_test_support.h"
#include "mcu_boot/vbl_services.h"
#include "mcu_supervisord/boot/apollo_coredump.h"
#include "mcu_supervisord/boot/main_image_loader.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/internal/packet.h"
#include "scripted_mcu.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using mcu_boot::VblServices;
using Call = VblServices::Call;
using testing::ClockPump;
using testing::RecordingStats;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::FakeNodes;

// Loads the main image and fetches core dumps over a simulated link, then compares the exact calls
// the VBL received with the status, stored file, atoms and log lines on the daemon's side. Serve()
// answers one opening of the link on its own thread, and Hangup() joins that thread and drops the
// MCU end; LoadMainImage() and Handle() wrap one exchange between the two. vbl_ and memory_ live
// as long as the test, so a later exchange sees what an earlier one wrote or cleared. The last
// fixture fills that memory from a file, as a crashed run would leave it.
constexpr char kNode[] = "/dev/pellak_vek_bootloader";
const std::string kImage = "/vendor/firmware/boot.elf";

class BootloaderLinkTest : public ::testing::Test {
 protected:
  BootloaderLinkTest() {
    hostsim::VirtualClock::Get().Reset();
    testing::InstallBootFixtures(root_);
    root_.MakeDir("/data/vendor/log/mcu");
    nodes_.AddNode(kNode);
  }
  ~BootloaderLinkTest() override { Hangup(); }

  // Serves the VBL on the link's next opening (on its own thread).
  void Serve() {
    // Joins the thread of an earlier opening, without which serve_ could not be assigned again.
    Hangup();
    // TakePeer waits for an opening that the test thread makes later, so it needs its own thread.
    // mcu_ is set without a lock because the test thread touches it only after joining in
    // Hangup().
    serve_ = std::thread([this] {
      const int peer = nodes_.TakePeer(kNode);
      if (peer < 0) return;
      mcu_ = std::make_unique<AutoMcu>(peer, 0x0b1, 5, 1024,
                                       [this](const testing::Bytes& p) { return vbl_.Handle(p); });
    });
  }
  void Hangup() {
    if (serve_.joinable()) serve_.join();
    mcu_.reset();
  }
  std::vector<std::string> Methods() {
    std::vector<std::string> methods;
    for (const Call& c : vbl_.calls()) methods.push_back(c.method);
    return methods;
  }
  std::vector<Call> CallsOf(const std::string& method) {
    std::vector<Call> out;
    for (const Call& c : vbl_.calls()) {
      if (c.method == method) out.push_back(c);
    }
    return out;
  }

  // Keeps the order the loader needs: the file first, then the link, then the load. Hangup comes
  // before the return so that the tests read the recorded calls with the link down.
  pw::Status LoadMainImage() {
    Serve();
    main_image_loader::MainImageLoader loader(stats_, nodes_);
    if (pw::Status s = loader.ProcessImageFile(kImage); !s.ok()) return s;
    if (!loader.EstablishConnection()) return pw::Status::Unavailable();
    const pw::Status status = loader.LoadImage();
    Hangup();
    return status;
  }

  testing::TestRoot root_;
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  mcu_boot::SimulatedMemory memory_;
  VblServices vbl_{memory_};
  std::shared_ptr<RecordingStats> stats_ = std::make_shared<RecordingStats>();
  std::thread serve_;
  std::unique_ptr<AutoMcu> mcu_;
};

TEST_F(BootloaderLinkTest, SectionsAreWrittenInChunksAndAWarmBootOnlyComparesHashes) {
  ASSERT_EQ(LoadMainImage(), pw::OkStatus());
  // .text: 2000 bytes at 0x08000000; .data: 1000 bytes loaded at 0x08010000.
  EXPECT_EQ(CallsOf("LoadChunk"), (std::vector<Call>{{"LoadChunk", 0x08000000, 960},
                                                     {"LoadChunk", 0x08000000 + 960, 960},
                                                     {"LoadChunk", 0x08000000 + 1920, 80},
                                                     {"LoadChunk", 0x08010000, 960},
                                                     {"LoadChunk", 0x08010000 + 960, 40}}));
  EXPECT_EQ(Methods().back(), "BootImage");
  // The last value of atom 100282 is 1 after a good boot; the tests whose load or boot fails
  // expect 2 there.
  EXPECT_EQ(stats_->Atoms(),
            (std::vector<std::vector<int32_t>>{{100281, 4, 1}, {100282, 4, 1, 1}}));
  EXPECT_TRUE(log_.Contains("+- MCU main image successfully booted"));

  // vbl_ keeps the calls of both loads, so those of the second start at this index: one hash over
  // the full length of each section, then the boot.
  const size_t before = vbl_.calls().size();
  ASSERT_EQ(LoadMainImage(), pw::OkStatus());
  const std::vector<Call> calls = vbl_.calls();
  const std::vector<Call> warm(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  EXPECT_EQ(warm, (std::vector<Call>{{"MemRegionSHA256", 0x08000000, 2000},
                                     {"MemRegionSHA256", 0x08010000, 1000},
                                     {"BootImage", 0, 0}}));
  EXPECT_TRUE(log_.Contains("| +- Section loading not needed: SHA256 match"));
}

TEST_F(BootloaderLinkTest, AShortHashNeverMatchesAndFailingChunksAreTriedAgain) {
  // A hash of the wrong length counts as a mismatch even after the bytes were written, so the
  // first section is sent again until the attempts run out. The second section is never reached.
  vbl_.short_hash = true;
  EXPECT_EQ(LoadMainImage(), pw::Status::Internal());
  EXPECT_EQ(CallsOf("LoadChunk").size(), 15u);  // 5 attempts of 3 chunks
  EXPECT_TRUE(log_.Contains(". Will try again"));
  EXPECT_TRUE(log_.Contains("+- Failed to load MCU main image"));
  EXPECT_EQ(stats_->Atoms().back(), (std::vector<int32_t>{100282, 4, 1, 2}));

  vbl_.short_hash = false;
  vbl_.load_chunk_failures = 4;
  // The failed load left the bytes of .text in memory; without the clear their hash would now
  // match and no chunk of it would be sent.
  memory_.Clear();
  const size_t before = CallsOf("LoadChunk").size();
  EXPECT_EQ(LoadMainImage(), pw::OkStatus());
  const std::vector<Call> chunks = CallsOf("LoadChunk");
  // Guards the indexing in the loop. Four failures and the success after them make five calls for
  // the first address before the loader moves on.
  ASSERT_GE(chunks.size(), before + 5);
  for (size_t i = before; i < before + 5; ++i) EXPECT_EQ(chunks[i].first, 0x08000000u);
  EXPECT_TRUE(
      log_.Contains("| | - LoadChunk response error: start address 0x8000000, size 960, "
                    "status 1. Will try again"));
}

TEST_F(BootloaderLinkTest, ASilentBootImageTimesOutAfterFiveSeconds) {
  // The sections load as usual and just BootImage stays unanswered, so the pump must run for the
  // timeout to pass. The loader reports it as Internal, not DeadlineExceeded.
  vbl_.silent_boot = true;
  ClockPump pump;
  EXPECT_EQ(LoadMainImage(), pw::Status::Internal());
  EXPECT_TRUE(log_.Contains("| - Failed to boot the main image - timeout"));
  EXPECT_TRUE(log_.Contains("+- Failed to boot the MCU main image"));
  EXPECT_EQ(stats_->Atoms().back(), (std::vector<int32_t>{100282, 4, 1, 2}));
}

TEST_F(BootloaderLinkTest, AMissingImageAndNoLinkFailEarly) {
  main_image_loader::MainImageLoader loader(stats_, nodes_);
  EXPECT_EQ(loader.ProcessImageFile("/vendor/firmware/none.elf"), pw::Status::NotFound());
  EXPECT_EQ(loader.LoadImage(), pw::Status::FailedPrecondition());
  FakeNodes none;
  main_image_loader::MainImageLoader unlinked(stats_, none);
  EXPECT_FALSE(unlinked.EstablishConnection());
  EXPECT_TRUE(log_.Contains("+- Failed to establish connection with VBL"));
}

class CoredumpTest : public BootloaderLinkTest {
 protected:
  // The status is held across Hangup(), so the link is closed after a failure as well as after a
  // success.
  pw::Status Handle() {
    Serve();
    apollo_coredump::ApolloCoredumpProtocol protocol(nodes_);
    const pw::Status status = protocol.HandleCoredump();
    Hangup();
    return status;
  }
  std::string Stored() { return root_.Read(apollo_coredump::kCoredumpPath); }
};

testing::Bytes Pattern(size_t size) {
  testing::Bytes bytes(size);
  // As 13 is odd, 256 neighbouring bytes all differ, and a chunk stored in the wrong place shows:
  // byte 0 is 5 but byte 960 is 197.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 13 + 5);
  return bytes;
}
std::string Text(const testing::Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(CoredumpTest, AStoredCoreDumpIsFetchedInChunksThenCleared) {
  const testing::Bytes dump = Pattern(2000);
  vbl_.SetCoredump(dump);
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(CallsOf("GetCoredumpChunk"), (std::vector<Call>{{"GetCoredumpChunk", 0, 960},
                                                            {"GetCoredumpChunk", 960, 960},
                                                            {"GetCoredumpChunk", 1920, 80}}));
  EXPECT_EQ(Methods().back(), "ClearCoredumpStorage");
  EXPECT_FALSE(vbl_.coredump_stored());
  EXPECT_EQ(Stored(), Text(dump));
  EXPECT_TRUE(log_.Contains("Starting core dump transfer of 3 chunks"));
  EXPECT_TRUE(log_.Contains("Core dump storage successfully cleared"));
}

TEST_F(CoredumpTest, AShortChunkIsAskedAgainFromWhereItEnded) {
  const testing::Bytes dump = Pattern(2000);
  vbl_.SetCoredump(dump);
  // The requests show that only the first answer is cut to 100 bytes: the second starts at 100 and
  // brings 960, and the third asks at 1060 for the remaining 940. Advancing by the size asked for,
  // not the size received, would leave a hole after byte 100.
  vbl_.coredump_chunk_limit = 100;
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(CallsOf("GetCoredumpChunk"), (std::vector<Call>{{"GetCoredumpChunk", 0, 960},
                                                            {"GetCoredumpChunk", 100, 960},
                                                            {"GetCoredumpChunk", 1060, 940}}));
  EXPECT_EQ(Stored(), Text(dump));
  EXPECT_FALSE(vbl_.coredump_stored());
}

TEST_F(CoredumpTest, EmptyMissingAndUserBuilds) {
  // A stored dump of no bytes is not the same as no dump: it still replaces the old file, which
  // moves to the name ending in .1, and is cleared on the MCU, but no chunk is requested.
  vbl_.SetCoredump({});
  root_.Write(apollo_coredump::kCoredumpPath, "old");
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(root_.Read(std::string(apollo_coredump::kCoredumpPath) + ".1"), "old");
  EXPECT_EQ(Methods(), (std::vector<std::string>{"GetCoredumpStatus", "ClearCoredumpStorage"}));
  EXPECT_TRUE(log_.Contains("Core dump transfer finished successfully"));

  ASSERT_EQ(Handle(), pw::OkStatus());  // cleared: nothing stored now
  EXPECT_TRUE(log_.Contains("Core dump not available"));
  EXPECT_EQ(Methods().back(), "GetCoredumpStatus");

  const size_t calls = vbl_.calls().size();
  ASSERT_TRUE(android::base::SetProperty("ro.build.type", "user"));
  // No Serve() is needed: on a user build HandleCoredump returns OK without a single call to the
  // VBL.
  apollo_coredump::ApolloCoredumpProtocol user(nodes_);
  EXPECT_EQ(user.HandleCoredump(), pw::OkStatus());
  EXPECT_EQ(vbl_.calls().size(), calls);
}

TEST_F(CoredumpTest, NoLinkIsUnavailable) {
  FakeNodes none;
  apollo_coredump::ApolloCoredumpProtocol protocol(none);
  EXPECT_EQ(protocol.HandleCoredump(), pw::Status::Unavailable());
}

// What a crashed host image leaves in the MCU memory file: its persistent
// buffers, written where the image maps them (the retained ranges' file
// offsets), as the image's writes through its shared mapping land there.
class LeftInMcuMemoryTest : public CoredumpTest {
 protected:
  LeftInMcuMemoryTest() {
    // A memory file as the boot chain writes it before it starts the image.
    mcu_boot::BootChain blank([] { return uint64_t{0}; });
    EXPECT_TRUE(blank.SaveState(file_));
  }
  // The persistent buffer at `place` holding `value` (its checksum spoilt
  // when `corrupt`), written into the file as the crashed image wrote it.
  void Leave(const VblServices::PersistentPlace& place, const testing::Bytes& value,
             bool corrupt = false) {
    // In memory the value comes first, and at the end of its capacity follow a 4-byte size and a
    // 2-byte checksum, so the range has to cover capacity + 6 bytes.
    const am_sim::RetainedRange* range =
        am_sim::FindRetainedRange(place.address, place.capacity + 6);
    // A fatal assertion returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_NE(range, nullptr);
    // Opened for input as well as output, because output alone would empty the file and lose the
    // rest of the memory.
    std::fstream file(file_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(range->file_offset + (place.address - range->address)));
    file.write(reinterpret_cast<const char*>(value.data()),
               static_cast<std::streamsize>(value.size()));
    file.seekp(static_cast<std::streamoff>(range->file_offset + (place.address - range->address) +
                                           place.capacity));
    const uint32_t size = static_cast<uint32_t>(value.size());
    // Covers the value's own bytes, not the unused rest of the capacity. Flipping one bit is
    // enough to spoil it.
    uint16_t crc =
        pw::persistent_ram::internal::Crc16(pw::span<const std::byte>(value.data(), value.size()));
    if (corrupt) crc ^= 1;
    file.write(reinterpret_cast<const char*>(&size), 4);
    file.write(reinterpret_cast<const char*>(&crc), 2);
    ASSERT_TRUE(file.good());
  }
  // The next boot: a fresh chain reads the file; its memory serves.
  void Boot() {
    // The pages go through a stream into memory_, the object vbl_ already works on, so the VBL
    // sees the new contents without being rebuilt.
    mcu_boot::BootChain next([] { return uint64_t{0}; });
    ASSERT_TRUE(next.LoadState(file_));
    std::stringstream pages;
    next.memory().Save(pages);
    ASSERT_TRUE(memory_.Load(pages));
  }
  // An ELF core file of the firmware's layout: header, a PT_NOTE and a
  // PT_LOAD segment of `ram` bytes.
  static testing::Bytes CoreFile(uint32_t ram) {
    // The 52-byte ELF header and two 32-byte program headers make 116. The note adds 16, so the
    // load segment starts at 132, and 3000 bytes of RAM give a file of 3132.
    testing::Bytes b(116 + 16 + ram, std::byte{0});
    const auto put16 = [&](size_t at, uint16_t v) {
      b[at] = std::byte(v & 0xFF);
      b[at + 1] = std::byte(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
    };
    const char ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(b.data(), ident, sizeof(ident));
    put16(16, 4);   // core
    put16(18, 40);  // ARM
    put32(20, 1);
    // The program headers follow the ELF header directly, the first at 52 and the second at 52 +
    // 32 = 84.
    put32(28, 52);
    put16(40, 52);
    put16(42, 32);
    put16(44, 2);
    put32(52, 4);  // PT_NOTE at 116, 16 bytes
    put32(56, 116);
    put32(68, 16);
    put32(84, 1);  // PT_LOAD after it
    put32(88, 132);
    put32(92, 0x20000000);
    put32(100, ram);
    put32(104, ram);
    for (uint32_t i = 0; i < ram; ++i) b[132 + i] = std::byte(i * 7 & 0xFF);
    return b;
  }
  std::optional<uint32_t> SnapshotSize() {
    using pw::rpc::internal::Hash;
    using pw::rpc::internal::Packet;
    using pw::rpc::internal::PacketType;
    // The request is built by hand and given straight to vbl_.Handle(), so no link or thread takes
    // part. Service and method are identified by hashes of their names.
    Packet packet(PacketType::kRequest, 22, Hash("vek.snapshot.SnapshotRpcService"),
                  Hash("GetAvailableSize"), 1, {});
    testing::Bytes encoded(packet.EncodedSize());
    if (!packet.Encode(encoded).ok()) return std::nullopt;
    const std::optional<testing::Bytes> answer = vbl_.Handle(encoded);
    if (!answer.has_value()) return std::nullopt;
    pw::Result<Packet> response = Packet::FromBuffer(*answer);
    if (!response.ok()) return std::nullopt;
    pw::protobuf::StreamDecoder decoder(response->payload());
    uint32_t size = 0;
    // Next() stops being ok at the end of the payload. A reply without field 2 gives 0, while
    // nullopt means that encoding failed or no readable reply came.
    while (decoder.Next().ok()) {
      if (decoder.FieldNumber().value_or(0) == 2) size = decoder.ReadUint32().value_or(0);
    }
    return size;
  }

  // Initialised before the constructor body that writes to it, although declared last; root_
  // belongs to the base class and is ready by then.
  const std::string file_ = root_.Host("/mcu_memory");
};

TEST_F(LeftInMcuMemoryTest, TheVblServesTheCoreDumpAndSnapshotAPreviousRunLeftThere) {
  const testing::Bytes core = CoreFile(3000);
  const testing::Bytes snapshot = Pattern(1300);
  ASSERT_NO_FATAL_FAILURE(Leave(VblServices::kCoredumpPlace, core));
  ASSERT_NO_FATAL_FAILURE(Leave(VblServices::kSnapshotPlace, snapshot));
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_TRUE(vbl_.coredump_stored());
  EXPECT_TRUE(vbl_.snapshot_stored());
  EXPECT_EQ(SnapshotSize(), std::optional<uint32_t>(1300));
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_EQ(Stored(), Text(core));
  // 3132 bytes make three full chunks of 960 and a last one of 252.
  EXPECT_TRUE(log_.Contains("Starting core dump transfer of 4 chunks"));
  EXPECT_TRUE(log_.Contains("Core dump storage successfully cleared"));
  // Cleared in the MCU's memory: the next pass finds none.
  EXPECT_FALSE(vbl_.coredump_stored());
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_TRUE(log_.Contains("Core dump not available"));
  EXPECT_TRUE(vbl_.snapshot_stored());
}

TEST_F(LeftInMcuMemoryTest, ACorruptOrTruncatedCoreDumpIsRefusedAndTheBootGoesOn) {
  std::vector<std::string> refusals;
  vbl_.log = [&refusals](const std::string& text) { refusals.push_back(text); };
  // Its checksum spoilt.
  ASSERT_NO_FATAL_FAILURE(Leave(VblServices::kCoredumpPlace, CoreFile(3000), /*corrupt=*/true));
  ASSERT_NO_FATAL_FAILURE(Leave(VblServices::kSnapshotPlace, Pattern(700)));
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_EQ(Handle(), pw::OkStatus());
  EXPECT_TRUE(log_.Contains("Core dump not available"));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0],
            "stored core dump refused: corrupt: its checksum does not match its 3132 bytes; the "
            "boot goes on without it");
  // The snapshot is served all the same.
  EXPECT_EQ(SnapshotSize(), std::optional<uint32_t>(700));

  // Cut short: its checksum holds over what was stored, but the segment its
  // header announces ends past it.
  testing::Bytes truncated = CoreFile(3000);
  // Cut before Leave() computes the checksum, which therefore matches the 2000 bytes. What gives
  // the dump away is the load segment, ending at 132 + 3000 = 3132.
  truncated.resize(2000);
  ASSERT_NO_FATAL_FAILURE(Leave(VblServices::kCoredumpPlace, truncated));
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_EQ(Handle(), pw::OkStatus());
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[1],
            "stored core dump refused: truncated: segment 1 ends at byte 3132, past the 2000 bytes "
            "stored; the boot goes on without it");
  // Not an ELF file at all.
  ASSERT_NO_FATAL_FAILURE(Leave(VblServices::kCoredumpPlace, Pattern(2000)));
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_EQ(Handle(), pw::OkStatus());
  // The pattern starts with byte 5, so the ELF magic is missing although the checksum is right.
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[2],
            "stored core dump refused: corrupt: no ELF header; the boot goes on without it");
  // To the daemon a refused dump looks like none at all, so the three passes never ask for a
  // chunk.
  EXPECT_EQ(CallsOf("GetCoredumpChunk").size(), 0u);
  // The boot goes on: the main image loads.
  EXPECT_EQ(LoadMainImage(), pw::OkStatus());
}

}  // namespace
}  // namespace mcu_supervisord
