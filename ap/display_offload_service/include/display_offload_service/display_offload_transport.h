#pragma once

// The transport of one display-offload link: every data-link packet carries
// one serialized Halv3McuMessage. One write is in flight at a time and the
// rest wait in a bounded queue; a link that drops is re-opened by the
// transport itself after a back-off; received packets reach the message
// handler on the transport's own dispatch thread, never on the link's.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "halv3_mcu_message.pb.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/refusal_log.h"

namespace vendor::norvale_hathwick::displayoffload3 {

namespace halv3 = ::display_offload::halv3_mcu_message;
using halv3::Halv3McuMessage;

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // One received packet.
  virtual void HandleMessage(std::span<const std::byte> message) = 0;
};

class DisplayOffloadTransport {
 public:
  using WriteCompletionCallback = std::function<void(pw::Status, const std::vector<std::byte>&)>;

  virtual ~DisplayOffloadTransport() = default;
  // The largest serialized message the caller may hand to Write.
  virtual size_t GetMaxPayloadSize() const = 0;
  virtual void Open() = 0;
  // Closes the link and waits (at most kCloseTimeout) for the close.
  virtual void Close() = 0;
  virtual void SetMessageHandler(MessageHandler* handler) = 0;
  // Sends one serialized message: OK once it is handed to the link or
  // queued for it, else why it was not (nothing of it is sent). Failures
  // also reach the write-completion callback with the message, later ones
  // (a packet the link refuses) there alone; successes are not reported.
  virtual pw::Status Write(std::vector<std::byte>&& message) = 0;
  virtual void SetWriteCompletionCallback(WriteCompletionCallback callback) = 0;

  // What the link below refused of the MCU since start-up, for the
  // service's dump: its name, the datagrams it refused (malformed or out of
  // place) and among them the session handshakes, the INITs it answered
  // while awaiting an acknowledgement, and the received packets dropped for
  // a full dispatch queue. A transport without such a link has none.
  struct Refusals {
    std::string link;
    uint32_t datagrams = 0;
    uint32_t sessions = 0;
    uint32_t inits_awaiting_ack = 0;
    uint32_t dropped_packets = 0;
  };
  virtual Refusals refusals() const { return {}; }
};

// Parses each packet as one Halv3McuMessage and hands it to its function.
class DisplayOffloadMessageHandler : public MessageHandler {
 public:
  using Function = std::function<void(const Halv3McuMessage&)>;
  explicit DisplayOffloadMessageHandler(Function function) : function_(std::move(function)) {}
  void HandleMessage(std::span<const std::byte> message) override;

  // Packets that are no Halv3McuMessage, refused since start-up; logged the
  // first time and then at most once a minute with the count since.
  uint32_t refused_messages() const { return refused_.total(); }

 private:
  Function function_;
  vek::shared::RefusalLog refused_;
};

// Runs a task after a delay, and bounds waits: the transport re-opens its
// link and waits for a close through it. Tests give one driven by a clock
// they control.
class DelayedRunner {
 public:
  virtual ~DelayedRunner() = default;
  // Runs `task` once `delay` has passed, on a thread of the runner's own,
  // replacing any task not yet run.
  virtual void RunAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Drops the task not yet run, if any; when it returns no task is running.
  virtual void Cancel() = 0;
  // Waits on `ready` (whose mutex `lock` holds) until `done` is true or
  // `timeout` has passed on the runner's clock; returns `done()`.
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
                       std::chrono::milliseconds timeout, const std::function<bool()>& done) = 0;
};

// The system's runner: one thread waiting on the steady clock.
class ThreadDelayedRunner final : public DelayedRunner {
 public:
  ThreadDelayedRunner();
  ~ThreadDelayedRunner() override;
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> task) override;
  void Cancel() override;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
               std::chrono::milliseconds timeout, const std::function<bool()>& done) override;

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> task_;
  std::chrono::steady_clock::time_point due_;
  bool running_task_ = false;
  bool stop_ = false;
  std::thread thread_;
};

class DisplayOffloadOverDataLink final : public DisplayOffloadTransport,
                                         public vek::shared::data_link::DataLink::Client {
 public:
  using ConnectionStatusCallback = std::function<void(bool)>;

  static constexpr size_t kMaxPayloadSize = 4096;
  // Messages kept behind the write in flight, or while the link has no
  // session. A write beyond them waits while the link is connected (its
  // writes make room) for at most kQueueWaitTimeout, and is refused with
  // RESOURCE_EXHAUSTED when none was made, or with UNAVAILABLE when the link
  // dropped meanwhile (the messages before it were lost); without a session
  // it is refused at once.
  static constexpr size_t kMaxQueuedWrites = 64;
  static constexpr std::chrono::milliseconds kQueueWaitTimeout{5000};
  // Received packets waiting for the dispatch thread; more are dropped.
  static constexpr size_t kMaxQueuedReceives = 256;
  static constexpr std::chrono::milliseconds kFirstReopenDelay{10};
  static constexpr std::chrono::milliseconds kMaxReopenDelay{1000};
  static constexpr std::chrono::milliseconds kCloseTimeout{1000};

  // `runner` may be null: the transport then makes its own.
  DisplayOffloadOverDataLink(vek::shared::data_link::DataLink& link, MessageHandler* handler,
                             ConnectionStatusCallback connection_status_callback,
                             std::unique_ptr<DelayedRunner> runner = nullptr);
  ~DisplayOffloadOverDataLink() override;
  DisplayOffloadOverDataLink(const DisplayOffloadOverDataLink&) = delete;
  DisplayOffloadOverDataLink& operator=(const DisplayOffloadOverDataLink&) = delete;

  // DisplayOffloadTransport
  size_t GetMaxPayloadSize() const override { return kMaxPayloadSize; }
  void Open() override;
  void Close() override;
  void SetMessageHandler(MessageHandler* handler) override;
  pw::Status Write(std::vector<std::byte>&& message) override;
  void SetWriteCompletionCallback(WriteCompletionCallback callback) override;

  // DataLink::Client (the link's thread)
  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

  // The delay before the next re-open after a drop.
  std::chrono::milliseconds reopen_delay() const;

  Refusals refusals() const override;

 private:
  struct Failure {
    pw::Status status;
    std::vector<std::byte> message;
  };

  // Transport mutex held for all three.
  pw::Status DoWrite(const std::vector<std::byte>& message);
  void StageNextWrite(std::vector<Failure>& failures);
  void StartDispatchLocked();
  void ReportFailures(std::vector<Failure>& failures);
  void Reopen();
  void ProcessQueue();

  mutable std::mutex mutex_;
  bool connected_ = false;
  bool opened_ = false;
  bool closing_ = false;
  bool reopen_pending_ = false;
  bool head_in_flight_ = false;
  bool write_in_progress_ = false;
  std::chrono::milliseconds reopen_delay_ = kFirstReopenDelay;
  // Signalled when the disconnection that answers Close arrives.
  std::condition_variable closed_;
  // Signalled when a queued message leaves the queue or the link drops;
  // `drops_` counts the drops.
  std::condition_variable room_;
  uint64_t drops_ = 0;
  bool close_done_ = false;

  vek::shared::data_link::DataLink& link_;
  MessageHandler* handler_;
  std::vector<std::byte> read_buffer_;
  std::optional<std::vector<std::byte>> active_write_;
  std::deque<std::vector<std::byte>> write_queue_;

  std::thread dispatch_thread_;
  std::mutex receive_mutex_;
  std::condition_variable receive_ready_;
  std::deque<std::vector<std::byte>> receive_queue_;
  vek::shared::RefusalLog receive_queue_full_;
  std::atomic<bool> stop_{false};

  ConnectionStatusCallback connection_status_callback_;
  WriteCompletionCallback write_completion_callback_;
  std::unique_ptr<DelayedRunner> runner_;
};

}  // namespace vendor::norvale_hathwick::displayoffload3
