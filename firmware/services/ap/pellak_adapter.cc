// Carries messages, each preceded by one length byte, between the services and the streaming
// channels. A channel's receive side alternates between reading a header and reading a payload;
// payloads go through one buffer shared by the channels, and reads that find it busy wait in
// queued_reads_. The next header is read once the listener has taken the message or ResumeMessages
// is called. Sending puts messages in a queue per channel under tx_mutex_, and WriteQueue writes
// several whole ones at a time. They leave the queue only when the write succeeds, so a write cut
// off by a close is repeated after the channel reopens.
#define PW_LOG_MODULE_NAME "KRM"

#include "vek/mf_services/ap/pellak_adapter.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/shared/refusal_log.h"
#include "vek/stats/stat_variable.h"

namespace vek::mf_services::ap {

namespace {

// Frames of channels that no service listens on, refused since start-up.
vek::stats::StatVariable<uint32_t> g_no_listener_stat("krm::no_listen", "%u");
constinit vek::shared::RefusalLog g_no_listener_log;

}  // namespace
namespace {

// Builds one element per channel, with the name at the same index, so that the tracker can use the
// channel number as its index.
template <size_t... kIndex>
std::array<PellakChannelStats, kNumberChannels> MakeChannelStats(pw::metric::Group& group,
                                                                 std::index_sequence<kIndex...>) {
  return {PellakChannelStats(group, kChannelNames[kIndex])...};
}

}  // namespace

const krm_StreamingChannel_ClientFunctions PellakAdapter::kClientFunctions = {
    &PellakAdapter::OnConnectionStatus,
    &PellakAdapter::OnReadResult,
    &PellakAdapter::OnWriteResult,
};

PellakAdapter::PellakAdapter(krm_llc_Llc_Interface llc, hardware::ap::ApPowerMonitor* monitor,
                             pw::span<KorrimaChannelStats> channel_stats,
                             pw::metric::Group& stats_group)
    : stats_(MakeChannelStats(stats_group, std::make_index_sequence<kNumberChannels>())),
      tracker_(stats_, monitor) {
  // Gives each channel its own slice of rx_storage_: if the first two channels had 512 bytes each,
  // they would start at offsets 0 and 512. The storage must hold the sum over all channels.
  size_t offset = 0;
  for (const MessageServiceChannels& service : kMessageServiceChannels) {
    for (uint8_t i = 0; i < service.channel_count; ++i) {
      const uint8_t channel = static_cast<uint8_t>(service.first_channel + i);
      configs_[channel] = {channel,
                           service.priority,
                           rx_storage_.data() + offset,
                           service.receive_queue_bytes,
                           llc,
                           &channel_mutexes_[channel],
                           nullptr,
                           nullptr};
      offset += service.receive_queue_bytes;
      tx_queues_.SetCap(channel, SendQueueCapBlocks(ServiceOfChannel(channel)));
      // The callbacks receive only one pointer, so it has to lead to both the adapter and the
      // channel number. Its address is handed out in OpenChannel, so the adapter must stay where
      // it is.
      contexts_[channel] = {this, channel};
      krm_StreamingChannel_Init(&channels_[channel], &configs_[channel]);
    }
  }
  for (KorrimaChannelStats& stats : channel_stats) {
    // The channel number indexes configs_, so stats for a channel outside the table are skipped.
    if (stats.channel() >= kNumberChannels) continue;
    configs_[stats.channel()].stats_hook = &KorrimaChannelStats::UpdateStats;
    configs_[stats.channel()].stats_context = &stats;
  }
}

void PellakAdapter::Init() {
  PW_LOG_INFO("korrima(MCU) - PellakAdaptor Init()");
  for (uint8_t channel = 0; channel < kNumberChannels; ++channel) OpenChannel(channel);
}

// A failed open is only logged here and not tried again.
void PellakAdapter::OpenChannel(uint8_t channel) {
  if (!krm_StreamingChannel_Open(&channels_[channel], {&kClientFunctions, &contexts_[channel]})) {
    PW_LOG_ERROR("korrima(MCU) - channel %d could not be opened", channel);
  }
}

// --- Link-layer callbacks (callback thread) -------------------------------------------

void PellakAdapter::OnConnectionStatus(void* handle, bool open) {
  const ClientContext& context = *static_cast<const ClientContext*>(handle);
  PW_LOG_INFO("korrima(MCU) - channel %d status changed: %d", context.channel, open);
  if (open) {
    context.adapter->HandleOpened(context.channel);
  } else {
    // A closed channel is opened again at once.
    context.adapter->OpenChannel(context.channel);
  }
}

void PellakAdapter::OnReadResult(void* handle, bool success, uint8_t* buffer, uint32_t size) {
  const ClientContext& context = *static_cast<const ClientContext*>(handle);
  context.adapter->HandleReadResult(context.channel, success, buffer, size);
}

void PellakAdapter::OnWriteResult(void* handle, bool success, const uint8_t*, uint32_t) {
  const ClientContext& context = *static_cast<const ClientContext*>(handle);
  context.adapter->HandleWriteResult(context.channel, success);
}

// Starts the receive side afresh: a new stream begins with a header, whatever the old one was in
// the middle of. Messages that were queued while the channel was closed, or whose write failed,
// are sent from here.
void PellakAdapter::HandleOpened(uint8_t channel) {
  if (read_state_[channel] == ReadState::kReadingPayload) {
    // The payload reads this channel was still waiting for belong to the
    // stream that just ended.
    const size_t waiting = queued_reads_.size();
    // Goes round the queue exactly once and puts back the reads of other channels, which keeps
    // their order. If channels 3, 5, 3 are waiting and 3 has reopened, only 5 remains.
    for (size_t i = 0; i < waiting; ++i) {
      const QueuedRead read = queued_reads_.front();
      queued_reads_.pop_front();
      if (read.channel != channel) queued_reads_.push_back(read);
    }
    // The shared buffer was still reserved for the old stream's payload, so it passes to the next
    // channel waiting.
    if (rx_buffer_busy_ && rx_buffer_channel_ == channel) StartNextQueuedPayloadRead();
  }
  read_state_[channel] = ReadState::kReadingHeader;
  // A held channel's listener has what it kept; the new stream is read.
  held_[channel].store(false, std::memory_order_relaxed);
  StartHeaderRead(channel);

  std::lock_guard lock(tx_mutex_);
  WriteQueue(channel);
}

void PellakAdapter::StartHeaderRead(uint8_t channel) {
  // A refused read means the channel closed: its reopening starts it again.
  (void)krm_StreamingChannel_Read(&channels_[channel], &header_[channel], 1);
}

// Claims the shared buffer for one channel, so it must be free when this is called. On false it is
// free again and the channel has no read pending.
bool PellakAdapter::StartPayloadRead(uint8_t channel, uint8_t length) {
  rx_buffer_busy_ = true;
  rx_buffer_channel_ = channel;
  if (krm_StreamingChannel_Read(&channels_[channel], rx_buffer_, length)) {
    pending_length_ = length;
    return true;
  }
  // The channel closed meanwhile: its read will never complete, so the
  // buffer must not wait for it.
  pending_length_ = 0;
  rx_buffer_busy_ = false;
  return false;
}

void PellakAdapter::StartNextQueuedPayloadRead() {
  rx_buffer_busy_ = false;
  pending_length_ = 0;
  // Tries the waiting reads in order of arrival until one starts. A refused read is dropped, since
  // its channel begins with a new header when it reopens.
  while (!queued_reads_.empty()) {
    const QueuedRead next = queued_reads_.front();
    queued_reads_.pop_front();
    if (StartPayloadRead(next.channel, next.length)) return;
  }
}

// Takes one step of the channel's receive sequence: a header leads to a payload read, a payload to
// delivery and the next header. After a failure no read is started for this channel; HandleOpened
// does that.
void PellakAdapter::HandleReadResult(uint8_t channel, bool success, uint8_t* buffer,
                                     uint32_t size) {
  PW_CHECK(buffer != nullptr);
  if (!success) {
    PW_LOG_WARN("korrima(MCU) - channel %d closed during read", channel);
    // The shared buffer goes to the next channel instead of waiting for the
    // reopening of this one.
    if (read_state_[channel] == ReadState::kReadingPayload && rx_buffer_busy_ &&
        rx_buffer_channel_ == channel) {
      StartNextQueuedPayloadRead();
    }
    return;
  }

  switch (read_state_[channel]) {
    case ReadState::kReadingHeader: {
      read_state_[channel] = ReadState::kReadingPayload;
      const uint8_t length = header_[channel];
      // With no payload there is nothing to read next, and SendMessage never sends a zero length.
      // Closing the channel makes it reopen and start again at a header.
      if (length == 0) {
        PW_LOG_ERROR(
            "Read header returned zero size for payload, on channel %d. Reopening channel.",
            channel);
        krm_StreamingChannel_Close(&channels_[channel]);
        return;
      }
      if (rx_buffer_busy_) {
        // A channel has at most one read waiting here, because its next header is read only after
        // this payload has been delivered.
        PW_CHECK(!queued_reads_.full(), "Payload read queue full on channel %d", channel);
        queued_reads_.push_back({channel, length});
        return;
      }
      (void)StartPayloadRead(channel, length);
      return;
    }
    case ReadState::kReadingPayload:
      // The state changes before delivery because the next header read may be started from
      // ResumeMessages while the listener is still running.
      read_state_[channel] = ReadState::kReadingHeader;
      // Held before the listener sees the message, so that a resume it
      // makes at once (from another task) is not lost. A listener that
      // holds the channel back leaves its next message waiting on the link;
      // the other channels go on.
      held_[channel].store(true, std::memory_order_relaxed);
      // Whoever changes held_ from true to false starts the header read, so it is started once,
      // either here or in ResumeMessages. If the listener holds the channel back, the exchange is
      // skipped and held_ stays true until the resume.
      if (DeliverPayload(channel, buffer, size) && held_[channel].exchange(false)) {
        StartHeaderRead(channel);
      }
      // The shared buffer is reused from here on, so a listener must not keep the payload pointer
      // after it returns.
      StartNextQueuedPayloadRead();
      return;
    case ReadState::kIdle:
      break;
  }
  PW_CRASH("Read result callback executed while in ReadState::kIdle");
}

// Returns false only when the listener holds the channel back. The payload is not delivered a
// second time, so a listener that does this has to keep what it needs.
bool PellakAdapter::DeliverPayload(uint8_t channel, const uint8_t* payload, uint32_t size) {
  if (channel == 0) {
    // The comms channel echoes what it receives.
    (void)SendMessage(0, payload, size);
    return true;
  }
  MessageListener* listener = FindMessageListener(channel);
  if (listener == nullptr) {
    g_no_listener_stat.Add();
    VEK_LOG_REFUSAL(g_no_listener_log, pw::chrono::SystemClock::now().time_since_epoch(),
                    PW_LOG_WARN, "korrima(MCU) - no listener provided for channel %d", channel);
    // The message is dropped, but the channel goes on reading; otherwise nothing would ever resume
    // it.
    return true;
  }
  // Only Unavailable holds the channel; any other error counts as taken.
  return !listener->DoOnMessage(channel, payload, size).IsUnavailable();
}

// Does nothing for a channel that is not held, so a repeated call cannot start a second header
// read.
void PellakAdapter::ResumeMessages(uint8_t channel) {
  if (channel >= kNumberChannels || !held_[channel].exchange(false)) return;
  // The result comes on the callback thread; a channel that closed
  // meanwhile starts its read when it opens again.
  StartHeaderRead(channel);
}

void PellakAdapter::HandleWriteResult(uint8_t channel_id, bool success) {
  std::lock_guard lock(tx_mutex_);
  PW_CHECK(channel_id < kNumberChannels);
  if (!success) {
    PW_LOG_WARN("korrima(MCU) - channel %d closed during write", channel_id);
    in_flight_[channel_id] = 0;  // sent again once the channel reopens
    in_flight_bytes_[channel_id] = 0;
    return;
  }
  // Removes exactly the bytes that were written; messages added meanwhile stay behind them. The
  // in-flight values must be cleared before WriteQueue, which returns at once while they are set.
  tx_queues_.Discard(channel_id, in_flight_bytes_[channel_id]);
  tracker_.UpdateSendCompleteStats(channel_id, in_flight_[channel_id]);
  in_flight_[channel_id] = 0;
  in_flight_bytes_[channel_id] = 0;
  WriteQueue(channel_id);
}

// --- Sending ----------------------------------------------------------------------------

pw::Status PellakAdapter::SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) {
  if (channel >= kNumberChannels) {
    PW_LOG_ERROR("Invalid channel: %u", channel);
    return pw::Status::InvalidArgument();
  }
  // The size has to fit the single length byte, and zero would make a receiver like
  // HandleReadResult close the channel.
  if (size == 0 || size > kMaxMessageSize || bytes == nullptr) {
    PW_LOG_ERROR("Invalid msg_size on channel %u: %u", channel, static_cast<unsigned>(size));
    return pw::Status::InvalidArgument();
  }
  // A message of three bytes A, B, C becomes 3, A, B, C. It is put together before the lock is
  // taken, which keeps the locked part short.
  uint8_t wire[kMaxMessageSize + 1];
  wire[0] = static_cast<uint8_t>(size);
  std::memcpy(&wire[1], bytes, size);

  std::lock_guard lock(tx_mutex_);
  if (!tx_queues_.Push(channel, wire, size + 1)) {
    // The peer does not take the channel's messages as fast as they come.
    tracker_.UpdateSendRefusedStats(channel);
    // Logs the first refusal of a run, and the total once a message is accepted again: 40 refusals
    // in a row give two lines, not 40.
    if (refused_run_[channel]++ == 0) {
      PW_LOG_WARN("korrima(MCU) - channel %u send queue full (%u bytes): refusing messages",
                  channel, static_cast<unsigned>(tx_queues_.bytes(channel)));
    }
    return pw::Status::ResourceExhausted();
  }
  if (refused_run_[channel] != 0) {
    PW_LOG_WARN("korrima(MCU) - channel %u takes messages again after refusing %u", channel,
                static_cast<unsigned>(refused_run_[channel]));
    refused_run_[channel] = 0;
  }
  tracker_.UpdateSendStats(channel);
  // Does nothing if a write is in flight or the channel is closed; HandleWriteResult or
  // HandleOpened sends the message later. An OK status therefore means queued, not delivered.
  WriteQueue(channel);
  return pw::OkStatus();
}

size_t PellakAdapter::send_queue_bytes(uint8_t channel) {
  std::lock_guard lock(tx_mutex_);
  return tx_queues_.bytes(channel);
}

uint16_t PellakAdapter::send_pool_free_blocks() {
  std::lock_guard lock(tx_mutex_);
  return tx_queues_.free_blocks();
}

// Must be called with tx_mutex_ held. A channel has one write in flight at a time, and its buffer
// in tx_buffers_ belongs to that write until the result arrives.
void PellakAdapter::WriteQueue(uint8_t channel) {
  if (in_flight_[channel] != 0 || tx_queues_.bytes(channel) == 0) return;
  uint8_t* buffer = tx_buffers_[channel].data();
  // Peek copies the bytes and leaves them in the queue, which is what makes it possible to repeat
  // a failed write.
  const size_t peeked = tx_queues_.Peek(channel, buffer, kMaxWriteBytes);
  // The whole messages among the bytes copied.
  size_t current_buffer_size = 0;
  uint16_t count = 0;
  while (current_buffer_size < peeked) {
    // Each message takes its length byte plus its payload. If 10 bytes were copied and the payload
    // lengths are 4, 3 and 5, the messages take 5, 4 and 6 bytes: the first two make 9, the third
    // would end at 15, so two messages go out and the third waits.
    const size_t length = size_t{1} + buffer[current_buffer_size];
    if (current_buffer_size + length > peeked) break;
    current_buffer_size += length;
    ++count;
  }
  // Holds as long as kMaxWriteBytes has room for the longest message with its length byte.
  PW_CHECK(current_buffer_size > 0);
  in_flight_[channel] = count;
  in_flight_bytes_[channel] = static_cast<uint16_t>(current_buffer_size);
  if (!krm_StreamingChannel_Write(&channels_[channel], buffer,
                                  static_cast<uint32_t>(current_buffer_size))) {
    in_flight_[channel] = 0;  // not open: the messages wait for it
    in_flight_bytes_[channel] = 0;
  }
}

// --- Listeners --------------------------------------------------------------------------

pw::Status PellakAdapter::AddMessageListener(MessageService service, MessageListener* listener) {
  PW_CHECK(service < MessageService::kNumServices, "Unknown service %d", static_cast<int>(service));
  VEK_LOG_REFUSAL(listener_change_log_[static_cast<size_t>(service)],
                  pw::chrono::SystemClock::now().time_since_epoch(), PW_LOG_DEBUG,
                  "korrima(MCU) - Register Listener for service %d", static_cast<int>(service));
  // Replaces any listener the service already had.
  listeners_[static_cast<size_t>(service)].store(listener);
  return pw::OkStatus();
}

void PellakAdapter::RemoveMessageListener(MessageService service, MessageListener* listener) {
  PW_CHECK(service < MessageService::kNumServices, "Unknown service %d", static_cast<int>(service));
  VEK_LOG_REFUSAL(listener_change_log_[static_cast<size_t>(service)],
                  pw::chrono::SystemClock::now().time_since_epoch(), PW_LOG_DEBUG,
                  "korrima(MCU) - Remove Listener for service %d", static_cast<int>(service));
  // Only the listener in place may be removed; naming another one, such as one that has since been
  // replaced, is fatal.
  PW_CHECK(listeners_[static_cast<size_t>(service)] == listener);
  listeners_[static_cast<size_t>(service)].store(nullptr);
}

// Null stands both for a channel that belongs to no service and for a service without a listener;
// DeliverPayload treats the two alike.
PellakTransport::MessageListener* PellakAdapter::FindMessageListener(uint8_t channel) const {
  const MessageService service = ServiceOfChannel(channel);
  if (service == MessageService::kNumServices) return nullptr;
  return listeners_[static_cast<size_t>(service)].load();
}

}  // namespace vek::mf_services::ap
