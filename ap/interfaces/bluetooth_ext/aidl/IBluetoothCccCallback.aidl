package vendor.norvale.bluetooth_ext;

import vendor.norvale.bluetooth_ext.ConfidenceLevel;
import vendor.norvale.bluetooth_ext.Direction;
import vendor.norvale.bluetooth_ext.LmpEventId;
import vendor.norvale.bluetooth_ext.PresenceReport;
import vendor.norvale.bluetooth_ext.Timestamp;

/**
 * A digital-key client's end: time-stamped link-layer events of a peer, the
 * outcome of each registration, and the presence and confidence reports it
 * started. Addresses are 6 bytes in display order; the connection event
 * counter is 16 bits (0 to 0xFFFF).
 */
@VintfStability
interface IBluetoothCccCallback {
    void onEventGenerated(in Timestamp timestamp, in byte[] address, Direction direction,
            LmpEventId lmpEventId, int connEventCounter);
    void onRegistered(boolean status);
    void onPresenceReportGenerated(in byte[] address, byte addressType, PresenceReport report);
    void onConfidenceReportGenerated(int connectionHandle, ConfidenceLevel level);
}
