// xtee_host: the SoC's trusted execution environment on the simulated board.
// It loads one trusted application (a shared object), checks its identity
// against its metadata, gives it the TEE's services (settings, the SPI bus of
// the secure element, the StrongBox services), runs its load entry and then
// serves client trusted applications on the Tessl socket, one call at a time
// on this one thread.
//
//   xtee_host --ta FILE [--settings PATH] [--clients PATH] [--socket PATH]
//             [--spi PATH] [--state PATH]
//
// PATH arguments are system paths under the path root: the settings file
// ("name value" lines, default "/vendor/etc/xtee/settings.conf"), the client
// registry (default "/vendor/etc/xtee/client_tas": lines "<UUID as 32 hex
// digits> <program file>"; a client is the program its process runs, and
// only registered programs are served), the Tessl socket (default
// "/dev/xtee_tessl"), the secure element's SPI socket (default
// "/dev/ese_spi") and the StrongBox state (default
// "/data/vendor/xtee/strongbox").
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "xtee/spi_wire.h"
#include "xtee/strongbox_services.h"
#include "xtee/tessl_wire.h"
#include "xtee/xtee.h"

namespace {

// The handler only sets this flag. Releasing clients, shutting the application down and removing
// the socket file happen on the normal path in main, once a loop there sees the flag.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The secure element's SPI bus: requests to ese_sim's socket.
class SocketSpiBus : public xtee::SpiBus {
 public:
  bool Connect(const std::string& host_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, hence ">=": with Linux's 108-byte sun_path, a path of 107
    // characters fits and one of 108 is refused.
    if (host_path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    return true;
  }
  // Open and Close carry no data either way, so Call expects an answer of exactly four bytes, the
  // status.
  int32_t Open(uint32_t device) override {
    return Call(xtee::spi_wire::kOpOpen, device, nullptr, 0, nullptr, 0);
  }
  int32_t Close(uint32_t device) override {
    return Call(xtee::spi_wire::kOpClose, device, nullptr, 0, nullptr, 0);
  }
  int32_t Transfer(uint32_t device, const uint8_t* tx, size_t tx_len, uint8_t* rx,
                   size_t rx_len) override {
    return Call(xtee::spi_wire::kOpTransfer, device, tx, tx_len, rx, rx_len);
  }

 private:
  // One blocking request and answer on the bus. The socket keeps record boundaries, so one send
  // and one recv each move a whole message. A missing connection, an oversized transfer, a short
  // send or an answer of the wrong length all come back as XTEE_ERROR; otherwise the result is the
  // status the other end sent.
  int32_t Call(uint8_t op, uint32_t device, const uint8_t* tx, size_t tx_len, uint8_t* rx,
               size_t rx_len) {
    namespace w = xtee::spi_wire;
    // This check must come before encoding: both buffers below have fixed sizes that hold at most
    // kMaxTransfer bytes of data, and rx_len is narrowed to 16 bits for the request.
    if (fd_ < 0 || tx_len > w::kMaxTransfer || rx_len > w::kMaxTransfer) return XTEE_ERROR;
    uint8_t request[w::kMaxRequest];
    size_t n = w::EncodeRequest(op, device, tx, tx_len, static_cast<uint16_t>(rx_len), request);
    if (::send(fd_, request, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return XTEE_ERROR;
    uint8_t answer[w::kMaxAnswer];
    ssize_t got = ::recv(fd_, answer, sizeof(answer), 0);
    // An answer is the four status bytes and then exactly rx_len bytes, even when the status is an
    // error. For rx_len 16 that makes 20 bytes; 0, from a closed peer, is an error as well.
    if (got != static_cast<ssize_t>(4 + rx_len)) return XTEE_ERROR;
    int32_t status = 0;
    std::memcpy(&status, answer, 4);
    if (rx_len > 0) std::memcpy(rx, answer + 4, rx_len);
    return status;
  }
  int fd_ = -1;
};

// The entry points of a loaded trusted application.
struct TrustedApp {
  // The pointers below lead into this shared object and hold only while it stays loaded; it is
  // kept loaded until the process ends.
  void* handle = nullptr;
  void (*init)() = nullptr;
  void (*command)(void*, uint32_t, void*, uint32_t) = nullptr;
  int32_t (*open)(uint32_t, TesslObj, TesslObj*) = nullptr;
  void (*shutdown)() = nullptr;
  uint8_t uuid[16] = {};
};

// The digits are upper case, two per byte, so 0x5A gives "5A". LoadApp compares this text exactly,
// so a metadata UUID in lower case does not match.
std::string Hex(const uint8_t* data, size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return text;
}

bool ParseUuid(const std::string& text, uint8_t out[16]) {
  if (text.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    unsigned value = 0;
    // The isxdigit checks are needed beside sscanf, which skips blanks and takes signs: " A" or
    // "+A" would otherwise pass as the byte 0x0A.
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1 ||
        !std::isxdigit(static_cast<unsigned char>(text[2 * i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[2 * i + 1]))) {
      return false;
    }
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// The metadata's fields ("n=...;p=...;s=...;u=...") must name the object's
// own name and UUID.
bool LoadApp(const char* file, TrustedApp* app) {
  // RTLD_NOW binds the object's undefined functions at load, so one that needs a service this host
  // does not export fails here with a message and not in the middle of a client's call.
  app->handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (app->handle == nullptr) {
    std::fprintf(stderr, "xtee_host: cannot load %s: %s\n", file, ::dlerror());
    return false;
  }
  const auto* metadata = static_cast<const char*>(::dlsym(app->handle, "TA_METADATA"));
  const auto* name = static_cast<const char*>(::dlsym(app->handle, "TA_APP_NAME"));
  const auto* uuid = static_cast<const uint8_t*>(::dlsym(app->handle, "ta_uuid"));
  app->init = reinterpret_cast<void (*)()>(::dlsym(app->handle, "tz_app_init"));
  app->command = reinterpret_cast<void (*)(void*, uint32_t, void*, uint32_t)>(
      ::dlsym(app->handle, "tz_app_cmd_handler"));
  app->open = reinterpret_cast<int32_t (*)(uint32_t, TesslObj, TesslObj*)>(
      ::dlsym(app->handle, "tz_module_open"));
  app->shutdown = reinterpret_cast<void (*)()>(::dlsym(app->handle, "tz_app_shutdown"));
  if (metadata == nullptr || name == nullptr || uuid == nullptr || app->init == nullptr ||
      app->command == nullptr || app->open == nullptr || app->shutdown == nullptr) {
    std::fprintf(stderr,
                 "xtee_host: %s is no trusted application (entry points or identity missing)\n",
                 file);
    return false;
  }
  std::string fields = metadata;
  std::string meta_name;
  std::string meta_uuid;
  std::stringstream in(fields);
  std::string field;
  // Fields may come in any order and unknown ones are passed over; if a field is repeated, the
  // last one counts. A missing n= or u= leaves its text empty, which then fails the UUID or name
  // comparison below.
  while (std::getline(in, field, ';')) {
    if (field.rfind("n=", 0) == 0) meta_name = field.substr(2);
    if (field.rfind("u=", 0) == 0) meta_uuid = field.substr(2);
  }
  std::memcpy(app->uuid, uuid, 16);
  if (meta_name != name || meta_uuid != Hex(uuid, 16)) {
    std::fprintf(stderr, "xtee_host: %s: its metadata does not name it (n=%s u=%s)\n", file,
                 meta_name.c_str(), meta_uuid.c_str());
    return false;
  }
  std::fprintf(stderr, "xtee_host: loaded %s (%s, %s)\n", name, meta_uuid.c_str(), file);
  return true;
}

// Client registry: program file -> UUID.
bool LoadClients(const std::string& host_path, std::map<std::string, std::vector<uint8_t>>* out) {
  std::ifstream in(host_path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string uuid_text;
    std::string program;
    fields >> uuid_text >> program;
    uint8_t uuid[16];
    // An empty program is refused because PeerProgram returns an empty string when it cannot tell
    // who is calling; no registry key may match that.
    if (!ParseUuid(uuid_text, uuid) || program.empty()) {
      std::fprintf(stderr, "xtee_host: bad client line: %s\n", line.c_str());
      return false;
    }
    char real[4096];
    // The kernel reports a process's program with symbolic links resolved, so the registry key
    // must be resolved too, or a client registered through a link would never match. A file that
    // cannot be resolved keeps the path as written. A later line for the same program replaces the
    // earlier UUID.
    const char* resolved = ::realpath(program.c_str(), real);
    (*out)[resolved != nullptr ? resolved : program] = std::vector<uint8_t>(uuid, uuid + 16);
  }
  return true;
}

// One connection and what it holds. Copying is plain and there is no destructor, so main can move
// clients between vectors without releasing anything; whoever drops a client must call ReleaseAll
// and close its fd.
struct Client {
  int fd = -1;
  uint8_t uuid[16] = {};
  // Objects by handle, with the references the client holds on each.
  struct Held {
    TesslObj object;
    uint32_t refs;
  };
  std::map<uint32_t, Held> objects;
  // Handles start at 1 because 0 in the answer to an open means that no object was given. Each
  // client has its own numbering, so a handle means nothing on another connection.
  uint32_t next_handle = 1;
};

// The program a connected process runs, by its kernel-given pid.
std::string PeerProgram(int fd) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return "";
  // Only processes of the host's own user are considered; others get the empty name, which no
  // registry entry has.
  if (cred.uid != ::getuid()) return "";
  char path[4096];
  std::string link = "/proc/" + std::to_string(cred.pid) + "/exe";
  // readlink writes no terminator, so one byte is kept back for the zero set below.
  ssize_t n = ::readlink(link.c_str(), path, sizeof(path) - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  return path;
}

// Gives back each reference the client still holds, one release per count: an object opened once
// and retained once has refs 2 and gets two releases. It calls into the trusted application, so it
// must run before the application's shutdown.
void ReleaseAll(Client& client) {
  for (auto& [handle, held] : client.objects) {
    for (uint32_t i = 0; i < held.refs; ++i) {
      held.object.invoke(held.object.ctx, TESSL_OP_RELEASE, nullptr, 0);
    }
  }
  client.objects.clear();
}

// Carries out one request and returns the answer record, which begins with a status word. A
// request that cannot be decoded or names an unknown handle is answered with XTEE_ERROR_INVALID
// and the connection stays open.
std::vector<uint8_t> Serve(const TrustedApp& app, Client& client, const uint8_t* data,
                           size_t length) {
  namespace w = xtee::tessl_wire;
  std::vector<uint8_t> answer;
  w::Request request;
  if (!w::DecodeRequest(data, length, &request)) {
    w::PutWord(answer, XTEE_ERROR_INVALID);
    return answer;
  }
  switch (request.kind) {
    case w::kOpen: {
      TesslObj object{};
      const int32_t status =
          app.open(request.class_id, xtee::MakeCredentials(client.uuid, 16), &object);
      uint32_t handle = 0;
      // A handle is given only when the open succeeded and left an object that can be called. In
      // other cases the status is followed by handle 0.
      if (status == 0 && object.invoke != nullptr) {
        handle = client.next_handle++;
        client.objects[handle] = Client::Held{object, 1};
      }
      w::PutWord(answer, static_cast<uint32_t>(status));
      w::PutWord(answer, handle);
      return answer;
    }
    case w::kRelease: {
      auto it = client.objects.find(request.handle);
      if (it == client.objects.end()) {
        w::PutWord(answer, XTEE_ERROR_INVALID);
        return answer;
      }
      const TesslObj& object = it->second.object;
      const int32_t status = object.invoke(object.ctx, TESSL_OP_RELEASE, nullptr, 0);
      // The reference counts as gone whatever status the object returned. At zero the handle is
      // forgotten, and using it again gives XTEE_ERROR_INVALID.
      if (--it->second.refs == 0) client.objects.erase(it);
      w::PutWord(answer, static_cast<uint32_t>(status));
      return answer;
    }
    case w::kCommand: {
      std::vector<uint8_t> command(request.input[0], request.input[0] + request.input_size[0]);
      // Zero-filled, because the whole capacity is sent back: the command handler returns neither
      // a status nor a length, so bytes it leaves alone reach the client as zeros.
      std::vector<uint8_t> response(request.output_capacity[0], 0);
      xtee::SetCommandCaller(client.uuid, 16);
      app.command(command.data(), static_cast<uint32_t>(command.size()), response.data(),
                  static_cast<uint32_t>(response.size()));
      // The caller's identity is set for this one command only; without this line it would still
      // stand when the next client is served.
      xtee::SetCommandCaller(nullptr, 0, false);
      w::PutWord(answer, 0);
      answer.insert(answer.end(), response.begin(), response.end());
      return answer;
    }
    case w::kInvoke: {
      auto it = client.objects.find(request.handle);
      if (it == client.objects.end()) {
        w::PutWord(answer, XTEE_ERROR_INVALID);
        return answer;
      }
      // Inputs are copies (the application may not write them); outputs
      // are the capacities asked for.
      std::vector<std::vector<uint8_t>> buffers;
      TesslArg args[2 * w::kMaxBuffers];
      for (size_t i = 0; i < request.inputs; ++i) {
        buffers.emplace_back(request.input[i], request.input[i] + request.input_size[i]);
      }
      for (size_t i = 0; i < request.outputs; ++i)
        buffers.emplace_back(request.output_capacity[i], 0);
      for (size_t i = 0; i < buffers.size(); ++i) {
        args[i] = TesslArg{buffers[i].empty() ? nullptr : buffers[i].data(), buffers[i].size()};
      }
      const TesslObj object = it->second.object;
      const int32_t status = object.invoke(object.ctx, request.op, args, request.counts);
      // The object takes its op as 16 bits; retain and release carry no buffers.
      const uint32_t op16 = request.op & 0xFFFF;
      // Keeps refs in step with the object so that ReleaseAll gives back the right number. A
      // retain counts only if it succeeded, a release always: open makes 1, retain 2, two releases
      // 0, and the handle is then erased.
      if (op16 == TESSL_OP_RETAIN && request.counts == 0 && status == 0) ++it->second.refs;
      if (op16 == TESSL_OP_RELEASE && request.counts == 0 && --it->second.refs == 0) {
        client.objects.erase(it);
      }
      w::PutWord(answer, static_cast<uint32_t>(status));
      for (size_t i = 0; i < request.outputs; ++i) {
        const size_t k = request.inputs + i;
        // The object may have changed size to the length it produced, and it may exceed the
        // buffer, so it is capped: with a capacity of 256, a size of 20 sends 20 bytes and a size
        // of 300 sends 256.
        const size_t n = args[k].size <= buffers[k].size() ? args[k].size : buffers[k].size();
        w::PutWord(answer, static_cast<uint32_t>(n));
        answer.insert(answer.end(), buffers[k].begin(), buffers[k].begin() + static_cast<long>(n));
      }
      return answer;
    }
    default:
      w::PutWord(answer, XTEE_ERROR_INVALID);
      return answer;
  }
}

int Listen(const std::string& system_path) {
  vek::pathroot::MakeParentDirs(system_path);
  const std::string host_path = vek::pathroot::Resolve(system_path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (host_path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, host_path.c_str(), host_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(host_path.c_str());
  // bind creates the socket file with the mode the umask allows, so the mask is narrowed around it
  // to leave access to the owner alone, then put back whether or not bind worked.
  mode_t old_mask = ::umask(0077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A trusted application's log line with its level, as an Android log line
// of tag "xtee": its traces verbose ("V/xtee: "), its errors errors.
void LogLine(uint32_t level, const char* line, void*) {
  const char priority = level == XTEE_LOG_TRACE ? 'V' : level == XTEE_LOG_ERROR ? 'E' : 'I';
  std::fprintf(stderr, "%c/xtee: %s\n", priority, line);
}

}  // namespace

int main(int argc, char** argv) {
  std::string ta_file;
  std::string settings = "/vendor/etc/xtee/settings.conf";
  std::string clients_path = "/vendor/etc/xtee/client_tas";
  std::string socket_path = xtee::tessl_wire::kDefaultSocket;
  std::string spi_path = xtee::spi_wire::kDefaultSocket;
  std::string state_path = "/data/vendor/xtee/strongbox";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so this is checked before the option's name is looked at.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "xtee_host: %s takes a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--ta") {
      ta_file = argv[++i];
    } else if (arg == "--settings") {
      settings = argv[++i];
    } else if (arg == "--clients") {
      clients_path = argv[++i];
    } else if (arg == "--socket") {
      socket_path = argv[++i];
    } else if (arg == "--spi") {
      spi_path = argv[++i];
    } else if (arg == "--state") {
      state_path = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s --ta FILE [--settings PATH] [--clients PATH] [--socket PATH] "
                   "[--spi PATH] [--state PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  if (ta_file.empty()) {
    std::fprintf(stderr, "xtee_host: --ta names the trusted application to load\n");
    return 2;
  }
  struct sigaction stop {};
  stop.sa_handler = OnSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Busy waits and time-outs of the TEE run at wall speed.
  hostsim::VirtualClock::Get().StartRealTime();
  xtee::Reset();
  xtee::SetLogSink(LogLine, nullptr);
  if (!xtee::LoadSettingsFile(vek::pathroot::Resolve(settings).c_str())) {
    std::fprintf(stderr, "xtee_host: cannot read the settings %s\n", settings.c_str());
    return 1;
  }
  std::map<std::string, std::vector<uint8_t>> registry;
  if (!LoadClients(vek::pathroot::Resolve(clients_path), &registry)) {
    std::fprintf(stderr, "xtee_host: no client registry at %s: no client will be served\n",
                 clients_path.c_str());
  }
  SocketSpiBus bus;
  const std::string spi_host = vek::pathroot::Resolve(spi_path);
  // The secure element's process may start later than this one. Tries are 100 ms apart, up to 100
  // waits or about ten seconds, and a stop signal ends the wait early.
  for (int attempt = 0; !bus.Connect(spi_host); ++attempt) {
    if (g_stop != 0 || attempt == 100) {
      std::fprintf(stderr, "xtee_host: no secure element at %s\n", spi_path.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  xtee::AttachSpiBus(&bus);
  vek::pathroot::MakeParentDirs(state_path);
  // The bus and these services are locals of main, so they outlive each call into the application,
  // its shutdown included. Both are in place before its init runs.
  xtee::StrongBoxServices strongbox(vek::pathroot::Resolve(state_path));
  strongbox.Register();

  TrustedApp app;
  if (!LoadApp(ta_file.c_str(), &app)) return 1;
  app.init();
  std::fprintf(stderr, "xtee_host: StrongBox root of trust state %u (keys %s)\n",
               strongbox.rot_state(), strongbox.locked() ? "locked" : "not locked");

  // The socket is opened only after init has returned, so no client can reach an application that
  // is not yet initialised.
  const int listener = Listen(socket_path);
  if (listener < 0) {
    std::fprintf(stderr, "xtee_host: cannot serve %s: %s\n", socket_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "xtee_host: serving client TAs at %s\n", socket_path.c_str());
  std::vector<Client> clients;
  while (g_stop == 0) {
    // fds[0] is the listener and fds[i] belongs to clients[i - 1]. That pairing must hold for the
    // whole round: new clients are appended at the end and polled from the next round, and dropped
    // ones are only marked with fd -1 until the sweep below.
    std::vector<pollfd> fds = {{listener, POLLIN, 0}};
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // A signal makes poll fail, and the loop condition then sees g_stop. The 500 ms limit covers a
    // signal that lands just before poll begins to wait.
    if (::poll(fds.data(), fds.size(), 500) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        const std::string program = PeerProgram(fd);
        auto it = registry.find(program);
        if (it == registry.end() || clients.size() >= 16) {
          std::fprintf(stderr, "xtee_host: refused a client that is no registered TA (%s)\n",
                       program.empty() ? "unknown" : program.c_str());
          ::close(fd);
        } else {
          Client c;
          c.fd = fd;
          std::memcpy(c.uuid, it->second.data(), 16);
          clients.push_back(c);
        }
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Client& client = clients[i - 1];
      // The extra byte makes an oversized record show: it arrives as kMaxRecord + 1 bytes, where a
      // buffer of kMaxRecord would cut it to a length that looks valid.
      std::vector<uint8_t> record(xtee::tessl_wire::kMaxRecord + 1);
      ssize_t n = ::recv(client.fd, record.data(), record.size(), 0);
      if (n <= 0) {
        // The TEE drops what a client that went away held.
        ReleaseAll(client);
        ::close(client.fd);
        client.fd = -1;
        continue;
      }
      std::vector<uint8_t> answer = Serve(app, client, record.data(), static_cast<size_t>(n));
      if (::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
        ReleaseAll(client);
        ::close(client.fd);
        client.fd = -1;
      }
    }
    std::vector<Client> live;
    for (Client& c : clients) {
      if (c.fd >= 0) live.push_back(c);
    }
    clients.swap(live);
  }
  // Clients' objects are released while the application is still up; its shutdown comes after the
  // last call into them.
  for (Client& c : clients) {
    ReleaseAll(c);
    ::close(c.fd);
  }
  app.shutdown();
  ::close(listener);
  ::unlink(vek::pathroot::Resolve(socket_path).c_str());
  return 0;
}
