// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
parcelable ListenSoundModelHeader {
    char numKeywords;
    char numUsers;
    char numActiveUserKeywordPairs;
    boolean isStripped;
    char[] langPerKeyword;
    char[] numUsersSetPerKeyword;
    boolean[] isUserDefinedKeyword;
    String[] keywordPhrases;
    char model_indicator;
}
