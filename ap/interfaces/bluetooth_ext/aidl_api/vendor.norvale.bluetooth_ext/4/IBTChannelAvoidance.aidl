// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBTChannelAvoidance {
    void setBluetoothChannelStatus(in byte[] channelMap);
}
