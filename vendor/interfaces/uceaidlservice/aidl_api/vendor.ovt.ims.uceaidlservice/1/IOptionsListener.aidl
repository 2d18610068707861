// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
oneway interface IOptionsListener {
    void cmdStatus(in vendor.ovt.ims.uceaidlservice.OptionsCmdStatus status);
    void incomingOptions(in String uri, in vendor.ovt.ims.uceaidlservice.OptionsCapabilityInfo capInfo, in char tId);
    void onOptionsCreated(in long serviceHandle);
    void serviceAvailable(in vendor.ovt.ims.uceaidlservice.UceStatusCode status);
    void serviceUnAvailable(in vendor.ovt.ims.uceaidlservice.UceStatusCode status);
    void sipResponseReceived(in String uri, in vendor.ovt.ims.uceaidlservice.OptionsSipResponse response, in vendor.ovt.ims.uceaidlservice.OptionsCapabilityInfo capInfo);
}
