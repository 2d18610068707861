package android.hardware.bluetooth.lmp_event;

import android.hardware.bluetooth.lmp_event.AddressType;
import android.hardware.bluetooth.lmp_event.IBluetoothLmpEventCallback;
import android.hardware.bluetooth.lmp_event.LmpEventId;

/**
 * Time-stamped link-layer events of a peer, for the platform: a
 * registration asks the controller to report the listed events of the
 * peer (one or two identifiers) until it is unregistered, Bluetooth turns
 * off or the registering process dies. Addresses are 6 bytes in display
 * order. A refused call answers the exception code -4.
 */
@VintfStability
interface IBluetoothLmpEvent {
    void registerForLmpEvents(in IBluetoothLmpEventCallback callback, AddressType addressType,
            in byte[] address, in LmpEventId[] lmpEventIds);
    void unregisterLmpEvents(AddressType addressType, in byte[] address);
}
