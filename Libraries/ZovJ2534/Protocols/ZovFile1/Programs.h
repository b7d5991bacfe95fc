#pragma once
// Programs and processes: start a program and forget it (service 0), start one and track it
// per channel (24), the tracked program's state (25), and whether a process of a given
// executable name runs (15).

#include "Channel.h"

#include <memory>

namespace Zov::File1 {

void StartProgram(ServiceCall& call);
void StartTrackedProgram(ServiceCall& call);
void TrackedProgramState(ServiceCall& call);
void ProcessRunning(ServiceCall& call);

// Hands a started program to the library, which collects its exit once it ends (no program
// the library started lingers as a zombie).
void ForgetProgram(std::unique_ptr<Zov::Platform::ChildProcess> child);

}  // namespace Zov::File1
