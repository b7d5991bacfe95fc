#pragma once
// The launcher's life: start the runtime on the command line's ports, serve until the idle
// timer finds no control session, SIGINT or SIGTERM arrives, then stop the runtime.

#include "LauncherOptions.h"

// The process's exit code: 0 after a stop, 1 when the runtime could not start. After a stop that left a
// service running (an ECU that keeps answering "response pending") the process ends at once with
// the status main returns, without its clean-up.
int RunLauncher(const LauncherOptions& options);
