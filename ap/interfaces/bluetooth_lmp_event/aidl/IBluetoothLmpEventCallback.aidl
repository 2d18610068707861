package android.hardware.bluetooth.lmp_event;

import android.hardware.bluetooth.lmp_event.AddressType;
import android.hardware.bluetooth.lmp_event.Direction;
import android.hardware.bluetooth.lmp_event.LmpEventId;
import android.hardware.bluetooth.lmp_event.Timestamp;

/**
 * The platform's end of an LMP-event registration: each time-stamped
 * link-layer event of the peer, and the outcome of the registration.
 * Addresses are 6 bytes in display order; the connection event counter is
 * 16 bits (0 to 0xFFFF).
 */
@VintfStability
interface IBluetoothLmpEventCallback {
    void onEventGenerated(in Timestamp timestamp, AddressType addressType, in byte[] address,
            Direction direction, LmpEventId lmpEventId, int connEventCounter);
    void onRegistered(boolean status);
}
