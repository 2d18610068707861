// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.data.ntn;

@VintfStability
oneway interface IOvmsSatelliteServiceCallback {
    void sendBlob(in byte[] blob);
}
