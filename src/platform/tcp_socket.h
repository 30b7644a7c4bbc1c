#pragma once
// Socket options the gateway simulator sets on an accepted connection.

namespace zephra::platform {

// Turns Nagle's algorithm off on the connected TCP socket `socket` (a file
// descriptor on POSIX, a SOCKET on Windows as OpenSSL's SSL_get_fd gives it).
// Best effort: a failure leaves the socket as it is.
void disable_nagle(long long socket);

}  // namespace zephra::platform
