package vendor.norvale_hathwick.healthservices;

/** The kinds of devices that can be connected (one byte each), and a second list. */
@VintfStability
parcelable ConnectedDevicesCapabilities {
    byte[] supportedDeviceTypes;
    byte[] supportedDataTypes;
}
