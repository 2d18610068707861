/*
 * Keeps recovery entries in a map and mirrors them into fixed slots of one file, so that a later
 * run can load them again. init either rebuilds the map from the slots or opens the file with a
 * count of zero, and must succeed before writeEntry can store anything. Lookups are answered from
 * entries_, while invalidation searches the file itself, because several slots may hold the same
 * entry. slots_in_use_ bounds what is read from the file, and free_slots_ lists the slots below
 * that bound that may be overwritten.
 */
#include "ifmx/IfmxRecovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

namespace Ifmx {

std::mutex ifmxRecoveryMtx;
IfmxRecovery* IfmxRecovery::mInstance = nullptr;

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogDebug = 2;
constexpr int kLogError = 4;
constexpr int kEntrySize = sizeof(FileEntry);
constexpr size_t kHeaderSize = 8;

// Guards mInstance apart from ifmxRecoveryMtx, since init and checkIfRestarted call getInstance
// while holding that mutex and one thread cannot lock a std::mutex twice. Where both are held,
// ifmxRecoveryMtx is taken first; the reverse order could deadlock.
std::mutex g_creation_mutex;

}  // namespace

IfmxRecovery::IfmxRecovery() : interpretation_(std::make_unique<Binarizer>()) {}

IfmxRecovery* IfmxRecovery::getInstance() {
  std::lock_guard<std::mutex> lock(g_creation_mutex);
  if (mInstance == nullptr) {
    mInstance = new IfmxRecovery();
  }
  return mInstance;
}

int IfmxRecovery::init() {
  std::lock_guard<std::mutex> lock(ifmxRecoveryMtx);
  IfmxRecovery* store = getInstance();
  // A failed load is not fatal: the file may not exist yet, or its first line was refused and left
  // slots_in_use_ at 0. createMetaFile then opens it, and restarted_ stays false.
  if (store->loadRecoveryFile() != 0) {
    IFMX_LOG(kLogDebug, "%s(): No recovery file! Creating one");
    if (!store->createMetaFile()) {
      IFMX_LOG(kLogError, "%s(): Failed to load and create recovery file!");
      return -1;
    }
    return 0;
  }
  IFMX_LOG(kLogDebug, "%s(): Succesfully reloading recovery file!");
  store->restarted_ = true;
  return 0;
}

bool IfmxRecovery::checkIfRestarted() {
  std::lock_guard<std::mutex> lock(ifmxRecoveryMtx);
  return getInstance()->restarted_;
}

void IfmxRecovery::deinit() {
  std::lock_guard<std::mutex> lock(ifmxRecoveryMtx);
  std::lock_guard<std::mutex> creation(g_creation_mutex);
  if (mInstance != nullptr) {
    mInstance->restarted_ = false;
    delete mInstance;
    mInstance = nullptr;
  }
}

bool IfmxRecovery::validEntry(const FileEntry& entry) {
  return entry.valid == 1 && (entry.ip == 2 || entry.ip == 10);
}

// The payload takes no part, so ip 10, link 1, type 2 gives 10000 + 10 + 2 = 10012 whatever the
// payload holds.
int32_t IfmxRecovery::createHash(const FileEntry& entry) {
  if (!validEntry(entry)) {
    return -1;
  }
  return entry.ip * 1000 + entry.link * 10 + entry.type;
}

bool IfmxRecovery::compareEntryHeaders(const FileEntry& a, const FileEntry& b) {
  return a.valid == b.valid && a.ip == b.ip && a.link == b.link && a.type == b.type;
}

bool IfmxRecovery::isStringOnlyWhitespace(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && (c < 0x09 || c > 0x0D)) {
      return false;
    }
  }
  return true;
}

// IfmxFile::open asks for this as the field's initial value, so slots_in_use_ must be settled
// before createFile; otherwise reopening a file with 3 slots would write the count back as 0.
std::string IfmxRecovery::writeFileEntries(IfmxFile& /*file*/) {
  return std::to_string(slots_in_use_);
}

// Accepts digits from the first character on, followed by spaces only: "3  " gives 3, while "-1",
// " 3" and "3x" are refused. A refusal resets the count to 0, so that no slot is read.
bool IfmxRecovery::loadMetaDataStatus(const std::string& line) {
  const char* start = line.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  bool ok = end != start && errno == 0 && (start[0] >= '0' && start[0] <= '9');
  if (ok) {
    for (const char* rest = end; *rest != '\0'; ++rest) {
      ok = ok && *rest == ' ';
    }
  }
  if (ok && value > kMaxSlots) {
    IFMX_LOG(kLogError, "%s(): Too many entries in the Recovery file! %d > %d",
             static_cast<int>(value), kMaxSlots);
    ok = false;
  }
  if (!ok || value < 0) {
    slots_in_use_ = 0;
    return false;
  }
  slots_in_use_ = static_cast<int32_t>(value);
  return true;
}

int IfmxRecovery::loadRecoveryFile() {
  std::FILE* in = vek::pathroot::FOpen(path_.c_str(), "rbe");
  if (in == nullptr) {
    IFMX_LOG(kLogError, "%s(): Failed to open file %s!", path_.c_str());
    return -1;
  }
  std::string line;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    line.push_back(static_cast<char>(c));
  }
  if (line.empty() || isStringOnlyWhitespace(line)) {
    IFMX_LOG(kLogError, "%s(): Invalid Meta data!");
    std::fclose(in);
    return -1;
  }
  if (!loadMetaDataStatus(line)) {
    IFMX_LOG(kLogError, "%s(): Failed to load meta data from previous file!");
    std::fclose(in);
    return -1;
  }
  // The slots start after the metadata line as the file writes it.
  if (std::fseek(in, static_cast<long>(kEntriesWidth + 1), SEEK_SET) != 0) {
    std::fclose(in);
    slots_in_use_ = 0;
    return -1;
  }
  const unsigned slot_size = interpretation_->convertToSize(kEntrySize);
  std::vector<char> raw(slot_size);
  for (int slot = 0; slot < slots_in_use_; ++slot) {
    // A short read ends the load, but the slots not read stay counted; processBytes then finds no
    // live entry for them and frees them.
    if (std::fread(raw.data(), 1, slot_size, in) != slot_size) {
      break;
    }
    lines_.push_back(interpretation_->convertFrom(raw.data(), static_cast<int>(slot_size)));
  }
  std::fclose(in);
  processBytes();

  file_ = createFile(
      path_, kInitialFileSize,
      {{kEntriesField, kEntriesWidth, [this](IfmxFile& f) { return writeFileEntries(f); }}}, false);
  if (file_ == nullptr) {
    IFMX_LOG(kLogError, "%s(): Failed to open reloaded recovery file with IfmxFile object!");
    return -1;
  }
  return 0;
}

void IfmxRecovery::processBytes() {
  // Slots that hold no live entry (freed before the restart, never written in
  // full, or shadowed by a later slot of the same key) are taken again.
  std::map<int32_t, int> slot_of_key;
  std::vector<bool> live(static_cast<size_t>(slots_in_use_), false);
  int slot = 0;
  for (const std::string& raw : lines_) {
    FileEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    std::memcpy(&entry, raw.data(), std::min(raw.size(), sizeof(entry)));
    if (validEntry(entry)) {
      const int32_t key = createHash(entry);
      // With key 2012 in slots 0 and 1, slot 0 loses its live mark and entries_ ends up with the
      // entry of slot 1.
      auto previous = slot_of_key.find(key);
      if (previous != slot_of_key.end()) {
        live[static_cast<size_t>(previous->second)] = false;
      }
      slot_of_key[key] = slot;
      live[static_cast<size_t>(slot)] = true;
      entries_[key] = entry;
    }
    ++slot;
  }
  lines_.clear();
  free_slots_.clear();
  // Walking down with push_front leaves the highest free slot at the back, and that one is reused
  // first: free slots 1 and 2 are taken as 2, then 1.
  for (int i = slots_in_use_ - 1; i >= 0; --i) {
    if (!live[static_cast<size_t>(i)]) {
      free_slots_.push_front(i);
    }
  }
}

bool IfmxRecovery::createMetaFile() {
  if (file_ != nullptr) {
    IFMX_LOG(kLogDebug, "%s(): File already created.");
    return true;
  }
  file_ = createFile(
      path_, kInitialFileSize,
      {{kEntriesField, kEntriesWidth, [this](IfmxFile& f) { return writeFileEntries(f); }}}, false);
  if (file_ == nullptr) {
    IFMX_LOG(kLogError, "%s(): Failed to create metadata file!");
    return false;
  }
  return true;
}

std::unique_ptr<IfmxFile> IfmxRecovery::createFile(const std::string& path, uint32_t size,
                                                   const std::vector<IfmxFile::Field>& fields,
                                                   bool randomize) {
  IFMX_LOG(kLogDebug, "%s(): Creating file! [%s]", path.c_str());
  auto file = std::make_unique<IfmxFile>(path);
  if (!file->open(size, fields, randomize)) {
    IFMX_LOG(kLogError, "%s(): Failed to open log file!");
    return nullptr;
  }
  return file;
}

// Positions count from the end of the metadata area, so slot 2 is position 8064 here and byte 8074
// of the file.
bool IfmxRecovery::setFilePointer(int slot) { return file_->seekToPosition(slot * kEntrySize); }

bool IfmxRecovery::writeBytes(const FileEntry& entry) {
  const std::string bytes =
      interpretation_->convertTo(reinterpret_cast<const char*>(&entry), kEntrySize);
  const uint32_t written = file_->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return written == bytes.size();
}

// Searches the file rather than entries_, comparing only headers, and returns the lowest matching
// slot. Reading the header raw relies on the Binarizer leaving bytes unchanged; a slot that cannot
// be read is passed over.
int IfmxRecovery::findFileEntry(const FileEntry& entry) {
  for (int slot = 0; slot < slots_in_use_; ++slot) {
    FileEntry header;
    std::memset(&header, 0, sizeof(header));
    if (!setFilePointer(slot) || file_->read(&header, kHeaderSize) != kHeaderSize) {
      continue;
    }
    if (compareEntryHeaders(header, entry)) {
      return slot;
    }
  }
  return -1;
}

int IfmxRecovery::findInvalidFileEntry() {
  if (free_slots_.empty()) {
    return -1;
  }
  return free_slots_.back();
}

int IfmxRecovery::writeEntry(const FileEntry& entry) {
  std::lock_guard<std::mutex> lock(ifmxRecoveryMtx);
  if (file_ == nullptr) {
    IFMX_LOG(kLogError, "%s(): No valid file instance!");
    return -1;
  }
  const int32_t key = createHash(entry);
  if (entries_.count(key) != 0) {
    IFMX_LOG(kLogError, "%s(): This hash exists!");
    return -1;
  }
  // A freed slot lies below slots_in_use_, so taking one leaves the count alone; only without one
  // does the file grow by a slot, up to slot 31.
  const int freed = findInvalidFileEntry();
  const int slot = freed >= 0 ? freed : slots_in_use_;
  if (slot >= kMaxSlots) {
    IFMX_LOG(kLogError, "%s(): No more room in the recovery file!");
    return -1;
  }
  if (!setFilePointer(slot)) {
    IFMX_LOG(kLogError, "%s(): Failed to set file pointer to the correct position!");
    return -1;
  }
  if (freed >= 0) {
    free_slots_.pop_back();
  }
  if (!writeBytes(entry)) {
    IFMX_LOG(kLogError, "%s(): Failed to write bytes!");
  }
  entries_[key] = entry;
  if (slot == slots_in_use_) {
    ++slots_in_use_;
    file_->updateMetadata(kEntriesField, std::to_string(slots_in_use_));
  }
  return 0;
}

int IfmxRecovery::invalidateEntry(const FileEntry& entry) {
  std::lock_guard<std::mutex> lock(ifmxRecoveryMtx);
  const int32_t key = createHash(entry);
  if (key < 0 || entries_.count(key) == 0 || file_ == nullptr) {
    return -1;
  }
  // Every slot that holds the entry is cleared, so that no older copy comes
  // back after a restart.
  int slot = findFileEntry(entry);
  if (slot < 0) {
    IFMX_LOG(kLogError, "%s(): Didn't find entry in recovery file");
    return -1;
  }
  FileEntry zero;
  std::memset(&zero, 0, sizeof(zero));
  // The search is repeated after each clearing and ends at -1; the bound of 32 rounds stops it
  // should a cleared slot keep matching.
  for (int cleared = 0; slot >= 0 && cleared < kMaxSlots; ++cleared) {
    if (!setFilePointer(slot)) {
      IFMX_LOG(kLogError, "%s(): Failed to set file pointer to the correct position!");
      return -1;
    }
    if (!writeBytes(zero)) {
      IFMX_LOG(kLogError, "%s(): Failed to write bytes!");
      return -1;
    }
    // A slot shadowed by a later copy was already freed when the file was loaded; listing it twice
    // would hand it to two entries.
    if (std::find(free_slots_.begin(), free_slots_.end(), slot) == free_slots_.end()) {
      free_slots_.push_back(slot);
    }
    slot = findFileEntry(entry);
  }
  // Comes last, so an earlier failure return leaves the entry readable through getEntry.
  entries_.erase(key);
  return 0;
}

// The argument is both question and answer: its valid, ip, link and type choose the entry, and the
// stored one replaces it whole. On -1 it is left as it was.
int IfmxRecovery::getEntry(FileEntry& entry) {
  std::lock_guard<std::mutex> lock(ifmxRecoveryMtx);
  if (!validEntry(entry)) {
    IFMX_LOG(kLogError, "%s(): Invalid hash for entry!");
    return -1;
  }
  auto it = entries_.find(createHash(entry));
  if (it == entries_.end()) {
    IFMX_LOG(kLogTrace, "%s(): Hash does not exist!");
    return -1;
  }
  entry = it->second;
  return 0;
}

}  // namespace Ifmx
