package vendor.norvale.bluetooth_ext;

/**
 * Channel avoidance: the map of Bluetooth channels the controller is to use
 * (10 bytes, one bit a channel). A refused call answers the service-specific
 * error -22.
 */
@VintfStability
interface IBTChannelAvoidance {
    void setBluetoothChannelStatus(in byte[] channelMap);
}
