package vendor.ovt.hardware.ListenSoundModelAidl;

import android.hardware.common.Ashmem;

@VintfStability
interface IListenSoundModel {
    int LsmCheckRecordingsQuality(in Ashmem model, in int modelSize, in ListenEpdParams[] epdParams,
        in int numRecordings, in Ashmem[] recordings, in int[] recordingSizes,
        out FloatValue quality);
    int LsmCheckUserRecording(in Ashmem model, in int modelSize, in ListenEpdParams[] epdParams,
        in Ashmem recording, in int recordingSize, in int maxSilence, out FloatValue quality);
    int LsmCreateUserDefinedKeywordModel(in Ashmem model, in int modelSize, in String keyword,
        in String user, in ListenEpdParams[] epdParams, in int numRecordings,
        in Ashmem[] recordings, in int[] recordingSizes, in Ashmem language, in int languageSize,
        in int outputSize, out Ashmem output, out IntegerValue matchingScore);
    int LsmCreateUserKeywordModel(in Ashmem model, in int modelSize, in String keyword,
        in String user, in ListenEpdParams[] epdParams, in int numRecordings,
        in Ashmem[] recordings, in int[] recordingSizes, in int outputSize, out Ashmem output,
        out IntegerValue matchingScore);
    int LsmDeleteFromModel(in Ashmem model, in int modelSize, in String keyword, in String user,
        in int outputSize, out Ashmem output);
    int LsmFindKeywordEndPosition(in Ashmem model, in int modelSize, in String keyword,
        in Ashmem recording, in int recordingSize, out IntegerValue endPosition);
    int LsmGetBinaryModelSize(in Ashmem model, in int modelSize, out IntegerValue size);
    int LsmGetKeywordPhrases(in Ashmem model, in int modelSize, in char numKeywords,
        out IntegerValue count, out StringValue[] phrases);
    int LsmGetMergedModelSize(in char numModels, in Ashmem[] models, in int[] modelSizes,
        out IntegerValue size);
    int LsmGetSizeAfterDeleting(in Ashmem model, in int modelSize, in String keyword,
        in String user, out IntegerValue size);
    int LsmGetSortedKeywordStatesUserKeywordModelSize(in Ashmem model, in int modelSize,
        out IntegerValue size);
    int LsmGetSoundModelHeader(in Ashmem model, in int modelSize,
        out ListenSoundModelHeader[] headers);
    int LsmGetStrippedUserKeywordModelSize(in Ashmem model, in int modelSize,
        out IntegerValue size);
    int LsmGetUserDefinedKeywordApproxSize(in String keyword, in String user, in Ashmem language,
        in int languageSize, in int maxPhonemeLength, out IntegerValue size);
    int LsmGetUserDefinedKeywordSize(in Ashmem model, in int modelSize, in String keyword,
        in String user, in ListenEpdParams[] epdParams, in int numRecordings,
        in Ashmem[] recordings, in int[] recordingSizes, in Ashmem language, in int languageSize,
        out IntegerValue size);
    int LsmGetUserKeywordModelSize(in Ashmem model, in int modelSize, in String keyword,
        in String user, out IntegerValue size);
    int LsmGetUserNames(in Ashmem model, in int modelSize, in char numUsers,
        out IntegerValue count, out StringValue[] names);
    int LsmLoadConfParams(in byte[] params, in int size);
    int LsmMergeModels(in char numModels, in Ashmem[] models, in int[] modelSizes,
        in int outputSize, out Ashmem output);
    int LsmParseDetectionEventData(in Ashmem model, in int modelSize,
        in ListenEventPayload[] payloads, out ListenDetectionEventType[] events);
    int LsmParseFromBigSoundModel(in Ashmem model, in int modelSize, out Ashmem epdModel,
        out IntegerValue epdModelSize, out Ashmem userModel, out IntegerValue userModelSize,
        out Ashmem pdkModel, out IntegerValue pdkModelSize, out IntegerValue modelType);
    int LsmQuerySoundModel(in Ashmem model, in int modelSize, out ListenSoundModelInfo[] infos);
    int LsmReleaseSoundModelHeader(in ListenSoundModelHeader[] headers);
    int LsmSmlGet(in ListenSmlModel[] models, in int configId, in byte[] config, in int size,
        out ByteValue[] data, out IntegerValue dataSize);
    int LsmSmlGetReqMem(in int configId, in byte[] config, in int size, in int reqType,
        in byte[] reqData, in int reqSize);
    int LsmSmlGet_v2(in ListenSmlModel model, in int configId, in byte[] config, in int size,
        out ByteValue[] data, out IntegerValue dataSize);
    int LsmSmlInit(in int configId, in byte[] config, in int size, in byte[] data,
        in int dataSize, out ListenSmlModel[] models);
    int LsmSmlInit_v2(in int configId, in byte[] config, in int size, in Ashmem data,
        in int dataSize, out ListenSmlModel model);
    int LsmSmlProcess(in ListenSmlModel[] models, in byte[] input, in int inputSize,
        in int outputSize, out ByteValue[] output, out IntegerValue outputFilled,
        out IntegerValue status);
    int LsmSmlProcess_v2(in ListenSmlModel model, in byte[] input, in int inputSize,
        in int outputSize, out ByteValue[] output, out IntegerValue outputFilled,
        out IntegerValue status);
    int LsmSmlSet(in ListenSmlModel[] models, in int configId, in byte[] config, in int size);
    int LsmSmlSet_v2(in ListenSmlModel model, in int configId, in byte[] config, in int size);
    int LsmSortKeywordStatesOfUserKeywordModel(in Ashmem model, in int modelSize,
        in int outputSize, out Ashmem output);
    int LsmStripUserKeywordModel(in Ashmem model, in int modelSize, out Ashmem output,
        out IntegerValue outputSize);
    int LsmTuneUserDefinedKeywordModelThreshold(in Ashmem model, in int modelSize,
        in String keyword, in Ashmem recording, in int recordingSize, out Ashmem output,
        out IntegerValue outputSize);
    int LsmVerifyUserRecording(in Ashmem model, in int modelSize, in String keyword,
        in ListenEpdParams[] epdParams, in Ashmem recording, in int recordingSize,
        out IntegerValue confidence);
    int LsmVerifyUserRecordingExt(in Ashmem model, in int modelSize, in String keyword,
        in ListenEpdParams[] epdParams, in Ashmem recording, in int recordingSize,
        in int maxSilence, out ListenQualityCheckResult[] results);
}
