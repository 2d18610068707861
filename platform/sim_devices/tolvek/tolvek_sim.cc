/*
 * Plays the device side of a co-processor driver: a control node and three packet channels, all
 * Unix sockets that keep message boundaries. Start writes the state files, opens the listeners and
 * the wake pipe, reads the flash version and then runs Serve on its own thread. Serve polls every
 * descriptor, passing control requests to HandleControl, which replies with a status, and channel
 * packets to HandleChannel, which hands them to the dfu, custom-data or rma handler. State shared
 * with calling threads is guarded by mutex_, while a byte in the wake pipe interrupts the poll for
 * a stop or a restart.
 */
#include "tolvek_sim/tolvek_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "pathroot/pathroot.h"
#include "tolvek/control.h"
#include "tolvek/dfu_frame.h"
#include "tolvek/nodes.h"
#include "tolvek/update_protocol.h"

namespace tolvek_sim {

// Holds at most one connected client next to its listener. A closed descriptor is -1, which poll
// skips, so Serve can put both fields in its set without testing them.
struct Simulator::Channel {
  std::string name;
  int listener = -1;
  int client = -1;
};

namespace {

// Returns a listening descriptor, or -1 on failure. A resolved path that does not fit in sun_path
// with its terminating zero is refused, not cut short.
int Listen(const char* path) {
  vek::pathroot::MakeParentDirs(path);
  const std::string resolved = vek::pathroot::Resolve(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (resolved.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, resolved.c_str(), resolved.size() + 1);
  ::unlink(resolved.c_str());
  // The unlink just before removes a socket file left by an earlier run, which would make bind
  // fail with EADDRINUSE. SOCK_SEQPACKET makes one recv return one whole request.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteText(const char* path, const std::string& text) {
  vek::pathroot::MakeParentDirs(path);
  std::ofstream out(vek::pathroot::Resolve(path), std::ios::trunc);
  out << text;
  // Flushing before the state is read brings out buffered write errors; a stream that did not open
  // also gives false.
  return static_cast<bool>(out.flush());
}

// Sends a little-endian status word followed by the reply bytes, so -22 travels as 0xFFFFFFEA.
// MSG_NOSIGNAL keeps a client that has hung up from ending the process with SIGPIPE.
void SendStatus(int fd, int32_t value, const uint8_t* reply = nullptr, size_t reply_len = 0) {
  std::vector<uint8_t> packet(4 + reply_len);
  dfu_write_le32(packet.data(), static_cast<uint32_t>(value));
  if (reply_len > 0) std::memcpy(packet.data() + 4, reply, reply_len);
  (void)::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
}

// Shorter text is padded with zeros; text as long as the field or longer fills it and leaves no
// terminator.
void CopyText(char (&field)[kTolvekVersionTextSize], const std::string& text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), text.size() < sizeof(field) ? text.size() : sizeof(field));
}

}  // namespace

Simulator::Simulator(Options options)
    : options_(std::move(options)), boot_mode_(options_.boot_mode) {
  apps_version_ = options_.apps_version;
  if (options_.no_flash && apps_version_.find("NOFLASH_PSRAM") == std::string::npos) {
    apps_version_ += "-NOFLASH_PSRAM";
  }
  // This order fixes the channel indexes: 0 dfu, 1 custom data, 2 rma. SendDfu and the kRma
  // constant depend on it.
  for (const char* name : {kZlinkDfuChannel, kZlinkCustomDataChannel, kZlinkRmaChannel}) {
    channels_.push_back(new Channel{name});
  }
}

Simulator::~Simulator() {
  // The serving thread must have ended before the channels it uses are deleted.
  Stop();
  for (Channel* channel : channels_) delete channel;
}

// An early return leaves the listeners opened so far in their fields, and Stop, which the
// destructor also calls, closes them.
pw::Status Simulator::Start() {
  if (!WriteText(kRemoteprocName, std::string(kLoaderName) + "\n") ||
      !WriteText(kRemoteprocState, "offline\n") ||
      !WriteText(kSocHwPlatform, options_.hw_platform + "\n") ||
      !WriteText(kSocPlatformSubtype, options_.platform_subtype + "\n") ||
      !WriteText(kDloadMode, options_.dload_mode + "\n")) {
    return pw::Status::Internal();
  }
  control_listener_ = Listen(kTolvekComDevice);
  if (control_listener_ < 0) return pw::Status::Internal();
  for (Channel* channel : channels_) {
    channel->listener = Listen(("/dev/" + channel->name).c_str());
    if (channel->listener < 0) return pw::Status::Internal();
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return pw::Status::Internal();
  // Runs before the thread starts, so the first version request already sees the text found in
  // flash.
  LoadFlashVersion();
  thread_ = std::thread([this] { Serve(); });
  return pw::OkStatus();
}

// A second call does nothing, as the thread is no longer joinable and the descriptors are -1. It
// must not run on the serving thread, which would then join itself.
void Simulator::Stop() {
  if (thread_.joinable()) {
    const char stop = 's';
    (void)::write(wake_[1], &stop, 1);
    // Serve reads the descriptors without the mutex, so they may be closed only after this.
    thread_.join();
  }
  auto close_fd = [](int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  };
  close_fd(control_listener_);
  for (int& fd : control_clients_) close_fd(fd);
  control_clients_.clear();
  for (Channel* channel : channels_) {
    close_fd(channel->listener);
    close_fd(channel->client);
  }
  close_fd(wake_[0]);
  close_fd(wake_[1]);
}

// Takes effect when the next control client connects; clients already admitted are still served.
void Simulator::SetBusy(bool busy) { busy_ = busy; }

// Serve does the actual hang-up, so this also works from HandleDfu on the serving thread. The flag
// is raised before the byte is written, so whoever reads the byte finds it set.
void Simulator::Restart() {
  restart_ = true;
  const char wake = 'r';
  (void)::write(wake_[1], &wake, 1);
}

// Locks mutex_ itself, so callers must have released it. Gives false when the frame cannot be
// built, no client is connected or the send fails.
bool Simulator::SendDfu(uint32_t type, const std::vector<uint8_t>& payload) {
  pw::Result<std::vector<uint8_t>> frame = build_dfu_frame(type, payload.data(), payload.size());
  if (!frame.ok()) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  const int fd = channels_[0]->client;
  return fd >= 0 && ::send(fd, frame->data(), frame->size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(frame->size());
}

bool Simulator::SendOn(size_t channel, const std::vector<uint8_t>& packet) {
  std::lock_guard<std::mutex> guard(mutex_);
  const int fd = channels_[channel]->client;
  return fd >= 0 && ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(packet.size());
}

std::vector<Request> Simulator::requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

std::vector<uint32_t> Simulator::dfu_frames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return dfu_frames_;
}

int Simulator::boot_mode() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return boot_mode_;
}

int Simulator::boot_status() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return boot_status_;
}

bool Simulator::running() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return running_;
}

// The caller holds mutex_, as HandleControl does. The flag and the state file change together, so
// a host reading the file sees what version requests obey.
void Simulator::SetLoaded(bool loaded) {
  running_ = loaded;
  WriteText(kRemoteprocState, loaded ? "running\n" : "offline\n");
}

// Called with mutex_ held. The struct is copied byte for byte, so its memory layout is the reply
// format.
std::vector<uint8_t> Simulator::VersionRecord() const {
  wear_firmware_info_t record{};
  record.version = options_.version;
  CopyText(record.apps_version, apps_version_);
  CopyText(record.dsp_version, options_.dsp_version);
  CopyText(record.bt_version, options_.bt_version);
  std::vector<uint8_t> bytes(sizeof(record));
  std::memcpy(bytes.data(), &record, sizeof(record));
  return bytes;
}

void Simulator::Serve() {
  for (;;) {
    std::vector<pollfd> fds;
    // The slots are fixed: 0 wake pipe, 1 control listener, then the listener and client of
    // channel i at 2 + 2i and 3 + 2i. Rma, with i = 2, has 6 and 7, and control clients start at
    // 8.
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({control_listener_, POLLIN, 0});
    for (Channel* channel : channels_) {
      fds.push_back({channel->listener, POLLIN, 0});
      fds.push_back({channel->client, POLLIN, 0});
    }
    const size_t first_client = fds.size();
    for (int fd : control_clients_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      char byte = 0;
      if (::read(wake_[0], &byte, 1) == 1 && byte == 's') return;
      // The exchange clears the flag, so several wake bytes written for one restart cause a single
      // hang-up.
      if (restart_.exchange(false)) {
        SendPowerEvent(1);
        {
          std::lock_guard<std::mutex> guard(mutex_);
          for (Channel* channel : channels_) {
            if (channel->client >= 0) ::close(channel->client);
            channel->client = -1;
          }
          // dfu_ is deliberately absent here: its offset and image survive the restart, so the
          // download can go on where it stopped.
          misc_ = MiscPeer{};
          rma_ = RmaPeer{};
        }
        std::printf("tolvek_simd: restarted, channels hung up\n");
        std::fflush(stdout);
        SendPowerEvent(4);
      }
    }
    int accepted = -1;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(control_listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (busy_.load()) {
          ++busy_refusals_;
          SendStatus(fd, EBUSY);
          ::close(fd);
        } else {
          SendStatus(fd, 0);
          // The new client has no slot in fds, so it is held here and joins the list after the
          // polled clients are sorted.
          accepted = fd;
        }
      }
    }
    for (size_t i = 0; i < channels_.size(); ++i) {
      Channel& channel = *channels_[i];
      // A new connection replaces the old client and takes precedence over its events. Otherwise
      // the polled descriptor must still be the channel's client, because a restart earlier in
      // this pass has set that to -1.
      if (fds[2 + 2 * i].revents & POLLIN) {
        const int fd = ::accept4(channel.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          {
            std::lock_guard<std::mutex> guard(mutex_);
            if (channel.client >= 0) ::close(channel.client);
            channel.client = fd;
          }
          if (channel.name == kZlinkRmaChannel && options_.no_flash) StartRma(fd);
        }
      } else if (fds[3 + 2 * i].revents != 0 && fds[3 + 2 * i].fd == channel.client) {
        HandleChannel(channel, channel.client);
      }
    }
    std::vector<int> kept;
    for (size_t i = first_client; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        kept.push_back(fds[i].fd);
        continue;
      }
      // A hang-up without readable data closes the client at once; with data, HandleControl reads
      // first and returns false at end of stream.
      if ((fds[i].revents & POLLIN) && HandleControl(fds[i].fd)) {
        kept.push_back(fds[i].fd);
      } else {
        ::close(fds[i].fd);
      }
    }
    if (accepted >= 0) kept.push_back(accepted);
    control_clients_ = std::move(kept);
  }
}

// A request is a 4-byte code, the fixed-size argument, then optional write data. False means close
// the client; a short or rejected request gets an error status and keeps its connection.
bool Simulator::HandleControl(int fd) {
  uint8_t packet[4 + kTolvekComArgSize + kTolvekComMaxWrite];
  const ssize_t got = ::recv(fd, packet, sizeof(packet), 0);
  if (got <= 0) return false;
  if (static_cast<size_t>(got) < 4 + kTolvekComArgSize) {
    SendStatus(fd, -EINVAL);
    return true;
  }
  const uint32_t code = dfu_read_le32(packet);
  tolvek_com_arg arg{};
  // Copied because the bytes at packet + 4 need not be aligned for the struct.
  std::memcpy(&arg, packet + 4, kTolvekComArgSize);
  const uint8_t* write = packet + 4 + kTolvekComArgSize;
  const size_t write_len = static_cast<size_t>(got) - 4 - kTolvekComArgSize;
  std::unique_lock<std::mutex> lock(mutex_);
  requests_.push_back({code, arg.command, arg.write});
  int32_t result = 0;
  std::vector<uint8_t> reply;
  switch (code) {
    case kTolvekSpiBusy:
    case kTolvekSpiFree:
      break;
    case kTolvekRegWrite:
      if (arg.command != kTolvekRegWriteCmd || arg.count != 1 || write_len != 4 ||
          dfu_read_le32(write) != kTolvekResetWord) {
        result = -EINVAL;
        break;
      }
      ++resets_;
      restart_ = true;
      break;
    case kTolvekSendIpcCmd:
      if (arg.command != kTolvekGetVersionCmd) {
        result = -EINVAL;
      } else if (!running_) {
        // Versions are given out only after TOLVEK_LOAD has set running_.
        result = -EAGAIN;
      } else {
        reply = VersionRecord();
      }
      break;
    case kTolvekSendBootCmd:
      switch (arg.command) {
        case TOLVEK_SOFT_RESET:
          ++resets_;
          restart_ = true;
          break;
        case TOLVEK_TWM_EXIT:
        case TOLVEK_SAVE_DUMP:
          break;
        case TOLVEK_LOAD:
          SetLoaded(true);
          break;
        case TOLVEK_UNLOAD:
          SetLoaded(false);
          break;
        case TOLVEK_SET_BOOT_MODE:
          if (arg.write != HOST && arg.write != FLASH) {
            result = -EINVAL;
          } else {
            boot_mode_ = static_cast<int>(arg.write);
          }
          break;
        case TOLVEK_GET_BOOT_MODE:
          // The mode comes back as the status itself, not as reply data.
          result = boot_mode_;
          break;
        case TOLVEK_BOOT_STATUS:
          boot_status_ = static_cast<int>(arg.write);
          break;
        default:
          result = -EINVAL;
      }
      break;
    default:
      result = -ENOTTY;
  }
  lock.unlock();
  std::printf("tolvek_simd: request 0x%08x command %u -> %d\n", code, arg.command, result);
  std::fflush(stdout);
  SendStatus(fd, result, reply.data(), reply.size());
  // The wake byte follows the reply, so the client has its status before the channels hang up.
  if (restart_.load()) {
    const char wake = 'r';
    (void)::write(wake_[1], &wake, 1);
  }
  return true;
}

void Simulator::HandleChannel(Channel& channel, int fd) {
  // The 64 spare bytes let a slightly oversized packet show its excess length instead of being cut
  // to the limit.
  std::vector<uint8_t> packet(kDfuMaxFrame + 64);
  const ssize_t got = ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT);
  if (got <= 0) {
    if (got < 0 && errno == EAGAIN) return;
    std::lock_guard<std::mutex> guard(mutex_);
    ::close(fd);
    channel.client = -1;
    return;
  }
  if (channel.name == kZlinkCustomDataChannel) {
    HandleMisc(fd, packet.data(), static_cast<size_t>(got));
    return;
  }
  if (channel.name == kZlinkRmaChannel) {
    HandleRma(fd, packet.data(), static_cast<size_t>(got));
    return;
  }
  pw::Result<dfu_frame_record> frame = parse_dfu_frame(packet.data(), static_cast<size_t>(got));
  if (!frame.ok()) {
    ++dropped_dfu_;
    std::printf("tolvek_simd: dfu frame of %zd bytes dropped\n", got);
    std::fflush(stdout);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    dfu_frames_.push_back(frame->type);
  }
  std::printf("tolvek_simd: dfu frame type %u\n", frame->type);
  std::fflush(stdout);
  // HandleDfu derives the fragment length from bytes.size(), so the unused tail of the buffer must
  // go first.
  packet.resize(static_cast<size_t>(got));
  HandleDfu(packet);
}

}  // namespace tolvek_sim
