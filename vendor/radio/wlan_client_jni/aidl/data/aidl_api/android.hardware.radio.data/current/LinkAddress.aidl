// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.data;

@VintfStability
parcelable LinkAddress {
    String address;
    int addressProperties;
    long deprecationTime;
    long expirationTime;
}
