package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.BluetoothChannelSoundingParameters;
import android.hardware.bluetooth.ranging.IBluetoothChannelSoundingSession;
import android.hardware.bluetooth.ranging.IBluetoothChannelSoundingSessionCallback;
import android.hardware.bluetooth.ranging.VendorSpecificData;

/**
 * Channel sounding of the HAL: the data it offers the peer, the session
 * kinds and security level it supports, and sessions.
 */
@VintfStability
interface IBluetoothChannelSounding {
    @nullable VendorSpecificData[] getVendorSpecificData();
    @nullable int[] getSupportedSessionTypes();
    int getMaxSupportedCsSecurityLevel();
    IBluetoothChannelSoundingSession openSession(in BluetoothChannelSoundingParameters params,
            in IBluetoothChannelSoundingSessionCallback callback);
}
