package vendor.norvale_hathwick.displayoffload3;

/** Answers to the display-control and display-update requests. */
@VintfStability
oneway interface IDisplayControlCallback {
    @Backing(type="int") enum Response { SUCCESS = 0, FAILURE = 2 }
    void onBeginLowPowerDisplayControlResponse(Response response);
    void onBeginLowPowerDisplayUpdatesResponse(Response response);
    void onEndLowPowerDisplayUpdatesResponse(Response response);
    void onEndLowPowerDisplayControlResponse(Response response, in DisplayControlState state);
}
