#pragma once
// The launcher's life: start the runtime on the command line's ports, serve until the idle
// timer finds no control session, SIGINT or SIGTERM arrives, then stop the runtime. With -check
// it ends where the start would begin: refused as the start would be, or with 0.

#include "LauncherOptions.h"

// The process's exit code: 0 after a stop, the usage or a check that found nothing against a
// start, 1 when the runtime could not start (or could not, checked). After a stop that left a
// service running (an ECU that keeps answering "response pending") the process ends at once with
// the status main returns, without its clean-up.
int RunLauncher(const LauncherOptions& options);
