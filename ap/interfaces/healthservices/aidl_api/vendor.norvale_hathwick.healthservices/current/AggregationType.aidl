// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@Backing(type="byte")
@VintfStability
enum AggregationType {
    SEGMENT = 0,
}
