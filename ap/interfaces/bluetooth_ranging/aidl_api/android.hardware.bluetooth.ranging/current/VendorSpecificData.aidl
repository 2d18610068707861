// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
parcelable VendorSpecificData {
    byte[] characteristicUuid;
    byte[] opaqueValue;
}
