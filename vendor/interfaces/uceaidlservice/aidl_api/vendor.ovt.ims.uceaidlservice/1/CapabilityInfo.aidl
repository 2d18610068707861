// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable CapabilityInfo {
    boolean imSupported;
    boolean ftSupported;
    boolean ftThumbSupported;
    boolean ftSnFSupported;
    boolean ftHttpSupported;
    boolean imageShareSupported;
    boolean videoShareDuringCSSupported;
    boolean videoShareSupported;
    boolean socialPresenceSupported;
    boolean capDiscViaPresenceSupported;
    boolean ipVoiceSupported;
    boolean ipVideoSupported;
    boolean geoPullFtSupported;
    boolean geoPullSupported;
    boolean geoPushSupported;
    boolean smSupported;
    boolean fullSnFGroupChatSupported;
    boolean rcsIpVoiceCallSupported;
    boolean rcsIpVideoCallSupported;
    boolean rcsIpVideoOnlyCallSupported;
    boolean geoSmsSupported;
    boolean callComposerSupported;
    boolean postCallSupported;
    boolean sharedMapSupported;
    boolean sharedSketchSupported;
    boolean chatBotSupported;
    boolean chatBotRoleSupported;
    boolean smChatBotSupported;
    boolean mmtelCallComposerSupported;
    String[] extensions;
    vendor.ovt.ims.uceaidlservice.FeatureDesc[] featureDescs;
    long capTimestamp;
}
