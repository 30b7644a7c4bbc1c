/*
 * Sets TCP_NODELAY through Winsock, whose setsockopt takes the option value as a const char
 * pointer.
 */
#include "platform/tcp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zephra::platform {

void disable_nagle(long long socket) {
  const BOOL one = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

}  // namespace zephra::platform
