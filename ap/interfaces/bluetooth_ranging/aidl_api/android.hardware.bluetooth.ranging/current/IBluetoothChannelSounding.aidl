// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
interface IBluetoothChannelSounding {
    @nullable android.hardware.bluetooth.ranging.VendorSpecificData[] getVendorSpecificData();
    @nullable int[] getSupportedSessionTypes();
    int getMaxSupportedCsSecurityLevel();
    android.hardware.bluetooth.ranging.IBluetoothChannelSoundingSession openSession(in android.hardware.bluetooth.ranging.BluetoothChannelSoundingParameters params, in android.hardware.bluetooth.ranging.IBluetoothChannelSoundingSessionCallback callback);
}
