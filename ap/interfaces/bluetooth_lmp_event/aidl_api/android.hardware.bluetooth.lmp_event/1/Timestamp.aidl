// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.lmp_event;

@VintfStability
parcelable Timestamp {
    long systemTime;
    long bluetoothTime;
}
