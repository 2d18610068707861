package vendor.ovt.data.ntn;

/** The SDK's side: takes the service's encoded replies and reports. */
@VintfStability
oneway interface IOvmsSatelliteServiceCallback {
    void sendBlob(in byte[] blob);
}
