// The firmware configuration loader: selection, set-up packets, and the
// firmware files streamed by command, by fixed size and accumulated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Records as the controller's firmware files hold them.
Bytes Record(uint16_t opcode, Bytes params) {
  // The braced list is built before the insertion starts, so the length byte counts the parameters
  // alone. Opcode 0xFC4C with {1, 2} becomes 4C FC 02 01 02, low opcode byte first. The length is
  // one byte, so a record here can describe at most 255 parameters.
  params.insert(params.begin(), {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                 static_cast<uint8_t>(params.size())});
  return params;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One packet as the loader handed it out. The defaulted comparison covers the final flag too, so a
// single EXPECT_EQ checks the contents, order and file ends of a whole stream.
struct Read {
  Bytes bytes;
  bool is_final;
  bool operator==(const Read&) const = default;
};

// Gives each test a fresh loader and its own temporary root, under which the /vendor/firmware
// files are created.
class FirmwareConfigLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport::TransportFactory::ResetForTesting();
    // The HAL loader is shared by the whole process, so this setting outlives the test. A
    // non-empty list replaces the former one, which makes repeating it in each set-up harmless.
    // Type 1 is the transport whose firmware entry the tests expect to become active on load.
    ASSERT_TRUE(
        HalConfigLoader::GetLoader().LoadConfigFromString(R"({"transport_type_priority": [1]})"));
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bt_hal_fw_config_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
  }
  void TearDown() override {
    // The scoped root goes first, so it never outlives the directory it was made for.
    scoped_root_.reset();
    std::error_code error;
    // The overload with an error code does not throw for file system errors, so a failed clean-up
    // does not fail the test.
    fs::remove_all(root_, error);
  }

  static void File(const std::string& name, const Bytes& bytes) {
    const std::string path = "/vendor/firmware/" + name;
    vek::pathroot::MakeParentDirs(path);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader can open it.
    std::ofstream(vek::pathroot::Resolve(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A configuration for UART H4 with `files` and the extra fields given.
  void Load(const std::string& files, const std::string& extra) {
    // Both arguments are pasted into the JSON as they are: the file names need their own quotes
    // and commas, and a non-empty extra must start with a comma. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_TRUE(loader_.LoadConfigFromString(
        R"({"firmware_configs": [{"transport_type": 1, "firmware_folder_name": "/vendor/firmware/",
            "firmware_file_name": [)" +
        files + "]" + extra + "}]}"));
  }
  // Every packet of the stream from the first file on.
  std::vector<Read> ReadAll() {
    std::vector<Read> reads;
    // A failed reset gives the same empty result as a stream without packets, so tests that care
    // about the difference call the reset themselves.
    if (!loader_.ResetFirmwareDataLoadingState()) return reads;
    while (auto packet = loader_.GetNextFirmwareData()) {
      reads.push_back(
          {Bytes(packet->GetPacket().begin(), packet->GetPacket().end()), packet->IsFinal()});
      // Stops after 101 packets, so that a stream that does not end shows up as a failed
      // comparison instead of a hang.
      if (reads.size() > 100) break;
    }
    return reads;
  }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  FirmwareConfigLoaderImpl loader_;
};

TEST_F(FirmwareConfigLoaderTest, SelectionSetupPacketsAndDelays) {
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 0);
  // The delay has a default even with no configuration, and the same 250 is expected below for an
  // entry that does not set it.
  EXPECT_EQ(loader_.GetLaunchRamDelayMs(), 250);
  ASSERT_TRUE(loader_.LoadConfigFromString(R"({"firmware_configs": [
      {"transport_type": 1, "firmware_file_name": ["old.hcd"]},
      {"transport_type": 100, "firmware_file_name": ["link.hcd"]},
      {"transport_type": 1, "firmware_file_name": ["a.hcd", "b.hcd"], "load_mini_drv_delay_ms": 7,
       "setup_commands": {"hci_reset": [1, 3, 12, 0], "hci_write_bd_address": [257, 1, 252],
                          "hci_read_chip_id": []}}]})"));
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 2);  // the later entry for type 1
  EXPECT_EQ(loader_.GetLoadMiniDrvDelayMs(), 7);
  EXPECT_EQ(loader_.GetLaunchRamDelayMs(), 250);
  const SetupCommandPacket* reset = loader_.GetSetupCommandPacket(SetupCommandType::kReset);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->GetPacket(), (hci::HalPacket{0x01, 0x03, 0x0C, 0x00}));
  const SetupCommandPacket* address =
      loader_.GetSetupCommandPacket(SetupCommandType::kWriteBdAddress);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetPacket(), (hci::HalPacket{0x01, 0x01, 0xFC}));  // 257 keeps its low byte
  // An empty byte list counts as no packet at all, not as a packet of length zero.
  EXPECT_EQ(loader_.GetSetupCommandPacket(SetupCommandType::kReadChipId), nullptr);
  EXPECT_NE(loader_.DumpConfigToString().find("      - WriteBdAddress: Present\n"),
            std::string::npos);

  // Selecting another type swaps the whole active entry: the reset packet of the type 1 entry must
  // not linger, since the entry for 100 has no set-up commands.
  EXPECT_TRUE(loader_.SelectFirmwareConfiguration(static_cast<transport::TransportType>(100)));
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 1);
  EXPECT_EQ(loader_.GetSetupCommandPacket(SetupCommandType::kReset), nullptr);
  EXPECT_FALSE(loader_.SelectFirmwareConfiguration(static_cast<transport::TransportType>(101)));
  // A failed selection also drops the previous choice; the count falls from 1 to 0.
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 0);
  EXPECT_NE(loader_.DumpConfigToString().find("No Active Firmware Configuration Selected."),
            std::string::npos);
}

TEST_F(FirmwareConfigLoaderTest, CommandFilesEndAtLaunchRamAndBrokenFilesAreSkipped) {
  const Bytes write = Record(0xFC4C, {0x01, 0x02});
  const Bytes launch = Record(0xFC4E, {0xFF, 0xFF, 0xFF, 0xFF});
  File("one.hcd",
       Concat({write, launch, Record(0x0C03, {})}));  // the record after launch is not read
  File("no_launch.hcd", write);
  // The last header promises five parameter bytes and only one follows. The complete record before
  // it is still delivered.
  File("cut.hcd", Concat({write, Bytes{0x4C, 0xFC, 0x05, 0x01}}));
  File("two.hcd", launch);
  Load(R"("one.hcd", "no_launch.hcd", "cut.hcd", "two.hcd")", "");
  vek::android_log::ScopedCapture capture;
  // The files hold bare records; the loader puts the H4 command type byte 0x01 in front of each.
  const Bytes write_packet = Concat({Bytes{0x01}, write});
  const Bytes launch_packet = Concat({Bytes{0x01}, launch});
  // Only the launch record is final. After no_launch.hcd and cut.hcd run out, the same call moves
  // on to the next file, so no empty result interrupts the stream.
  EXPECT_EQ(ReadAll(), (std::vector<Read>{{write_packet, false},
                                          {launch_packet, true},
                                          {write_packet, false},
                                          {write_packet, false},
                                          {launch_packet, true}}));
  EXPECT_TRUE(capture.Contains("Failed to read full header for packet in no_launch.hcd"));
  EXPECT_TRUE(capture.Contains("Failed to read full payload for packet in cut.hcd"));
  EXPECT_TRUE(capture.Contains("All firmware files processed."));
}

TEST_F(FirmwareConfigLoaderTest, FixedSizeChunksEndEveryFileWithAFinalChunk) {
  File("a.bin", {1, 2, 3, 4});     // an exact multiple of the chunk
  File("b.bin", {5, 6, 7, 8, 9});  // a short last chunk
  File("empty.bin", {});
  File("c.bin", {10});
  Load(R"("a.bin", "b.bin", "empty.bin", "c.bin")", R"(, "fixed_size_reading": {"chunk_size": 2})");
  // The second chunk of a.bin is full and already final, so no empty chunk is needed to mark the
  // end. The five bytes of b.bin split into 2, 2 and 1.
  EXPECT_EQ(ReadAll(),
            (std::vector<Read>{
                {{1, 2}, false}, {{3, 4}, true}, {{5, 6}, false}, {{7, 8}, false}, {{9}, true}}));
  // The empty file yields nothing, which ends the stream; the rest follows
  // on the next call.
  auto next = loader_.GetNextFirmwareData();
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->IsFinal());

  // A chunk size of zero must yield no packets rather than an endless stream.
  Load(R"("a.bin")", R"(, "fixed_size_reading": {"chunk_size": 0})");
  EXPECT_TRUE(ReadAll().empty());
}

TEST_F(FirmwareConfigLoaderTest, AccumulationBuffersCommandsAndKeepsFinalPacketsAlone) {
  const Bytes write = Record(0xFC4C, {0x01, 0x02});  // 6 bytes as a packet
  File("fw.hcd", Concat({write, write, write, Record(0xFC4E, {})}));
  Load(R"("fw.hcd")", R"(, "firmware_data_loading_type": "ACCUMULATED_BUFFER",
                         "accumulated_buffer_max_size": 12)");
  const Bytes packet = Concat({Bytes{0x01}, write});
  // Two 6-byte packets fill the 12-byte buffer exactly, so the third starts a new one. The 4-byte
  // launch packet would fit beside it (6 + 4 = 10), yet it is sent alone, which flushes the third
  // packet early.
  EXPECT_EQ(ReadAll(), (std::vector<Read>{{Concat({packet, packet}), false},
                                          {packet, false},
                                          {{0x01, 0x4E, 0xFC, 0x00}, true}}));

  Load(R"("fw.hcd")", R"(, "firmware_data_loading_type": "ACCUMULATED_BUFFER",
                         "accumulated_buffer_max_size": 4)");
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  // With a maximum of 4 the 6-byte packet cannot be buffered, so an empty result here does not
  // mean the end of the stream; the next call returns that packet by itself.
  EXPECT_FALSE(loader_.GetNextFirmwareData().has_value());  // too big: kept pending
  auto alone = loader_.GetNextFirmwareData();
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(Bytes(alone->GetPacket().begin(), alone->GetPacket().end()), packet);
  EXPECT_FALSE(alone->IsFinal());
}

TEST_F(FirmwareConfigLoaderTest, FolderErrorsAndNoActiveConfiguration) {
  vek::android_log::ScopedCapture capture;
  EXPECT_FALSE(loader_.GetNextFirmwareData().has_value());
  EXPECT_TRUE(capture.Contains("GetNextFirmwareData: No active firmware configuration selected."));
  ASSERT_TRUE(loader_.LoadConfigFromString(
      R"({"firmware_configs": [{"transport_type": 1, "firmware_file_name": ["a.hcd"]}]})"));
  EXPECT_FALSE(loader_.ResetFirmwareDataLoadingState());
  EXPECT_TRUE(capture.Contains("firmware folder not set, or firmware file list is empty."));
  // The file exists under the proper folder, so the missing slash in the folder name is what makes
  // the reset fail.
  File("a.hcd", Record(0xFC4E, {}));
  ASSERT_TRUE(loader_.LoadConfigFromString(
      R"({"firmware_configs": [{"transport_type": 1, "firmware_folder_name": "/vendor/firmware",
          "firmware_file_name": ["a.hcd"]}]})"));
  EXPECT_FALSE(loader_.ResetFirmwareDataLoadingState());  // no separator is added
  EXPECT_TRUE(capture.Contains("Cannot open firmware file: /vendor/firmwarea.hcd"));
  EXPECT_FALSE(loader_.LoadConfigFromString("{"));
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 1);  // the earlier configuration stays
}

}  // namespace
}  // namespace bluetooth_hal::config
