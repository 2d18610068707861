// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable PresResInstanceInfo {
    int resInstanceState;
    String id;
    String reason;
    String presentityUri;
    vendor.ovt.ims.uceaidlservice.PresTupleInfo[] tupleInfo;
}
