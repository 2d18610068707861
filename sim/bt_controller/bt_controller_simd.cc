// bt_controller_simd: the Bluetooth controller simulator as its own process.
//
//   bt_controller_simd [socket path] [--uart DEVICE]
//
// Listens on the socket (default: "bt_controller.sock" under VEK_SIM_ROOT)
// for the host image, which joins the controller's UART and lines to it
// (frames of wire.h), and for test clients, which send kControl frames
// (inject bytes or quality reports, advertise, sleep, wake, status, a
// companion phone on a wear-comms socket, its counts, its GNSS offload
// and its channel's close). Runs until it gets
// SIGTERM or SIGINT; the socket file is removed on exit.
//
// With --uart DEVICE the controller is wired to the application
// processor's UART instead: a pseudo-terminal whose far end DEVICE (a
// system path such as "/dev/ttySAC16", placed under the path root) links
// to. The simulator then lays out the kernel's nodes of the Bluetooth
// driver under the path root: rfkill 0 of type "bluetooth" (its state file
// is the regulator), and the low-power nodes "/proc/bluetooth/sleep/lpm",
// "btwrite" (its last character is the device-wake line) and
// "wakelock_ctrl", the serial driver's RTS node
// "/sys/class/tty/ttyHS0/device/hs_uart_operation", the UART clock-vote
// node "/sys/bus/platform/devices/4a94000.ostr,qup_uart/hs_uart_operation"
// (votes are only recorded there), and the sleep driver's
// "/proc/bluetooth/sleep/btpid" and "btmode". As the sleep driver, it sends the
// host-wake line's level (1 active, 0 not) as SIGIO's value to the thread
// whose id the HAL wrote to btpid, when that thread belongs to a process
// named "bt_hal_service": at each sleep and wake of the controller (the
// line's change with the regulator is no host-wake edge). As the time-sync
// driver, it serves "/proc/bluetooth/timesync": at each toggle of the
// controller's time-sync line it latches the host's boot-time clock in
// milliseconds (32 bits) and queues it; each read of the node gives the
// oldest queued time, one 20-byte entry, and a read with none queued gives
// nothing (the node is a pseudo-terminal's far end, raw, with no minimum
// read).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "bt_controller/controller.h"
#include "bt_controller/wire.h"
#include "pathroot/pathroot.h"
#include "testing/wear_comms_phone.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

constexpr char kRfkillType[] = "/sys/class/rfkill/rfkill0/type";
constexpr char kRfkillState[] = "/sys/class/rfkill/rfkill0/state";
constexpr char kLpmEnable[] = "/proc/bluetooth/sleep/lpm";
constexpr char kLpmWaking[] = "/proc/bluetooth/sleep/btwrite";
constexpr char kWakelockCtrl[] = "/proc/bluetooth/sleep/wakelock_ctrl";
constexpr char kRtsNode[] = "/sys/class/tty/ttyHS0/device/hs_uart_operation";
constexpr char kBtPid[] = "/proc/bluetooth/sleep/btpid";
constexpr char kBtMode[] = "/proc/bluetooth/sleep/btmode";
constexpr char kClockNode[] = "/sys/bus/platform/devices/4a94000.ostr,qup_uart/hs_uart_operation";
constexpr char kHostWakeProcess[] = "bt_hal_service";
constexpr char kTimesyncNode[] = "/proc/bluetooth/timesync";
constexpr size_t kTimesyncEntrySize = 20;

void WriteNode(const char* path, const std::string& text) {
  vek::pathroot::MakeParentDirs(path);
  std::ofstream(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc) << text;
}

std::string ReadNode(const char* path) {
  std::ifstream file(vek::pathroot::Resolve(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void MakeRaw(int fd) {
  termios attributes{};
  if (tcgetattr(fd, &attributes) != 0) return;
  cfmakeraw(&attributes);
  tcsetattr(fd, TCSANOW, &attributes);
}

// The controller's UART as a pseudo-terminal; `device` links to its far
// end. The far end stays open here too, so that the near end never reads
// end of file while the HAL has the port closed.
struct Uart {
  int master = -1;
  int slave = -1;

  // Set while the regulator follows the rfkill node.
  bool powering = false;

  bool Open(const std::string& device) {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    MakeRaw(master);
    MakeRaw(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    const std::string link = vek::pathroot::Resolve(device);
    vek::pathroot::MakeParentDirs(device);
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) return false;
    WriteNode(kRfkillType, "bluetooth\n");
    WriteNode(kRfkillState, "0");
    WriteNode(kLpmEnable, "");
    WriteNode(kLpmWaking, "");
    WriteNode(kWakelockCtrl, "");
    WriteNode(kRtsNode, "");
    WriteNode(kBtPid, "");
    WriteNode(kBtMode, "");
    WriteNode(kClockNode, "");
    return true;
  }

  // The regulator and the device-wake line as the HAL left the nodes.
  void SyncLines(bt_sim::Controller& controller) {
    const std::string state = ReadNode(kRfkillState);
    const bool on = !state.empty() && state[0] == '1';
    if (on != controller.powered()) {
      powering = true;
      controller.SetPowered(on);
      powering = false;
    }
    const std::string waking = ReadNode(kLpmWaking);
    if (!waking.empty()) controller.SetDeviceWake(waking.back() == '1');
  }
};

// The time-sync driver's node: a pseudo-terminal whose far end the node
// links to. Its line discipline is the driver's queue: raw, a read returns
// at once with what is queued up to its size, so that with entries of the
// read's size (20 bytes) each read gives one entry, oldest first, and an
// empty queue gives 0. The far end stays open here, so the queue outlives
// the HAL's opens.
struct TimesyncNode {
  int master = -1;
  int slave = -1;

  bool Open() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    MakeRaw(master);
    termios attributes{};
    if (tcgetattr(slave, &attributes) != 0) return false;
    cfmakeraw(&attributes);
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    if (tcsetattr(slave, TCSANOW, &attributes) != 0) return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // A full queue drops the entry rather than stopping the controller.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const std::string link = vek::pathroot::Resolve(kTimesyncNode);
    vek::pathroot::MakeParentDirs(kTimesyncNode);
    ::unlink(link.c_str());
    return ::symlink(name, link.c_str()) == 0;
  }

  // The host's time at a toggle, queued as one entry: the number, spaces,
  // a newline.
  void Latch() {
    if (master < 0) return;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                          static_cast<uint64_t>(now.tv_nsec) / 1000000u);
    char entry[kTimesyncEntrySize + 1];
    std::snprintf(entry, sizeof(entry), "%-19u\n", static_cast<unsigned>(ms));
    if (::write(master, entry, kTimesyncEntrySize) != static_cast<ssize_t>(kTimesyncEntrySize)) {
      std::fprintf(stderr, "bt_controller_simd: time-sync entry not queued\n");
    }
  }
};

// The controller's Bluetooth clock: microseconds since the simulator began.
uint64_t BluetoothTime() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
}

// The process (thread group) of thread `tid`, or -1.
pid_t ThreadGroupOf(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Tgid:", 0) == 0) return static_cast<pid_t>(std::atoi(line.c_str() + 5));
  }
  return -1;
}

// The sleep driver's host-wake signal: SIGIO with the line's level to the
// thread in btpid. A thread of any other program (an id left behind by an
// ended HAL and used again) is not signalled: SIGIO ends a process that
// does not handle it.
void SignalHostWake(bool active) {
  const std::string text = ReadNode(kBtPid);
  const pid_t tid = static_cast<pid_t>(std::atoi(text.c_str()));
  if (tid <= 0) return;
  const pid_t process = ThreadGroupOf(tid);
  if (process <= 0) return;
  std::ifstream comm_file("/proc/" + std::to_string(process) + "/comm");
  std::string comm;
  std::getline(comm_file, comm);
  if (comm != kHostWakeProcess) return;
  siginfo_t info{};
  info.si_signo = SIGIO;
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  info.si_value.sival_int = active ? 1 : 0;
  if (syscall(SYS_rt_tgsigqueueinfo, process, tid, SIGIO, &info) != 0) {
    std::fprintf(stderr, "bt_controller_simd: host wake to %d: %s\n", static_cast<int>(tid),
                 std::strerror(errno));
  }
}

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

void AppendLe32(bt_sim::Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// kWearCommsPhone's arguments; false when they are cut short.
bool OpenPhone(const bt_sim::Bytes& args, bt_sim::Controller& controller,
               std::map<uint16_t, bt_sim::WearCommsPhone>& phones) {
  constexpr size_t kFixed = 10 + 4;
  if (args.size() < kFixed + 1) return false;
  const size_t challenge_length = args[kFixed];
  if (args.size() < kFixed + 1 + challenge_length + 1) return false;
  const size_t reply_at = kFixed + 1 + challenge_length;
  const size_t reply_length = args[reply_at];
  if (args.size() != reply_at + 1 + reply_length) return false;
  bt_sim::WearCommsPhone::Config config;
  config.echo_endpoint = static_cast<uint32_t>(args[10] | (args[11] << 8) | (args[12] << 16) |
                                               (static_cast<uint32_t>(args[13]) << 24));
  config.challenge.assign(args.begin() + kFixed + 1, args.begin() + static_cast<long>(reply_at));
  config.reply.assign(args.begin() + static_cast<long>(reply_at) + 1, args.end());
  const uint16_t phone_cid = Le16(&args[2]);
  if (phones.find(phone_cid) == phones.end()) {
    controller.OpenL2capPeer(Le16(&args[0]), phone_cid, Le16(&args[4]), Le16(&args[6]),
                             Le16(&args[8]));
  }
  phones.erase(phone_cid);
  phones.emplace(phone_cid, bt_sim::WearCommsPhone(std::move(config)));
  std::printf("bt_controller_simd: wear-comms phone on handle 0x%04X channel 0x%04X\n",
              Le16(&args[0]), phone_cid);
  std::fflush(stdout);
  return true;
}

uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// kWearCommsPhoneLocation's arguments; false when they do not fit.
bool LocatePhone(const bt_sim::Bytes& args, std::map<uint16_t, bt_sim::WearCommsPhone>& phones) {
  if (args.size() != 2 + 3 * 4) return false;
  const auto phone = phones.find(Le16(args.data()));
  if (phone == phones.end()) return false;
  bt_sim::WearCommsPhone::Config config = phone->second.config();
  config.location_endpoint = Le32(&args[2]);
  config.latitude_e7 = static_cast<int32_t>(Le32(&args[6]));
  config.longitude_e7 = static_cast<int32_t>(Le32(&args[10]));
  phone->second.Configure(std::move(config));
  std::printf("bt_controller_simd: phone 0x%04X serves GNSS offload on endpoint %u\n", phone->first,
              static_cast<unsigned>(Le32(&args[2])));
  std::fflush(stdout);
  return true;
}

using Phones = std::map<uint16_t, bt_sim::WearCommsPhone>;

// The companion phones answer what their peers received; run whenever the
// controller has taken the MCU's bytes.
void ServePhones(bt_sim::Controller& controller, Phones& phones) {
  for (auto& [cid, phone] : phones) {
    const bt_sim::WearCommsPhone::Counts before = phone.counts();
    phone.Serve(controller, cid);
    const bt_sim::WearCommsPhone::Counts& after = phone.counts();
    if (after.stream_starts != before.stream_starts || after.stream_stops != before.stream_stops) {
      std::printf("bt_controller_simd: phone 0x%04X GNSS streams: %u started, %u stopped\n", cid,
                  after.stream_starts, after.stream_stops);
      std::fflush(stdout);
    }
  }
}

// kWearCommsPhoneClose: the phone of the channel id disconnects and closes
// its channel.
void ClosePhone(const bt_sim::Bytes& args, bt_sim::Controller& controller, Phones& phones) {
  if (const auto phone = args.size() == 2 ? phones.find(Le16(args.data())) : phones.end();
      phone != phones.end()) {
    phone->second.Disconnect();
    controller.L2capPeerClose(phone->first);
    std::printf("bt_controller_simd: phone 0x%04X closed its channel\n", phone->first);
    std::fflush(stdout);
  }
}

// kWearCommsPhoneStatus: whether the channel id has a phone, then its counts.
void AnswerPhoneStatus(int fd, const bt_sim::Bytes& args, const Phones& phones) {
  using bt_sim::wire::ControlOp;
  bt_sim::Bytes answer{static_cast<uint8_t>(ControlOp::kWearCommsPhoneStatus), 0};
  const auto phone = args.size() == 2 ? phones.find(Le16(args.data())) : phones.end();
  bt_sim::WearCommsPhone::Counts counts;
  if (phone != phones.end()) {
    answer[1] = 1;
    counts = phone->second.counts();
  }
  for (uint32_t count :
       {counts.handshakes_answered, counts.challenges_refused, counts.requests_echoed,
        counts.requests_elsewhere, counts.other_messages, counts.unreadable}) {
    AppendLe32(answer, count);
  }
  bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl, answer);
}

// kCommandLog: the latest commands that fit in one frame (its length is 16
// bits).
void AnswerCommandLog(int fd, const bt_sim::Controller& controller) {
  using bt_sim::wire::ControlOp;
  const std::vector<bt_sim::Bytes> log = controller.command_log();
  size_t first = log.size();
  size_t size = 3;
  while (first > 0 && size + 2 + log[first - 1].size() <= 0xFFFF) {
    size += 2 + log[first - 1].size();
    --first;
  }
  const size_t count = log.size() - first;
  bt_sim::Bytes answer{static_cast<uint8_t>(ControlOp::kCommandLog), uint8_t(count),
                       uint8_t(count >> 8)};
  for (size_t i = first; i < log.size(); ++i) {
    answer.push_back(uint8_t(log[i].size()));
    answer.push_back(uint8_t(log[i].size() >> 8));
    answer.insert(answer.end(), log[i].begin(), log[i].end());
  }
  bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl, answer);
}

// kStatus: power, loopback, baud rate, commands seen, firmware launches and
// the sleep mode.
void AnswerStatus(int fd, const bt_sim::Controller& controller) {
  using bt_sim::wire::ControlOp;
  const uint32_t baud = controller.baud();
  const auto commands = static_cast<uint32_t>(controller.commands());
  bt_sim::wire::WriteFrame(
      fd, bt_sim::wire::Kind::kControl,
      {static_cast<uint8_t>(ControlOp::kStatus), uint8_t(controller.powered()),
       uint8_t(controller.loopback()), uint8_t(baud), uint8_t(baud >> 8), uint8_t(baud >> 16),
       uint8_t(baud >> 24), uint8_t(commands), uint8_t(commands >> 8), uint8_t(commands >> 16),
       uint8_t(commands >> 24), uint8_t(controller.firmware_launches()), controller.sleep_mode()});
}

// A test client's kControl frame: its operation, then its arguments.
void OnControl(int fd, const bt_sim::Bytes& bytes, bt_sim::Controller& controller, Phones& phones) {
  using bt_sim::wire::ControlOp;
  if (bytes.empty()) return;
  const bt_sim::Bytes args(bytes.begin() + 1, bytes.end());
  switch (static_cast<ControlOp>(bytes[0])) {
    case ControlOp::kInjectRaw:
      controller.InjectRaw(args);
      break;
    case ControlOp::kInjectQualityReport:
      if (!args.empty()) {
        controller.InjectQualityReport(args[0], bt_sim::Bytes(args.begin() + 1, args.end()));
      }
      break;
    case ControlOp::kSleep:
      controller.Sleep();
      break;
    case ControlOp::kWake:
      controller.Wake();
      break;
    case ControlOp::kAdvertise:
      if (args.size() >= 7) {
        uint8_t address[6];
        std::memcpy(address, args.data(), 6);
        controller.Advertise(address, bt_sim::Bytes(args.begin() + 7, args.end()),
                             static_cast<int8_t>(args[6]));
      }
      break;
    case ControlOp::kReportPresence:
      if (args.size() == 8) {
        uint8_t address[6];
        std::memcpy(address, args.data(), 6);
        if (controller.ReportPresence(address, args[6], args[7])) {
          std::printf("bt_controller_simd: presence report sent\n");
          std::fflush(stdout);
        } else {
          std::fprintf(stderr, "bt_controller_simd: no presence reports started for the peer\n");
        }
      }
      break;
    case ControlOp::kReportLinkEvent:
      if (args.size() == 13) {
        uint8_t address[6];
        std::memcpy(address, args.data(), 6);
        if (!controller.ReportLinkEvent(address, args[6], args[7], args[8], Le16(&args[9]),
                                        BluetoothTime(), Le16(&args[11]))) {
          std::fprintf(stderr, "bt_controller_simd: no time sync registered for the event\n");
        }
      }
      break;
    case ControlOp::kWearCommsPhone:
      if (!OpenPhone(args, controller, phones)) {
        std::fprintf(stderr, "bt_controller_simd: wear-comms phone request cut short\n");
      }
      break;
    case ControlOp::kWearCommsPhoneLocation:
      if (!LocatePhone(args, phones)) {
        std::fprintf(stderr, "bt_controller_simd: GNSS offload request for no phone\n");
      }
      break;
    case ControlOp::kWearCommsPhoneClose:
      ClosePhone(args, controller, phones);
      break;
    case ControlOp::kWearCommsPhoneStatus:
      AnswerPhoneStatus(fd, args, phones);
      break;
    case ControlOp::kCommandLog:
      AnswerCommandLog(fd, controller);
      break;
    case ControlOp::kStatus:
      AnswerStatus(fd, controller);
      break;
  }
}

// The frames a connection has sent: the MCU's lines (which make it the
// connection that carries the UART), the MCU's UART bytes, test clients'
// controls.
void OnFrames(int fd, bt_sim::wire::FrameReader& reader, int& mcu, bt_sim::Controller& controller,
              Phones& phones) {
  using bt_sim::wire::Kind;
  while (auto frame = reader.Next()) {
    const bt_sim::Bytes& bytes = frame->bytes;
    switch (frame->kind) {
      case Kind::kMcuLines:
        mcu = fd;
        if (bytes.size() >= 2) {
          controller.SetPowered(bytes[0] != 0);
          controller.SetDeviceWake(bytes[1] != 0);
        }
        break;
      case Kind::kUartToController:
        controller.Receive(bytes.data(), bytes.size());
        ServePhones(controller, phones);
        break;
      case Kind::kControl:
        OnControl(fd, bytes, controller, phones);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using bt_sim::wire::Kind;
  std::string path = bt_sim::wire::SocketPath();
  std::string uart_device;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--uart") == 0 && i + 1 < argc) {
      uart_device = argv[++i];
    } else {
      path = argv[i];
    }
  }
  BluetoothTime();  // the controller's clock starts with the simulator
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  signal(SIGPIPE, SIG_IGN);
  const int listener = Listen(path);
  if (listener < 0) {
    std::fprintf(stderr, "bt_controller_simd: cannot listen on %s\n", path.c_str());
    return 1;
  }
  std::printf("bt_controller_simd: listening on %s\n", path.c_str());
  std::fflush(stdout);

  Uart uart;
  if (!uart_device.empty()) {
    if (!uart.Open(uart_device)) {
      std::fprintf(stderr, "bt_controller_simd: cannot make the UART %s\n", uart_device.c_str());
      return 1;
    }
    std::printf("bt_controller_simd: UART on %s\n", uart_device.c_str());
    std::fflush(stdout);
  }
  TimesyncNode timesync;
  if (!uart_device.empty() && !timesync.Open()) {
    std::fprintf(stderr, "bt_controller_simd: cannot make %s\n", kTimesyncNode);
    return 1;
  }

  int mcu = -1;  // the connection that carries the UART (its first lines frame)
  bt_sim::Controller controller(
      [&](const bt_sim::Bytes& bytes) {
        if (mcu >= 0) bt_sim::wire::WriteFrame(mcu, Kind::kUartToMcu, bytes);
        size_t done = 0;
        while (uart.master >= 0 && done < bytes.size()) {
          const ssize_t n = ::write(uart.master, bytes.data() + done, bytes.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
      },
      [&](bool active) {
        if (mcu >= 0) bt_sim::wire::WriteFrame(mcu, Kind::kHostWake, {uint8_t(active ? 1 : 0)});
        if (uart.master >= 0 && !uart.powering) SignalHostWake(active);
      });
  controller.SetTimesyncToggle([&timesync] { timesync.Latch(); });
  std::map<int, bt_sim::wire::FrameReader> clients;
  Phones phones;  // companion phones by their channel id
  // The phones' fixes, once a wall-clock second.
  using WallClock = std::chrono::system_clock;
  const auto next_fix_time = [] {
    const auto second = std::chrono::floor<std::chrono::seconds>(WallClock::now());
    return second + std::chrono::seconds(1) + std::chrono::milliseconds(300);
  };
  WallClock::time_point next_fix = next_fix_time();

  while (!gStop) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const auto& [fd, reader] : clients) fds.push_back({fd, POLLIN, 0});
    const size_t clients_end = fds.size();
    // While the MCU is joined, its regulator and wake pads drive the
    // controller; the pty's nodes do only for a controller on the UART.
    if (uart.master >= 0) {
      fds.push_back({uart.master, POLLIN, 0});
      if (mcu < 0) uart.SyncLines(controller);
    }
    if (WallClock::now() >= next_fix) {
      const int64_t utc_s =
          std::chrono::floor<std::chrono::seconds>(WallClock::now()).time_since_epoch().count();
      for (auto& [cid, phone] : phones) phone.SendTick(controller, cid, utc_s);
      next_fix = next_fix_time();
    }
    const auto until_fix =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_fix - WallClock::now()).count();
    const int wait_ms = static_cast<int>(std::clamp<long long>(until_fix, 1, 200));
    if (::poll(fds.data(), fds.size(), wait_ms) <= 0) continue;
    if (uart.master >= 0 && (fds.back().revents & POLLIN)) {
      uint8_t buffer[4096];
      const ssize_t n = ::read(uart.master, buffer, sizeof(buffer));
      if (n > 0) {
        if (mcu < 0) uart.SyncLines(controller);
        controller.Receive(buffer, static_cast<size_t>(n));
        ServePhones(controller, phones);
      }
    }
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) clients[client];
    }
    for (size_t i = 1; i < clients_end; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const int fd = fds[i].fd;
      uint8_t buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) {
        if (fd == mcu) {
          mcu = -1;
          controller.SetPowered(false);
        }
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      auto& reader = clients[fd];
      reader.Append(buffer, static_cast<size_t>(n));
      OnFrames(fd, reader, mcu, controller, phones);
    }
  }
  for (const auto& [fd, reader] : clients) ::close(fd);
  if (uart.master >= 0) ::close(uart.master);
  if (uart.slave >= 0) ::close(uart.slave);
  ::close(listener);
  ::unlink(path.c_str());
  return 0;
}
