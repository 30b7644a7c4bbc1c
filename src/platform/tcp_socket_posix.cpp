/*
 * Sets TCP_NODELAY, so small writes go out without waiting for earlier data to be acknowledged.
 */
#include "platform/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zephra::platform {

void disable_nagle(long long socket) {
  const int one = 1;
  ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace zephra::platform
