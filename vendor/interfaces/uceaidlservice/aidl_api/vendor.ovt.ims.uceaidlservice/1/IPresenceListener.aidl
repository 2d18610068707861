// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
oneway interface IPresenceListener {
    void cmdStatus(in vendor.ovt.ims.uceaidlservice.PresCmdStatus status);
    void onCapInfoReceived(in String uri, in vendor.ovt.ims.uceaidlservice.PresTupleInfo[] tupleInfo);
    void onListCapInfoReceived(in vendor.ovt.ims.uceaidlservice.PresRlmiInfo rlmiInfo, in vendor.ovt.ims.uceaidlservice.PresResInfo[] resInfo);
    void onPresenceCreated(in long serviceHandle);
    void onPublishTrigger(in vendor.ovt.ims.uceaidlservice.PresPublishTriggerType trigger);
    void onSipResponseReceived(in vendor.ovt.ims.uceaidlservice.PresSipResponse response);
    void onUnpublishSent();
    void serviceAvailable(in vendor.ovt.ims.uceaidlservice.UceStatusCode status);
    void serviceUnAvailable(in vendor.ovt.ims.uceaidlservice.UceStatusCode status);
}
