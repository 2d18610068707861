// The host's threads, recursive mutexes and semaphores on POSIX threads.
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>

#include "log/log.h"
#include "thread/thread.h"

// Implements the engine's thread interface with POSIX threads and semaphores, returning 0 or an
// error number. Failures pass through PRULI_REPORT, but a try-lock that finds the object taken
// returns kPruliBusy without a report, since callers expect that outcome. A mutex belongs to the
// thread that locked it, while a semaphore may be given back by another thread. The caller owns
// the storage and must create each object before locking it.
extern "C" void thread_posix_function(void) {}

extern "C" {

int create_thread(thread_function function, void* argument) {
  pthread_t thread;
  int result = pthread_create(&thread, nullptr, function, argument);
  if (result != 0) return PRULI_REPORT(result);
  // Nobody joins these threads; detaching lets the system release their resources when they end.
  result = pthread_detach(thread);
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

// Nonzero means go ahead: thread_func_internal takes 0 as a refusal and does not call the entry.
int start_thread(void) { return 1; }

int clean_thread(void* handle) {
  (void)handle;
  return 0;
}

int thread_sleep(int duration) {
  (void)duration;
  return 0;
}

int get_thread_id(uint64_t* out) {
  if (out == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out = static_cast<uint64_t>(pthread_self());
  return 0;
}

int create_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return PRULI_REPORT(kPruliInvalid);
  pthread_mutexattr_t attributes;
  int result = pthread_mutexattr_init(&attributes);
  // The recursive type lets the owning thread lock again, with one unlock due per lock. Each step
  // runs only if the previous one succeeded, so result keeps the first error.
  if (result == 0) result = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (result == 0) result = pthread_mutex_init(&mutex->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

int delete_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = pthread_mutex_destroy(&mutex->mutex);
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

int lock_thread_mutex(thread_mutex* mutex, int mode) {
  if (mutex == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result;
  if (mode == kThreadLockBlocking) {
    result = pthread_mutex_lock(&mutex->mutex);
  } else if (mode == kThreadLockTry) {
    result = pthread_mutex_trylock(&mutex->mutex);
    // Seen only when another thread holds the mutex; the owner's own try succeeds and nests.
    if (result == EBUSY) return kPruliBusy;
  } else {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

int unlock_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = pthread_mutex_unlock(&mutex->mutex);
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

int create_thread_semaphore(thread_semaphore* semaphore) {
  if (semaphore == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The first 0 limits the semaphore to this process and the second makes it start taken.
  // Semaphore calls signal failure through errno, whereas the pthread calls above return the error
  // number.
  if (sem_init(&semaphore->semaphore, 0, 0) != 0) return PRULI_REPORT(errno);
  return 0;
}

int delete_thread_semaphore(thread_semaphore* semaphore) {
  if (semaphore == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (sem_destroy(&semaphore->semaphore) != 0) return PRULI_REPORT(errno);
  return 0;
}

int lock_thread_semaphore(thread_semaphore* semaphore, int mode) {
  if (semaphore == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (mode == kThreadLockBlocking) {
    while (sem_wait(&semaphore->semaphore) != 0) {
      // A signal handler can interrupt the wait with EINTR. Waiting again keeps the caller from
      // going on without the semaphore.
      if (errno != EINTR) return PRULI_REPORT(errno);
    }
    return 0;
  }
  if (mode == kThreadLockTry) {
    if (sem_trywait(&semaphore->semaphore) == 0) return 0;
    if (errno == EAGAIN) return kPruliBusy;
    return PRULI_REPORT(errno);
  }
  return PRULI_REPORT(kPruliInvalid);
}

int unlock_thread_semaphore(thread_semaphore* semaphore) {
  if (semaphore == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Binary: giving an available semaphore back changes nothing.
  int value = 0;
  if (sem_getvalue(&semaphore->semaphore, &value) == 0 && value > 0) return 0;
  if (sem_post(&semaphore->semaphore) != 0) return PRULI_REPORT(errno);
  return 0;
}

}  // extern "C"
