// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
interface IBluetoothChannelSoundingSession {
    @nullable android.hardware.bluetooth.ranging.VendorSpecificData[] getVendorSpecificReplies();
    int[] getSupportedResultTypes();
    boolean isAbortedProcedureRequired();
    void writeRawData(in android.hardware.bluetooth.ranging.ChannelSoudingRawData rawData);
    void close(in int reason);
}
