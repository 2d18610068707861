package vendor.norvale.bluetooth_ext;

import vendor.norvale.bluetooth_ext.ConfidenceReportConfiguration;
import vendor.norvale.bluetooth_ext.IBluetoothCccCallback;
import vendor.norvale.bluetooth_ext.LmpEventId;

/**
 * Digital-key support: registrations for time-stamped link-layer events of a
 * peer, and the controller's presence and confidence reports. Addresses are
 * 6 bytes in display order; the forms without an address type use type 1.
 * A refused call answers the exception code -4.
 */
@VintfStability
interface IBluetoothCcc {
    void registerForLmpEvents(in IBluetoothCccCallback callback, in byte[] address,
            in LmpEventId[] lmpEventIds);
    void unregisterLmpEvents(in byte[] address);
    void startPresenceReport(in IBluetoothCccCallback callback, in byte[] address,
            byte addressType, byte rssiThreshold, boolean triggeredByMotionEvent);
    void stopPresenceReport(in byte[] address, byte addressType);
    void startConfidenceReport(in IBluetoothCccCallback callback, int connectionHandle,
            in ConfidenceReportConfiguration configuration);
    void stopConfidenceReport(int connectionHandle);
    void registerForLmpEventsWithType(in IBluetoothCccCallback callback, in byte[] address,
            byte addressType, in LmpEventId[] lmpEventIds);
    void unregisterLmpEventsWithType(in byte[] address, byte addressType);
}
