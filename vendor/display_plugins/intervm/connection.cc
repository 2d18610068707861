/*
 * Sends commands to a service over an ovrtr socket and pairs each with its answer. Init opens the
 * socket, starts a lookup and an event thread, and waits until that thread has seen the server;
 * SendCommand then sends and sleeps until the thread stores the answer, which TakeAnswer hands
 * out. Deinit wakes the thread through a pipe, joins it and closes the descriptors. The state lock
 * is taken before the ready or response lock, those two are never nested, and no wait for the
 * event thread may happen under the state lock.
 */
#include "connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "ovrtr/ovrtr.h"
#include "tdmx/debug_log.h"
#include "tdmx/result.h"
#include "trace.h"

// Each text is the client's own format; a null one is not logged.
#define CONN_LOG(level, text, ...)                                            \
  do {                                                                        \
    if (texts_.text != nullptr)                                               \
      ::tdmx::Debug##level(texts_.text, __func__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

namespace tdmx {
namespace {

// One value shared by all connections, used both for the server to appear and for each answer;
// atomic because it can change while others wait.
std::atomic<int64_t> wait_timeout_ms{2000};

// Reads a little-endian word at any alignment: bytes 01 02 00 00 give 513.
uint32_t Word(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

int TimeoutMs() { return static_cast<int>(wait_timeout_ms.load()); }

}  // namespace

void Connection::SetWaitTimeout(pw::chrono::SystemClock::duration timeout) {
  // Fractions of a millisecond are cut off: 1.5 ms is stored as 1.
  wait_timeout_ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
}

pw::chrono::SystemClock::duration Connection::WaitTimeout() {
  return pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(wait_timeout_ms.load()));
}

int Connection::Init() {
  std::unique_lock<std::recursive_mutex> state(state_lock_);
  if (initialised_) {
    CONN_LOG(Warning, init_again, 1);
    return kOk;
  }
  socket_ = ovrtr_open(0);
  if (socket_ < 0) {
    CONN_LOG(Error, open_failed, strerror(errno));
    return kInvalid;
  }
  CONN_LOG(Info, lookup, static_cast<int>(server_.service_id), static_cast<int>(server_.version),
           static_cast<int>(server_.instance));
  int rc = ovrtr_new_lookup(socket_, server_.service_id, static_cast<uint16_t>(server_.version),
                            static_cast<uint16_t>(server_.instance));
  if (rc < 0) {
    CONN_LOG(Error, lookup_failed, rc);
    ovrtr_close(socket_);
    socket_ = -1;
    return kInvalid;
  }
  if (pipe2(quit_, O_CLOEXEC) != 0) {
    CONN_LOG(Error, pipe_failed, strerror(errno));
    // Sets both ends to -1, the mark for "not open" that CloseDescriptors tests.
    quit_[0] = quit_[1] = -1;
    ovrtr_remove_lookup(socket_, server_.service_id, static_cast<uint16_t>(server_.version),
                        static_cast<uint16_t>(server_.instance));
    ovrtr_close(socket_);
    socket_ = -1;
    return kNotReady;
  }
  // Must be set before the thread starts, because the event loop runs only while it is true.
  initialised_ = true;
  // The event thread takes this lock to handle the server's announcement. Waiting below with it
  // held would keep ready_ from being set.
  state.unlock();
  thread_ = std::thread(EventThread, &texts_, this);

  bool ready;
  {
    std::unique_lock<std::mutex> lock(ready_lock_);
    // The predicate also covers a server announced before the wait begins.
    ready = ready_cv_.wait_for(lock, WaitTimeout(), [this] { return ready_; });
  }
  if (!ready) {
    CONN_LOG(Error, init_timeout, TimeoutMs());
    // Stops the thread and closes everything, so a failed Init leaves nothing running.
    Deinit();
    return kNotReady;
  }
  CONN_LOG(Info, init_done);
  return kOk;
}

int Connection::Deinit() {
  std::unique_lock<std::recursive_mutex> state(state_lock_);
  if (!initialised_) {
    if (!thread_.joinable()) CONN_LOG(Warning, deinit_not_done, 0);
    return kOk;
  }
  CONN_LOG(Info, closing_thread);
  if (thread_.joinable()) {
    CONN_LOG(Info, joining);
    // The byte's value does not matter; its arrival wakes poll().
    uint8_t quit = 0xFF;
    if (write(quit_[1], &quit, 1) != 1) {
      CONN_LOG(Error, write_quit_failed, strerror(errno));
      // The loop also ends at its next event once this flag is clear.
      initialised_ = false;
    }
    // The event thread may need the state lock to finish the datagram it is
    // handling: never join under it.
    state.unlock();
    thread_.join();
    state.lock();
    CONN_LOG(Info, thread_done);
  }
  // Comes after the join, so the thread cannot poll a closed or reused descriptor.
  CloseDescriptors();
  {
    std::lock_guard<std::mutex> lock(response_lock_);
    response_arrived_ = false;
    answer_size_ = 0;
  }
  if (!texts_.keep_ready_on_deinit) {
    std::lock_guard<std::mutex> lock(ready_lock_);
    ready_ = false;
  }
  initialised_ = false;
  CONN_LOG(Info, deinit_done);
  return kOk;
}

void Connection::CloseDescriptors() {
  if (socket_ >= 0) {
    // The lookup is withdrawn first because that needs the socket still open.
    ovrtr_remove_lookup(socket_, server_.service_id, static_cast<uint16_t>(server_.version),
                        static_cast<uint16_t>(server_.instance));
    ovrtr_close(socket_);
    socket_ = -1;
    CONN_LOG(Info, closed_socket);
  }
  // Taken by reference so that -1 is stored back and a later call does not close the same number
  // again.
  for (int& fd : quit_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// The texts come separately so that a null connection can still be logged.
int Connection::EventThread(const ConnectionTexts* texts, Connection* connection) {
  if (connection == nullptr) {
    if (texts != nullptr) DebugError(texts->null_object, "EventHandler");
    return kInvalid;
  }
  return connection->EventHandler();
}

int Connection::EventHandler() {
  // A new thread may inherit its creator's policy; this puts it under normal scheduling even if
  // the creator runs in real time.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_OTHER);
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  char name[16];
  snprintf(name, sizeof(name), "%s", texts_.thread_name);  // the kernel keeps 15 characters
  pthread_setname_np(pthread_self(), name);

  int result = kOk;
  uint8_t datagram[OVRTR_HEADER_SIZE + kMaxAnswer];
  while (initialised_) {
    // Lives for one pass, so the trace scope closes on each continue and break as well.
    std::optional<TraceScope> trace;
    if (texts_.trace_each_pass) trace.emplace(texts_.class_name, "EventHandler");
    pollfd fds[2] = {{socket_, POLLIN | POLLPRI | POLLERR, 0},
                     {quit_[0], POLLIN | POLLPRI | POLLERR, 0}};
    // There is no timeout: an idle thread wakes only for a datagram, an error, a signal or the
    // quit pipe.
    int ret = poll(fds, 2, -1);
    if (ret <= 0) {
      CONN_LOG(Warning, poll_failed, ret, strerror(errno));
      continue;
    }
    // Checked before the socket, so queued datagrams cannot delay the shutdown.
    if (fds[1].revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) {
      CONN_LOG(Info, quit);
      uint8_t quit[4];
      result = read(quit_[0], quit, sizeof(quit)) > 0 ? 0 : -1;
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLPRI | POLLERR)) == 0) {
      CONN_LOG(Info, other_event, fds[0].revents);
      continue;
    }
    // Does not block even if the datagram is gone after poll(); a blocked recv could not be woken
    // by the quit pipe.
    ssize_t len = recv(socket_, datagram, sizeof(datagram), MSG_DONTWAIT);
    if (len < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        CONN_LOG(Warning, recv_again, static_cast<int>(len), strerror(errno));
        continue;
      }
      CONN_LOG(Error, recv_failed);
      result = -errno;
      break;
    }
    HandleDatagram(datagram, static_cast<size_t>(len));
  }
  CONN_LOG(Info, thread_exited);
  return result;
}

void Connection::HandleDatagram(const uint8_t* datagram, size_t len) {
  std::lock_guard<std::recursive_mutex> state(state_lock_);
  ovrtr_packet packet;
  if (ovrtr_decode(&packet, datagram, len) != 0) {
    CONN_LOG(Error, decode_failed);
    return;
  }
  switch (packet.type) {
    case OVRTR_TYPE_NEW_SERVER:
      // Node and port both zero name no server, so there is no address to store.
      if (packet.node == 0 && packet.port == 0) {
        std::lock_guard<std::mutex> lock(ready_lock_);
        if (!ready_) CONN_LOG(Warning, no_server);
        return;
      }
      if (packet.service == server_.service_id && packet.version == server_.version) {
        // The address is stored before ready_ is raised, so a sender that sees ready_ also has a
        // valid destination.
        server_node_ = packet.node;
        server_port_ = packet.port;
        CONN_LOG(Info, server_ready, packet.node, packet.port);
        std::lock_guard<std::mutex> lock(ready_lock_);
        ready_ = true;
        ready_cv_.notify_all();
      }
      return;
    case OVRTR_TYPE_DEL_SERVER:
      // Once a server is known, only the end of that same node and port counts; another instance
      // of the service may go away unnoticed.
      if (packet.service != server_.service_id || packet.version != server_.version ||
          (server_node_ >= 0 && (packet.node != server_node_ || packet.port != server_port_))) {
        return;
      }
      {
        std::lock_guard<std::mutex> lock(ready_lock_);
        ready_ = false;
      }
      dead_ = true;
      {
        std::lock_guard<std::mutex> lock(response_lock_);
        // An arrival of size 0 wakes a waiting SendCommand at once, and it returns kIoError
        // without sitting out the timeout.
        answer_size_ = 0;
        response_arrived_ = true;
        response_cv_.notify_all();
      }
      CONN_LOG(Error, server_death);
      NotifyServerDeath();
      return;
    case OVRTR_TYPE_DATA: {
      if (packet.node != server_node_ || packet.port != server_port_) return;
      const auto* answer = static_cast<const uint8_t*>(packet.data);
      std::lock_guard<std::mutex> lock(response_lock_);
      // Only the waiting command's answer counts: one that comes after its
      // command gave up is dropped.
      if (pending_command_ < 0 || packet.data_len < 8 || response_arrived_ ||
          Word(answer + 4) != pending_command_) {
        CONN_LOG(Warning, stray_answer,
                 packet.data_len >= 8 ? static_cast<int>(Word(answer + 4)) : -1);
        return;
      }
      response_arrived_ = true;
      answer_size_ = 0;
      // Bytes 4 to 7 hold the command id and bytes 12 to 15 the status. A nonzero status or an
      // oversized answer leaves the size at 0, which the sender reports as kIoError.
      if (packet.data_len >= 16 && Word(answer + 12) != 0) {
        CONN_LOG(Error, command_error, static_cast<int>(Word(answer + 4)),
                 static_cast<int>(Word(answer + 12)));
      } else if (packet.data_len <= kMaxAnswer) {
        memcpy(answer_, answer, packet.data_len);
        answer_size_ = packet.data_len;
      }
      response_cv_.notify_all();
      return;
    }
    default:
      CONN_LOG(Error, invalid_type, packet.type);
      return;
  }
}

void Connection::NotifyServerDeath() {
  CONN_LOG(Info, notify);
  if (server_.notify == nullptr) {
    CONN_LOG(Warning, no_notifier);
    return;
  }
  int client = texts_.client_number;
  // Runs on the event thread with the state lock held. The notifier must not call Deinit, as a
  // thread cannot join itself, and must not keep the pointer, which refers to a local.
  server_.notify->NotifyServerDeath(&client);
}

int Connection::SendCommand(const void* command, size_t size) {
  TraceScope trace(texts_.class_name, "SendCommand");
  const auto* bytes = static_cast<const uint8_t*>(command);
  uint32_t command_id = 0;
  {
    std::lock_guard<std::recursive_mutex> state(state_lock_);
    // Tested before ready_, so after a server death the caller gets kInvalid and not kNotReady.
    if (dead_) {
      CONN_LOG(Warning, server_dead);
      return kInvalid;
    }
    {
      std::lock_guard<std::mutex> lock(ready_lock_);
      if (!ready_ || !initialised_) {
        CONN_LOG(Error, not_ready);
        return kNotReady;
      }
    }
    if (command == nullptr || size < 16) {
      CONN_LOG(Error, cmd_null);
      return kInvalid;
    }
    command_id = Word(bytes + 4);
    {
      std::lock_guard<std::mutex> lock(response_lock_);
      // Reset before sending: a fast answer would otherwise be wiped, or an old one taken for this
      // command. There is one pending slot, so only one command can be outstanding at a time.
      response_arrived_ = false;
      answer_size_ = 0;
      pending_command_ = command_id;
    }
    int rc = ovrtr_sendto(socket_, static_cast<uint32_t>(server_node_),
                          static_cast<uint32_t>(server_port_), command, size);
    if (rc < 0) {
      CONN_LOG(Error, send_failed_cmd, static_cast<int>(command_id), rc);
      CONN_LOG(Error, send_failed, rc);
      std::lock_guard<std::mutex> lock(response_lock_);
      pending_command_ = -1;
      return rc;
    }
  }
  // The state lock has been released by now; the event thread needs it to deliver the answer.
  std::unique_lock<std::mutex> lock(response_lock_);
  bool arrived = response_cv_.wait_for(lock, WaitTimeout(), [this] { return response_arrived_; });
  // With no command pending, an answer that comes after the timeout is dropped as stray.
  pending_command_ = -1;
  response_arrived_ = false;
  if (!arrived) {
    CONN_LOG(Error, answer_timeout, command_id, TimeoutMs());
    return kIoError;
  }
  if (answer_size_ == 0) {
    CONN_LOG(Error, no_response, command_id);
    return kIoError;
  }
  // Answers of 8 to 15 bytes carry no status word and count as success.
  int status = answer_size_ >= 16 ? static_cast<int>(Word(answer_ + 12)) : 0;
  if (texts_.always_log_response || CommandLogging()) {
    CONN_LOG(Verbose, response, static_cast<int>(command_id), status);
  }
  return status;
}

size_t Connection::TakeAnswer(void* out, size_t capacity) {
  std::lock_guard<std::mutex> lock(response_lock_);
  size_t size = answer_size_;
  // Copies at most capacity bytes but returns the full size, so a caller can detect truncation: 24
  // bytes into room for 16 returns 24. The answer is then spent, and a second call returns 0. Call
  // this before the next SendCommand, which discards it.
  if (out != nullptr) memcpy(out, answer_, size < capacity ? size : capacity);
  answer_size_ = 0;
  return size;
}

}  // namespace tdmx
