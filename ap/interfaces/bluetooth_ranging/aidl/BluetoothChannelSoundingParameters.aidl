package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.VendorSpecificData;

/**
 * What the stack tells the HAL when it opens a session: the ACL connection
 * handle, the L2CAP channel and the ATT handle of the Ranging Service's
 * real-time ranging data, the local role and security level, and the
 * peer's vendor-specific data.
 */
@VintfStability
parcelable BluetoothChannelSoundingParameters {
    int aclHandle;
    int l2capCid;
    int realTimeProcedureDataAttHandle;
    int role;
    int csSecurityLevel;
    @nullable VendorSpecificData[] vendorSpecificData;
}
