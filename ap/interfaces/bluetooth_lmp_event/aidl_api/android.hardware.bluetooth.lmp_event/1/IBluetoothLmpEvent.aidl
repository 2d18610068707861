// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.lmp_event;

@VintfStability
interface IBluetoothLmpEvent {
    void registerForLmpEvents(in android.hardware.bluetooth.lmp_event.IBluetoothLmpEventCallback callback, in android.hardware.bluetooth.lmp_event.AddressType addressType, in byte[] address, in android.hardware.bluetooth.lmp_event.LmpEventId[] lmpEventIds);
    void unregisterLmpEvents(in android.hardware.bluetooth.lmp_event.AddressType addressType, in byte[] address);
}
