#pragma once
// The launcher's life: start the runtime on the command line's ports, serve until the idle
// timer finds no control session, SIGINT or SIGTERM arrives, then stop the runtime.

#include "LauncherOptions.h"

// The process's exit code: 0 after a stop or the usage, 1 when the runtime could not start, 2 when
// the command line is refused. A stop that left a service running (an ECU that keeps answering
// "response pending") ends the process here, with 0, instead of returning.
int RunLauncher(const LauncherOptions& options);
