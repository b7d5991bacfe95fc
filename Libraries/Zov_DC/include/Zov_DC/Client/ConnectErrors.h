#pragma once
// The texts of a failed connection: the exchange's label first (as every error object of the
// client starts), then the address tried, why it failed and what to do about it. The error
// codes stay those of ErrorFromException.h; only the text says more.

#include <Zov_DC/Client/Exceptions.h>

#include <string>
#include <string_view>

namespace Zov::DC::ConnectErrors {

// What was being reached: the runtime's base port or the broker.
enum class Peer { Runtime, Broker };

// A TCP connect that failed with the socket error `socketError` (the thread's last socket error
// right after the connect) within `timeoutSeconds`.
std::u16string TcpConnectFailed(std::u16string_view host, unsigned port, Peer peer, int socketError,
                                int timeoutSeconds);

// The in-process runtime could not be reached: `hostLoaded` says whether the in-process host
// library was found and started; `socketError` is the memory socket's connect error.
std::u16string InProcessConnectFailed(std::u16string_view host, bool hostLoaded, int socketError);

// A peer that accepted the connection but did not go on as a runtime's base port does: no
// session start (`label` "SessionStart") or no answer to the diagnostic-session start
// ("StartDiagSessionEx"). A protocol exception's text starts with the unexpected id.
std::u16string NotARuntime(std::u16string_view label, std::u16string_view host, unsigned port,
                           const CExceptionGeneric& exception, int timeoutSeconds);

// The broker at host:port answered no usable base port for the customer and version.
std::u16string BrokerHasNoRuntime(std::u16string_view host, unsigned port, uint32_t customer,
                                  std::u16string_view version, int64_t answeredPort);

// The broker accepted the connection but did not answer the request.
std::u16string BrokerDidNotAnswer(std::u16string_view host, unsigned port, const CExceptionGeneric& exception,
                                  int timeoutSeconds);

}  // namespace Zov::DC::ConnectErrors
