// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBluetoothCcc {
    void registerForLmpEvents(in vendor.norvale.bluetooth_ext.IBluetoothCccCallback callback, in byte[] address, in vendor.norvale.bluetooth_ext.LmpEventId[] lmpEventIds);
    void unregisterLmpEvents(in byte[] address);
    void startPresenceReport(in vendor.norvale.bluetooth_ext.IBluetoothCccCallback callback, in byte[] address, in byte addressType, in byte rssiThreshold, in boolean triggeredByMotionEvent);
    void stopPresenceReport(in byte[] address, in byte addressType);
    void startConfidenceReport(in vendor.norvale.bluetooth_ext.IBluetoothCccCallback callback, in int connectionHandle, in vendor.norvale.bluetooth_ext.ConfidenceReportConfiguration configuration);
    void stopConfidenceReport(in int connectionHandle);
    void registerForLmpEventsWithType(in vendor.norvale.bluetooth_ext.IBluetoothCccCallback callback, in byte[] address, in byte addressType, in vendor.norvale.bluetooth_ext.LmpEventId[] lmpEventIds);
    void unregisterLmpEventsWithType(in byte[] address, in byte addressType);
}
