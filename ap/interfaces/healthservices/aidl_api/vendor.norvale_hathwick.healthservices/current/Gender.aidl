// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@Backing(type="int")
@VintfStability
enum Gender {
    MALE = 0,
    FEMALE = 1,
    OTHER = 2,
}
