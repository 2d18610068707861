// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IRenderSession {
    void setEligibility(in vendor.norvale_hathwick.displayoffload3.IRenderSession.Eligibility eligibility);
    void setBoundingBox(in vendor.norvale_hathwick.displayoffload3.RectF boundingBox);
    void setZOrder(in int zOrder);
    void close();
    @Backing(type="int")
    enum Eligibility {
        INELIGIBLE = 0,
        ELIGIBLE = 1,
        PREFERRED = 2,
    }
}
