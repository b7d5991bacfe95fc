#pragma once
// The CAN trace services: loggers (0x100 to 0x103) and replay workers (13, 14), and their end
// when a channel closes or the library unloads.

#include "Channel.h"

#include <cstdint>
#include <string>

namespace Zov::File1 {

void StartTraceLogger(ServiceCall& call);  // 0x100, 0x102, 0x103
void StopTraceLogger(ServiceCall& call);   // 0x101
void StartReplay(ServiceCall& call);       // 13
void StopReplay(ServiceCall& call);        // 14

// PClose of any channel: every replay worker, then the loggers of every channel, end.
void StopTraceJobs();

// A UTF-16 text field of `bytes` bytes at `offset` of the body, up to its first zero unit, as
// UTF-8 (empty when the field lies outside the body).
std::string CallFieldText(const ServiceCall& call, size_t offset, size_t bytes);

// Joins a client's folder and file name with this system's separator (also behind a folder
// that ends in one), each with its '\' as separators; an empty folder gives the bare name.
std::string JoinPath(const std::string& folder, const std::string& name);

// The two steps of StopTraceJobs.
void StopAllReplays();
void StopAllTraceLoggers();
// Makes the process-wide logger table (before anything that must outlive it).
void PrepareTraceLoggers();

}  // namespace Zov::File1
