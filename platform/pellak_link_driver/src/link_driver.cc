// The initiator's transactions and the peer of the MCU's logical-link layer.

#include "pellak/link_driver.h"

#include <cstdio>
#include <cstring>

#include "hostsim/clock.h"
#include "hostsim/crc32.h"

namespace pellak {
namespace {

using vek::mf_services::ap::kMessageServiceChannels;
using vek::mf_services::ap::ServiceOfChannel;

// The frames' 16-bit check: the CRC-32 of zlib, folded.
uint16_t Check(const void* data, uint32_t size) {
  return krm_llc_FoldCrc32(hostsim::Crc32(0, data, size));
}

uint8_t PriorityOf(uint8_t channel) {
  return kMessageServiceChannels[static_cast<size_t>(ServiceOfChannel(channel))].priority;
}

// Space kept free beyond the full mark: the two DATA frames that may be in
// flight when the MCU learns that a channel is full.
constexpr uint32_t kInFlightMargin = 2 * krm_llc_kMaxPayload;

}  // namespace

struct LinkDriver::Channel {
  bool local_open = false;
  bool bounce = false;     // the MCU saw it open and must see it closed before it opens again
  bool sent_open = false;  // what our last STATUS said
  bool remote_open = false;
  // Our close reached an MCU that had the channel open: the MCU answers by
  // closing its end (its open bit falls), and only then opens it again.
  // Until that answer, what it sends on the channel belongs to the stream
  // we closed, and what we would send would land in that stream too.
  bool close_answer_pending = false;
  // The MCU closed its end while this end had it open: this end drops its
  // open bit in answer, which ends the MCU's close, and raises it again if
  // the channel is still open here. The MCU does not answer this drop.
  bool answer_close = false;
  bool remote_full = false;
  std::deque<Bytes> tx;      // messages in their wire form (length byte, payload)
  size_t tx_offset = 0;      // bytes of the front message already sent
  size_t tx_bytes = 0;       // the wire bytes of `tx`
  bool room_wanted = false;  // a sender was told there was no room
  Bytes rx_partial;
  std::deque<Bytes> rx;
  uint32_t rx_bytes = 0;
  bool full_announced = false;

  // The stream starts again at a message boundary.
  void ResetStreams() {
    rx_partial.clear();
    if (tx_offset > 0) {
      tx_bytes -= tx.front().size();
      tx.pop_front();
      tx_offset = 0;
    }
  }
};

// The link layer of this end. Guarded by the driver's mutex.
class LinkDriver::Peer {
 public:
  Peer(const Options& options, LinkStats& stats) : options_(options), stats_(stats) {}

  std::array<Channel, kChannels>& channels() { return channels_; }

  bool HasWork() const {
    return !init_sent_ || awaiting_ack_ || retransmit_ > 0 || last_failed_ || status_pending_ ||
           send_empty_next_ || NextDataChannel() >= 0;
  }

  void MarkStatusPending() { status_pending_ = true; }

  const krm_llc_Frame& Prepare() {
    // A transaction that brought no frame in sequence (it failed, or the
    // frame was lost, damaged, out of sequence or sent again) starts the
    // count again.
    fresh_run_ = fresh_ ? fresh_run_ + 1 : 0;
    fresh_ = false;
    data_allowed_ = fresh_run_ >= kFreshRunForData;
    if (last_failed_ && last_ != nullptr) {
      last_failed_ = false;
      return *last_;
    }
    last_failed_ = false;
    prepared_ = true;
    last_ = &Choose();
    return *last_;
  }

  void TransactionFailed() {
    if (prepared_) last_failed_ = true;
  }

  // Returns the channels whose state or messages changed.
  void Process(const krm_llc_Frame& frame, std::vector<uint8_t>& changed) {
    prepared_ = false;
    const uint8_t type = krm_llc_Frame_Type(frame);
    if (!krm_llc_Frame_CheckOk(frame, &Check) || !krm_llc_Frame_LengthValid(frame)) {
      ++stats_.invalid_received;
      // Before the MCU's INIT nothing is numbered yet: the INIT rules send
      // this end's INIT again.
      if (peer_init_received_ && retransmit_ == 0) retransmit_ = 1;
      ack_ = false;
      awaiting_ack_ = true;
      return;
    }
    ack_ = true;
    ++stats_.frames_received[type];
    if (type == krm_llc_FrameType_Init) {
      ProcessInit(frame, changed);
      return;
    }
    if (!peer_init_received_) return;

    send_empty_next_ = false;
    const uint8_t e = expected_;
    const uint8_t s = krm_llc_Frame_TxSequence(frame);
    bool drop = false;
    bool fatal = false;
    if (s == e) {
      expected_ = (e + 1) & 3;
    } else if (s == ((e + 1) & 3) || s == ((e + 3) & 3)) {
      ++stats_.sequence_mismatches;
      awaiting_ack_ = true;
      send_empty_next_ = true;
      drop = true;
    } else {
      fatal = true;
    }
    const uint8_t a = krm_llc_Frame_AckSequence(frame);
    const uint8_t last = LastSequence();
    peer_expects_ = a;
    peer_acks_known_ = true;
    if (a == last || a == ((last + 1) & 3)) {
      if (retransmit_ > 0) --retransmit_;
    } else if (frames_in_flight_ == 2 && krm_llc_Frame_TxSequence(tx_[tx_index_ ^ 1]) == a) {
      retransmit_ = 2;
      ++stats_.retransmissions;
    } else {
      fatal = true;
    }
    if (fatal) {
      ReInit();
      return;
    }
    if (drop) return;
    fresh_ = true;
    if (type == krm_llc_FrameType_Data) ProcessData(frame, changed);
    if (type == krm_llc_FrameType_Status) ProcessStatus(frame, changed);
  }

  // Channels whose sender waits for room and now has it.
  void TakeRoomChanges(std::vector<uint8_t>& changed) {
    for (uint8_t c = 0; c < kChannels; ++c) {
      Channel& ch = channels_[c];
      if (ch.room_wanted && HasSendRoom(ch)) {
        ch.room_wanted = false;
        changed.push_back(c);
      }
    }
  }
  bool HasSendRoom(const Channel& ch) const { return ch.tx_bytes < options_.send_capacity; }

  // A message left the channel's receive queue.
  void Consumed(Channel& ch, size_t size) {
    ch.rx_bytes -= static_cast<uint32_t>(size);
    if (ch.full_announced && !Full(ch)) status_pending_ = true;
  }

 private:
  uint8_t LastSequence() const {
    return tx_index_ < 0 ? 3 : krm_llc_Frame_TxSequence(tx_[tx_index_]);
  }

  bool Full(const Channel& ch) const {
    return ch.rx_bytes + kInFlightMargin > options_.receive_capacity;
  }

  bool Sendable(uint8_t c) const {
    const Channel& ch = channels_[c];
    return ch.local_open && !ch.bounce && !ch.close_answer_pending && !ch.answer_close &&
           ch.sent_open && ch.remote_open && !ch.remote_full && !ch.tx.empty();
  }

  // Highest priority first; among equals, the one after the last served.
  int NextDataChannel() const {
    int best = -1;
    for (size_t i = 1; i <= kChannels; ++i) {
      const uint8_t c = static_cast<uint8_t>((last_served_ + i) % kChannels);
      if (!Sendable(c)) continue;
      if (best < 0 || PriorityOf(c) > PriorityOf(static_cast<uint8_t>(best))) best = c;
    }
    return best;
  }

  krm_llc_Frame& NextBuffer() {
    tx_index_ = (tx_index_ + 1) % 2;
    if (frames_in_flight_ < 2) ++frames_in_flight_;
    return tx_[tx_index_];
  }

  uint8_t AckBit() const { return ack_ ? krm_llc_kHeaderAck : 0; }

  krm_llc_Frame& Seal(krm_llc_Frame& frame, uint8_t sequence) {
    krm_llc_Frame_Seal(frame, sequence, expected_, &Check);
    last_type_ = krm_llc_Frame_Type(frame);
    ++stats_.frames_sent[last_type_];
    return frame;
  }

  krm_llc_Frame& Choose() {
    if (!init_sent_) return Init();
    if (retransmit_ > 0) {
      krm_llc_Frame& frame = tx_[(tx_index_ + 2 - (retransmit_ - 1)) % 2];
      frame.header.header =
          static_cast<uint8_t>((frame.header.header & ~krm_llc_kHeaderAck) | AckBit());
      if (krm_llc_Frame_Type(frame) == krm_llc_FrameType_Init && peer_init_received_) {
        frame.header.header |= krm_llc_kHeaderPeerInitSeen;
      }
      krm_llc_Frame_Seal(frame, krm_llc_Frame_TxSequence(frame), expected_, &Check);
      return frame;
    }
    // At most two frames wait for the MCU's acknowledgement: with a third
    // the numbers could no longer tell old from new. (A frame from the MCU
    // that never arrived may have carried the acknowledgement.) The last
    // frame goes again: whatever the MCU has, it is at most one off, and its
    // answer says what is missing.
    if (peer_acks_known_ && frames_in_flight_ == 2 &&
        ((LastSequence() + 1 - peer_expects_) & 3) >= 2) {
      retransmit_ = 1;
      ++stats_.retransmissions;
      return Choose();
    }
    const uint8_t sequence = (LastSequence() + 1) & 3;
    if (!peer_init_received_) {
      if (empty_counter_ < 10) {
        ++empty_counter_;
        return Empty(sequence);
      }
      empty_counter_ = 0;
      return Init();
    }
    if (status_pending_) return Status(sequence);
    if (send_empty_next_) {
      send_empty_next_ = false;
      return Empty(sequence);
    }
    // New data only while the MCU's receive state is known to be current.
    const int c = data_allowed_ ? NextDataChannel() : -1;
    if (c >= 0) return Data(static_cast<uint8_t>(c), sequence);
    awaiting_ack_ = false;
    return Empty(sequence);
  }

  krm_llc_Frame& Init() {
    // The MCU answers an INIT by closing every channel it saw open here,
    // without necessarily showing the close in a STATUS: no answer to wait
    // for, and no close to show it first. (A restarted MCU saw nothing open
    // here at all.) The next STATUS tells it what is open now.
    ForgetCloseAnswers();
    for (Channel& ch : channels_) {
      ch.bounce = false;
      ch.answer_close = false;
      ch.sent_open = false;
    }
    status_pending_ = true;
    peer_acks_known_ = false;
    tx_index_ = -1;
    retransmit_ = 0;
    frames_in_flight_ = 0;
    krm_llc_Frame& frame = NextBuffer();
    // This end numbers its frames: the INIT offers sequence numbering.
    uint8_t header = krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | AckBit();
    if (peer_init_received_) header |= krm_llc_kHeaderPeerInitSeen;
    krm_llc_Frame_Start(frame, header, 0, 1);
    frame.payload[0] = krm_llc_kProtocolVersion;
    init_sent_ = true;
    awaiting_ack_ = true;
    return Seal(frame, 0);
  }

  krm_llc_Frame& Empty(uint8_t sequence) {
    krm_llc_Frame& frame = NextBuffer();
    krm_llc_Frame_Start(frame, krm_llc_FrameType_Empty | AckBit(), 0, 1);
    return Seal(frame, sequence);
  }

  krm_llc_Frame& Status(uint8_t sequence) {
    krm_llc_Status status{};
    bool again = false;
    for (uint8_t c = 0; c < kChannels; ++c) {
      Channel& ch = channels_[c];
      bool open = ch.local_open;
      if (ch.bounce) {
        open = false;
        ch.bounce = false;
        again = again || ch.local_open;
      }
      // Dropping the bit in answer to the MCU's close asks for no answer:
      // the MCU's close ends with it.
      const bool answering = ch.answer_close;
      if (answering) {
        open = false;
        ch.answer_close = false;
        again = again || ch.local_open;
      }
      if (ch.sent_open && !open && ch.remote_open && !answering) ch.close_answer_pending = true;
      ch.sent_open = open;
      krm_llc_Status_SetOpen(status, c, open);
      ch.full_announced = open && Full(ch);
      krm_llc_Status_SetRxFull(status, c, ch.full_announced);
    }
    status_pending_ = again;
    awaiting_ack_ = true;
    krm_llc_Frame& frame = NextBuffer();
    krm_llc_Frame_Start(frame, krm_llc_FrameType_Status | AckBit(), 0, krm_llc_kStatusSize);
    std::memcpy(frame.payload, status.bits, krm_llc_kStatusSize);
    return Seal(frame, sequence);
  }

  krm_llc_Frame& Data(uint8_t c, uint8_t sequence) {
    Channel& ch = channels_[c];
    krm_llc_Frame& frame = NextBuffer();
    krm_llc_Frame_Start(frame, krm_llc_FrameType_Data | AckBit(), c, 1);
    uint32_t size = 0;
    while (size < krm_llc_kMaxPayload && !ch.tx.empty()) {
      const Bytes& message = ch.tx.front();
      const size_t take =
          std::min<size_t>(krm_llc_kMaxPayload - size, message.size() - ch.tx_offset);
      std::memcpy(frame.payload + size, message.data() + ch.tx_offset, take);
      size += static_cast<uint32_t>(take);
      ch.tx_offset += take;
      if (ch.tx_offset == message.size()) {
        ch.tx_bytes -= message.size();
        ch.tx.pop_front();
        ch.tx_offset = 0;
        ++stats_.messages_sent;
      }
    }
    frame.header.length_minus_one[0] = static_cast<uint8_t>((size - 1) & 0xFF);
    frame.header.length_minus_one[1] = static_cast<uint8_t>((size - 1) >> 8);
    last_served_ = c;
    awaiting_ack_ = true;
    return Seal(frame, sequence);
  }

  void ProcessInit(const krm_llc_Frame& frame, std::vector<uint8_t>& changed) {
    if (frame.payload[0] != krm_llc_kProtocolVersion) return;
    if (!(frame.header.header & krm_llc_kHeaderPeerInitSeen) &&
        last_type_ != krm_llc_FrameType_Init) {
      init_sent_ = false;
    }
    // The MCU has this end's INIT and acknowledges it: the INIT waiting to
    // go again has arrived. Only a frame other than an INIT counts as an
    // acknowledgement otherwise, and two ends that each wait for one would
    // send each other INITs for ever.
    if ((frame.header.header & krm_llc_kHeaderPeerInitSeen) && retransmit_ > 0 && tx_index_ >= 0 &&
        krm_llc_Frame_Type(tx_[tx_index_]) == krm_llc_FrameType_Init &&
        krm_llc_Frame_AckSequence(frame) == ((LastSequence() + 1) & 3)) {
      retransmit_ = 0;
    }
    empty_counter_ = 0;
    peer_init_received_ = true;
    peer_acks_known_ = false;
    expected_ = (krm_llc_Frame_TxSequence(frame) + 1) & 3;
    awaiting_ack_ = true;
    status_pending_ = true;
    ForgetCloseAnswers();
    // The MCU closed the channels it had open: their streams start again.
    for (uint8_t c = 0; c < kChannels; ++c) {
      if (!channels_[c].remote_open) continue;
      channels_[c].ResetStreams();
      changed.push_back(c);
    }
  }

  void ProcessData(const krm_llc_Frame& frame, std::vector<uint8_t>& changed) {
    const uint8_t c = frame.header.channel;
    if (c >= kChannels || !channels_[c].local_open) return;
    Channel& ch = channels_[c];
    // Still the stream this end closed: nobody reads it any more.
    if (ch.bounce || ch.close_answer_pending || ch.answer_close) return;
    const uint32_t length = krm_llc_Frame_Length(frame);
    bool delivered = false;
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t byte = frame.payload[i];
      if (ch.rx_partial.empty() && byte == 0) {
        std::fprintf(stderr, "pellak: zero length byte on channel %u\n", c);
        continue;
      }
      ch.rx_partial.push_back(byte);
      if (ch.rx_partial.size() == static_cast<size_t>(ch.rx_partial[0]) + 1) {
        ch.rx.emplace_back(ch.rx_partial.begin() + 1, ch.rx_partial.end());
        ch.rx_bytes += ch.rx_partial[0];
        ch.rx_partial.clear();
        ++stats_.messages_received;
        delivered = true;
      }
    }
    if (delivered) changed.push_back(c);
    if (!ch.full_announced && Full(ch)) status_pending_ = true;
  }

  void ProcessStatus(const krm_llc_Frame& frame, std::vector<uint8_t>& changed) {
    krm_llc_Status status;
    std::memcpy(status.bits, frame.payload, krm_llc_kStatusSize);
    for (uint8_t c = 0; c < kChannels; ++c) {
      Channel& ch = channels_[c];
      const bool open = krm_llc_Status_Open(status, c);
      if (open != ch.remote_open) {
        ch.ResetStreams();
        changed.push_back(c);
      }
      if (ch.remote_open && !open) {
        if (ch.close_answer_pending) {
          // The MCU's answer to this end's close.
          ch.close_answer_pending = false;
        } else if (ch.sent_open) {
          // The MCU closed the channel: its close ends when this end's open
          // bit falls, and only then does the MCU see the channel open again.
          ch.answer_close = true;
          status_pending_ = true;
          ++stats_.closes_answered;
        }
      }
      if (!open) ch.close_answer_pending = false;
      ch.remote_open = open;
      const bool full = krm_llc_Status_RxFull(status, c);
      if (full && !ch.remote_full) ++stats_.mcu_full;
      ch.remote_full = full;
    }
  }

  // An INIT ends every close in progress at both ends.
  void ForgetCloseAnswers() {
    for (Channel& ch : channels_) {
      ch.close_answer_pending = false;
      ch.answer_close = false;
    }
  }

  void ReInit() {
    ++stats_.reinitialisations;
    init_sent_ = false;
    awaiting_ack_ = false;
    retransmit_ = 0;
    last_failed_ = false;
    frames_in_flight_ = 0;
    send_empty_next_ = false;
    empty_counter_ = 0;
    ack_ = true;
    tx_index_ = -1;
  }

  const Options& options_;
  LinkStats& stats_;
  std::array<Channel, kChannels> channels_;
  krm_llc_Frame tx_[2];
  int tx_index_ = -1;
  const krm_llc_Frame* last_ = nullptr;
  uint8_t frames_in_flight_ = 0;
  bool init_sent_ = false;
  bool peer_init_received_ = false;
  bool ack_ = true;
  bool awaiting_ack_ = false;
  bool last_failed_ = false;
  bool prepared_ = false;
  bool send_empty_next_ = false;
  bool status_pending_ = false;
  uint8_t retransmit_ = 0;
  uint8_t expected_ = 0;
  uint8_t last_type_ = 0;
  uint32_t empty_counter_ = 0;
  uint8_t last_served_ = 0;
  uint8_t peer_expects_ = 0;  // the MCU's last acknowledgement
  bool peer_acks_known_ = false;
  // Transactions in a row whose frame from the MCU arrived intact and in
  // sequence (the one under way not counted yet), and whether the last did.
  // After a loss the MCU may first send again up to two older frames, which
  // show an older receive state than its next new frame: two such
  // transactions in a row mean that it is sending new frames again.
  static constexpr uint32_t kFreshRunForData = 2;
  uint32_t fresh_run_ = 0;
  bool fresh_ = false;
  // The frame being chosen may carry new DATA.
  bool data_allowed_ = false;
};

// --- The driver ----------------------------------------------------------------------

LinkDriver::LinkDriver(InitiatorPort& port, Options options)
    : port_(port), options_(std::move(options)), random_(options_.faults.seed) {
  peer_ = std::make_unique<Peer>(options_, stats_);
  alarm_ = hostsim::VirtualClock::Get().CreateAlarm([this] {
    std::lock_guard lock(mutex_);
    alarm_fired_ = true;
    NotifyChanged();
  });
}

LinkDriver::~LinkDriver() {
  Stop();
  hostsim::VirtualClock::Get().CancelAlarm(alarm_);
}

void LinkDriver::Start() {
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    stop_ = false;
  }
  // Set without the lock: the port holds its own while a listener runs.
  port_.SetResponderSignalListener([this](bool active) {
    std::lock_guard lock(mutex_);
    if (responder_active_ && !active) ++responder_falls_;
    responder_active_ = active;
    NotifyChanged();
  });
  std::lock_guard lock(mutex_);
  responder_active_ = port_.ResponderSignal();
  thread_ = std::thread([this] { Run(); });
}

void LinkDriver::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stop_ = true;
    NotifyChanged();
  }
  thread_.join();
  port_.SetResponderSignalListener(nullptr);
  std::lock_guard lock(mutex_);
  running_ = false;
}

void LinkDriver::OpenChannel(uint8_t channel) {
  if (channel >= kChannels) return;
  {
    std::lock_guard lock(mutex_);
    Channel& ch = peer_->channels()[channel];
    if (ch.local_open) return;
    ch.local_open = true;
    peer_->MarkStatusPending();
    NotifyChanged();
  }
}

void LinkDriver::CloseChannel(uint8_t channel) {
  if (channel >= kChannels) return;
  std::lock_guard lock(mutex_);
  Channel& ch = peer_->channels()[channel];
  if (!ch.local_open) return;
  ch.local_open = false;
  ch.bounce = ch.sent_open;
  ch.tx.clear();
  ch.tx_offset = 0;
  ch.tx_bytes = 0;
  ch.room_wanted = false;
  ch.rx.clear();
  ch.rx_partial.clear();
  ch.rx_bytes = 0;
  peer_->MarkStatusPending();
  NotifyChanged();
}

bool LinkDriver::IsConnected(uint8_t channel) {
  if (channel >= kChannels) return false;
  std::lock_guard lock(mutex_);
  const Channel& ch = peer_->channels()[channel];
  return ch.local_open && ch.sent_open && !ch.bounce && !ch.close_answer_pending &&
         !ch.answer_close && ch.remote_open;
}

bool LinkDriver::Send(uint8_t channel, const uint8_t* data, size_t size) {
  if (channel >= kChannels || size == 0 || size > 255) return false;
  std::lock_guard lock(mutex_);
  Channel& ch = peer_->channels()[channel];
  if (!ch.local_open) return false;
  if (!peer_->HasSendRoom(ch)) {
    ch.room_wanted = true;
    return false;
  }
  Bytes wire(size + 1);
  wire[0] = static_cast<uint8_t>(size);
  std::memcpy(wire.data() + 1, data, size);
  ch.tx_bytes += wire.size();
  ch.tx.push_back(std::move(wire));
  NotifyChanged();
  return true;
}

bool LinkDriver::HasSendRoom(uint8_t channel) {
  if (channel >= kChannels) return false;
  std::lock_guard lock(mutex_);
  Channel& ch = peer_->channels()[channel];
  if (peer_->HasSendRoom(ch)) return true;
  ch.room_wanted = true;
  return false;
}

std::optional<Bytes> LinkDriver::Receive(uint8_t channel) {
  if (channel >= kChannels) return std::nullopt;
  std::lock_guard lock(mutex_);
  Channel& ch = peer_->channels()[channel];
  if (ch.rx.empty()) return std::nullopt;
  Bytes message = std::move(ch.rx.front());
  ch.rx.pop_front();
  peer_->Consumed(ch, message.size());
  NotifyChanged();
  return message;
}

void LinkDriver::SetChannelListener(std::function<void(uint8_t)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool LinkDriver::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  while (true) {
    // The condition is looked at without the lock (it may take it): a change
    // made meanwhile is seen by its count instead of being waited for.
    const uint64_t seen = changes_;
    lock.unlock();
    if (condition()) return true;
    lock.lock();
    if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
      lock.unlock();
      return condition();
    }
  }
}

void LinkDriver::NotifyChanged() {
  ++changes_;
  changed_.notify_all();
}

LinkStats LinkDriver::stats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

void LinkDriver::SetFaults(const FaultPlan& faults) {
  std::lock_guard lock(mutex_);
  options_.faults = faults;
  random_.seed(faults.seed);
}

bool LinkDriver::HasWork() { return responder_active_ || peer_->HasWork(); }

bool LinkDriver::WaitResponder(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& condition) {
  auto& clock = hostsim::VirtualClock::Get();
  alarm_fired_ = false;
  clock.SetAlarm(alarm_, clock.Now() + options_.timeout_ticks);
  changed_.wait(lock, [&] { return stop_ || condition() || alarm_fired_; });
  clock.CancelAlarm(alarm_);
  return condition();
}

void LinkDriver::Run() {
  krm_llc_Frame to_mcu;
  krm_llc_Frame from_mcu;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::unique_lock lock(mutex_);
  // The wire is driven without the lock: the MCU's side runs on this thread.
  auto signal = [&](bool active) {
    lock.unlock();
    port_.SetInitiatorSignal(active);
    lock.lock();
  };
  while (true) {
    changed_.wait(lock, [&] { return stop_ || HasWork(); });
    if (stop_) break;
    to_mcu = peer_->Prepare();
    const FaultPlan faults = options_.faults;
    const bool abandon = chance(random_) < faults.abandon;
    const bool lose_to_mcu = chance(random_) < faults.drop_to_mcu;

    // The responder's signal may fall and rise again before this thread
    // looks: its ends are counted.
    const auto active = [&] { return responder_active_; };
    signal(true);
    uint64_t falls = responder_falls_;
    if (!WaitResponder(lock, active) || abandon) {
      // No transfer: the MCU sees the transaction end early.
      falls = responder_falls_;
      const bool raised = responder_active_;
      signal(false);
      ++stats_.failed_transactions;
      if (abandon) ++stats_.abandoned;
      peer_->TransactionFailed();
      if (raised) WaitResponder(lock, [&] { return responder_falls_ > falls; });
      continue;
    }
    falls = responder_falls_;
    krm_llc_Frame wire = to_mcu;
    if (chance(random_) < faults.corrupt_to_mcu) {
      reinterpret_cast<uint8_t*>(&wire)[random_() % sizeof(wire)] ^=
          static_cast<uint8_t>(1u << (random_() % 8));
      ++stats_.corrupted_to_mcu;
    }
    if (lose_to_mcu) ++stats_.dropped_to_mcu;
    lock.unlock();
    const auto* out = reinterpret_cast<const uint8_t*>(&wire);
    auto* in = reinterpret_cast<uint8_t*>(&from_mcu);
    const bool wired = lose_to_mcu ? port_.TransferLost(out, in, sizeof(from_mcu))
                                   : port_.Transfer(out, in, sizeof(from_mcu));
    lock.lock();
    WaitResponder(lock, [&] { return responder_falls_ > falls; });
    signal(false);
    ++stats_.transactions;
    if (!wired) {
      peer_->TransactionFailed();
      continue;
    }
    if (chance(random_) < faults.corrupt_from_mcu) {
      reinterpret_cast<uint8_t*>(&from_mcu)[random_() % sizeof(from_mcu)] ^=
          static_cast<uint8_t>(1u << (random_() % 8));
      ++stats_.corrupted_from_mcu;
    }
    if (options_.capture) options_.capture(wire, from_mcu);
    if (chance(random_) < faults.drop_from_mcu) {
      ++stats_.dropped_from_mcu;
      continue;
    }
    std::vector<uint8_t> changed;
    peer_->Process(from_mcu, changed);
    peer_->TakeRoomChanges(changed);
    NotifyChanged();
    if (!changed.empty() && listener_) {
      auto listener = listener_;
      lock.unlock();
      for (uint8_t c : changed) listener(c);
      lock.lock();
    }
  }
}

}  // namespace pellak
