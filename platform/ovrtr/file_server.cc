#include "ovrtr/file_server.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pathroot/pathroot.h"

namespace ovrtr {
namespace {

constexpr size_t kHeader = 16;
constexpr size_t kName = 256;
enum Command : uint32_t { kRetrieve = 0, kStore = 1, kQuery = 2, kDelete = 3 };

uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The stored file's system path, or "" for a name that is not a plain one.
std::string FilePath(const uint8_t* field) {
  size_t len = strnlen(reinterpret_cast<const char*>(field), kName);
  if (len == 0 || len == kName) return "";
  std::string name(reinterpret_cast<const char*>(field), len);
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return "";
  return std::string(kFileServerFolder) + name;
}

// The client's buffer, mapped; null when the handle names no buffer of at
// least `size` bytes.
class Mapping {
 public:
  Mapping(uint64_t handle, uint32_t size) : size_(size) {
    std::string path = "/proc/" + std::to_string(handle >> 32) + "/fd/" +
                       std::to_string(static_cast<uint32_t>(handle));
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(size) &&
        size != 0) {
      void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (at != MAP_FAILED) data_ = static_cast<uint8_t*>(at);
    }
    close(fd);
  }
  ~Mapping() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_;
};

uint32_t Query(const std::string& path, uint32_t& size) {
  struct stat st;
  if (vek::pathroot::Resolve(path).empty() ||
      stat(vek::pathroot::Resolve(path).c_str(), &st) != 0) {
    return ENOENT;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > UINT32_MAX) return EINVAL;
  size = static_cast<uint32_t>(st.st_size);
  return 0;
}

uint32_t Retrieve(const std::string& path, uint64_t handle, uint32_t buffer_size,
                  uint32_t file_size) {
  if (file_size > buffer_size) return EINVAL;
  Mapping buffer(handle, buffer_size);
  if (buffer.data() == nullptr) return EFAULT;
  int fd = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ENOENT;
  size_t done = 0;
  while (done < file_size) {
    ssize_t got = read(fd, buffer.data() + done, file_size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return done == file_size ? 0 : EIO;
}

uint32_t Store(const std::string& path, uint64_t handle, uint32_t buffer_size, uint32_t file_size) {
  if (file_size > buffer_size) return EINVAL;
  Mapping buffer(handle, buffer_size);
  if (buffer.data() == nullptr) return EFAULT;
  vek::pathroot::MakeParentDirs(path);
  // Written beside the folder, then renamed in: a reader never sees half a
  // file, and the name keeps its full length.
  std::string temporary = std::string(kFileServerIncoming) + path.substr(path.rfind('/') + 1);
  vek::pathroot::MakeParentDirs(temporary);
  int fd = vek::pathroot::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return EIO;
  size_t done = 0;
  while (done < file_size) {
    ssize_t put = write(fd, buffer.data() + done, file_size - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  bool ok = done == file_size && fsync(fd) == 0;
  close(fd);
  std::string from = vek::pathroot::Resolve(temporary);
  if (!ok || rename(from.c_str(), vek::pathroot::Resolve(path).c_str()) != 0) {
    unlink(from.c_str());
    return EIO;
  }
  return 0;
}

uint32_t DeleteAll() {
  std::string folder = vek::pathroot::Resolve(kFileServerFolder);
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      unlink((folder + name).c_str());
    }
    closedir(dir);
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> HandleFileCommand(const uint8_t* command, size_t len) {
  if (command == nullptr || len < kHeader || Word(command) != 2 || Word(command + 8) != len) {
    return {};
  }
  uint32_t id = Word(command + 4);
  uint32_t status = EINVAL;
  uint32_t size = 0;
  std::vector<uint8_t> answer(id == kQuery ? 20 : 16);
  auto body = [&](size_t at) { return Word(command + kHeader + at); };
  switch (id) {
    case kQuery:
      if (len == 272) {
        std::string path = FilePath(command + kHeader);
        if (!path.empty()) status = Query(path, size);
      }
      break;
    case kRetrieve:
    case kStore:
      if (len == (id == kStore ? 296u : 288u)) {
        std::string path = FilePath(command + kHeader);
        uint64_t handle = uint64_t{body(kName)} | uint64_t{body(kName + 4)} << 32;
        if (!path.empty()) {
          status = id == kStore ? Store(path, handle, body(kName + 8), body(kName + 12))
                                : Retrieve(path, handle, body(kName + 8), body(kName + 12));
        }
      }
      break;
    case kDelete:
      if (len == 32) status = DeleteAll();
      break;
    default:
      return {};
  }
  memcpy(answer.data(), command, 8);
  PutWord(answer.data() + 8, static_cast<uint32_t>(answer.size()));
  PutWord(answer.data() + 12, status);
  if (id == kQuery) PutWord(answer.data() + 16, size);
  return answer;
}

}  // namespace ovrtr
