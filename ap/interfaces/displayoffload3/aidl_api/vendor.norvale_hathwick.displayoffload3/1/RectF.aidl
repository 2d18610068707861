// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
parcelable RectF {
    float bottom;
    float left;
    float right;
    float top;
}
