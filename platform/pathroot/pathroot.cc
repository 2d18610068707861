/*
 * Maps system paths to host paths by putting the current root in front, and opens files and nodes
 * there. Resolve does the mapping, and the open calls and MakeParentDirs go through it. The root
 * is process-wide state behind one mutex and is looked up at each call, so a change applies to the
 * next path and not to descriptors already open.
 */
#include "pathroot/pathroot.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vek::pathroot {
namespace {

// Connects to a channel node that is a Unix socket, with the open flags'
// non-blocking and close-on-exec meaning.
int ConnectSocketNode(const std::string& host_path, int flags) {
  sockaddr_un address{};
  if (host_path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
  int type = SOCK_SEQPACKET | SOCK_CLOEXEC;
  if (flags & O_NONBLOCK) type |= SOCK_NONBLOCK;
  int fd = ::socket(AF_UNIX, type, 0);
  if (fd < 0) return -1;
  int result;
  do {
    // SOCK_SEQPACKET is connection-based, so connect fails unless a server listens on the node.
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // A node nobody serves is not there yet.
    const int error = (errno == ECONNREFUSED) ? ENOENT : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Never destroyed: threads of the process (Binder pool threads among them)
// may still resolve paths while it exits.
std::mutex& RootMutex() {
  static auto* const mutex = new std::mutex();
  return *mutex;
}

// Read or change it only with RootMutex held. An empty optional means that the environment
// decides.
std::optional<std::string>& ExplicitRoot() {
  static auto* const root = new std::optional<std::string>();
  return *root;
}

}  // namespace

// Returns the explicit root alone, never the environment's. Passing the result back therefore
// restores the earlier state: "" clears the root and the environment applies again.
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

// Trailing slashes of the root are dropped because the path brings its own: "/tmp/r/" and "/dev/x"
// give "/tmp/r/dev/x". A root of "/" shrinks to nothing and leaves the path as it was.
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

int OpenNode(const char* path, int flags) {
  const std::string host_path = Resolve(path);
  struct stat st;
  // open(2) cannot open a Unix socket, hence the check first. When stat fails, open below runs
  // anyway and sets errno.
  if (::stat(host_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    return ConnectSocketNode(host_path, flags);
  }
  int fd;
  do {
    fd = ::open(host_path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool MakeParentDirs(std::string_view path) {
  std::filesystem::path host(Resolve(path));
  std::error_code ec;
  if (!host.has_parent_path()) return true;
  std::filesystem::create_directories(host.parent_path(), ec);
  // Judged by the error code, as create_directories also returns false when the folders already
  // exist.
  return !ec;
}

TempRoot::TempRoot(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  // mkdtemp overwrites the X's in place, so afterwards `pattern` holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "pathroot: cannot make a folder %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  path_ = pattern;
  previous_ = SetRoot(path_);
}

TempRoot::~TempRoot() {
  // The root is restored before the folder goes, so later paths no longer resolve into it. The
  // error code overload keeps a failed removal from throwing out of the destructor.
  SetRoot(previous_);
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace vek::pathroot
