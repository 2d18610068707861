// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBluetoothSar {
    void setBluetoothTxPowerCap(in byte cap);
    void setBluetoothTechBasedTxPowerCap(in byte brCap, in byte edrCap, in byte bleCap);
    void setBluetoothModeBasedTxPowerCap(in byte[] chain0Cap, in byte[] chain1Cap, in byte[] beamformingCap);
    void setBluetoothModeBasedTxPowerCapPlusHR(in byte[] chain0Cap, in byte[] chain1Cap, in byte[] beamformingCap);
    void setBluetoothAreaCode(in int areaCode);
}
