#pragma once

#include "platform/NetSocket.h"

namespace tolvane {

// A socket of the platform's network interface.
using SocketHandle = NetSocket;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = INVALID_NET_SOCKET;

} // namespace tolvane
