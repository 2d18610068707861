package vendor.ovt.data.ntn;

import vendor.ovt.data.ntn.IOvmsSatelliteServiceCallback;

/** The satellite service: takes the SDK's encoded requests. */
@VintfStability
oneway interface IOvmsSatelliteService {
    void registerCallback(in IOvmsSatelliteServiceCallback callback);
    void sendBlob(in byte[] blob);
}
