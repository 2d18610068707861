// iwlan_java_client: the WLAN data client program on a Java VM, as the
// application runtime starts one: the VM with the test classes, the Parcel
// natives bound, libwlan_client_jni loaded, then
// vendor.ovt.iwlan.WlanClientMain run.
//   iwlan_java_client [<class path>]   (default: the build's test classes)

#include <android/binder_parcel_jni.h>
#include <jni.h>

#include <cstdio>
#include <string>

#include "pathroot/pathroot.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: iwlan_java_client [<class path>]\n");
    return 2;
  }
  // The binder library resolves its socket paths through this program's
  // path root (VEK_SIM_ROOT).
  if (vek::pathroot::Root().empty()) std::fprintf(stderr, "iwlan_java_client: no path root\n");
  std::string class_path =
      std::string("-Djava.class.path=") + (argc == 2 ? argv[1] : WLAN_JNI_CLASSES);
  JavaVMOption options[] = {{const_cast<char*>(class_path.c_str()), nullptr}};
  JavaVMInitArgs args{JNI_VERSION_1_6, 1, options, JNI_FALSE};
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return 1;
  if (!vek::binder_jni::RegisterParcelNatives(env)) return 1;
  if (JNI_OnLoad(vm, nullptr) != JNI_VERSION_1_6) return 1;
  jclass main_class = env->FindClass("vendor/ovt/iwlan/WlanClientMain");
  if (main_class == nullptr) return 1;
  jmethodID main_method = env->GetStaticMethodID(main_class, "main", "([Ljava/lang/String;)V");
  jobjectArray no_args = env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr);
  env->CallStaticVoidMethod(main_class, main_method, no_args);
  const bool failed = env->ExceptionCheck();
  if (failed) env->ExceptionDescribe();
  std::fflush(nullptr);
  // The library's event threads run for the life of the process.
  std::_Exit(failed ? 1 : 0);
}
