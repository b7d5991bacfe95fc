/*
 * Carries socket calls over memory instead of the network: once two ends are linked, sending puts
 * bytes straight into the peer's buffer and receiving takes them from this end's own. Connecting
 * looks up a listener by port in the process-wide registry, while the waits, the link between ends
 * and the hand-over of a connection come from the base class. Sends and receives report failure as
 * SOCKET_ERROR with the reason in the last socket error.
 */
#include <Zov/Socket/CMemSocket.h>

#include <Zov/Platform/Text.h>
#include <Zov/Socket/CSocketManager.h>
#include <Zov/Socket/SocketErrors.h>

#include "MemSocketOptions.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace Zov::Socket {

namespace {

int Failed(int error) {
    SetLastSocketError(error);
    return SOCKET_ERROR;
}

// Longest pause, in seconds, between pieces once a forced-length read has its first bytes.
constexpr int kLaterWaitSeconds = 1;
constexpr std::chrono::milliseconds kPeekPause{10};

}  // namespace

bool IsLocalHostName(const char16_t* host) {
    if (!host) return false;
    const std::u16string name = Zov::Platform::ToLowerAscii(Zov::Platform::TrimBlanks(std::u16string_view(host)));
    return name == u"localhost" || name == u"127.0.0.1";
}

CMemSocket::CMemSocket() = default;

// Waits for pushes into this end to finish while the object is still whole; the base destructor's
// repeat then finds no peer left.
CMemSocket::~CMemSocket() { EndConnection(); }

int CMemSocket::Create(unsigned int, int, const char16_t*) { return 1; }

int CMemSocket::Bind(unsigned int, const char16_t*) { return 1; }

// Bytes already buffered stay readable afterwards, since only the link is cut.
void CMemSocket::Close() { Disconnect(); }

int CMemSocket::Connect(const char16_t* host, unsigned int port, int) {
    int error = 0;
    if (IsConnected())
        error = WSAEISCONN;
    else if (!host)
        error = WSAEDESTADDRREQ;
    else if (!IsLocalHostName(host))
        error = WSAEADDRNOTAVAIL;
    else
        error = fn_ZovSocket_ConnectTo(port, this);
    // Stored on success too, so a successful connect resets the last error to 0.
    SetLastSocketError(error);
    return error == 0 ? 1 : 0;
}

int CMemSocket::SetSockOpt(int option, const void* value, int length, int level) {
    Detail::MemSocketOptions options{m_sendBufferOption, m_noDelayOption, 0, false};
    const int result = Detail::SetMemSocketOption(ReceiveBuffer(), options, option, value, length, level);
    // Copied back whatever the result; the other two fields are dropped.
    m_sendBufferOption = options.sendBuffer;
    m_noDelayOption = options.noDelay;
    return result;
}

int CMemSocket::GetSockOpt(int option, void* value, int* length, int level) {
    const Detail::MemSocketOptions options{m_sendBufferOption, m_noDelayOption, 0, false};
    return Detail::GetMemSocketOption(ReceiveBuffer(), options, option, value, length, level);
}

int CMemSocket::Send(const void* data, int length, int, int timeout) {
    if (!IsConnected()) return Failed(WSAENOTCONN);
    if (length < 0 || (length > 0 && !data)) return Failed(WSAEFAULT);
    bool notConnected = false;
    // May store only part: 100 bytes with room for 30 return 30. With a time-out of 0, a full
    // buffer gives 0 rather than an error.
    const int sent = SendToPeer(data, length, timeout, &notConnected);
    if (sent < 0) return Failed(notConnected ? WSAENOTCONN : WSAEINTR);
    return sent;
}

int CMemSocket::Receive(void* buffer, int length, int flags, int timeout) {
    if (length < 0 || (length > 0 && !buffer)) return Failed(WSAEFAULT);
    CBuffer& received = ReceiveBuffer();
    if (!received.GetCanRead()) {
        // Tested only when nothing is buffered, so the last bytes of a closed connection are still
        // delivered.
        if (PeerGoneAndDrained()) return Failed(WSAENOTCONN);
        if (timeout != 0) {
            switch (WaitForData(WaitDuration(timeout))) {
            case WaitResult::TimedOut: return Failed(WSAEINTR);
            case WaitResult::Disconnected: return Failed(WSAECONNRESET);
            case WaitResult::Ready: break;
            }
        }
    }
    return received.Read(buffer, length, (flags & MSG_PEEK) != 0);
}

int CMemSocket::ReceiveForceLength(void* buffer, int length, int flags, int timeout) {
    if (length < 0 || (length > 0 && !buffer)) return Failed(WSAEFAULT);
    CBuffer& received = ReceiveBuffer();
    if (PeerGoneAndDrained()) return Failed(WSAENOTCONN);
    if (flags & MSG_OOB) return Receive(buffer, length, flags, timeout);
    if (length == 0) return 0;

    if (flags & MSG_PEEK) {
        // A peek can see no more than the buffer holds.
        int option = 0;
        int optionLength = sizeof option;
        GetSockOpt(SO_RCVBUF, &option, &optionLength, SOL_SOCKET);
        // Asking for 10000 bytes with an option of 8192 waits for 8191; the lower bound keeps the
        // length positive for tiny options.
        length = std::max(1, std::min(length, option - 1));
        // Looks again until that many bytes are buffered. Nothing buffered is waited for as
        // Receive waits (its time-out ends the peek); the end of the connection ends it as well,
        // with the bytes that came before it still buffered.
        for (;;) {
            const int peeked = Receive(buffer, length, MSG_PEEK, timeout);
            if (peeked <= 0 || peeked >= length) return peeked;
            if (!IsConnected()) return Failed(WSAENOTCONN);
            // More bytes are due: look again shortly, or at once when the connection ends.
            DisconnectEvent().Wait(kPeekPause);
        }
    }

    auto* out = static_cast<uint8_t*>(buffer);
    int gathered = 0;
    int wait = timeout;
    while (gathered < length) {
        if (!received.GetCanRead() && wait != 0) {
            switch (WaitForData(WaitDuration(wait))) {
            case WaitResult::TimedOut: return Failed(WSAEINTR);
            case WaitResult::Disconnected: return Failed(WSAECONNRESET);
            case WaitResult::Ready: break;
            }
        }
        const int n = received.Read(out + gathered, length - gathered, false);
        // Reached with a time-out of 0 and nothing buffered, or when another reader took the bytes
        // first.
        if (n == 0) return 0;
        gathered += n;
        // Replaces the caller's time-out, even 0 or an endless one: with 5, the first bytes may
        // take 5 seconds and each later gap 1, so the whole read can last longer than 5.
        wait = kLaterWaitSeconds;
    }
    return gathered;
}

}  // namespace Zov::Socket
