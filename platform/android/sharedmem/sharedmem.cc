// Shared-memory regions over memfd.
#include <android/sharedmem.h>
#include <android/sharedmem_jni.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

int ASharedMemory_create(const char* name, size_t size) {
  int fd = memfd_create(name != nullptr ? name : "", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // A new memfd has length zero; extending it sets the size, and the added bytes read as zero.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

size_t ASharedMemory_getSize(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<size_t>(st.st_size);
}

int ASharedMemory_dupFromJava(JNIEnv* env, jobject shared_memory) {
  if (env == nullptr || shared_memory == nullptr) return -1;
  jclass cls = env->GetObjectClass(shared_memory);
  jfieldID field = env->GetFieldID(cls, "mFileDescriptor", "Ljava/io/FileDescriptor;");
  env->DeleteLocalRef(cls);
  if (field == nullptr) {
    // A failed `GetFieldID` leaves a Java exception pending, which has to be cleared before
    // further JNI calls and before returning to a caller that expects only -1.
    env->ExceptionClear();
    return -1;
  }
  jobject descriptor = env->GetObjectField(shared_memory, field);
  if (descriptor == nullptr) return -1;
  jclass fd_class = env->GetObjectClass(descriptor);
  jfieldID fd_field = env->GetFieldID(fd_class, "fd", "I");
  env->DeleteLocalRef(fd_class);
  if (fd_field == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(descriptor);
    return -1;
  }
  int fd = env->GetIntField(descriptor, fd_field);
  env->DeleteLocalRef(descriptor);
  // The Java object keeps its own descriptor; the caller gets a separate one, closed on exec, and
  // a stored negative value yields -1.
  return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

}  // extern "C"
