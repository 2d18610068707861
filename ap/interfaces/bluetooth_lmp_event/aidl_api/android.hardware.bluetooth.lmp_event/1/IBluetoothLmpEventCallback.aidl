// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.lmp_event;

@VintfStability
interface IBluetoothLmpEventCallback {
    void onEventGenerated(in android.hardware.bluetooth.lmp_event.Timestamp timestamp, in android.hardware.bluetooth.lmp_event.AddressType addressType, in byte[] address, in android.hardware.bluetooth.lmp_event.Direction direction, in android.hardware.bluetooth.lmp_event.LmpEventId lmpEventId, in int connEventCounter);
    void onRegistered(in boolean status);
}
