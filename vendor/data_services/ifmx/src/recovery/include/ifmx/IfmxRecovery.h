#pragma once

// The process-wide store of recovery entries of the data-services daemon:
// fixed-size records the modem proxy module writes while it configures Linux
// and reads back after the daemon restarts. Entries live in memory and in
// slots of "/data/vendor/ifmxd/ifmx_recovery" (under the path root):
//
//   bytes 0-9            "FileEntries": slots taken, 9 characters and a newline
//   10 + 4032 * i        slot i: one FileEntry byte for byte, all zero when free
//
// At most 32 slots. A slot freed in this run, or found holding no live entry
// when the file is loaded, is taken again before a new one. Every public
// operation holds ifmxRecoveryMtx for its whole run; results are 0 or -1.
// The process that loads the library calls init once before the first write.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ifmx/DataInterpretation.h"
#include "ifmx/IfmxFile.h"

namespace Ifmx {

struct FileEntry {
  uint8_t valid;  // 1: a live entry
  uint8_t ip;     // 2 or 10
  uint8_t link;
  uint8_t reserved;
  int32_t type;
  uint8_t payload[4024];
};
static_assert(sizeof(FileEntry) == 4032);

extern std::mutex ifmxRecoveryMtx;

class IfmxRecovery {
 public:
  static constexpr int kMaxSlots = 32;
  static constexpr uint32_t kInitialFileSize = 1024;
  static constexpr const char* kPath = "/data/vendor/ifmxd/ifmx_recovery";
  static constexpr const char* kEntriesField = "FileEntries";
  static constexpr uint32_t kEntriesWidth = 9;

  static IfmxRecovery* getInstance();
  static int init();
  static bool checkIfRestarted();
  static void deinit();

  int writeEntry(const FileEntry& entry);
  int invalidateEntry(const FileEntry& entry);
  int getEntry(FileEntry& entry);

  // The key of an entry: ip * 1000 + link * 10 + type, -1 when not valid.
  static int32_t createHash(const FileEntry& entry);
  static bool validEntry(const FileEntry& entry);

 private:
  IfmxRecovery();

  int loadRecoveryFile();
  bool createMetaFile();
  std::unique_ptr<IfmxFile> createFile(const std::string& path, uint32_t size,
                                       const std::vector<IfmxFile::Field>& fields, bool randomize);
  std::string writeFileEntries(IfmxFile& file);
  bool loadMetaDataStatus(const std::string& line);
  void processBytes();
  static bool isStringOnlyWhitespace(const std::string& text);
  static bool compareEntryHeaders(const FileEntry& a, const FileEntry& b);
  int findFileEntry(const FileEntry& entry);
  int findInvalidFileEntry();
  bool setFilePointer(int slot);
  bool writeBytes(const FileEntry& entry);

  int32_t slots_in_use_ = 0;
  bool restarted_ = false;
  std::unique_ptr<IfmxFile> file_;
  std::string path_ = kPath;
  std::deque<int> free_slots_;  // the back is taken first
  std::map<int32_t, FileEntry> entries_;
  std::list<std::string> lines_;  // raw slots during a load
  std::unique_ptr<DataInterpretation> interpretation_;

  static IfmxRecovery* mInstance;
};

}  // namespace Ifmx
