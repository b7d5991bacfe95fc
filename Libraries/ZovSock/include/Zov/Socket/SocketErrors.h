#pragma once
// Result conventions shared by every socket of the system, TCP and in-process alike: operations
// return nonzero for success (byte counts or -1 for Send/Receive) and leave a Winsock error number
// as the calling thread's last socket error, so callers can test one set of codes whatever the
// transport.

namespace Zov::Socket {

inline constexpr int SOCKET_ERROR = -1;
inline constexpr unsigned int INVALID_SOCKET = ~0u;

// Winsock error numbers.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;

// Notification kinds of event-driven sockets (bit mask for AsyncSelect).
inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;
inline constexpr long FD_ALL_EVENTS = 63;

// Socket option that has no POSIX counterpart; only the in-process sockets store it.
inline constexpr int SO_CONDITIONAL_ACCEPT = 0x3002;

// The calling thread's last socket error (a Winsock number above, 0 for none).
int GetLastSocketError();
void SetLastSocketError(int error);

// Maps an errno value to the Winsock number of the same meaning (WSAEINVAL when there is none).
int SocketErrorFromErrno(int errnoValue);

}  // namespace Zov::Socket
