#pragma once
// The in-process host of the runtime: starts the runtime (over in-process memory sockets) on a
// thread of its own, stops it, and makes the client sockets that reach its ports. Callers
// connect a socket to the base port (control) and the five ports after it, on "localhost".

#include <Zov/Socket/CMemSocket.h>

extern "C" {

// Results of fn_ZovKVTClient_Start.
#define ZOV_KVTCLIENT_STARTED 0
#define ZOV_KVTCLIENT_ALREADY_STARTED 1  // also: the runtime thread could not be made
#define ZOV_KVTCLIENT_START_FAILED 2     // a port could not be opened; nothing runs
#define ZOV_KVTCLIENT_NO_ANSWER 10       // the runtime thread did not answer in time

// Starts the runtime on basePort with the identity the status port reports (version null:
// empty) and idleTime in ms (negative: no idle shutdown).
int fn_ZovKVTClient_Start(int basePort, int customerId, const wchar_t* version, int idleTime);
// Stops the runtime and ends its thread: 0 stopped, 1 nothing was started, 10 no answer in time.
int fn_ZovKVTClient_Stop();
// A new, unconnected in-process client socket, owned by the caller; null when out of memory.
Zov::Socket::CMemSocket* fn_ZovKVTClient_CreateSocket();
}
