#pragma once

#include <cstdint>

namespace tolvane {

// A socket of the platform's network interface.
using SocketHandle = intptr_t;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

} // namespace tolvane
