/*
 * Finds a force-feedback input device by name and sends it effects, commands and erases through
 * one open node. The search lists the node indexes, opens each node, asks its name and keeps the
 * first match open; later requests go to that same node. The FFNode interface hides whether a
 * kernel descriptor or a socket peer answers, and InputFFHandle turns the errno values it returns
 * into errors with context. Search time is read from the pw::chrono clock, so a virtual clock can
 * drive the time-out.
 */
#include "sys_utils/inputff.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cs40l26_sim/ff_socket_wire.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "sys_utils/unique_fd.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace sys_utils {
namespace {

namespace ff_socket = cs40l26_sim::ff_socket;
using vibhal::Error;
using vibhal::Result;
using vibhal::Status;
using vibhal::tracing::Level;
using vibhal::tracing::Span;

constexpr char kTarget[] = "sys_utils::inputff";
constexpr char kInputDir[] = "/dev/input";
constexpr char kNodePrefix[] = "event";
constexpr auto kRetryPeriod = std::chrono::milliseconds(500);

// The kernel's evdev node.
class KernelNode : public FFNode {
 public:
  explicit KernelNode(UniqueFd fd) : fd_(std::move(fd)) {}
  int QueryName(char* name, size_t size) override {
    // The request number carries kNameBytes as its length, so the kernel may write that many
    // bytes; a smaller buffer would be overrun.
    if (size < ff_socket::kNameBytes) return EINVAL;
    return ::ioctl(fd_.get(), EVIOCGNAME(ff_socket::kNameBytes), name) < 0 ? errno : 0;
  }
  // The kernel reads the record and writes the id it assigned back into effect.id; an id of -1
  // asks for a new slot.
  int Upload(ff_effect& effect) override {
    return ::ioctl(fd_.get(), EVIOCSFF, &effect) < 0 ? errno : 0;
  }
  int Erase(int16_t id) override {
    return ::ioctl(fd_.get(), EVIOCRMFF, static_cast<int>(id)) < 0 ? errno : 0;
  }
  int Write(const input_event& event) override {
    const auto* bytes = reinterpret_cast<const char*>(&event);
    size_t written = 0;
    // A signal before any byte was written is retried and a short write goes on with the rest. A
    // write of 0 bytes becomes EIO, as the loop would otherwise spin.
    while (written < sizeof(event)) {
      const ssize_t n = ::write(fd_.get(), bytes + written, sizeof(event) - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      written += static_cast<size_t>(n);
    }
    return 0;
  }

 private:
  UniqueFd fd_;
};

// The chip simulator's socket node (cs40l26_sim/ff_socket_wire.h).
class SocketNode : public FFNode {
 public:
  explicit SocketNode(UniqueFd fd) : fd_(std::move(fd)) {}
  int QueryName(char* name, size_t size) override {
    ff_socket::Writer request;
    request.U8(static_cast<uint8_t>(ff_socket::Op::kGetName));
    std::vector<uint8_t> reply;
    if (int error = Call(request, &reply); error != 0) return error;
    // Call() returns 0 only for replies of at least 4 bytes, the result word, so the subtraction
    // cannot wrap. Bytes past the received text stay as they were, which is why the caller fills
    // the buffer with zeros first.
    std::memcpy(name, reply.data() + 4, std::min(size, reply.size() - 4));
    return 0;
  }
  int Upload(ff_effect& effect) override {
    const ff_periodic_effect& periodic = effect.u.periodic;
    if (periodic.custom_len > ff_socket::kMaxCustomWords) return EINVAL;
    ff_socket::Writer request;
    ff_socket::EncodeUpload(request, effect, periodic.custom_data, periodic.custom_len);
    std::vector<uint8_t> reply;
    if (int error = Call(request, &reply); error != 0) return error;
    ff_socket::Reader in(reply.data() + 4, reply.size() - 4);
    uint16_t id = 0;
    if (!in.U16(&id)) return EPROTO;
    // Puts the id where the kernel's ioctl would, so InputFFHandle::upload reads it the same way
    // for both kinds of node.
    effect.id = static_cast<int16_t>(id);
    return 0;
  }
  int Erase(int16_t id) override {
    ff_socket::Writer request;
    request.U8(static_cast<uint8_t>(ff_socket::Op::kErase));
    // Widened with its sign: an id of -1 travels as 0xFFFFFFFF.
    request.U32(static_cast<uint32_t>(static_cast<int32_t>(id)));
    std::vector<uint8_t> reply;
    return Call(request, &reply);
  }
  int Write(const input_event& event) override {
    ff_socket::Writer request;
    request.U8(static_cast<uint8_t>(ff_socket::Op::kWrite));
    // The record goes out as raw host memory, so both ends must share the same input_event layout.
    request.Bytes(&event, sizeof(event));
    std::vector<uint8_t> reply;
    return Call(request, &reply);
  }

 private:
  // Sends the request, waits for its reply and returns its result.
  int Call(const ff_socket::Writer& request, std::vector<uint8_t>* reply) {
    ssize_t sent;
    do {
      // MSG_NOSIGNAL makes a closed peer an EPIPE result instead of a SIGPIPE, which would by
      // default end the process.
      sent = ::send(fd_.get(), request.bytes.data(), request.bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno;
    // SOCK_SEQPACKET keeps message boundaries: a partial send cannot be continued by a second one,
    // and one recv() takes one whole reply.
    if (static_cast<size_t>(sent) != request.bytes.size()) return EIO;
    reply->resize(4 + ff_socket::kNameBytes);
    ssize_t got;
    do {
      got = ::recv(fd_.get(), reply->data(), reply->size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    // Nothing received means the peer closed the connection, reported as a vanished device; 1 to 3
    // bytes cannot hold the result word.
    if (got < 4) return got == 0 ? ENODEV : EPROTO;
    reply->resize(static_cast<size_t>(got));
    ff_socket::Reader in(reply->data(), reply->size());
    uint32_t result = 0;
    (void)in.U32(&result);
    // The peer sends a negated errno as an unsigned word: 0xFFFFFFEA is -22, returned here as 22
    // (EINVAL).
    return -static_cast<int32_t>(result);
  }

  UniqueFd fd_;
};

// The indexes of the "eventN" nodes now in "/dev/input", in order.
std::vector<unsigned> ListEventNodes() {
  std::vector<unsigned> indexes;
  DIR* dir = ::opendir(vek::pathroot::Resolve(kInputDir).c_str());
  // A missing directory counts as one without nodes, so the search keeps waiting for it instead of
  // failing.
  if (dir == nullptr) return indexes;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t prefix = sizeof(kNodePrefix) - 1;
    // Needs at least one digit, without which std::stoul would throw, and takes at most nine, so
    // the largest index, 999999999, fits an unsigned. "event12" gives 12; "event" and "event1a"
    // are skipped.
    if (name.size() <= prefix || name.size() > prefix + 9 ||
        name.compare(0, prefix, kNodePrefix) != 0 ||
        !std::all_of(name.begin() + prefix, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    indexes.push_back(static_cast<unsigned>(std::stoul(name.substr(prefix))));
  }
  ::closedir(dir);
  // readdir() promises no order. Sorting numbers rather than names puts event2 before event10.
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

}  // namespace

std::unique_ptr<FFNode> OpenFFNode(const std::string& path) {
  const std::string host = vek::pathroot::Resolve(path);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) return nullptr;
  if (S_ISSOCK(info.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes.
    if (host.size() >= sizeof(address.sun_path)) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return nullptr;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      // A socket with nobody serving it is a node that is gone.
      if (errno == ECONNREFUSED) errno = ENOENT;
      return nullptr;
    }
    return std::make_unique<SocketNode>(std::move(fd));
  }
  UniqueFd fd(::open(host.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  return std::make_unique<KernelNode>(std::move(fd));
}

CustomFFEffect CustomFFEffect::create(std::vector<int16_t> custom_data, uint16_t duration_ms) {
  std::string words;
  // The separator depends on the text so far, so the first word gets none: {1, 2} gives "1, 2".
  for (int16_t word : custom_data) words += (words.empty() ? "" : ", ") + std::to_string(word);
  Span span(Level::kInfo, kTarget, "new",
            {{"custom_data", "[" + words + "]"}, {"duration_ms", std::to_string(duration_ms)}});
  CustomFFEffect effect;
  effect.custom_data_ = std::move(custom_data);
  ff_effect& record = effect.effect_;
  record.type = FF_PERIODIC;
  // Marks the effect as not yet uploaded, so the device picks the id. Fields not set here keep the
  // zeros of effect_{}, such as the replay delay, and the custom-data pointer stays null until
  // effect() is called.
  record.id = -1;
  record.replay.length = duration_ms;
  record.u.periodic.waveform = FF_CUSTOM;
  // Counts 16-bit words, not bytes: three words give 3.
  record.u.periodic.custom_len = static_cast<uint32_t>(effect.custom_data_.size());
  return effect;
}

ff_effect& CustomFFEffect::effect() {
  // Set on every call, so the record points at the words of the object being asked, also after a
  // move. The pointer is good only as long as this object keeps its words.
  effect_.u.periodic.custom_data = custom_data_.data();
  return effect_;
}

std::string CustomFFEffect::ToString() const {
  std::string words;
  for (int16_t word : custom_data_) words += (words.empty() ? "" : ", ") + std::to_string(word);
  const ff_periodic_effect& p = effect_.u.periodic;
  return "CustomFFEffect { custom_data: [" + words +
         "], effect: ff_effect { type: " + std::to_string(effect_.type) +
         ", id: " + std::to_string(effect_.id) +
         ", direction: " + std::to_string(effect_.direction) +
         ", replay: { length: " + std::to_string(effect_.replay.length) +
         ", delay: " + std::to_string(effect_.replay.delay) +
         " }, periodic: { waveform: " + std::to_string(p.waveform) +
         ", custom_len: " + std::to_string(p.custom_len) + " } } }";
}

input_event FFEvent::ToInputEvent() const {
  input_event event{};
  event.type = EV_FF;
  switch (kind) {
    case Kind::kPlay:
    case Kind::kStop:
      // The code names the effect and the value says whether to play it: Play(3) becomes code 3
      // with value 1, Stop(3) code 3 with value 0.
      event.code = static_cast<uint16_t>(value);
      event.value = kind == Kind::kPlay ? 1 : 0;
      break;
    case Kind::kSetGain:
      event.code = FF_GAIN;
      event.value = value;
      break;
  }
  return event;
}

std::string FFEvent::ToString() const {
  const char* name = kind == Kind::kPlay ? "Play" : kind == Kind::kStop ? "Stop" : "SetGain";
  return std::string(name) + "(" + std::to_string(value) + ")";
}

Result<InputFFHandle> InputFFHandle::create(const std::string& device_name,
                                            std::chrono::milliseconds timeout) {
  Span span(
      Level::kInfo, kTarget, "new",
      {{"device_name", device_name},
       {"timeout", vibhal::PlainFloatText(static_cast<float>(timeout.count()) / 1000.0f) + "s"}});
  const auto start = pw::chrono::SystemClock::now();
  while (true) {
    for (unsigned index : ListEventNodes()) {
      const std::string path = std::string(kInputDir) + "/" + kNodePrefix + std::to_string(index);
      std::unique_ptr<FFNode> node = OpenFFNode(path);
      if (node == nullptr) {
        // Only ENOENT, which also stands for a socket that refused the connection, lets the round
        // go on. Another errno, such as EACCES, ends the search at once, even if a later node
        // would match.
        if (errno == ENOENT) continue;  // gone since the listing
        return SystemError(errno).Context("Failed to open " + path);
      }
      char name[ff_socket::kNameBytes] = {};
      // A node that opened but cannot give its name also ends the search; it is not skipped or
      // retried.
      if (int error = node->QueryName(name, sizeof(name)); error != 0) {
        return SystemError(error).Context("EVIOCGNAME ioctl failed to get device name");
      }
      // Looks for the terminator within the buffer only; a name that fills it without one never
      // matches.
      const char* end = static_cast<const char*>(std::memchr(name, '\0', sizeof(name)));
      if (end != nullptr && vibhal::Utf8Lossy(std::string_view(
                                name, static_cast<size_t>(end - name))) == device_name) {
        // The matched node moves into the handle still open; the others close as their turn in the
        // loop ends.
        return InputFFHandle(path, std::move(node));
      }
      vibhal::tracing::Emit(
          Level::kDebug, kTarget,
          "Device '" + device_name + "' not at Cur_index: event" + std::to_string(index) + ".");
    }
    // Checked after a whole round, so a time-out of 0 still asks each listed node once. Sleeps are
    // not shortened to fit: with 700 ms the rounds run at 0, 500 and 1000 ms, and the last one
    // gives up.
    if (pw::chrono::SystemClock::now() - start >= timeout) {
      // Whole seconds, cut off: a time-out of 1500 ms reads "1s".
      return Error(
          "Device '" + device_name + "' not found after " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + "s");
    }
    vibhal::tracing::Emit(Level::kDebug, kTarget,
                          "Device '" + device_name + "' not found. Retrying..");
    pw::chrono::stl::SleepFor(kRetryPeriod);
  }
}

Result<uint16_t> InputFFHandle::upload(CustomFFEffect cust_ff_effect) {
  Span span(Level::kInfo, kTarget, "upload", {{"cust_ff_effect", cust_ff_effect.ToString()}});
  // Refers into the by-value parameter, which keeps the waveform words alive until the node has
  // taken them.
  ff_effect& effect = cust_ff_effect.effect();
  if (int error = node_->Upload(effect); error != 0) {
    return SystemError(error).Context("EVIOCSFF ioctl failed.");
  }
  return static_cast<uint16_t>(effect.id);
}

Status InputFFHandle::write(const FFEvent& event) {
  Span span(Level::kInfo, kTarget, "write", {{"event", event.ToString()}});
  if (int error = node_->Write(event.ToInputEvent()); error != 0) {
    return SystemError(error).Context("Failed to write FFevent");
  }
  return {};
}

Status InputFFHandle::erase(uint16_t effect_id) {
  Span span(Level::kInfo, kTarget, "erase", {{"effect_id", std::to_string(effect_id)}});
  // An id from upload() was cast from int16_t to uint16_t, and this cast gives back the device's
  // value.
  if (int error = node_->Erase(static_cast<int16_t>(effect_id)); error != 0) {
    return SystemError(error).Context("EVIOCRMFF ioctl failed.");
  }
  return {};
}

}  // namespace sys_utils
