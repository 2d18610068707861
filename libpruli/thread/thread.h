#pragma once

// Detached worker threads, recursive mutexes and binary semaphores of the
// engine. The mutex and semaphore storage is the caller's; the functions
// below are the platform's (POSIX threads in libostel, the firmware's kernel
// on the MCU), except glueCreateThread and thread_func_internal.

#include <stdint.h>

#include "glue/glue_types.h"

#if defined(VEK_MCU)
#ifndef PRULI_PORT_MUTEX_BYTES
#define PRULI_PORT_MUTEX_BYTES 96
#endif
// Storage for the firmware's kernel objects.
typedef struct thread_mutex {
  uint64_t storage[(PRULI_PORT_MUTEX_BYTES + 7) / 8];
} thread_mutex;
typedef struct thread_semaphore {
  uint64_t storage[(PRULI_PORT_MUTEX_BYTES + 7) / 8];
} thread_semaphore;
#else
#include <pthread.h>
#include <semaphore.h>
typedef struct thread_mutex {
  pthread_mutex_t mutex;
} thread_mutex;
// A binary semaphore that starts taken. (Any thread may give it back, which
// a mutex does not allow, so the host uses a POSIX semaphore.)
typedef struct thread_semaphore {
  sem_t semaphore;
} thread_semaphore;
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kThreadLockBlocking = 1,
  kThreadLockTry = 2,
};

typedef void* (*thread_function)(void* argument);

// Platform part.
int create_thread(thread_function function, void* argument);
int start_thread(void);
int clean_thread(void* handle);
int thread_sleep(int duration);
int get_thread_id(uint64_t* out);
int create_thread_mutex(thread_mutex* mutex);
int delete_thread_mutex(thread_mutex* mutex);
int lock_thread_mutex(thread_mutex* mutex, int mode);
int unlock_thread_mutex(thread_mutex* mutex);
int create_thread_semaphore(thread_semaphore* semaphore);
int delete_thread_semaphore(thread_semaphore* semaphore);
int lock_thread_semaphore(thread_semaphore* semaphore, int mode);
int unlock_thread_semaphore(thread_semaphore* semaphore);

// Engine threads: function(user) runs on a new detached thread.
typedef int (*glue_thread_entry)(void* user);
int glueCreateThread(gluecontext* ctx, glue_thread_entry function, void* user);
void* thread_func_internal(void* start_record);

#ifdef __cplusplus
}
#endif
