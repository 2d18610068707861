#pragma once

// Android's looper (the NDK's ALooper) on the host: a wait on epoll for the
// file descriptors added to it and an eventfd that ALooper_wake signals.
//
// A looper belongs to the thread that prepared it (ALooper_forThread), but
// any thread may poll it, wake it, or add and remove descriptors while it is
// polled. A descriptor added with a callback has the callback run on the
// polling thread; one added with an identifier (>= 0) and no callback is
// returned by ALooper_pollOnce with that identifier, which the looper must
// allow (ALOOPER_PREPARE_ALLOW_NON_CALLBACKS).
//
// ALooper_pollOnce polls the calling thread's looper; a thread that has none
// polls the first looper the process prepared (and gets ALOOPER_POLL_ERROR
// when there is none), so that a looper prepared on one thread can be served
// from another.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ALooper ALooper;

enum {
  ALOOPER_PREPARE_ALLOW_NON_CALLBACKS = 1 << 0,
};

enum {
  ALOOPER_POLL_WAKE = -1,
  ALOOPER_POLL_CALLBACK = -2,
  ALOOPER_POLL_TIMEOUT = -3,
  ALOOPER_POLL_ERROR = -4,
};

enum {
  ALOOPER_EVENT_INPUT = 1 << 0,
  ALOOPER_EVENT_OUTPUT = 1 << 1,
  ALOOPER_EVENT_ERROR = 1 << 2,
  ALOOPER_EVENT_HANGUP = 1 << 3,
  ALOOPER_EVENT_INVALID = 1 << 4,
};

// Runs on the polling thread when `fd` is ready; returns 1 to stay
// registered, 0 to be removed.
typedef int (*ALooper_callbackFunc)(int fd, int events, void* data);

// The calling thread's looper, or null.
ALooper* ALooper_forThread(void);
// The calling thread's looper, made with `opts` when it has none.
ALooper* ALooper_prepare(int opts);
// A reference more or less; the thread holds one on its own looper until it
// ends.
void ALooper_acquire(ALooper* looper);
void ALooper_release(ALooper* looper);

// Waits up to `timeoutMillis` (negative: without end, 0: not at all) and
// returns ALOOPER_POLL_WAKE when woken, ALOOPER_POLL_CALLBACK after running
// callbacks, ALOOPER_POLL_TIMEOUT, ALOOPER_POLL_ERROR, or the identifier of
// a ready descriptor without callback (its fd, events and data through the
// out-parameters, each of which may be null).
int ALooper_pollOnce(int timeoutMillis, int* outFd, int* outEvents, void** outData);
// ALooper_pollOnce until something other than callbacks ran.
int ALooper_pollAll(int timeoutMillis, int* outFd, int* outEvents, void** outData);
// Makes the looper's current or next poll return ALOOPER_POLL_WAKE.
void ALooper_wake(ALooper* looper);

// Adds `fd`, or replaces its entry; returns 1, or -1 (bad descriptor, an
// identifier below 0 without callback, or one the looper does not allow).
int ALooper_addFd(ALooper* looper, int fd, int ident, int events, ALooper_callbackFunc callback,
                  void* data);
// Removes `fd`: 1 when it was added, 0 when not.
int ALooper_removeFd(ALooper* looper, int fd);

#ifdef __cplusplus
}
#endif
