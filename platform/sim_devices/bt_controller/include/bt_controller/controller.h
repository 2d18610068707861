#pragma once

// A Bluetooth controller on H4, for the host: it takes the MCU's bytes
// (commands and data), answers what the offload and the host stack ask at
// bring-up and sends its bytes back through the caller's output function.
//
// - One command credit: every Command Complete and Command Status announces
//   one command packet; a command that arrives while an answer is held back
//   (HoldResponses) is not processed and counted as a credit violation.
// - Answers: HCI_Reset, Read_Local_Version_Information, Read_Buffer_Size,
//   LE_Read_Buffer_Size v1/v2, and the rest of a host stack's bring-up with
//   full return parameters: Read_BD_ADDR (the address written with 0xFC01,
//   a factory one before), Read_Local_Supported_Commands (a bit for each
//   command answered here), Read_Local_Supported_Features and
//   Read_Local_Extended_Features (pages 0 and 1; page 1 follows
//   Write_Simple_Pairing_Mode and Write_LE_Host_Supported),
//   LE_Read_Local_Supported_Features, LE_Read_Supported_States,
//   Set_Event_Mask (page 2 too) and LE_Set_Event_Mask (kept until HCI_Reset;
//   8 parameter bytes or status 0x12), Write_Default_Link_Policy_Settings,
//   the LE list, data-length and advertising-set sizes; the vendor baud-rate
//   command 0xFC18 (the new
//   rate applies after its answer), Write_Loopback_Mode; the bring-up's
//   vendor commands: read chip id 0xFC79 (kChipId unless SetChipId), set
//   download config 0xFE72, download mini-driver 0xFC2E, write RAM 0xFC4C and launch RAM 0xFC4E
//   (both refused with 0x0C before the mini-driver), write Bluetooth address 0xFC01 and sleep mode
//   0xFC27; the debug-info command 0xFD5B gets no command answer but two
//   debug-info events (FF len 57 <fragment> <last> ...); LE scanning (random
//   address, accept list, address resolution, extended scan parameters and
//   enable), the vendor capabilities (kMaxFilters content filters) and the
//   vendor content filter commands, Read_RSSI (kRssi on a connection made
//   with Connect, status 0x02 otherwise), the SAR power-cap command 0xFF00
//   and the finder command 0xFD62 (status 0); any other command gets Command
//   Complete with status 0x01 (unknown command). Link control: Sniff_Mode and
//   Exit_Sniff_Mode answer Command Status and then Mode Change (sniff at
//   the maximum interval, or active); Sniff_Subrating and
//   Write_Link_Policy_Settings answer Command Complete with the handle.
// - Thread frames (type 0x70: two reserved bytes, a 16-bit length, the
//   frame) are recorded and sent back to the host unchanged.
// - Advertisers: Advertise() makes one advertising PDU heard. While
//   scanning, it goes out as an LE Extended Advertising Report; when content
//   filtering is on and a filter whose reports are enabled passes it (AD
//   type with data under mask, or broadcaster address, and its RSSI
//   threshold), a vendor report of the match (FF len 68 ...) follows.
// - An L2CAP peer on LE credit-based channels the host opened
//   (OpenL2capPeer): it sends SDUs as K-frames while it holds credits (the
//   first frame carries the SDU length), optionally cut into ACL fragments,
//   takes the MCU's LE Flow Control Credit packets, reassembles the
//   K-frames it receives and grants each one back at once with a credit
//   packet (unless told not to), and closes with a Disconnection Request.
// - Digital-key vendor commands: time-sync registrations (0xFD63, add or
//   remove) and ranging report requests (0xFF00, presence sub-opcode 3 by
//   peer address and type, confidence sub-opcode 4 by connection handle;
//   start, stop, stop for all) answer Command Complete, status 0 when well
//   formed. ReportPresence() sends a presence report event (FF 09 D1 ...)
//   of a peer whose presence reports are started; ReportLinkEvent() a
//   time-sync event (FF 17 D0 ...) of a link-layer event registered for its
//   peer, after a toggle of the time-sync line (the toggle count goes up by
//   one, modulo 256, and the toggle function runs).
// - Local loopback: ACL, SCO and ISO data come back unchanged; commands
//   other than those above come back in a Loopback Command event.
// - Power follows the regulator line; a powered-off controller drops what it
//   gets and sends nothing. Low-power mode: Sleep() lowers the host-wake
//   line and holds output; output or a raised device-wake line wakes it.
// - Faults on demand: raw bytes (bad type bytes, oversize headers) and
//   quality-report events (FF len 58 <report id> ...).
//
// Calls are serialised by one recursive lock, held while output is passed
// on (the output function may call back into the controller).

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace bt_sim {

using Bytes = std::vector<uint8_t>;

class Controller {
 public:
  // Bytes towards the MCU, as they leave the controller.
  using Output = std::function<void(const Bytes& bytes)>;
  // The host-wake line level (true active) whenever it changes.
  using HostWake = std::function<void(bool active)>;
  // The answer to Read_Local_Name: the firmware's version.
  static constexpr char kLocalName[] = "VEK-SIM-BT 1.4.2";

  static constexpr uint32_t kDefaultBaud = 115200;
  static constexpr uint16_t kAclPacketLength = 1021;
  static constexpr uint16_t kAclPackets = 8;
  static constexpr uint16_t kLeAclPacketLength = 251;
  static constexpr uint8_t kLeAclPackets = 8;

  Controller(Output output, HostWake host_wake = nullptr);

  void SetPowered(bool on);
  bool powered() const {
    std::lock_guard lock(lock_);
    return powered_;
  }
  // MCU to controller.
  void Receive(const uint8_t* bytes, size_t size);

  // Low-power mode.
  void Sleep();
  void Wake();
  void SetDeviceWake(bool active);
  bool asleep() const {
    std::lock_guard lock(lock_);
    return asleep_;
  }

  // Held answers wait until ReleaseResponses.
  void HoldResponses(bool hold);
  void ReleaseResponses();

  // One advertising PDU heard by the radio: address little-endian as on
  // the air, AD structures as `data`.
  void Advertise(const uint8_t (&address)[6], const Bytes& data, int8_t rssi);
  // A connection the controller knows (for Read_RSSI and the link tests).
  void Connect(uint16_t handle, int8_t rssi);
  // A classic link comes up: Connection Complete (link type 1 ACL, 0 SCO)
  // or, for `synchronous`, Synchronous Connection Complete.
  void ConnectClassic(uint16_t handle, const uint8_t (&address)[6], uint8_t link_type,
                      bool synchronous = false);
  // ACL data from the peer on `handle`.
  void SendAcl(uint16_t handle, const Bytes& payload);
  // The peer's end of an LE credit-based channel on `handle`: its channel
  // id, the MCU's, the MCU's MPS and the K-frames the MCU lets it send.
  void OpenL2capPeer(uint16_t handle, uint16_t peer_cid, uint16_t mcu_cid, uint16_t mcu_mps,
                     uint16_t credits);
  // One SDU from the peer; frames beyond its credits wait for more. With
  // `acl_fragment`, each ACL packet carries at most that many bytes.
  void L2capPeerSend(uint16_t peer_cid, const Bytes& sdu, size_t acl_fragment = 0);
  // Whether the peer grants a credit back for each K-frame it receives.
  void L2capPeerAutoGrant(uint16_t peer_cid, bool grant);
  // An LE Flow Control Credit packet from the peer.
  void L2capPeerGrant(uint16_t peer_cid, uint16_t credits);
  // Disconnection Request from the peer.
  void L2capPeerClose(uint16_t peer_cid);
  // SDUs the peer received, and the K-frames it may still send.
  std::vector<Bytes> l2cap_peer_sdus(uint16_t peer_cid) const;
  // The received SDUs, forgotten by the peer.
  std::vector<Bytes> TakeL2capPeerSdus(uint16_t peer_cid);
  uint16_t l2cap_peer_credits(uint16_t peer_cid) const;
  // Commands with this opcode get no answer at all.
  void Silence(uint16_t opcode);
  // The chip id 0xFC79 answers (its low byte is the chip's revision id).
  void SetChipId(uint16_t chip_id) {
    std::lock_guard lock(lock_);
    chip_id_ = chip_id;
  }

  void InjectRaw(const Bytes& bytes);
  // The presence report of a peer (address as on the air, least
  // significant byte first): false, and nothing sent, unless its presence
  // reports are started.
  bool ReportPresence(const uint8_t (&address)[6], uint8_t address_type, uint8_t report);
  // Called at each toggle of the time-sync line, before the event goes out
  // (the kernel latches the host's time there).
  void SetTimesyncToggle(std::function<void()> toggle);
  // A link-layer event (code 0xFF connect indication, 0x18 PHY update) of a
  // peer: false, and nothing sent, unless the host registered the peer and
  // type for that code.
  bool ReportLinkEvent(const uint8_t (&address)[6], uint8_t address_type, uint8_t direction,
                       uint8_t event_code, uint16_t event_counter, uint64_t bluetooth_time,
                       uint16_t timesync_offset);
  void InjectQualityReport(uint8_t report_id, const Bytes& payload);

  uint32_t baud() const {
    std::lock_guard lock(lock_);
    return baud_;
  }
  bool loopback() const {
    std::lock_guard lock(lock_);
    return loopback_;
  }
  // The bring-up as the controller saw it: firmware launches, patch bytes
  // written since the last mini-driver, the address written (least
  // significant byte first; empty when none) and the sleep mode.
  size_t firmware_launches() const {
    std::lock_guard lock(lock_);
    return firmware_launches_;
  }
  size_t patch_bytes() const {
    std::lock_guard lock(lock_);
    return patch_bytes_;
  }
  Bytes bd_address() const {
    std::lock_guard lock(lock_);
    return bd_address_;
  }
  uint8_t sleep_mode() const {
    std::lock_guard lock(lock_);
    return sleep_mode_;
  }
  // The event masks the host set (Set_Event_Mask, LE_Set_Event_Mask); their
  // defaults after power-on and HCI_Reset.
  uint64_t event_mask() const {
    std::lock_guard lock(lock_);
    return event_mask_;
  }
  uint64_t le_event_mask() const {
    std::lock_guard lock(lock_);
    return le_event_mask_;
  }
  static constexpr uint64_t kDefaultEventMask = 0x00001FFFFFFFFFFFull;
  static constexpr uint64_t kDefaultLeEventMask = 0x000000000000001Full;
  size_t commands() const {
    std::lock_guard lock(lock_);
    return commands_;
  }
  size_t credit_violations() const {
    std::lock_guard lock(lock_);
    return credit_violations_;
  }
  std::vector<uint16_t> opcodes() const {
    std::lock_guard lock(lock_);
    return opcodes_;
  }
  // Every command as received (H4 type byte first).
  std::vector<Bytes> command_log() const {
    std::lock_guard lock(lock_);
    return command_log_;
  }
  // Thread frames received (type 0x70, H4 type byte first); each is sent
  // back to the host as it came.
  std::vector<Bytes> thread_log() const {
    std::lock_guard lock(lock_);
    return thread_log_;
  }
  // ACL packets received outside loopback (H4 type byte first); each is
  // completed at once with Number Of Completed Packets.
  std::vector<Bytes> acl_log() const {
    std::lock_guard lock(lock_);
    return acl_log_;
  }
  bool scanning() const {
    std::lock_guard lock(lock_);
    return scanning_;
  }
  Bytes scan_parameters() const {
    std::lock_guard lock(lock_);
    return scan_parameters_;
  }
  bool apcf_enabled() const {
    std::lock_guard lock(lock_);
    return apcf_enabled_;
  }
  // Filters in use (parameters added).
  size_t apcf_filters() const;

  static constexpr uint8_t kMaxFilters = 16;
  static constexpr uint16_t kChipId = 0x4389;
  static constexpr int8_t kRssi = -42;

 private:
  void OnPacket(uint8_t type, const Bytes& packet);
  void OnCommand(const Bytes& packet);
  // The command families; each answers true when it took the command.
  bool OnLinkCommand(uint16_t opcode, const Bytes& packet);
  bool OnHostSettingCommand(uint16_t opcode, const Bytes& packet);
  bool OnInformationCommand(uint16_t opcode, const Bytes& packet);
  bool OnVendorCommand(uint16_t opcode, const Bytes& packet);
  bool OnLeScanCommand(uint16_t opcode, const Bytes& packet);
  void CommandComplete(uint16_t opcode, const Bytes& parameters);
  void Send(Bytes bytes);
  void Flush();

  mutable std::recursive_mutex lock_;
  Output output_;
  HostWake host_wake_;
  bool powered_ = false;
  bool asleep_ = false;
  bool hold_ = false;
  bool loopback_ = false;
  uint32_t baud_ = kDefaultBaud;
  uint32_t pending_baud_ = 0;
  bool minidriver_ = false;
  size_t patch_bytes_ = 0;
  uint16_t chip_id_ = kChipId;
  size_t firmware_launches_ = 0;
  Bytes bd_address_;
  uint8_t sleep_mode_ = 0;
  uint64_t event_mask_ = kDefaultEventMask;
  uint64_t le_event_mask_ = kDefaultLeEventMask;
  uint8_t host_features_ = 0;  // page 1 of the extended features
  std::deque<Bytes> held_;
  std::deque<Bytes> asleep_output_;
  Bytes partial_;  // an incoming packet so far
  size_t commands_ = 0;
  size_t credit_violations_ = 0;
  std::vector<uint16_t> opcodes_;
  std::vector<Bytes> command_log_;
  std::vector<Bytes> acl_log_;
  std::vector<Bytes> thread_log_;

  struct ApcfFilter {
    bool in_use = false;
    bool report = false;
    uint16_t features = 0;
    int8_t rssi_threshold = -128;
    uint8_t ad_type = 0;
    Bytes ad_data;
    Bytes ad_mask;
    bool has_address = false;
    uint8_t address[6] = {};
  };
  void OnApcf(uint16_t opcode, const Bytes& packet);
  void OnCccTimesync(uint16_t opcode, const Bytes& packet);
  void OnCccRanging(uint16_t opcode, const Bytes& packet);
  struct PresencePeer {
    std::array<uint8_t, 6> address{};
    uint8_t address_type = 0;
    bool operator==(const PresencePeer&) const = default;
  };
  std::vector<PresencePeer> presence_peers_;
  struct TimesyncPeer {
    std::array<uint8_t, 6> address{};
    uint8_t address_type = 0;
    Bytes event_codes;
  };
  std::vector<TimesyncPeer> timesync_peers_;
  uint8_t toggle_count_ = 0;
  std::function<void()> timesync_toggle_;
  std::vector<uint16_t> confidence_handles_;
  bool Passes(const ApcfFilter& filter, const uint8_t (&address)[6], const Bytes& data,
              int8_t rssi) const;
  static Bytes Report(const uint8_t (&address)[6], const Bytes& data, int8_t rssi);

  bool scanning_ = false;
  Bytes scan_parameters_;
  bool apcf_enabled_ = false;
  ApcfFilter filters_[kMaxFilters * 2];
  std::vector<std::pair<uint16_t, int8_t>> connections_;
  std::vector<uint16_t> silenced_;
  struct L2capPeer {
    uint16_t handle = 0;
    uint16_t peer_cid = 0;
    uint16_t mcu_cid = 0;
    uint16_t mcu_mps = 0;
    uint32_t credits = 0;
    bool auto_grant = true;
    uint8_t signal_id = 0x40;
    std::deque<Bytes> pending;  // K-frame payloads waiting for credits
    size_t acl_fragment = 0;
    Bytes rx_sdu;
    size_t rx_expected = 0;
    std::vector<Bytes> sdus;
  };
  std::vector<L2capPeer> peers_;
  L2capPeer* FindPeer(uint16_t peer_cid);
  const L2capPeer* FindPeer(uint16_t peer_cid) const;
  void OnAclForPeers(const Bytes& packet);
  void SendPeerFrames(L2capPeer& peer);
  void SendL2cap(uint16_t handle, uint16_t cid, const Bytes& payload, size_t acl_fragment);
  void CommandStatus(uint16_t opcode, uint8_t status);
};

}  // namespace bt_sim
