// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable PresRlmiInfo {
    String uri;
    int version;
    boolean fullState;
    String listName;
    int requestId;
    int presSubscriptionState;
    int subscriptionExpireTime;
    String subscriptionTerminatedReason;
}
