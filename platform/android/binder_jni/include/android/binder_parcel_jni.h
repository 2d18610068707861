#pragma once

// The native view of a Java android.os.Parcel: the Binder stand-in's parcel
// that the Java object owns (its "mNativePtr").

#include <android/binder_parcel.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// The parcel of a Java Parcel, or NULL for null or a recycled one. The view
// is the parcel the Java object owns: it stays valid until the Java object
// is recycled, and is never deleted by its user.
AParcel* AParcel_fromJavaParcel(JNIEnv* env, jobject parcel);

#ifdef __cplusplus
}
#endif

namespace vek::binder_jni {

// Binds the natives of the Java class "android/os/Parcel" (as the
// platform's runtime does when its VM starts); false when the class is
// missing or refuses them.
bool RegisterParcelNatives(JNIEnv* env);

}  // namespace vek::binder_jni
