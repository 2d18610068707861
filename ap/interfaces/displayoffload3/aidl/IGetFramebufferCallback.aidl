package vendor.norvale_hathwick.displayoffload3;

/** The answer to getFramebuffer: the framebuffer read back into a hardware buffer. */
@VintfStability
oneway interface IGetFramebufferCallback {
    @Backing(type="int") enum Response { SUCCESS = 0, FAILURE = 2 }
    void onGetFramebufferResponse(Response response, in HardwareBuffer buffer);
}
