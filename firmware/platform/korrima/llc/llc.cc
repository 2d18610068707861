// Carries many channels over one link by choosing a single frame for each exchange with the peer
// and taking in the frame that came back. The MAC asks whether there is something to send, fetches
// buffers through PrepareBuffers, and then reports the outcome to ProcessRxData or
// HandleTransactionFailure. Endpoints announce data, space, opening and removal under the channel
// mutex, which leaves marks that ChooseFrame turns into STATUS and DATA frames. Endpoint callbacks
// and removals are queued under the callback mutex and run by ExecuteCallbacks through the proxy.
// Where both mutexes are held, the channel mutex is taken first.
#define PW_LOG_MODULE_NAME "KRM"

#include "krm/llc/llc.h"

#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace {

constexpr uint8_t kPendingNone = 0;
constexpr uint8_t kPendingOpen = 1;
constexpr uint8_t kPendingClose = 2;

krm_llc_Config& Config(krm_llc_Llc* llc) { return *llc->config; }

void Event(krm_llc_Llc* llc, krm_llc_ClientEvent event) {
  auto& c = Config(llc);
  if (c.client_callback != nullptr) c.client_callback(c.client_context, event);
}

void WakeMac(krm_llc_Llc* llc) { llc->mac.functions->SignalTxDataAvailable(llc->mac.handle); }

bool Registered(const krm_llc_Llc* llc, uint8_t number) {
  return llc->local_channels[number].functions != nullptr;
}

// Copies the function table and handle, which together identify the endpoint after its slot has
// been cleared or taken by another.
krm_llc_Channel ChannelOf(const krm_llc_Llc* llc, uint8_t number) {
  return {llc->local_channels[number].functions, llc->local_channels[number].handle};
}

bool Get(const krm_llc_ChannelMask& m, uint8_t c) { return krm_llc_ChannelMask_Get(m, c); }
void Set(krm_llc_ChannelMask& m, uint8_t c, bool v) { krm_llc_ChannelMask_Set(m, c, v); }

// --- Pending open/close (channel mutex held) -----------------------------------------

uint8_t& Current(krm_llc_Llc* llc, uint8_t c) { return llc->pending[llc->current_pending][c]; }
// The table for the STATUS after the coming one. BuildStatus swaps the two tables by flipping
// current_pending.
uint8_t& Next(krm_llc_Llc* llc, uint8_t c) { return llc->pending[llc->current_pending ^ 1][c]; }

// Needed after entries were cleared directly, without PendingUpdate keeping the counts.
// BuildStatus relies on the counts to know whether another STATUS has to follow.
void RecountPending(krm_llc_Llc* llc) {
  for (int t = 0; t < 2; ++t) {
    uint16_t count = 0;
    for (uint32_t c = 0; c < krm_llc_kChannels; ++c) count += llc->pending[t][c] != kPendingNone;
    llc->pending_count[t] = count;
  }
}

// Merges a request with those still waiting, so that the peer sees the changes in order. A close
// followed by an open needs two STATUS frames: in a single one the open bit would not be seen to
// fall. An open followed by a close cancels out, since the peer has heard of neither. For example,
// close, open, close leaves just the close in the current table and nothing in the next.
void PendingUpdate(krm_llc_Llc* llc, uint8_t c, uint8_t request) {
  uint8_t& current = Current(llc, c);
  uint8_t& next = Next(llc, c);
  if (current == kPendingNone && next == kPendingNone) {
    current = request;
    ++llc->pending_count[llc->current_pending];
  } else if (current == kPendingOpen && request == kPendingClose && next == kPendingNone) {
    current = kPendingNone;  // the open never goes out
    --llc->pending_count[llc->current_pending];
  } else if (current == kPendingClose && request == kPendingOpen && next == kPendingNone) {
    next = kPendingOpen;  // the close goes first, the open in the following STATUS
    ++llc->pending_count[llc->current_pending ^ 1];
  } else if (current == kPendingClose && request == kPendingClose && next == kPendingOpen) {
    next = kPendingNone;
    --llc->pending_count[llc->current_pending ^ 1];
  } else if (current == kPendingClose && request == kPendingClose && next == kPendingNone) {
    // Closing already (an open that had not gone out was withdrawn).
  } else {
    PW_LOG_ERROR("PendingUpdate error: State not allowed ( current %d next %d new %d)", current,
                 next, request);
  }
  Config(llc).status_update_pending = 1;
}

// --- Priority list (channel mutex held) ---------------------------------------------------

void ListAdd(krm_llc_Llc* llc, uint8_t c) {
  krm_llc_ChannelPriorityList_Add(&llc->priority_list, c);
  Config(llc).tx_data_available = 1;
}

// The flag follows the list: IsTxDataAvailable reads it without the mutex, and a flag left at 1 on
// an empty list would cost an exchange with nothing to send.
void ListRemove(krm_llc_Llc* llc, uint8_t c) {
  krm_llc_ChannelPriorityList_Remove(&llc->priority_list, c);
  if (llc->priority_list.number_channels_in_priority_list == 0) Config(llc).tx_data_available = 0;
}

bool Listed(const krm_llc_Llc* llc, uint8_t c) {
  return krm_llc_ChannelPriorityList_Contains(&llc->priority_list, c);
}

// --- Callbacks -----------------------------------------------------------------------------

// `remove`: the callback is to remove the channel (the mark shares the
// callback mutex with the callback thread, which takes it off).
void Notify(krm_llc_Llc* llc, uint8_t number, krm_llc_Channel channel, bool remove = false) {
  bool wake;
  {
    std::lock_guard lock(*Config(llc).callback_mutex);
    if (remove) Set(llc->remove_requested, number, true);
    // A channel has at most one node in the queue, so a pool with a node per channel cannot run
    // dry. Further notifications before the callback runs are merged into the first, while the
    // removal mark above is set either way.
    if (!Get(llc->callback_pending, number)) {
      krm_llc_CallbackNode* node = llc->available_nodes_pool_head_node;
      PW_CHECK_NOTNULL(node, "The LLC's callback node pool is empty");
      llc->available_nodes_pool_head_node = node->next;
      node->channel_number = number;
      node->channel = channel;
      node->next = nullptr;
      if (llc->callback_tail == nullptr) {
        llc->callback_head = node;
        Config(llc).callbacks_pending = 1;
      } else {
        llc->callback_tail->next = node;
      }
      llc->callback_tail = node;
      Set(llc->callback_pending, number, true);
    }
    // While ExecuteCallbacks is draining the queue it finds the new node by itself. It clears
    // executing_callbacks under this same mutex after seeing the queue empty, so a node is either
    // picked up by the loop or triggers a wake-up.
    wake = !llc->executing_callbacks;
  }
  if (wake) llc->proxy.functions->TriggerEventNotification(llc->proxy.handle);
}

// Asks for the channel's removal (channel mutex held). `expect_peer_close`:
// the peer still shows the channel open, so its open bit will fall in answer
// to our close.
void RequestRemoveLocked(krm_llc_Llc* llc, uint8_t number, bool expect_peer_close) {
  if (!Registered(llc, number)) return;
  // Data stops at once, and removal_pending keeps TxDataAvailable from listing the channel again.
  // The slot itself stays registered until ExecuteCallbacks clears it.
  ListRemove(llc, number);
  Set(llc->removal_pending, number, true);
  if (expect_peer_close) Set(llc->close_requested_locally, number, true);
  Notify(llc, number, ChannelOf(llc, number), true);
  WakeMac(llc);
}

// --- Building frames (MAC thread) -------------------------------------------------------------

uint8_t AckBit(const krm_llc_Llc* llc) { return llc->ack ? krm_llc_kHeaderAck : 0; }

// Gives 3 when no frame has been built, so that the next sequence, (3 + 1) & 3, is 0.
uint8_t LastTxSequence(const krm_llc_Llc* llc) {
  return llc->tx_index < 0 ? 3
                           : krm_llc_Frame_TxSequence(
                                 *Config(const_cast<krm_llc_Llc*>(llc)).tx_frames[llc->tx_index]);
}

// Alternates between the two transmit buffers, so the frame before the newest stays intact for a
// retransmission. That is also why frames_in_flight stops at 2.
krm_llc_Frame& NextBuffer(krm_llc_Llc* llc) {
  llc->tx_index = static_cast<int8_t>((llc->tx_index + 1) % 2);
  if (llc->frames_in_flight < 2) ++llc->frames_in_flight;
  return *Config(llc).tx_frames[llc->tx_index];
}

// Seals a new frame with the next transmit sequence.
const krm_llc_Frame* SendNew(krm_llc_Llc* llc, krm_llc_Frame& frame, uint8_t tx_sequence) {
  krm_llc_Frame_Seal(frame, tx_sequence, llc->expected_rx_sequence, Config(llc).integrity);
  llc->last_tx_type = krm_llc_Frame_Type(frame);
  if (llc->last_tx_type == krm_llc_FrameType_Empty) Event(llc, krm_llc_Event_EmptySent);
  return &frame;
}

// Starts the transmit side over: the INIT takes buffer 0 and sequence 0, and earlier frames are
// given up. awaiting_ack stays set while the peer's INIT is outstanding, which keeps the exchanges
// going.
const krm_llc_Frame* BuildInit(krm_llc_Llc* llc) {
  llc->tx_index = -1;
  llc->frames_to_retransmit = 0;
  llc->frames_in_flight = 0;
  krm_llc_Frame& frame = NextBuffer(llc);
  uint8_t header = krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | AckBit(llc);
  if (llc->peer_init_received) header |= krm_llc_kHeaderPeerInitSeen;
  krm_llc_Frame_Start(frame, header, 0, 1);
  frame.payload[0] = krm_llc_kProtocolVersion;
  llc->init_sent = true;
  llc->awaiting_ack = true;
  Event(llc, krm_llc_Event_InitSent);
  return SendNew(llc, frame, 0);
}

const krm_llc_Frame* BuildEmpty(krm_llc_Llc* llc, uint8_t tx_sequence) {
  krm_llc_Frame& frame = NextBuffer(llc);
  krm_llc_Frame_Start(frame, krm_llc_FrameType_Empty | krm_llc_kHeaderFromMcu | AckBit(llc), 0, 1);
  return SendNew(llc, frame, tx_sequence);
}

// Sends the whole status table, not just the changes. Receive-full bits are asked of the endpoints
// at this moment, so a channel that filled and drained since the last STATUS is reported as it is
// now.
const krm_llc_Frame* BuildStatus(krm_llc_Llc* llc, uint8_t tx_sequence) {
  auto& c = Config(llc);
  krm_llc_Frame& frame = NextBuffer(llc);
  {
    std::lock_guard lock(*c.channel_mutex);
    for (uint32_t ch = 0; ch < krm_llc_kChannels; ++ch) {
      if (!krm_llc_UpdateMask_Get(llc->status_update_mask, ch)) continue;
      if (Registered(llc, static_cast<uint8_t>(ch))) {
        // The endpoint returns 0 when it cannot take more, which becomes a set full bit for the
        // peer.
        const auto& local = llc->local_channels[ch];
        krm_llc_Status_SetRxFull(llc->local_status, ch,
                                 local.functions->get_rx_status(local.handle) == 0);
      }
    }
    std::memset(&llc->status_update_mask, 0, sizeof(llc->status_update_mask));
    uint8_t* table = llc->pending[llc->current_pending];
    for (uint32_t ch = 0; ch < krm_llc_kChannels; ++ch) {
      if (table[ch] == kPendingOpen) krm_llc_Status_SetOpen(llc->local_status, ch, true);
      if (table[ch] == kPendingClose) krm_llc_Status_SetOpen(llc->local_status, ch, false);
    }
    std::memset(table, 0, krm_llc_kChannels);
    llc->pending_count[llc->current_pending] = 0;
    // The next table becomes current, and the one just cleared collects later requests. If the new
    // current table has entries, such as an open behind a close, the pending flag stays at 1 and
    // another STATUS follows.
    llc->current_pending ^= 1;
    if (llc->pending_count[llc->current_pending] == 0) c.status_update_pending = 0;
    krm_llc_Frame_Start(frame, krm_llc_FrameType_Status | krm_llc_kHeaderFromMcu | AckBit(llc), 0,
                        krm_llc_kStatusSize);
    std::memcpy(frame.payload, llc->local_status.bits, krm_llc_kStatusSize);
  }
  llc->awaiting_ack = true;
  Event(llc, krm_llc_Event_StatusSent);
  return SendNew(llc, frame, tx_sequence);
}

// One DATA frame from the next channel of the priority list, or null when no
// channel is listed; an EMPTY frame when the listed channel has nothing
// after all.
const krm_llc_Frame* BuildData(krm_llc_Llc* llc, uint8_t tx_sequence) {
  auto& c = Config(llc);
  std::unique_lock lock(*c.channel_mutex);
  auto& list = llc->priority_list;
  if (list.number_channels_in_priority_list == 0) {
    c.tx_data_available = 0;
    return nullptr;
  }
  uint16_t index = llc->rotation;
  // The list may have changed since the rotation was stored, so it is checked against the end of
  // the list and the top priority before use.
  if (index >= list.number_channels_in_priority_list ||
      list.priority[list.channels[index]] != list.priority[list.channels[0]]) {
    index = 0;
  }
  const uint8_t number = list.channels[index];
  krm_llc_Frame& frame = NextBuffer(llc);
  // The length of 1 is a placeholder until the endpoint has said how much it wrote.
  krm_llc_Frame_Start(frame, krm_llc_FrameType_Data | krm_llc_kHeaderFromMcu | AckBit(llc), number,
                      1);
  uint32_t size = 0;
  uint8_t more = 0;
  const auto& local = llc->local_channels[number];
  local.functions->get_tx_datagram(local.handle, frame.payload, &size, &more);
  if (size == 0) {
    // The channel's write went with a close after it said data waits: it
    // has nothing after all, and this frame goes out empty.
    ListRemove(llc, number);
    llc->rotation = 0;
    lock.unlock();
    // An empty frame does not need an exchange of its own to bring back an acknowledgement, so the
    // link may go idle after it.
    llc->awaiting_ack = false;
    krm_llc_Frame_Start(frame, krm_llc_FrameType_Empty | krm_llc_kHeaderFromMcu | AckBit(llc), 0,
                        1);
    return SendNew(llc, frame, tx_sequence);
  }
  PW_CHECK(size <= krm_llc_kMaxPayload, "Channel %u gave a datagram of %u bytes",
           static_cast<unsigned>(number), static_cast<unsigned>(size));
  // The length travels as size minus one, low byte first: 300 bytes are 299, or 0x12B, sent as
  // 0x2B and 0x01.
  frame.header.length_minus_one[0] = static_cast<uint8_t>((size - 1) & 0xFF);
  frame.header.length_minus_one[1] = static_cast<uint8_t>((size - 1) >> 8);
  uint16_t next = static_cast<uint16_t>(index + 1);
  // A channel without more data leaves the list and its successor slides into the same index, so
  // the index is not advanced.
  if (!more) {
    ListRemove(llc, number);
    next = index;
  }
  // Round robin among the channels of the highest priority. With channels 7 and 9 at priority 5
  // and channel 3 at priority 1, frames go 7, 9, 7, 9 while both have more. Index 2 has a lower
  // priority and turns the rotation back to 0, so channel 3 waits until the other two have left
  // the list.
  llc->rotation = (next < list.number_channels_in_priority_list &&
                   list.priority[list.channels[next]] == list.priority[list.channels[0]])
                      ? next
                      : 0;
  lock.unlock();
  llc->awaiting_ack = true;
  Event(llc, krm_llc_Event_DataSent);
  return SendNew(llc, frame, tx_sequence);
}

// Rewrites the acknowledgement of a frame being sent again (and, in an INIT,
// whether the peer's INIT has been seen since: a stale bit would make the
// peer start the link again).
const krm_llc_Frame* Resend(krm_llc_Llc* llc, krm_llc_Frame& frame) {
  frame.header.header =
      static_cast<uint8_t>((frame.header.header & ~krm_llc_kHeaderAck) | AckBit(llc));
  if (krm_llc_Frame_Type(frame) == krm_llc_FrameType_Init && llc->peer_init_received) {
    frame.header.header |= krm_llc_kHeaderPeerInitSeen;
  }
  // Keeps the frame's own transmit sequence, by which the peer places it, but acknowledges what
  // has been received by now. Sealing again is needed because the header has changed.
  krm_llc_Frame_Seal(frame, krm_llc_Frame_TxSequence(frame), llc->expected_rx_sequence,
                     Config(llc).integrity);
  return &frame;
}

// Picks the frame for the coming exchange in a fixed order: this end's INIT, frames to be sent
// again, the INIT handshake, STATUS, a requested EMPTY, DATA, and otherwise an idle EMPTY. STATUS
// goes ahead of DATA, so a channel's open bit is sent before its first data.
const krm_llc_Frame* ChooseFrame(krm_llc_Llc* llc) {
  auto& c = Config(llc);
  if (!llc->init_sent) return BuildInit(llc);

  if (llc->sequence_numbering) {
    if (llc->frames_to_retransmit > 0) {
      // The older frame goes first. With tx_index 0 and two frames to repeat, back is 1 and the
      // index is (0 + 2 - 1) % 2 = 1; adding 2 keeps it from going negative. The count does not
      // fall here: ProcessRxData lowers it when an acceptable acknowledgement arrives.
      const int back = llc->frames_to_retransmit - 1;
      return Resend(llc, *c.tx_frames[(llc->tx_index + 2 - back) % 2]);
    }
  } else {
    // Without sequence numbers a refusal is an EMPTY frame with the acknowledge bit clear. It has
    // a buffer of its own, because the two transmit buffers still hold the frames that have to be
    // repeated.
    if (!llc->ack) {
      krm_llc_Frame& nack = llc->nack_frame;
      krm_llc_Frame_Start(nack, krm_llc_FrameType_Empty | krm_llc_kHeaderFromMcu, 0, 1);
      krm_llc_Frame_Seal(nack, 0, llc->expected_rx_sequence, c.integrity);
      return &nack;
    }
    if (llc->frames_to_retransmit > 0) {
      const int back = llc->frames_to_retransmit == 2 ? 1 : 0;
      // Without sequence numbers the count falls as a frame is sent. If the peer refuses again, a
      // new NACK sets it back to frames_in_flight.
      --llc->frames_to_retransmit;
      return Resend(llc, *c.tx_frames[(llc->tx_index + 2 - back) % 2]);
    }
  }

  const uint8_t tx_sequence = static_cast<uint8_t>((LastTxSequence(llc) + 1) & 3);
  if (!llc->peer_init_received) {
    // Until the peer's INIT arrives, the INIT is repeated with empty_frames_between_inits EMPTY
    // frames between. With a setting of 2 the order is INIT, EMPTY, EMPTY, INIT.
    if (llc->empty_counter < c.empty_frames_between_inits) {
      ++llc->empty_counter;
      return BuildEmpty(llc, tx_sequence);
    }
    llc->empty_counter = 0;
    return BuildInit(llc);
  }
  if (c.status_update_pending.load() != 0) return BuildStatus(llc, tx_sequence);
  if (llc->send_empty_next) {
    // awaiting_ack is left set here, unlike in the idle case below, so the MAC is asked for a
    // further exchange after this frame.
    llc->send_empty_next = false;
    return BuildEmpty(llc, tx_sequence);
  }
  if (c.tx_data_available.load() != 0) {
    if (const krm_llc_Frame* frame = BuildData(llc, tx_sequence)) return frame;
  }
  // Nothing is left to send, and this exchange gives the peer the chance to acknowledge the last
  // frame. A lone DATA frame is therefore followed by one EMPTY, after which IsTxDataAvailable can
  // return 0.
  llc->awaiting_ack = false;
  return BuildEmpty(llc, tx_sequence);
}

// --- Receiving (MAC thread) ----------------------------------------------------------------------

// A frame that cannot be taken: the peer sends it again.
void Refuse(krm_llc_Llc* llc) {
  if (llc->sequence_numbering) {
    // Sending the newest frame again repeats the old expected_rx_sequence, which tells the peer
    // that its frame was not taken. A larger count already under way is kept.
    if (llc->frames_to_retransmit == 0) llc->frames_to_retransmit = 1;
  } else {
    // The frame that arrives while the NACK goes out was prepared before the peer could know of
    // the refusal, so it is dropped unread. Before the peer's INIT it is not skipped, as it may be
    // that INIT.
    llc->skip_next_rx = llc->peer_init_received;
    llc->frames_to_retransmit = llc->frames_in_flight;
  }
  llc->ack = false;
  llc->awaiting_ack = true;
  Event(llc, krm_llc_Event_InvalidFrameReceived);
}

// Closes the channels that the peer had open, since their streams ended with its restart, and
// tells their endpoints straight away with the channel mutex held. A registered channel that the
// peer had not opened stays, and its open bit goes out with the STATUS that ProcessInit requests.
void ReinitialiseChannels(krm_llc_Llc* llc) {
  krm_llc_ChannelPriorityList_Clear(&llc->priority_list);
  llc->rotation = 0;
  std::memset(&llc->blocked_by_peer, 0, sizeof(llc->blocked_by_peer));
  std::memset(&llc->close_requested_locally, 0, sizeof(llc->close_requested_locally));
  Config(llc).tx_data_available = 0;
  for (uint32_t ch = 0; ch < krm_llc_kChannels; ++ch) {
    const uint8_t number = static_cast<uint8_t>(ch);
    if (!Registered(llc, number) || !krm_llc_Status_Open(llc->remote_status, ch)) continue;
    const krm_llc_Channel channel = ChannelOf(llc, number);
    krm_llc_Status_SetOpen(llc->local_status, ch, false);
    llc->local_channels[ch] = {};
    --llc->registered_channels;
    Set(llc->removal_pending, number, false);
    llc->pending[0][ch] = kPendingNone;
    llc->pending[1][ch] = kPendingNone;
    channel.functions->handle_connection_status(channel.handle, false);
  }
  // Channels that stay registered keep their pending entries: count them.
  RecountPending(llc);
}

void ProcessInit(krm_llc_Llc* llc, const krm_llc_Frame& frame) {
  auto& c = Config(llc);
  std::lock_guard lock(*c.channel_mutex);
  Event(llc, krm_llc_Event_InitReceived);
  if (frame.payload[0] != krm_llc_kProtocolVersion) {
    // Another version leaves the link as it was.
    Event(llc, krm_llc_Event_InvalidVersion);
    return;
  }
  // The peer has not seen an INIT from this end. If the last frame sent was an INIT, the two may
  // have crossed and no new one is started. After another type of frame the peer must have
  // restarted, and the handshake begins again.
  if (!(frame.header.header & krm_llc_kHeaderPeerInitSeen) &&
      llc->last_tx_type != krm_llc_FrameType_Init) {
    llc->init_sent = false;  // an INIT goes out next
  }
  // The peer has this end's INIT and acknowledges it: the INIT waiting to go
  // again has arrived. Only a frame other than an INIT would count as the
  // acknowledgement otherwise, and two ends that each wait for one would
  // send each other INITs for ever.
  if ((frame.header.header & krm_llc_kHeaderPeerInitSeen) && llc->frames_to_retransmit > 0 &&
      llc->tx_index >= 0 &&
      krm_llc_Frame_Type(*c.tx_frames[llc->tx_index]) == krm_llc_FrameType_Init &&
      krm_llc_Frame_AckSequence(frame) == ((LastTxSequence(llc) + 1) & 3)) {
    llc->frames_to_retransmit = 0;
  }
  llc->empty_counter = 0;
  llc->peer_init_received = true;
  // The peer's numbering restarts at its INIT: sequence 0 there makes 1 the next one expected.
  llc->expected_rx_sequence = static_cast<uint8_t>((krm_llc_Frame_TxSequence(frame) + 1) & 3);
  llc->skip_next_rx = false;
  llc->awaiting_ack = true;
  llc->sequence_numbering = (frame.header.header & krm_llc_kHeaderFromMcu) != 0;
  // Forces a STATUS even without pending requests, because the restarted peer needs the open bits
  // again.
  c.status_update_pending = 1;
  ReinitialiseChannels(llc);
}

void ProcessData(krm_llc_Llc* llc, const krm_llc_Frame& frame) {
  auto& c = Config(llc);
  Event(llc, krm_llc_Event_DataReceived);
  std::lock_guard lock(*c.channel_mutex);
  const uint8_t number = frame.header.channel;
  if (!Registered(llc, number)) return;
  const auto& local = llc->local_channels[number];
  const uint8_t result = local.functions->process_rx_datagram(local.handle, frame.payload,
                                                              krm_llc_Frame_Length(frame));
  // The mark makes the next STATUS ask the endpoint whether it is full, and so holds the peer back
  // or lets it go on.
  if (result == krm_llc_kRxStateChanged) {
    krm_llc_UpdateMask_Set(llc->status_update_mask, number, true);
    c.status_update_pending = 1;
  } else if (result == krm_llc_kRxClose) {
    // The slot is not cleared here on the MAC thread; the request is queued for ExecuteCallbacks.
    RequestRemoveLocked(llc, number, krm_llc_Status_Open(llc->remote_status, number));
  }
}

// Compares the received table with the last one and acts on the bits that changed. remote_status
// is replaced after the loop, so that was_full and was_open refer to the earlier STATUS
// throughout.
void ProcessStatus(krm_llc_Llc* llc, const krm_llc_Frame& frame) {
  auto& c = Config(llc);
  std::lock_guard lock(*c.channel_mutex);
  krm_llc_Status received;
  std::memcpy(received.bits, frame.payload, krm_llc_kStatusSize);
  for (uint32_t ch = 0; ch < krm_llc_kChannels; ++ch) {
    const uint8_t number = static_cast<uint8_t>(ch);
    const bool was_full = krm_llc_Status_RxFull(llc->remote_status, ch);
    const bool is_full = krm_llc_Status_RxFull(received, ch);
    const bool was_open = krm_llc_Status_Open(llc->remote_status, ch);
    const bool is_open = krm_llc_Status_Open(received, ch);
    // Comes before the registration test, because the number may be free or already taken by a new
    // endpoint. The falling bit belongs to the former stream, and without this the new endpoint
    // would be removed in its place.
    if (was_open && !is_open && Get(llc->close_requested_locally, number)) {
      // The peer's answer to our close.
      Set(llc->close_requested_locally, number, false);
      continue;
    }
    if (!Registered(llc, number)) continue;
    // A channel with data waiting is parked in blocked_by_peer and listed again once the peer has
    // space. One without data needs no mark yet: TxDataAvailable sets it if data arrives while the
    // peer is full.
    if (!was_full && is_full && Listed(llc, number)) {
      ListRemove(llc, number);
      Set(llc->blocked_by_peer, number, true);
    } else if (was_full && !is_full && Get(llc->blocked_by_peer, number)) {
      Set(llc->blocked_by_peer, number, false);
      if (!Get(llc->removal_pending, number)) ListAdd(llc, number);
    }
    if (!was_open && is_open) {
      const auto& local = llc->local_channels[ch];
      local.functions->handle_connection_status(local.handle, true);
    } else if (was_open && !is_open) {
      RequestRemoveLocked(llc, number, false);
      // An open of this channel that has not gone out yet must not go out
      // now: the peer, which has its close acknowledged by then, would take
      // it for the end of that close and send on a stream being removed.
      if (Current(llc, number) == kPendingOpen || Next(llc, number) == kPendingOpen) {
        PendingUpdate(llc, number, kPendingClose);
      }
    }
  }
  llc->remote_status = received;
  c.tx_data_available = llc->priority_list.number_channels_in_priority_list != 0 ? 1 : 0;
  Event(llc, krm_llc_Event_StatusReceived);
}

}  // namespace

// --- Set-up
// ------------------------------------------------------------------------------------------

krm_llc_CallbackNode* krm_llc_LinkCallbackNodes(krm_llc_CallbackNode* nodes, uint32_t count) {
  // Chains the array into the free list that Notify draws from, with the last node ending in null.
  // A count of 0 gives an empty pool.
  for (uint32_t i = 0; i < count; ++i) nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
  return count > 0 ? &nodes[0] : nullptr;
}

void krm_llc_Llc_Init(krm_llc_Llc* llc, krm_llc_Config* config, krm_mac_PmInterface mac_pm,
                      krm_llc_ProxyInterface proxy, krm_mac_Interface mac) {
  PW_CHECK_NOTNULL(llc);
  PW_CHECK_NOTNULL(config);
  PW_CHECK_NOTNULL(config->integrity);
  PW_CHECK_NOTNULL(config->channel_mutex);
  PW_CHECK_NOTNULL(config->callback_mutex);
  PW_CHECK_NOTNULL(config->tx_frames[0]);
  PW_CHECK_NOTNULL(config->tx_frames[1]);
  PW_CHECK_NOTNULL(config->rx_buffer);
  // Zeroing leaves the channel slots unregistered, the pending tables empty and the callback queue
  // without nodes. The fields whose starting value is not zero follow.
  std::memset(static_cast<void*>(llc), 0, sizeof(*llc));
  llc->config = config;
  llc->mac_pm = mac_pm;
  llc->proxy = proxy;
  llc->mac = mac;
  llc->ack = true;
  llc->tx_index = -1;
  config->status_update_pending = 0;
  config->tx_data_available = 0;
  config->callbacks_pending = 0;
  krm_llc_ChannelPriorityList_Init(&llc->priority_list);
  // The nodes must be linked already, since Notify follows their next pointers.
  llc->available_nodes_pool_head_node = config->callback_nodes;
  mac_pm.functions->SetIdleCallback(mac_pm.handle, &krm_llc_Llc_Pm_MacIdleCallback, llc);
}

// Restarts the transmit side after the sequences no longer match. Registered channels, listed data
// and pending requests are kept, and the next ChooseFrame sends an INIT. peer_init_received stays
// set too, so that INIT carries the PeerInitSeen bit.
void krm_llc_Llc_ReInit(krm_llc_Llc* llc) {
  llc->init_sent = false;
  llc->awaiting_ack = false;
  llc->frames_to_retransmit = 0;
  llc->last_transaction_failed = false;
  llc->frames_in_flight = 0;
  llc->skip_next_rx = false;
  llc->send_empty_next = false;
  llc->empty_counter = 0;
  // Sequence numbering stays as the peer's INIT set it: the peer keeps using
  // it, and our INIT (which says we have seen the peer's) brings no new one.
  llc->ack = true;
  llc->tx_index = -1;
}

// --- Endpoint operations
// -------------------------------------------------------------------------------

bool krm_llc_Llc_AddChannel(krm_llc_Llc* llc, krm_llc_Channel channel, uint8_t number,
                            uint8_t priority) {
  PW_CHECK_NOTNULL(channel.functions);
  {
    std::lock_guard lock(*Config(llc).channel_mutex);
    // A number in use is fatal. After a removal request the slot stays taken until the callback
    // thread has carried it out, so adding the number again has to wait for that.
    PW_CHECK(!Registered(llc, number), "Channel %u is registered already",
             static_cast<unsigned>(number));
    llc->local_channels[number] = {channel.functions, channel.handle};
    ++llc->registered_channels;
    Set(llc->removal_pending, number, false);
    krm_llc_ChannelPriorityList_SetPriority(&llc->priority_list, number, priority);
    krm_llc_Status_SetRxFull(llc->local_status, number, false);
    PendingUpdate(llc, number, kPendingOpen);
    // The peer may have opened its side first, and then no rising bit will come to report. If a
    // local close is still unanswered, the bit shown is left from the former stream and must not
    // count as a connection.
    if (krm_llc_Status_Open(llc->remote_status, number) &&
        !Get(llc->close_requested_locally, number)) {
      channel.functions->handle_connection_status(channel.handle, true);
    }
  }
  WakeMac(llc);
  return true;
}

void krm_llc_Llc_RequestRemoveChannel(krm_llc_Llc* llc, uint8_t number) {
  std::lock_guard lock(*Config(llc).channel_mutex);
  RequestRemoveLocked(llc, number, krm_llc_Status_Open(llc->remote_status, number));
}

void krm_llc_Llc_TxDataAvailable(krm_llc_Llc* llc, uint8_t number) {
  {
    std::lock_guard lock(*Config(llc).channel_mutex);
    if (!Registered(llc, number)) {
      PW_LOG_WARN("korrima: TXDataAvailable for a closed channel!");
      return;
    }
    // A channel being removed keeps its data: the close fails the write, and
    // nothing goes out on a stream that is ending.
    if (Get(llc->removal_pending, number)) return;
    // Data for a full peer is remembered but not listed. The STATUS that clears the full bit lists
    // the channel.
    if (krm_llc_Status_RxFull(llc->remote_status, number)) {
      Set(llc->blocked_by_peer, number, true);
    } else if (!Listed(llc, number)) {
      ListAdd(llc, number);
    }
  }
  WakeMac(llc);
}

void krm_llc_Llc_RxSpaceAvailable(krm_llc_Llc* llc, uint8_t number) {
  bool wake = false;
  {
    std::lock_guard lock(*Config(llc).channel_mutex);
    if (!Registered(llc, number)) {
      PW_LOG_WARN("korrima: RxSpaceAvailable for a closed channel!");
      return;
    }
    // An update is needed just when the last STATUS called this channel full. If that had not gone
    // out yet, BuildStatus asks for the state when it builds the frame and so reports the space
    // anyway.
    if (krm_llc_Status_RxFull(llc->local_status, number)) {
      krm_llc_UpdateMask_Set(llc->status_update_mask, number, true);
      Config(llc).status_update_pending = 1;
      wake = true;
    }
  }
  if (wake) WakeMac(llc);
}

void krm_llc_Llc_CallbackNotification(krm_llc_Llc* llc, uint8_t number, krm_llc_Channel channel) {
  Notify(llc, number, channel);
}

// Drains the callback queue, carrying out requested removals before the callback of the same
// channel. The callback mutex is dropped around each node's work, so that Notify can go on
// queueing from other threads.
void krm_llc_Llc_ExecuteCallbacks(krm_llc_Llc* llc) {
  auto& c = Config(llc);
  std::unique_lock callback_lock(*c.callback_mutex);
  llc->executing_callbacks = true;
  while (krm_llc_CallbackNode* node = llc->callback_head) {
    // The node goes back to the pool before its callback runs, so a channel
    // notified again meanwhile finds a free node.
    llc->callback_head = node->next;
    if (llc->callback_head == nullptr) llc->callback_tail = nullptr;
    const uint8_t number = node->channel_number;
    const krm_llc_Channel channel = node->channel;
    Set(llc->callback_pending, number, false);
    const bool remove = Get(llc->remove_requested, number);
    Set(llc->remove_requested, number, false);
    node->next = llc->available_nodes_pool_head_node;
    llc->available_nodes_pool_head_node = node;
    // Has to be released before the channel mutex is taken below. RequestRemoveLocked takes the
    // two in the order channel, then callback, and the reverse order here could deadlock.
    callback_lock.unlock();

    if (remove) {
      bool removed = false;
      {
        std::lock_guard lock(*c.channel_mutex);
        const auto& local = llc->local_channels[number];
        // The slot may have been cleared by a peer INIT since the request, and even registered
        // again. Only the endpoint that asked is removed, which is why both table and handle are
        // compared.
        if (local.functions == channel.functions && local.handle == channel.handle) {
          llc->local_channels[number] = {};
          --llc->registered_channels;
          Set(llc->removal_pending, number, false);
          ListRemove(llc, number);
          Set(llc->blocked_by_peer, number, false);
          PendingUpdate(llc, number, kPendingClose);
          // The endpoint learns that it is closed.
          channel.functions->handle_connection_status(channel.handle, false);
          removed = true;
        }
      }
      if (removed) WakeMac(llc);
    }
    // Uses the copy from the node, as the slot may be empty by now. No LLC mutex is held, so the
    // endpoint can call operations such as AddChannel from here.
    channel.functions->execute_callbacks(channel.handle);
    callback_lock.lock();
  }
  llc->executing_callbacks = false;
  c.callbacks_pending = 0;
}

// --- MAC client
// ------------------------------------------------------------------------------------------

uint8_t krm_llc_Llc_IsTxDataAvailable(krm_llc_Llc* llc) {
  auto& c = Config(llc);
  return (!llc->init_sent || llc->awaiting_ack || llc->frames_to_retransmit > 0 ||
          llc->last_transaction_failed || c.status_update_pending.load() != 0 ||
          c.tx_data_available.load() != 0)
             ? 1
             : 0;
}

void krm_llc_Llc_PrepareBuffers(krm_llc_Llc* llc, uint8_t** tx, uint8_t** rx) {
  PW_CHECK_NOTNULL(tx);
  PW_CHECK_NOTNULL(rx);
  *rx = Config(llc).rx_buffer;
  // The failed exchange is repeated with the very same frame. Choosing anew would use up a
  // sequence number and lose whatever the frame had taken from its channel.
  if (llc->last_transaction_failed) {
    llc->last_transaction_failed = false;
    *tx = reinterpret_cast<uint8_t*>(const_cast<krm_llc_Frame*>(llc->last_tx_frame));
    return;
  }
  llc->prepared_buffers = true;
  llc->last_tx_frame = ChooseFrame(llc);
  *tx = reinterpret_cast<uint8_t*>(const_cast<krm_llc_Frame*>(llc->last_tx_frame));
}

// Checks the received frame, settles the acknowledgements and then hands it on by type. An INIT is
// handled before the sequence check, since it sets the sequence that the check relies on.
void krm_llc_Llc_ProcessRxData(krm_llc_Llc* llc, uint8_t* rx) {
  auto& c = Config(llc);
  llc->prepared_buffers = false;
  // The frame that crossed with the NACK. It is dropped unread, and ack returns to true so that
  // normal frames go out again.
  if (!llc->sequence_numbering && llc->skip_next_rx) {
    llc->ack = true;
    llc->skip_next_rx = false;
    return;
  }
  const auto& frame = *reinterpret_cast<const krm_llc_Frame*>(rx);
  // A bad check, an unknown type or a length that does not suit the type:
  // the frame is refused and comes again.
  if (!krm_llc_Frame_CheckOk(frame, c.integrity) || !krm_llc_Frame_LengthValid(frame)) {
    Refuse(llc);
    return;
  }
  llc->ack = true;
  if (!llc->sequence_numbering) {
    llc->skip_next_rx = false;
    if (!(frame.header.header & krm_llc_kHeaderAck)) {
      Event(llc, krm_llc_Event_NackReceived);
      // A NACK does not say which frame failed, so the frames in flight are repeated, the older
      // one first.
      llc->frames_to_retransmit = llc->frames_in_flight;
    }
  }
  const uint8_t type = krm_llc_Frame_Type(frame);
  if (type == krm_llc_FrameType_Init) {
    ProcessInit(llc, frame);
    return;
  }
  // Before the peer's INIT there is no agreed sequence, so other frames are ignored.
  if (!llc->peer_init_received) return;

  if (llc->sequence_numbering) {
    llc->send_empty_next = false;
    const uint8_t e = llc->expected_rx_sequence;
    const uint8_t s = krm_llc_Frame_TxSequence(frame);
    bool drop = false;
    bool fatal = false;
    if (s == e) {
      // Sequences count modulo 4. With 1 expected, 1 is taken, 0 is a repeat and 2 means that a
      // frame was missed: both are dropped. 3 is two away in either direction and cannot be
      // placed, so the link restarts.
      llc->expected_rx_sequence = static_cast<uint8_t>((e + 1) & 3);
    } else if (s == ((e + 1) & 3) || s == ((e + 3) & 3)) {
      llc->awaiting_ack = true;
      // expected_rx_sequence is unchanged, so the EMPTY that follows tells the peer which frame is
      // still wanted.
      llc->send_empty_next = true;
      PW_LOG_WARN("Incoming flow sequence ID mismatch (expected %d, remote %d)", e, s);
      Event(llc, krm_llc_Event_IncomingSequenceMismatch);
      drop = true;
    } else {
      PW_LOG_ERROR(
          "Fatal: incoming flow sequence ID mismatch (expected %d, remote %d). "
          "Reinitializing LLC.",
          e, s);
      fatal = true;
    }

    const uint8_t a = krm_llc_Frame_AckSequence(frame);
    const uint8_t last = LastTxSequence(llc);
    // The acknowledgement names the sequence the peer expects next. With 2 sent last, 3 means that
    // it has arrived, and 2 is normal when the peer prepared its frame before seeing it.
    if (a == last || a == ((last + 1) & 3)) {
      if (llc->frames_to_retransmit > 0) --llc->frames_to_retransmit;
    } else {
      bool found = false;
      // Looks for the wanted sequence in the older buffer. With 2 sent last and 1 wanted, k = 1
      // matches and both frames go again. If 0 is wanted, its buffer has been reused, and
      // restarting the link is the remaining way out.
      for (int k = 1; k < llc->frames_in_flight; ++k) {
        const krm_llc_Frame& earlier = *c.tx_frames[(llc->tx_index + 2 - k) % 2];
        if (krm_llc_Frame_TxSequence(earlier) == a) {
          llc->frames_to_retransmit = static_cast<uint8_t>(k + 1);
          PW_LOG_WARN("Outgoing sequence ID mismatch (expected %d, remote %d) Retransmitting.",
                      last, a);
          Event(llc, krm_llc_Event_RetransmissionStarted);
          found = true;
          break;
        }
      }
      if (!found) {
        PW_LOG_ERROR(
            "Fatal: outgoing sequence ID mismatch (expected %d remote %d). "
            "Reinitializing LLC.",
            last, a);
        PW_LOG_ERROR("Forcing reinitialization due to sequence ID failures");
        krm_llc_Llc_ReInit(llc);
        return;
      }
    }
    // Tested after the acknowledgement, whose own failure restarts the link and returns, so ReInit
    // runs once for a frame.
    if (fatal) {
      PW_LOG_ERROR("Forcing reinitialization due to sequence ID failures");
      krm_llc_Llc_ReInit(llc);
      return;
    }
    // A dropped frame has still had its acknowledgement evaluated above; its contents are not
    // delivered.
    if (drop) return;
  }

  switch (type) {
    case krm_llc_FrameType_Empty:
      Event(llc, krm_llc_Event_EmptyReceived);
      break;
    case krm_llc_FrameType_Data:
      ProcessData(llc, frame);
      break;
    case krm_llc_FrameType_Status:
      ProcessStatus(llc, frame);
      break;
    default:
      break;  // refused above
  }
}

void krm_llc_Llc_HandleTransactionFailure(krm_llc_Llc* llc) {
  // Without prepared buffers there is no frame to repeat, so a failure reported after
  // ProcessRxData changes nothing.
  if (llc->prepared_buffers) llc->last_transaction_failed = true;
}

// --- Power management
// --------------------------------------------------------------------------------

void krm_llc_Llc_Pm_SetIdleCallback(krm_llc_Llc* llc, krm_llc_IdleCallback callback,
                                    void* context) {
  PW_CHECK(llc->idle_callback == nullptr, "The link's idle observer is installed once");
  llc->idle_callback = callback;
  llc->idle_context = context;
}

bool krm_llc_Llc_Pm_LlcIsIdle(krm_llc_Llc* llc) {
  // Waiting callbacks count as activity, because they may still request a close or give the link
  // data to send.
  return krm_llc_Llc_IsTxDataAvailable(llc) == 0 && Config(llc).callbacks_pending.load() == 0;
}

void krm_llc_Llc_Pm_MacIdleCallback(void* context, uint8_t mac_state) {
  auto* llc = static_cast<krm_llc_Llc*>(context);
  if (llc->idle_callback == nullptr) return;
  // Reports changes, not repeats. If the MAC is idle while the LLC still has work, nothing is
  // recorded, so a later idle call from the MAC can make the report.
  if (mac_state == krm_mac_kIdle) {
    if (llc->last_idle_report != krm_mac_kIdle && krm_llc_Llc_Pm_LlcIsIdle(llc)) {
      llc->last_idle_report = krm_mac_kIdle;
      llc->idle_callback(llc->idle_context, krm_mac_kIdle);
    }
  } else if (llc->last_idle_report != krm_mac_kBusy) {
    llc->last_idle_report = krm_mac_kBusy;
    llc->idle_callback(llc->idle_context, krm_mac_kBusy);
  }
}

// --- Tables and the proxy
// -------------------------------------------------------------------------------

namespace krm::llc {

// Initialised by position, so the order must match the fields of the structure.
const krm_llc_LlcFunctions kLlcFunctionTable = {
    &krm_llc_Llc_AddChannel,       &krm_llc_Llc_RequestRemoveChannel, &krm_llc_Llc_TxDataAvailable,
    &krm_llc_Llc_RxSpaceAvailable, &krm_llc_Llc_CallbackNotification,
};

const krm_mac_ClientFunctions kMacClientFunctionTable = {
    [](void* llc) { return krm_llc_Llc_IsTxDataAvailable(static_cast<krm_llc_Llc*>(llc)); },
    [](void* llc, uint8_t** tx, uint8_t** rx) {
      krm_llc_Llc_PrepareBuffers(static_cast<krm_llc_Llc*>(llc), tx, rx);
    },
    [](void* llc, uint8_t* rx) { krm_llc_Llc_ProcessRxData(static_cast<krm_llc_Llc*>(llc), rx); },
    [](void* llc) { krm_llc_Llc_HandleTransactionFailure(static_cast<krm_llc_Llc*>(llc)); },
};

const krm_llc_ProxyFunctions Proxy::kFunctions = {
    [](void* proxy) { krm_llc_Llc_Proxy_TriggerEventNotification(static_cast<Proxy*>(proxy)); },
};

}  // namespace krm::llc

void krm_llc_Llc_Proxy_ProcessAllNotificationsAndWaitForNextEvent(krm::llc::Proxy* proxy) {
  // The queue is drained before waiting. A trigger that comes while callbacks run is held by the
  // notification, so the acquire below returns at once and the caller's next round handles it.
  if (proxy->llc() != nullptr) krm_llc_Llc_ExecuteCallbacks(proxy->llc());
  proxy->notification().acquire();
}

void krm_llc_Llc_Proxy_TriggerEventNotification(krm::llc::Proxy* proxy) {
  proxy->notification().release();
}
