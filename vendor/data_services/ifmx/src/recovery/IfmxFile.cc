#include "ifmx/IfmxFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

namespace Ifmx {
namespace {

constexpr int kLogDebug = 2;
constexpr int kLogError = 4;
// The file holds the modem's security association records: owner only.
constexpr mode_t kFileMode = 0600;
constexpr size_t kRandomChunk = 4096;

}  // namespace

IfmxFile::Metadata::Metadata(std::string name, uint32_t width, int descriptor, long offset)
    : name_(std::move(name)),
      offset_(static_cast<int32_t>(offset)),
      descriptor_(descriptor),
      text_(std::string(width, ' ') + "\n") {}

bool IfmxFile::Metadata::putValue(const std::string& value) {
  if (value.size() >= text_.size()) {
    IFMX_LOG(kLogError, "%s(): Updated metadata is too big for data type [%s]!", name_.c_str());
    return false;
  }
  text_.replace(0, value.size(), value);
  std::fill(text_.begin() + static_cast<std::ptrdiff_t>(value.size()), text_.end() - 1, ' ');
  if (pwrite(descriptor_, text_.data(), text_.size(), offset_) !=
      static_cast<ssize_t>(text_.size())) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Failed to write [%s] metadata! [%d - %s]", name_.c_str(), error,
             strerror(error));
    return false;
  }
  return true;
}

IfmxFile::IfmxFile(std::string path) : path_(std::move(path)) {}

IfmxFile::~IfmxFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

bool IfmxFile::open(uint32_t size, const std::vector<Field>& fields, bool randomize) {
  IFMX_LOG(kLogDebug, "%s(): Opening log file %s", path_.c_str());
  if (size == 0) {
    IFMX_LOG(kLogError, "%s(): file size is zero.");
    return false;
  }
  file_size_ = size;
  descriptor_ = vek::pathroot::Open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
  if (descriptor_ < 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Failed to open file [%s]! [%d - %s]", path_.c_str(), error,
             strerror(error));
    return false;
  }
  offset_ = 0;
  if (fallocate(descriptor_, 0, 0, size) != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Failed to pre-allocate file! [%d - %s]", error, strerror(error));
  }
  if (randomize) {
    this->randomize();
    seekTo(metadata_size_);
  }
  if (!initMetadata(fields)) {
    ::close(descriptor_);
    descriptor_ = -1;
    return false;
  }
  return true;
}

bool IfmxFile::initMetadata(const std::vector<Field>& fields) {
  if (descriptor_ < 0) {
    IFMX_LOG(kLogError, "%s(): Log file is not yet open!");
    return false;
  }
  if (fields.empty()) {
    IFMX_LOG(kLogDebug, "%s(): No metadata to write to the file!");
    return true;
  }
  metadata_size_ = 0;
  for (const Field& field : fields) {
    metadata_size_ += static_cast<int>(std::get<1>(field)) + 1;
  }
  long running = 0;
  for (const Field& field : fields) {
    const std::string& name = std::get<0>(field);
    auto [it, inserted] = fields_.try_emplace(name, name, std::get<1>(field), descriptor_, running);
    (void)inserted;
    const std::string value = std::get<2>(field)(*this);
    if (value.empty()) {
      IFMX_LOG(kLogError, "%s(): Failed to get initial meta data [%s]", name.c_str());
      return false;
    }
    // A field whose name an earlier one already holds is written at its own
    // place but is not kept under the name.
    Metadata placed(name, std::get<1>(field), descriptor_, running);
    Metadata& target = inserted ? it->second : placed;
    if (!target.putValue(value)) {
      IFMX_LOG(kLogError, "%s(): Failed write initial meta data to the file!");
      return false;
    }
    running += target.getLength();
  }
  return seekTo(metadata_size_);
}

void IfmxFile::randomize() {
  const int source = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Failed to open /dev/urandom! [%d - %s]", error, strerror(error));
    return;
  }
  char buffer[kRandomChunk];
  uint32_t written = 0;
  bool ok = true;
  while (written < file_size_) {
    const ssize_t got = ::read(source, buffer, sizeof(buffer));
    if (got <= 0) {
      IFMX_LOG(kLogError, "%s(): Failed to read from /dev/urandom!");
      ok = false;
      break;
    }
    const size_t wanted = std::min<size_t>(static_cast<size_t>(got), file_size_ - written);
    const ssize_t put = ::write(descriptor_, buffer, wanted);
    if (put < 0) {
      IFMX_LOG(kLogError, "%s(): Failed to write to file [%s].", path_.c_str());
      ok = false;
      break;
    }
    written += static_cast<uint32_t>(put);
  }
  ::close(source);
  IFMX_LOG(kLogDebug, "%s(): %s in randomizing the file.", ok ? "Succeeded" : "Failed");
}

uint32_t IfmxFile::write(const void* data, uint32_t length) {
  if (data == nullptr || length == 0) {
    IFMX_LOG(kLogError, "%s(): nothing to write!");
    return 0;
  }
  const ssize_t count = ::write(descriptor_, data, length);
  if (count < 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): failed to write to the file! [%d - %s]", error, strerror(error));
    return UINT32_MAX;
  }
  offset_ += static_cast<uint32_t>(count);
  return static_cast<uint32_t>(count);
}

uint32_t IfmxFile::read(void* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) {
    IFMX_LOG(kLogError, "%s(): nothing to read!");
    return 0;
  }
  const ssize_t count = ::read(descriptor_, buffer, length);
  if (count < 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): failed to read the file! [%d - %s]", error, strerror(error));
    return UINT32_MAX;
  }
  offset_ += static_cast<uint32_t>(count);
  return static_cast<uint32_t>(count);
}

bool IfmxFile::seekTo(off_t position) {
  const off_t result = lseek(descriptor_, position, SEEK_SET);
  offset_ = static_cast<uint32_t>(result);
  return result >= 0;
}

bool IfmxFile::seekStart() { return seekTo(metadata_size_); }

bool IfmxFile::seekToPosition(int position) {
  return seekTo(static_cast<off_t>(metadata_size_) + position);
}

bool IfmxFile::updateMetadata(const std::string& name, const std::string& value) {
  auto it = fields_.find(name);
  if (it == fields_.end()) {
    IFMX_LOG(kLogError, "%s(): metadata not found! [%s].", name.c_str());
    return false;
  }
  if (!it->second.putValue(value)) {
    IFMX_LOG(kLogError, "%s(): Failed to update the metadata!");
    return false;
  }
  return true;
}

bool IfmxFile::updateMetadata(const std::string& name, std::string&& value) {
  const std::string moved = std::move(value);
  return updateMetadata(name, moved);
}

int IfmxFile::close() {
  const int result = ::close(descriptor_);
  descriptor_ = -1;
  return result;
}

}  // namespace Ifmx
