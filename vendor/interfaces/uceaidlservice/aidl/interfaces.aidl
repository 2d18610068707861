package vendor.ovt.ims.uceaidlservice;

@VintfStability
oneway interface IUceListener {
    void onStatusChange(in UceStatus status, in String iccId);
}

@VintfStability
oneway interface IOptionsListener {
    void cmdStatus(in OptionsCmdStatus status);
    void incomingOptions(in String uri, in OptionsCapabilityInfo capInfo, in char tId);
    void onOptionsCreated(in long serviceHandle);
    void serviceAvailable(in UceStatusCode status);
    void serviceUnAvailable(in UceStatusCode status);
    void sipResponseReceived(in String uri, in OptionsSipResponse response,
        in OptionsCapabilityInfo capInfo);
}

@VintfStability
oneway interface IPresenceListener {
    void cmdStatus(in PresCmdStatus status);
    void onCapInfoReceived(in String uri, in PresTupleInfo[] tupleInfo);
    void onListCapInfoReceived(in PresRlmiInfo rlmiInfo, in PresResInfo[] resInfo);
    void onPresenceCreated(in long serviceHandle);
    void onPublishTrigger(in PresPublishTriggerType trigger);
    void onSipResponseReceived(in PresSipResponse response);
    void onUnpublishSent();
    void serviceAvailable(in UceStatusCode status);
    void serviceUnAvailable(in UceStatusCode status);
}

@VintfStability
interface IOptionsService {
    UceStatus addListener(in long serviceHandle, in IOptionsListener listener,
        in long clientHandle);
    UceStatus getCapabilityInfo(in long serviceHandle, in long userData);
    UceStatus getContactCapability(in long serviceHandle, in String remoteUri, in long userData);
    UceStatus getContactListCapability(in long serviceHandle, in String[] remoteUriList,
        in long userData);
    UceStatus removeListener(in long serviceHandle, in long clientHandle);
    UceStatus responseIncomingOptions(in long serviceHandle, in int tId, in char sipResponseCode,
        in String reasonPhrase, in String reasonHeader, in OptionsCapabilityInfo capInfo,
        in byte isContactInBlackList);
    UceStatus setCapabilityInfo(in long serviceHandle, in CapabilityInfo capInfo,
        in long userData);
}

@VintfStability
interface IPresenceService {
    UceStatus addListener(in long serviceHandle, in IPresenceListener listener,
        in long clientHandle);
    UceStatus getContactCapability(in long serviceHandle, in String remoteUri, in long userData);
    UceStatus getContactListCapability(in long serviceHandle, in String[] remoteUriList,
        in long userData);
    UceStatus publishCapability(in long serviceHandle, in PresenceCapabilityInfo capInfo,
        in long userData);
    UceStatus reEnableService(in long serviceHandle, in long userData);
    UceStatus removeListener(in long serviceHandle, in long clientHandle);
    UceStatus setNewFeatureTag(in long serviceHandle, in FeatureDesc featureDesc,
        in PresServiceInfo serviceInfo, in long userData);
}

@VintfStability
interface IUceService {
    UceStatus addUceListener(in IUceListener listener);
    UceStatus createOptionsService(in IOptionsListener listener, in long clientHandle,
        in String iccId);
    UceStatus createPresenceService(in IPresenceListener listener, in long clientHandle,
        in String iccId);
    void destroyOptionsService(in long serviceHandle);
    void destroyPresenceService(in long serviceHandle);
    IOptionsService getOptionsService(in long serviceHandle);
    IPresenceService getPresenceService(in long serviceHandle);
}
