/*
 * Blocks SIGINT and SIGTERM, then collects one of them synchronously with sigwait, so no signal
 * handler is needed.
 */
#include "platform/stop_request.h"

#include <pthread.h>
#include <signal.h>

namespace zephra::platform {
namespace {
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void prepare_stop_request() {
  const sigset_t set = stop_signals();
  // Threads started later inherit this mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop_request() {
  const sigset_t set = stop_signals();
  int received = 0;
  sigwait(&set, &received);
}

}  // namespace zephra::platform
