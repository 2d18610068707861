package vendor.norvale.bluetooth_ext;

/**
 * SAR transmit-power caps of the controller, per radio technology (BR, EDR,
 * BLE). The mode-based forms take chain 0 and chain 1 (3 values each) and
 * beamforming (chain 0 then chain 1, 6 values); their HR forms take a
 * fourth value, HR, in each group (4, 4 and 8 values). An area code picks
 * the caps of its region (0: the default region power). A refused call
 * answers the service-specific error -22.
 */
@VintfStability
interface IBluetoothSar {
    void setBluetoothTxPowerCap(byte cap);
    void setBluetoothTechBasedTxPowerCap(byte brCap, byte edrCap, byte bleCap);
    void setBluetoothModeBasedTxPowerCap(in byte[] chain0Cap, in byte[] chain1Cap,
            in byte[] beamformingCap);
    void setBluetoothModeBasedTxPowerCapPlusHR(in byte[] chain0Cap, in byte[] chain1Cap,
            in byte[] beamformingCap);
    void setBluetoothAreaCode(int areaCode);
}
