/*
 * Carries ready lines and clocked transfers between a simulated DSP and the MCU, either by direct
 * calls into the HAL simulator or as framed messages over a Unix socket. On the DSP's end of the
 * socket a reader thread takes in what arrives, keeps the last known MCU line and wakes the one
 * request that may be waiting. On the MCU's end a server thread turns requests into pad and IOS
 * calls and answers them, while a pad watch reports line changes on its own. The two senders there
 * share a lock, so that messages stay whole and the line level they carry is current.
 */
#include "dsp_bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "am_sim/gpio.h"
#include "am_sim/ios.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"

namespace vek::sim::dsp {

namespace wire {

// size must fit the two length bytes, so 65535 is the most a message can carry. A payload of 300
// bytes is announced as 0x2C, 0x01.
bool SendLocked(int fd, char type, const uint8_t* data, size_t size) {
  std::vector<uint8_t> message(3 + size);
  message[0] = static_cast<uint8_t>(type);
  message[1] = static_cast<uint8_t>(size);
  message[2] = static_cast<uint8_t>(size >> 8);
  if (size > 0) std::memcpy(&message[3], data, size);
  size_t sent = 0;
  // A stream socket may accept part of the message, so the rest is sent until it is out. With
  // MSG_NOSIGNAL a peer that has gone shows up as an error here instead of a SIGPIPE that would
  // end the process.
  while (sent < message.size()) {
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool Send(int fd, std::mutex& mutex, char type, const uint8_t* data, size_t size) {
  // Held for the whole message: two threads sending at once would otherwise mix their bytes, and
  // the receiver could not find the next header.
  std::lock_guard lock(mutex);
  return SendLocked(fd, type, data, size);
}

namespace {
bool ReadAll(int fd, uint8_t* data, size_t size) {
  size_t got = 0;
  // A read may return fewer bytes than asked for. Zero (the peer closed) and a negative result (an
  // error) both end the message as failed.
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

// Blocks until a whole message is in. On false, type and payload may already have been
// overwritten, so callers must not use them.
bool Receive(int fd, char& type, std::vector<uint8_t>& payload) {
  uint8_t header[3];
  if (!ReadAll(fd, header, sizeof(header))) return false;
  type = static_cast<char>(header[0]);
  payload.resize(static_cast<size_t>(header[1] | header[2] << 8));
  // A length of zero is a complete message and needs no second read.
  return payload.empty() || ReadAll(fd, payload.data(), payload.size());
}

}  // namespace wire

// --- In process ---

InProcessDspBus::InProcessDspBus(uint32_t dsp_ready_pin, uint32_t mcu_ready_pin,
                                 uint32_t ios_module)
    : dsp_ready_pin_(dsp_ready_pin), mcu_ready_pin_(mcu_ready_pin), ios_module_(ios_module) {
  // Starts with the DSP's line low, so the first SetDspReady(true) is a rising edge.
  am_sim::GpioDrive(dsp_ready_pin_, false);
}

InProcessDspBus::~InProcessDspBus() {
  // The listener goes first: it may refer to objects of the bus's owner, and a line change after
  // this point must not call it.
  am_sim::GpioWatch(mcu_ready_pin_, {});
  am_sim::GpioRelease(dsp_ready_pin_);
}

void InProcessDspBus::SetDspReady(bool active) { am_sim::GpioDrive(dsp_ready_pin_, active); }

bool InProcessDspBus::McuReady() { return am_sim::GpioPadLevel(mcu_ready_pin_); }

BusClock InProcessDspBus::Clock(const uint8_t* mosi, uint8_t* miso, size_t size,
                                bool& mcu_ready_after) {
  const am_sim::IosClockResult result = am_sim::IosClock(ios_module_, mosi, miso, size);
  // Read after the transfer, because the caller judges from the fall of this line whether the MCU
  // completed it.
  mcu_ready_after = am_sim::GpioPadLevel(mcu_ready_pin_);
  return result == am_sim::IosClockResult::kDelivered ? BusClock::kDelivered : BusClock::kFailed;
}

// Moves the simulator's virtual clock on without sleeping, unlike the socket bus, which waits in
// real time.
void InProcessDspBus::Stall(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }

void InProcessDspBus::SetMcuReadyListener(std::function<void(bool)> listener) {
  am_sim::GpioWatch(mcu_ready_pin_, std::move(listener));
}

// --- Over a socket: the DSP's end ---

std::string DefaultDspBusPath() {
  // A variable that is set but empty counts as not set.
  if (const char* path = std::getenv("VEK_ADSP_BUS"); path != nullptr && *path != '\0') {
    return path;
  }
  return vek::pathroot::Resolve("/run/adsp_spi.sock");
}

namespace {
bool Address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the copy below includes; a longer one
  // is refused rather than cut, since a cut path would name another socket.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}
// One lock for all SocketDspBus objects of the process; it is held while a message is sent, not
// while its answer is awaited.
std::mutex g_send_mutex;
}  // namespace

SocketDspBus::~SocketDspBus() {
  // The order matters: the shutdown makes the reader's blocked read return, the join waits for the
  // thread to end, and the descriptor is closed last, so its number cannot be reused while the
  // reader still has it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool SocketDspBus::Connect(const std::string& path) {
  sockaddr_un address;
  if (!Address(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  // Set before the thread starts, since Read uses it at once. Connect an object just once:
  // assigning over a reader thread that is still joinable would terminate the process.
  fd_ = fd;
  reader_ = std::thread([this] { Read(); });
  return true;
}

void SocketDspBus::Read() {
  char type;
  std::vector<uint8_t> payload;
  while (wire::Receive(fd_, type, payload)) {
    // Every message carries the MCU's line as it was when it was sent; in
    // the order they arrive the last one is the latest.
    if (type == 'M' && payload.size() == 1) {
      // Stored before the listener runs, so McuReady called from it gives the new level. The
      // listener runs on this thread with listener_mutex_ held: it must not set a new listener,
      // nor make a request, whose answer this same thread would have to read.
      mcu_ready_ = payload[0] != 0;
      std::lock_guard lock(listener_mutex_);
      if (listener_) listener_(payload[0] != 0);
      continue;
    }
    if (type == 'A' && payload.size() == 1) mcu_ready_ = payload[0] != 0;
    if (type == 'X' && payload.size() >= 2) mcu_ready_ = payload[1] != 0;
    std::lock_guard lock(mutex_);
    // awaited_ is 0 when a request has finished waiting, so an 'A' or 'X' that comes in then is
    // dropped, though its line level has been kept.
    if (type == awaited_) {
      answer_ = payload;
      answered_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // Wakes a waiting request at once instead of letting it run into its timeout; later waits end
  // immediately too.
  closed_ = true;
  answered_.notify_all();
}

// Sends one message and waits for the reader thread to hand over the answer. There is a single
// awaited_ and a single answer_, so requests must come one after the other.
std::optional<std::vector<uint8_t>> SocketDspBus::Request(char type, const uint8_t* data,
                                                          size_t size, char answer) {
  std::unique_lock lock(mutex_);
  // Set before sending, because the answer can arrive before this thread waits for it.
  awaited_ = answer;
  // Moving the answer out at the end leaves the optional engaged, so without this reset the next
  // request would take the emptied vector for its answer.
  answer_.reset();
  lock.unlock();
  if (!wire::Send(fd_, g_send_mutex, type, data, size)) return std::nullopt;
  lock.lock();
  answered_.wait_for(lock, std::chrono::seconds(5), [&] { return answer_.has_value() || closed_; });
  awaited_ = 0;
  return std::move(answer_);
}

void SocketDspBus::SetDspReady(bool active) {
  const uint8_t level = active ? 1 : 0;
  // Returns once the MCU's end has driven the pad and answered. The result is not looked at: after
  // a failure or five seconds without an answer the caller goes on.
  Request('R', &level, 1, 'A');
}

BusClock SocketDspBus::Clock(const uint8_t* mosi, uint8_t* miso, size_t size,
                             bool& mcu_ready_after) {
  const auto answer = Request('T', mosi, size, 'X');
  // The answer holds the clock result, the MCU's line and then as many bytes as were sent, so 256
  // bytes out must bring 258 back. On a failure the line is reported as still up, which
  // TransferOnce takes as a packet that was not taken.
  if (!answer.has_value() || answer->size() != size + 2) {
    std::memset(miso, 0xFF, size);
    mcu_ready_after = true;
    return BusClock::kFailed;
  }
  mcu_ready_after = (*answer)[1] != 0;
  std::memcpy(miso, answer->data() + 2, size);
  return (*answer)[0] == 0 ? BusClock::kDelivered : BusClock::kFailed;
}

void SocketDspBus::Stall(uint64_t ticks) {
  // The image runs on the wall clock.
  std::this_thread::sleep_for(std::chrono::microseconds(hostsim::TicksToMicros(ticks)));
}

void SocketDspBus::SetMcuReadyListener(std::function<void(bool)> listener) {
  // The reader holds this lock while it calls the listener, so once this returns the previous
  // listener is no longer running.
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

// --- Over a socket: the MCU's end ---

namespace {

// Serves one DSP at a time. client_fd is atomic because the pad watch may read it on another
// thread while Serve changes it; -1 means that nobody is connected.
struct WireServer {
  int listen_fd = -1;
  std::atomic<int> client_fd{-1};
  std::mutex send_mutex;
  uint32_t dsp_ready_pin;
  uint32_t mcu_ready_pin;
  uint32_t ios_module;

  // Every message to the DSP carries the MCU's line as it is when the
  // message goes out, under the send lock: the last message the DSP read
  // always holds the latest level, whichever thread changed it.
  void SendWithLine(int fd, char type, std::vector<uint8_t> payload, size_t line_at) {
    if (fd < 0) return;
    std::lock_guard lock(send_mutex);
    payload[line_at] = am_sim::GpioPadLevel(mcu_ready_pin) ? 1 : 0;
    wire::SendLocked(fd, type, payload.data(), payload.size());
  }

  void SendMcuLine() { SendWithLine(client_fd.load(), 'M', std::vector<uint8_t>(1), 0); }

  void Serve() {
    while (true) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Published before the first 'M', so that a line change from here on is reported to the new
      // client as well.
      client_fd = fd;
      SendMcuLine();
      char type;
      std::vector<uint8_t> payload;
      while (wire::Receive(fd, type, payload)) {
        if (type == 'R' && payload.size() == 1) {
          // The pad is driven before the answer goes out, so an 'A' tells the DSP that the edge
          // has been taken.
          am_sim::GpioDrive(dsp_ready_pin, payload[0] != 0);
          SendWithLine(fd, 'A', std::vector<uint8_t>(1), 0);
        } else if (type == 'T') {
          // The two bytes in front are for the result and the line; IosClock writes the MISO bytes
          // directly behind them.
          std::vector<uint8_t> answer(2 + payload.size());
          const am_sim::IosClockResult result =
              am_sim::IosClock(ios_module, payload.data(), answer.data() + 2, payload.size());
          answer[0] = result == am_sim::IosClockResult::kDelivered ? 0 : 1;
          SendWithLine(fd, 'X', std::move(answer), 1);
        }
      }
      // The DSP went away: its line falls.
      client_fd = -1;
      ::close(fd);
      am_sim::GpioDrive(dsp_ready_pin, false);
    }
  }
};

}  // namespace

bool ServeDspWire(const std::string& path, uint32_t dsp_ready_pin, uint32_t mcu_ready_pin,
                  uint32_t ios_module) {
  sockaddr_un address;
  if (!Address(path, address)) return false;
  ::unlink(path.c_str());
  // The old socket file was unlinked above because bind fails on a path that exists. A true result
  // means the socket is already listening, so a DSP can connect straight away.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return false;
  }
  // Lives until the process ends.
  auto* server = new WireServer;
  // The fields are filled in before the watch and the thread are set up, as both use them as soon
  // as they run.
  server->listen_fd = fd;
  server->dsp_ready_pin = dsp_ready_pin;
  server->mcu_ready_pin = mcu_ready_pin;
  server->ios_module = ios_module;
  am_sim::GpioDrive(dsp_ready_pin, false);
  am_sim::GpioWatch(mcu_ready_pin, [server](bool) { server->SendMcuLine(); });
  std::thread([server] { server->Serve(); }).detach();
  return true;
}

}  // namespace vek::sim::dsp
