#pragma once

// The connection both inter-VM clients keep to their server over the OVRTR
// router: the service lookup, the event thread that learns of the server's
// arrival and death and takes its answers, and the exchange of one command
// for one answer. Each client gives its own texts (ConnectionTexts); a null
// text is not logged.
//
// Threads and locks: the composer's threads call Init, Deinit and
// SendCommand (the client serialises its commands with its own op lock);
// the event thread runs HandleDatagram. The state lock (recursive) covers the
// socket, the flags and the server's address; the ready and response locks,
// each with its condition variable, cover the ready flag and the answer. The
// state lock is never held while waiting or joining; the response lock is
// taken inside the state lock, never the other way round.
//
// Waits are bounded by WaitTimeout() on the pw_chrono_stl clock (virtual in
// tests): Init gives -1 when no server appeared, SendCommand -5 when no
// answer came. An answer is taken only from the server's address while a
// command waits and only when its command id is the waiting command's;
// anything else is dropped.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "tdmx/ipc_server.h"

namespace tdmx {

struct ConnectionTexts {
  const char* class_name;   // traces
  const char* thread_name;  // the event thread's
  int client_number;        // passed to the death notifier
  bool keep_ready_on_deinit;
  bool trace_each_pass;      // a trace around each pass of the event loop
  bool always_log_response;  // else only with log-mask bit 18
  // Init
  const char* open_failed;    // (func, strerror)
  const char* lookup;         // (func, service, version, instance)
  const char* lookup_failed;  // (func, rc)
  const char* pipe_failed;    // (func, strerror)
  const char* init_again;     // warning (func, 1)
  const char* init_done;
  const char* init_timeout;  // (func, ms)
  // Event thread
  const char* null_object;
  const char* poll_failed;  // warning (func, ret, strerror)
  const char* quit;
  const char* other_event;  // (func, revents)
  const char* recv_again;   // warning (func, ret, strerror)
  const char* recv_failed;  // (func)
  const char* decode_failed;
  const char* server_ready;  // (func, node, port)
  const char* no_server;     // warning
  const char* server_death;
  const char* command_error;  // (func, command, status)
  const char* stray_answer;   // (func, command)
  const char* invalid_type;   // (func, type)
  const char* thread_exited;
  const char* notify;
  const char* no_notifier;  // warning
  // Deinit
  const char* deinit_not_done;  // warning (func, 0)
  const char* closing_thread;
  const char* joining;
  const char* write_quit_failed;  // (func, strerror)
  const char* thread_done;
  const char* closed_socket;
  const char* deinit_done;
  // SendCommand
  const char* server_dead;  // warning
  const char* not_ready;
  const char* cmd_null;
  const char* send_failed_cmd;  // (func, command, ret)
  const char* send_failed;      // (func, ret)
  const char* response;         // verbose (func, command, status)
  const char* no_response;      // (func, command)
  const char* answer_timeout;   // (func, command, ms)
};

// The two clients' texts.
extern const ConnectionTexts kFileTransferTexts;
extern const ConnectionTexts kIpcClientTexts;

class Connection {
 public:
  static constexpr size_t kMaxAnswer = 4096;

  Connection(const ConnectionTexts& texts, const IpcServer& server)
      : texts_(texts), server_(server) {}
  ~Connection() {
    if (initialised_) Deinit();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The wait bound of every Init and command of the process (default 2 s).
  static void SetWaitTimeout(pw::chrono::SystemClock::duration timeout);
  static pw::chrono::SystemClock::duration WaitTimeout();

  int Init();
  int Deinit();
  // Sends `size` bytes and waits for the answer: its status (0), -22 when the
  // server died, -1 when it is not ready, the send's failure, -5 when no good
  // answer came.
  int SendCommand(const void* command, size_t size);
  // The stored answer: copied into `out` (at most `capacity` bytes), its
  // size returned (0 when none); it is dropped.
  size_t TakeAnswer(void* out, size_t capacity);

  // One datagram from the router, as the event thread handles it.
  void HandleDatagram(const uint8_t* datagram, size_t len);

  bool dead() const { return dead_; }

 private:
  static int EventThread(const ConnectionTexts* texts, Connection* connection);
  int EventHandler();
  void NotifyServerDeath();
  void CloseDescriptors();

  const ConnectionTexts& texts_;
  const IpcServer server_;

  std::recursive_mutex state_lock_;
  int socket_ = -1;
  int quit_[2] = {-1, -1};
  int64_t server_node_ = -1;
  int64_t server_port_ = -1;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> dead_{false};
  std::thread thread_;

  std::mutex ready_lock_;
  pw::chrono::stl::ConditionVariable ready_cv_;
  bool ready_ = false;

  std::mutex response_lock_;
  pw::chrono::stl::ConditionVariable response_cv_;
  bool response_arrived_ = false;
  int64_t pending_command_ = -1;
  uint8_t answer_[kMaxAnswer];
  size_t answer_size_ = 0;
};

}  // namespace tdmx
