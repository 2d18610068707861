/*
 * A satellite messaging client in C for the SDK's end-to-end test: binds,
 * registers, prints what its callbacks hear and whether they ran on a
 * thread other than its own, and ends once the service is reported down
 * (or its standard input closes).
 */

#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include "ovms_ntn_satellite_sdk.h"

static pthread_t g_main;
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;
static int g_down = 0;

static const char* Where(void) {
  return pthread_equal(pthread_self(), g_main) ? "client" : "worker";
}

static void OnServiceStatus(status_e status) {
  printf("service status %d on %s\n", (int)status, Where());
  fflush(stdout);
  if (status == OVMS_NTN_SERVICE_STATUS_SERVICE_DOWN) {
    pthread_mutex_lock(&g_mutex);
    g_down = 1;
    pthread_cond_signal(&g_cond);
    pthread_mutex_unlock(&g_mutex);
  }
}

static void OnTransaction(uint64_t tid, satellite_status_e status) {
  printf("transaction %" PRIu64 " status %d on %s\n", tid, (int)status, Where());
  fflush(stdout);
}

static void OnEvent(satellite_event_info info) {
  printf("event %d on %s\n", (int)info.type, Where());
  fflush(stdout);
}

static void* WatchInput(void* unused) {
  (void)unused;
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  pthread_mutex_lock(&g_mutex);
  g_down = 1;
  pthread_cond_signal(&g_cond);
  pthread_mutex_unlock(&g_mutex);
  return NULL;
}

int main(void) {
  g_main = pthread_self();
  pthread_t input;
  pthread_create(&input, NULL, WatchInput, NULL);
  ovms_ntn_get_satellite_service_status(OnServiceStatus);
  uint64_t tid = ovms_ntn_register_satellite_client(OnEvent, OnTransaction);
  printf("register returned %" PRIu64 "\n", tid);
  fflush(stdout);
  pthread_mutex_lock(&g_mutex);
  while (!g_down) pthread_cond_wait(&g_cond, &g_mutex);
  pthread_mutex_unlock(&g_mutex);
  printf("done\n");
  fflush(stdout);
  return 0;
}
