// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
parcelable BluetoothChannelSoundingParameters {
    int aclHandle;
    int l2capCid;
    int realTimeProcedureDataAttHandle;
    int role;
    int csSecurityLevel;
    @nullable android.hardware.bluetooth.ranging.VendorSpecificData[] vendorSpecificData;
}
