// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable ConnectedDevicesCapabilities {
    byte[] supportedDeviceTypes;
    byte[] supportedDataTypes;
}
