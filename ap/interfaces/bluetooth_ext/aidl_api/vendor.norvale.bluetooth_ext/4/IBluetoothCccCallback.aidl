// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBluetoothCccCallback {
    void onEventGenerated(in vendor.norvale.bluetooth_ext.Timestamp timestamp, in byte[] address, in vendor.norvale.bluetooth_ext.Direction direction, in vendor.norvale.bluetooth_ext.LmpEventId lmpEventId, in int connEventCounter);
    void onRegistered(in boolean status);
    void onPresenceReportGenerated(in byte[] address, in byte addressType, in vendor.norvale.bluetooth_ext.PresenceReport report);
    void onConfidenceReportGenerated(in int connectionHandle, in vendor.norvale.bluetooth_ext.ConfidenceLevel level);
}
