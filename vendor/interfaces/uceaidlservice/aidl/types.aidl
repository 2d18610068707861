package vendor.ovt.ims.uceaidlservice;

/** Status of the capability-exchange service. */
@VintfStability
@Backing(type="int")
enum UceStatusCode { SUCCESS = 0, FAILURE = 1, SUCCESS_ASYNC_UPDATE = 2, INVALID_SERVICE_HANDLE = 3,
    INVALID_LISTENER_HANDLE = 4, INVALID_PARAM = 5, FETCH_ERROR = 6, REQUEST_TIMEOUT = 7,
    INSUFFICIENT_MEMORY = 8, LOST_NET = 9, NOT_SUPPORTED = 10, NOT_FOUND = 11,
    SERVICE_UNAVAILABLE = 12, NO_CHANGE_IN_CAP = 13, SERVICE_UNKNOWN = 14 }

/** Why the device should publish its capabilities. */
@VintfStability
@Backing(type="int")
enum PresPublishTriggerType { ETAG_EXPIRED = 0, MOVE_TO_LTE_VOPS_DISABLED = 1,
    MOVE_TO_LTE_VOPS_ENABLED = 2, MOVE_TO_EHRPD = 3, MOVE_TO_HSPAPLUS = 4, MOVE_TO_3G = 5,
    MOVE_TO_2G = 6, MOVE_TO_WLAN = 7, MOVE_TO_IWLAN = 8, MOVE_TO_NR5G_VOPS_DISABLED = 9,
    MOVE_TO_NR5G_VOPS_ENABLED = 10, UNKNOWN = 11 }

@VintfStability
parcelable FeatureDesc {
    String featureTag;
    String version;
}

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
    FeatureDesc[] featureDescs;
    long capTimestamp;
}

@VintfStability
parcelable OptionsCapabilityInfo {
    String sdp;
    CapabilityInfo capInfo;
}

@VintfStability
parcelable PresenceCapabilityInfo {
    String contactUri;
    CapabilityInfo capInfo;
}

@VintfStability
parcelable RcsFeatureTag {
    String featureTag;
}

@VintfStability
parcelable UceStatus {
    int status;
    String description;
}

@VintfStability
parcelable OptionsCmdStatus {
    int cmdId;
    int status;
    long userData;
    OptionsCapabilityInfo capInfo;
}

@VintfStability
parcelable OptionsSipResponse {
    int cmdId;
    int requestId;
    char sipResponseCode;
    char retryAfter;
    String reasonPhrase;
    String reasonHeader;
}

@VintfStability
parcelable PresCmdStatus {
    int cmdId;
    int status;
    long userData;
    int requestId;
}

@VintfStability
parcelable PresSipResponse {
    int cmdId;
    int requestId;
    char sipResponseCode;
    char retryAfter;
    String reasonPhrase;
    String reasonHeader;
}

@VintfStability
parcelable PresTupleInfo {
    String featureTag;
    String contactUri;
    String timestamp;
    String version;
}

@VintfStability
parcelable PresResInstanceInfo {
    int resInstanceState;
    String id;
    String reason;
    String presentityUri;
    PresTupleInfo[] tupleInfo;
}

@VintfStability
parcelable PresResInfo {
    String resUri;
    String displayName;
    PresResInstanceInfo instanceInfo;
}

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

@VintfStability
parcelable PresServiceInfo {
    int mediaType;
    String serviceId;
    String serviceDesc;
    String serviceVer;
}
