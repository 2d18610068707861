#include "pathroot/pathroot.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vek::pathroot {
namespace {

std::mutex& RootMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& ExplicitRoot() {
  static std::optional<std::string> root;
  return root;
}

}  // namespace

std::string SetRoot(std::string_view root) {
  std::lock_guard lock(RootMutex());
  std::string previous = ExplicitRoot().value_or(std::string());
  if (root.empty()) {
    ExplicitRoot().reset();
  } else {
    ExplicitRoot() = std::string(root);
  }
  return previous;
}

std::string Root() {
  std::lock_guard lock(RootMutex());
  if (ExplicitRoot()) return *ExplicitRoot();
  const char* env = std::getenv("VEK_SIM_ROOT");
  return env != nullptr ? std::string(env) : std::string();
}

std::string Resolve(std::string_view path) {
  std::string root = Root();
  if (root.empty() || path.empty() || path.front() != '/') return std::string(path);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + std::string(path);
}

int Open(const char* path, int flags, int mode) {
  return ::open(Resolve(path).c_str(), flags, mode);
}

std::FILE* FOpen(const char* path, const char* mode) {
  return std::fopen(Resolve(path).c_str(), mode);
}

bool MakeParentDirs(std::string_view path) {
  std::filesystem::path host(Resolve(path));
  std::error_code ec;
  if (!host.has_parent_path()) return true;
  std::filesystem::create_directories(host.parent_path(), ec);
  return !ec;
}

TempRoot::TempRoot(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "pathroot: cannot make a folder %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  path_ = pattern;
  previous_ = SetRoot(path_);
}

TempRoot::~TempRoot() {
  SetRoot(previous_);
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace vek::pathroot
