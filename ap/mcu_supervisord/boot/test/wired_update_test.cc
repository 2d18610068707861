// The wired update protocol against the simulated boot ROM and SBL, and
// against scripted answers for the bootloaders' known defects.
#include "mcu_supervisord/boot/apollo_wired_update.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "android/log_capture.h"
#include "boot_test_support.h"

namespace mcu_supervisord::apollo_wired_update {
namespace {

using mcu_boot::WiredBootloader;
using testing::Bytes;
using testing::ClockPump;
using testing::FakeUart;
using testing::Half;
using testing::Word;

// Passing an earlier result as crc continues that checksum over further data; 0 starts a new one.
uint32_t ZlibCrc(const std::byte* data, size_t size, uint32_t crc = 0) {
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Repeatable bytes that differ between neighbours: with seed 1 the first three are 1 >> 3 = 0, 32
// >> 3 = 4 and 63 >> 3 = 7.
Bytes Pattern(size_t size, unsigned seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 31 + seed) >> 3);
  return bytes;
}

// A frame {CRC, message} as a bootloader sends it.
Bytes Frame(uint16_t type, std::vector<uint32_t> words, size_t drop = 0,
            std::optional<uint32_t> crc = std::nullopt) {
  Bytes message;
  auto put = [&](uint32_t v, int n) {
    // Least significant byte first, so a two-byte 7 is sent as 07 00.
    for (int i = 0; i < n; ++i) message.push_back(static_cast<std::byte>(v >> (8 * i)));
  };
  put(type, 2);
  // The length counts the 4 CRC bytes, the 4 bytes of type and length, and the words: six words
  // give 8 + 24 = 32.
  put(static_cast<uint32_t>(8 + 4 * words.size()), 2);
  for (uint32_t w : words) put(w, 4);
  Bytes frame;
  // The checksum covers type, length and words but not itself. A caller can pass a wrong one to
  // provoke a mismatch.
  const uint32_t c = crc.value_or(ZlibCrc(message.data(), message.size()));
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::byte>(c >> (8 * i)));
  // Bytes are dropped after the length and CRC were computed, so the frame still claims its full
  // size. Six words with drop 4 announce 32 bytes but deliver 28.
  frame.insert(frame.end(), message.begin(), message.end() - static_cast<std::ptrdiff_t>(drop));
  return frame;
}

// The blobs and endings a simulated bootloader reports are collected in the fixture, so they
// outlive the bootloader and can be compared across several connections in one test.
class WiredUpdateTest : public ::testing::Test {
 protected:
  WiredUpdateTest() { hostsim::VirtualClock::Get().Reset(); }

  // A bootloader whose blobs land in `memory` by load address.
  WiredBootloader Bootloader(uint32_t version) {
    return WiredBootloader(
        version,
        [this](uint32_t address, const Bytes& data) {
          memory_[address] = data;
          return true;
        },
        [this](uint32_t kind) { ends_.push_back(kind); });
  }
  // Data messages written: {sequence, data bytes}.
  static std::vector<std::pair<uint32_t, size_t>> DataMessages(FakeUart& uart) {
    std::vector<std::pair<uint32_t, size_t>> out;
    for (const Bytes& m : uart.written()) {
      // Written messages are recorded without their CRC, so the type is at offset 0 and the
      // sequence at 4. The 8 bytes subtracted are type, length and sequence.
      if (Half(m, 0) == kMessageData) out.emplace_back(Word(m, 4), m.size() - 8);
    }
    return out;
  }
  // Sequence numbers of the ACKs to Data messages.
  static std::vector<uint32_t> DataAcks(FakeUart& uart) {
    std::vector<uint32_t> out;
    for (const Bytes& a : uart.answers()) {
      // Answers include the leading CRC, which shifts everything by 4: type at 4, acknowledged
      // message type at 8, error at 12 and sequence at 16.
      if (Half(a, 4) == kMessageAck && Word(a, 8) == kMessageData) out.push_back(Word(a, 16));
    }
    return out;
  }

  pw::chrono::stl::ScopedVirtualClock clock_;
  ClockPump pump_;
  vek::android_log::ScopedCapture log_;
  std::map<uint32_t, Bytes> memory_;
  std::vector<uint32_t> ends_;
};

TEST_F(WiredUpdateTest, BlobsAreCutPaddedAndCarryTheirHeaderWords) {
  const Bytes image = Pattern(600 * 1024);
  const BlobArray blobs(image, 0x20000000, kMaxBlobSize);
  ASSERT_EQ(blobs.blobs().size(), 3u);
  // 600 KiB is cut at 256 KiB, which gives two full blobs and a rest of 600 - 512 = 88 KiB.
  const size_t sizes[] = {256 * 1024, 256 * 1024, 88 * 1024};
  for (size_t i = 0; i < 3; ++i) {
    const Bytes blob = blobs.blobs()[i].Serialize();
    ASSERT_EQ(blob.size(), 32 + sizes[i]);
    // The low bits hold the serialised size including the 32 header bytes: a full blob has 262144
    // + 32 = 262176 = 0x40020, so its word is 0x04040020.
    EXPECT_EQ(Word(blob, 0), 0x04000000u | (32 + sizes[i]));
    // The blob's CRC starts at offset 8, so it covers the remaining header words and the data, but
    // neither the size word nor itself.
    EXPECT_EQ(Word(blob, 4), ZlibCrc(blob.data() + 8, blob.size() - 8));
    EXPECT_EQ(Word(blob, 8), 0u);
    EXPECT_EQ(Word(blob, 12), 0u);
    EXPECT_EQ(Word(blob, 16), 0xCDu);
    // Each blob carries its own load address: 0x20000000, 0x20040000 and 0x20080000.
    EXPECT_EQ(Word(blob, 20), 0x20000000u + i * 256 * 1024);
    EXPECT_EQ(Word(blob, 24), 0x12344321u);
    EXPECT_EQ(Word(blob, 28), 0u);
    EXPECT_TRUE(std::equal(blob.begin() + 32, blob.end(), image.begin() + i * 256 * 1024));
  }
  // The last blob is padded up to a multiple of 4 bytes: 4 - size mod 4.
  const struct {
    size_t size;
    size_t padded;
  } cases[] = {{8, 8}, {9, 12}, {10, 12}, {11, 12}, {0x40001, 4}};
  // A size that is already a multiple of 4 gets no padding, so 8 stays 8. 0x40001 is one byte more
  // than a full blob, so the last blob holds that single byte padded to 4.
  for (const auto& c : cases) {
    const BlobArray small(Pattern(c.size), 0x1000, kMaxBlobSize);
    EXPECT_EQ(small.blobs().back().data_size(), c.padded) << c.size;
  }
  // An empty image yields no blob at all rather than one empty blob; SendFirmwareImage() refuses
  // such an array.
  EXPECT_TRUE(BlobArray({}, 0, kMaxBlobSize).blobs().empty());
}

TEST_F(WiredUpdateTest, ImageGoesToTheSblLastBlobFirst) {
  WiredBootloader sbl = Bootloader(mcu_boot::kSblVersion);
  FakeUart uart(&sbl);
  WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
  ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
  EXPECT_TRUE(protocol.ConnectionEstablishedWithSBL());
  // Connecting twice is refused, but the existing connection survives: the image below is sent
  // over it.
  EXPECT_EQ(protocol.EstablishConnection(), pw::Status::FailedPrecondition());
  const Bytes image = Pattern(600 * 1024);
  ASSERT_EQ(protocol.SendFirmwareImage(BlobArray(image, 0x20000000, kMaxBlobSize)), pw::OkStatus());
  ASSERT_EQ(memory_.size(), 3u);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 256 * 1024, memory_[0x20000000].begin()));
  // The third blob starts 2 * 256 KiB = 0x80000 above the base address.
  EXPECT_TRUE(std::equal(image.begin() + 512 * 1024, image.end(), memory_[0x20080000].begin()));
  // Announced and sent from the highest address down, numbered 3, 2, 1.
  std::vector<uint32_t> announced;
  for (const Bytes& m : uart.written()) {
    if (Half(m, 0) == kMessageUpdate) announced.push_back(Word(m, 4));
  }
  // The announced size includes the 32-byte blob header, so the last blob is announced as 90112 +
  // 32 = 90144 bytes.
  EXPECT_EQ(announced, (std::vector<uint32_t>{88 * 1024 + 32, 256 * 1024 + 32, 256 * 1024 + 32}));
  const auto texts = log_.Texts("mcu_supervisord");
  auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t); };
  EXPECT_LT(at("| | - Sending blob 3 of size 90144 bytes"),
            at("| | - Sending blob 2 of size 262176 bytes"));
  EXPECT_LT(at("| | - Sending blob 2 of size 262176 bytes"),
            at("| | - Sending blob 1 of size 262176 bytes"));
  // The argument selects the kind of reset: false reaches the bootloader as kind 2. The reset also
  // ends the connection, so a new exchange would need EstablishConnection() again.
  EXPECT_EQ(protocol.ResetMcu(false), pw::OkStatus());
  EXPECT_EQ(ends_, std::vector<uint32_t>{2});
  EXPECT_FALSE(protocol.connected());
}

TEST_F(WiredUpdateTest, ChunkSizeAndAckSequenceDependOnTheBootloader) {
  // 2468 data bytes serialise to a 2500-byte blob.
  const Bytes image = Pattern(2468);
  {
    // Declared before the UART that points to it, so it is destroyed after that UART.
    WiredBootloader sbl = Bootloader(mcu_boot::kSblVersion);
    FakeUart uart(&sbl);
    WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
    ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
    ASSERT_EQ(protocol.SendFirmwareImage(BlobArray(image, 0x8000, kMaxBlobSize)), pw::OkStatus());
    // The SBL takes the whole blob in one Data message, and its ACK repeats that message's
    // sequence number, 0.
    EXPECT_EQ(DataMessages(uart), (std::vector<std::pair<uint32_t, size_t>>{{0, 2500}}));
    EXPECT_EQ(DataAcks(uart), std::vector<uint32_t>{0});
  }
  {
    WiredBootloader rom = Bootloader(mcu_boot::kRomVersion);
    FakeUart uart(&rom);
    WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
    ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
    EXPECT_FALSE(protocol.ConnectionEstablishedWithSBL());
    ASSERT_EQ(protocol.SendFirmwareImage(BlobArray(image, 0x8000, kMaxBlobSize)), pw::OkStatus());
    // The ROM gets at most 1000 bytes per message, and the sequence is the byte offset. Its ACK
    // names the offset after the chunk: 0 + 1000, 1000 + 1000, 2000 + 500 = 2500.
    EXPECT_EQ(DataMessages(uart),
              (std::vector<std::pair<uint32_t, size_t>>{{0, 1000}, {1000, 1000}, {2000, 500}}));
    EXPECT_EQ(DataAcks(uart), (std::vector<uint32_t>{1000, 2000, 2500}));
    // The 32 header bytes are not part of what is loaded, and 2468 is a multiple of 4, so no
    // padding follows the image.
    EXPECT_EQ(memory_[0x8000], image);
  }
}

TEST_F(WiredUpdateTest, DefectiveAcksToResetAndAbortAreRepaired) {
  for (bool drop : {true, false}) {
    WiredBootloader sbl = Bootloader(mcu_boot::kSblVersion);
    // Exactly one defect is active in each round: first the ACK is one byte short, then it has its
    // full length but a wrong last byte.
    sbl.drop_last_ack_byte = drop;
    sbl.wrong_last_ack_byte = !drop;
    FakeUart uart(&sbl);
    WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
    ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
    // The damaged ACK still counts as success, because the protocol repairs it before judging the
    // answer.
    EXPECT_EQ(protocol.AbortConnection(), pw::OkStatus());
    EXPECT_TRUE(log_.Contains(drop ? "Missing byte at the end of the response packet - adding it"
                                   : "Wrong byte at the end of the response packet - changing it"));
    // An abort leaves the protocol object usable, so the same one connects again to try the reset.
    ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
    EXPECT_EQ(protocol.ResetMcu(true), pw::OkStatus());
    log_.Clear();
  }
}

// Six words make a full Status answer of 32 bytes. Only the version varies, and it decides whether
// the protocol believes it talks to the ROM or the SBL.
Bytes StatusFrame(uint32_t version) {
  return Frame(kMessageStatus, {version, 0x40020, 0, 1, 0x0A5C0005, 0x00C0FFEE});
}

TEST_F(WiredUpdateTest, BadAnswersEndTheExchangeWithTheirStatus) {
  // kMessageUpdate is 3, so the word is 0x00010003 and must still be accepted as an ACK to message
  // 3.
  const uint32_t update_ack_src = 0x00010000 | kMessageUpdate;  // high half ignored
  // With connect_first unset, the answers go to the connection attempt itself; otherwise they
  // answer an Update command after a good connection. Each frame is broken in one respect: the
  // "type" case, for example, has a valid length and CRC, so only its type can be refused.
  const struct {
    const char* name;
    bool connect_first;
    std::vector<Bytes> answers;
    pw::Status status;
    const char* log;
  } cases[] = {
      {"short CRC", false, {Bytes(3)}, pw::Status::DataLoss(), "invalid CRC size 3"},
      {"short header",
       false,
       {Bytes(4), Bytes(6)},
       pw::Status::DataLoss(),
       "does not contain the full header"},
      {"length",
       false,
       {Frame(kMessageStatus, {1, 2, 3, 4, 5, 6}, 4)},
       pw::Status::DataLoss(),
       "Response message invalid size 32 != 28"},
      {"CRC",
       false,
       {Frame(kMessageStatus, {1, 2, 3, 4, 5, 6}, 0, 7)},
       pw::Status::Unauthenticated(),
       "CRC mismatch (received vs. computed) 7 != "},
      {"type",
       false,
       {Frame(kMessageAck, {0, 0, 0})},
       pw::Status::Internal(),
       "Unexpected message type received 7"},
      {"ROM marks",
       false,
       {StatusFrame(kRomBootloaderVersion)},
       pw::OkStatus(),
       "Version: 0xffff003a"},
      {"update ack src", true, {Frame(kMessageAck, {update_ack_src, 0, 0})}, pw::OkStatus(), ""},
      {"wrong src",
       true,
       {Frame(kMessageAck, {kMessageAbort, 0, 0})},
       pw::Status::OutOfRange(),
       "Got unexpected src message! Expected: 3 Got: 4 (MessageAbort)"},
      {"nack",
       true,
       {Frame(kMessageAck, {kMessageUpdate, 3, 9})},
       pw::Status::Cancelled(),
       "| | | - error = 3 (STATUS_CRC)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new UART for each case, so an answer left unread by one case cannot reach the next.
    FakeUart uart;
    WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
    if (c.connect_first) {
      // Queued and consumed before the case's own answers, which then meet only the Update
      // command.
      uart.Script(StatusFrame(mcu_boot::kSblVersion));
      ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
      for (const Bytes& a : c.answers) uart.Script(a);
      const uint32_t update[] = {64, 0, 0};
      EXPECT_EQ(protocol.SendCommandWaitAck(WiredUpdateProtocol::Command(kMessageUpdate, update))
                    .status(),
                c.status);
    } else {
      for (const Bytes& a : c.answers) uart.Script(a);
      EXPECT_EQ(protocol.EstablishConnection(), c.status);
      // A failed connection attempt must leave the protocol unconnected, whichever check refused
      // the answer.
      EXPECT_EQ(protocol.connected(), c.status.ok());
    }
    EXPECT_TRUE(log_.Contains(c.log));
    // The capture is shared by all cases, so without this a message from an earlier case could
    // satisfy a later one.
    log_.Clear();
  }
}

TEST_F(WiredUpdateTest, WrongSequenceAndMissingConnectionFail) {
  // No bootloader is attached, so this UART answers only with the frames scripted below.
  FakeUart uart;
  WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
  const BlobArray blobs(Pattern(100), 0x1000, kMaxBlobSize);
  EXPECT_EQ(protocol.SendFirmwareImage(blobs), pw::Status::FailedPrecondition());
  EXPECT_EQ(protocol.ResetMcu(true), pw::Status::FailedPrecondition());
  EXPECT_EQ(protocol.AbortConnection(), pw::Status::FailedPrecondition());
  uart.Script(StatusFrame(mcu_boot::kSblVersion));
  ASSERT_EQ(protocol.EstablishConnection(), pw::OkStatus());
  // Being connected is not enough: an array without blobs is refused as well. It takes none of the
  // scripted answers, which are queued only afterwards.
  EXPECT_EQ(protocol.SendFirmwareImage(BlobArray({}, 0, kMaxBlobSize)),
            pw::Status::FailedPrecondition());
  // The 100 data bytes make one blob of 132 bytes, which the SBL gets in a single Data message.
  // Its announcement is accepted, so the failure can only come from the next answer.
  uart.Script(Frame(kMessageAck, {kMessageUpdate, 0, 0}));
  // The error word is 0, so only the sequence is wrong: the SBL must acknowledge the single
  // message with 0, not 7.
  uart.Script(Frame(kMessageAck, {kMessageData, 0, 7}));
  EXPECT_EQ(protocol.SendFirmwareImage(blobs), pw::Status::Internal());
  EXPECT_TRUE(log_.Contains("Unexpected sequence number Expected: 0 Received: 7"));
}

using WiredUpdateDeathTest = WiredUpdateTest;

TEST_F(WiredUpdateDeathTest, ASilentBootloaderEndsTheDaemonAfterTenSeconds) {
  // This style starts the test binary afresh for the child instead of continuing from a fork, so
  // the child does not inherit a process whose other threads have vanished.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FakeUart uart;
        uart.set_block_when_silent(true);
        WiredUpdateProtocol protocol(uart, pw::chrono::SystemClock::now());
        (void)protocol.EstablishConnection();
      },
      "Crash: SBR/SBL command-response exchange watchdog timer expired, restarting "
      "mcu_supervisord");
}

}  // namespace
}  // namespace mcu_supervisord::apollo_wired_update
