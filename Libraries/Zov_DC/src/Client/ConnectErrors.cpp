/*
 * Words the errors a client sees when a connection attempt fails, from the socket call up to the
 * first protocol answers. The functions share no state: a caller picks the one for the stage it
 * reached and hands over the address plus the socket error or the exception it caught. Text is put
 * together in UTF-8 and turned into UTF-16 at the return, so host, label and version are converted
 * on the way in. For the later stages the exception's dynamic type tells a wrong message from
 * silence.
 */
#include <Zov_DC/Client/ConnectErrors.h>

#include <Zov_DC/InProcessHost.h>

#include <Zov/Platform/Text.h>
#include <Zov/Socket/SocketErrors.h>

#include <string>

namespace Zov::DC::ConnectErrors {
namespace {

using Zov::Platform::Utf16ToUtf8;
using Zov::Platform::Utf8ToUtf16;

std::string PeerAddressText(std::u16string_view host, unsigned port) {
    return Utf16ToUtf8(host) + ":" + std::to_string(port);
}

std::string TimeoutSecondsText(int timeoutSeconds) { return std::to_string(timeoutSeconds) + " s"; }

constexpr const char* kBasePortHint =
    "A runtime's base port is the first of its six ports (scripts/run serves base port 40000); the broker's port is "
    "reached with Connect at base port 40000 or ConnectEx.";

}  // namespace

// The socket error picks the sentence. The peer matters just for a refused connection and the
// timeout just for a timed-out one, so the other cases ignore both.
std::u16string TcpConnectFailed(std::u16string_view host, unsigned port, Peer peer, int socketError,
                                int timeoutSeconds) {
    namespace S = Zov::Socket;
    const std::string address = PeerAddressText(host, port);
    std::string text = "Connect: ";
    switch (socketError) {
    // A refusal means the host itself was reached, so the advice is about what to start on that
    // port, not about the address.
    case S::WSAECONNREFUSED:
        text += address + " refused the connection: ";
        if (peer == Peer::Broker)
            text += "no broker listens on that port. Start the broker ZovKVTMiniServer (ZOV_BROKER_PORT sets its port, "
                    "39999 by default), or connect to a runtime's base port directly (Connect with any base port but "
                    "40000).";
        else
            text += "no runtime listens on that port. Start the runtime (scripts/run serves base port 40000) or "
                    "connect to the base port it serves.";
        break;
    case S::WSAETIMEDOUT:
    // An interrupted wait is worded like an expired one and also names the timeout in seconds.
    case S::WSAEINTR:
        text += address + " did not accept the connection within " + TimeoutSecondsText(timeoutSeconds) +
                " (timed out): check the host and the port, and that no firewall drops the connection.";
        break;
    case S::WSAEINVAL:
        text += address + ": the host name does not resolve. Give an IPv4 address or a host name that resolves.";
        break;
    case S::WSAEHOSTUNREACH:
    case S::WSAENETUNREACH:
        text += address + " is unreachable (no route to the host): check the host.";
        break;
    // An error without its own case keeps its number in the text, since that is the sole clue to
    // the cause.
    default:
        text += address + " failed (socket error " + std::to_string(socketError) + ").";
        break;
    }
    return Utf8ToUtf16(text);
}

// The tests run in order of progress: a library that was not loaded hides the socket error, which
// says nothing at that stage. After that, WSAEADDRNOTAVAIL stands for a host other than the local
// one, and other errors are reported by number.
std::u16string InProcessConnectFailed(std::u16string_view host, bool hostLoaded, int socketError) {
    std::string text = "Connect: ";
    if (!hostLoaded) {
        // An empty folder means the place is not known. The text then says so instead of showing
        // empty brackets.
        const std::string folder = InProcessHost::ServerFolder();
        text += std::string("the in-process runtime did not start: ") + InProcessHost::kLibraryFile +
                " was found neither beside libZov_DC.so (" + (folder.empty() ? "its folder is unknown" : folder) +
                ") nor in the folder of an installed runtime's launcher. Build the target ZovDataCollectionProxy "
                "(it goes beside libZov_DC.so in the build tree), or connect to a runtime over TCP at its base port.";
    } else if (socketError == Zov::Socket::WSAEADDRNOTAVAIL) {
        text += "the in-process runtime takes only the local host (\"localhost\" or \"127.0.0.1\"), not \"" +
                Utf16ToUtf8(host) + "\".";
    } else {
        text += "no in-process runtime answered on memory port " + std::to_string(InProcessHost::kBasePort) +
                " (socket error " + std::to_string(socketError) +
                "): the in-process host did not start the runtime; its error log KVTDcErr.log in the current folder "
                "says why.";
    }
    return Utf8ToUtf16(text);
}

// A CExceptionCommunicationProtocol means the peer did send something, so its message id is quoted
// against the expected one. Another exception type is worded as a closed connection or as silence
// for the whole timeout. Both texts end with the same port hint.
std::u16string NotARuntime(std::u16string_view label, std::u16string_view host, unsigned port,
                           const CExceptionGeneric& exception, int timeoutSeconds) {
    const std::string address = PeerAddressText(host, port);
    // The label is compared exactly. A label other than SessionStart selects the wording for the
    // later step, the page load (204).
    const bool sessionStart = label == u"SessionStart";
    std::string text;
    if (const auto* protocol = dynamic_cast<const CExceptionCommunicationProtocol*>(&exception)) {
        // The id is cut to its low 32 bits and read as signed: 4294967496 prints as 200.
        const std::string id = std::to_string(int32_t(uint32_t(uint64_t(protocol->GetId()))));
        text = id + ": " + address + " answered message " + id + " where a runtime's base port sends " +
               (sessionStart ? "its session start (600)" : "the page load (204)");
    } else {
        text = Utf16ToUtf8(label) + ": " + address + " accepted the connection but sent " +
               (sessionStart ? "no session start" : "no answer to the diagnostic-session start") +
               " (it closed the connection, or sent nothing within " + TimeoutSecondsText(timeoutSeconds) + ")";
    }
    return Utf8ToUtf16(text + ": it is not a runtime's base port. " + kBasePortHint);
}

// The broker did answer here, so no exception is involved. The answered port is printed as it
// came, also when it is zero or negative.
std::u16string BrokerHasNoRuntime(std::u16string_view host, unsigned port, uint32_t customer,
                                  std::u16string_view version, int64_t answeredPort) {
    return Utf8ToUtf16("RequestKVT_DC: the broker at " + PeerAddressText(host, port) + " answered base port " +
                       std::to_string(answeredPort) + " for customer " + std::to_string(customer) + ", version \"" +
                       Utf16ToUtf8(version) +
                       "\": it has no runtime for them (no runtime of that customer and version is registered, or "
                       "the one it started ended; the broker's standard error says why).");
}

// Makes the same split as NotARuntime, but measured against the broker's answer 801, and closes by
// asking about the port, as a wrong port is a likely cause of both outcomes.
std::u16string BrokerDidNotAnswer(std::u16string_view host, unsigned port, const CExceptionGeneric& exception,
                                  int timeoutSeconds) {
    const std::string address = PeerAddressText(host, port);
    std::string text;
    if (const auto* protocol = dynamic_cast<const CExceptionCommunicationProtocol*>(&exception)) {
        const std::string id = std::to_string(int32_t(uint32_t(uint64_t(protocol->GetId()))));
        text = id + ": the broker at " + address + " answered message " + id + " where a broker answers 801";
    } else {
        text = "RequestKVT_DC: " + address + " accepted the connection but sent no broker answer (it closed the "
               "connection, or sent nothing within " + TimeoutSecondsText(timeoutSeconds) + ")";
    }
    return Utf8ToUtf16(text + ": is that port the broker's (ZOV_BROKER_PORT, 39999 by default)?");
}

}  // namespace Zov::DC::ConnectErrors
