package vendor.norvale_hathwick.healthservices;

/** The user's gender as the profile gives it. */
@VintfStability
@Backing(type="int")
enum Gender {
    MALE = 0,
    FEMALE = 1,
    OTHER = 2,
}
