package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.ChannelSoudingRawData;
import android.hardware.bluetooth.ranging.VendorSpecificData;

/** One ranging session of a connection. */
@VintfStability
interface IBluetoothChannelSoundingSession {
    @nullable VendorSpecificData[] getVendorSpecificReplies();
    int[] getSupportedResultTypes();
    boolean isAbortedProcedureRequired();
    void writeRawData(in ChannelSoudingRawData rawData);
    void close(int reason);
}
