#include "Programs.h"

#include "CommandLine.h"
#include "FileCodes.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <signal.h>

namespace Zov::File1 {
namespace {

using Zov::Platform::ChildProcess;

std::mutex gForgottenLock;
std::list<std::unique_ptr<ChildProcess>> gForgotten;

void ReapForgotten() {
    std::lock_guard lock(gForgottenLock);
    gForgotten.remove_if([](const std::unique_ptr<ChildProcess>& c) { return !c->Running(); });
}

// Starts the command line of the request (from `offset`) or of the channel's setup, split into
// an argument vector and without a shell, in the setup's working folder (else the caller's).
std::unique_ptr<ChildProcess> Start(const ServiceCall& call, size_t offset) {
    ReapForgotten();
    const std::optional<std::u16string> requested = call.Text(offset, kCommandLineUnits);
    if (!requested) return nullptr;  // longer than the interface allows: never a cut command
    const std::u16string line = ProgramCommandLine(*requested, call.channel.setup);
    std::vector<std::u16string> words = SplitCommandLine(line);
    if (words.empty() || words[0].empty()) return nullptr;
    std::vector<std::string> args;
    for (size_t i = 1; i < words.size(); ++i) args.push_back(Zov::Platform::Utf16ToUtf8(words[i]));
    std::error_code error;
    // The program and the folder are paths written the Windows way: '\' separates folders as '/'
    // does, as for every file the library opens. The arguments are the program's and go as written.
    return ChildProcess::Start(Zov::Platform::ToNativePath(words[0]).string(), args,
                               Zov::Platform::ToNativePath(call.channel.setup.workingFolder).string(), error);
}

}  // namespace

void ForgetProgram(std::unique_ptr<ChildProcess> child) {
    if (!child) return;
    std::lock_guard lock(gForgottenLock);
    gForgotten.push_back(std::move(child));
}

// The setup's window mode chooses console and window of the program on the original platform;
// programs here have neither, so every mode starts them alike.
void StartProgram(ServiceCall& call) {
    auto child = Start(call, 0);
    call.answer.U32(child ? 0 : 1);
    call.answer.U32(0);
    if (!child) {
        call.result = kNegResponse;
        return;
    }
    ForgetProgram(std::move(child));
}

void StartTrackedProgram(ServiceCall& call) {
    auto child = Start(call, 0);
    call.answer.U32(Service::kStartTrackedProgram);
    call.answer.U32(child ? 0 : Number(kFileNotOpened));
    call.answer.U32(0);
    if (child) {
        ForgetProgram(std::move(call.channel.tracked));
        call.channel.tracked = std::move(child);
    }
}

void TrackedProgramState(ServiceCall& call) {
    call.answer.U32(Service::kTrackedProgramState);
    auto& tracked = call.channel.tracked;
    if (!tracked) {
        call.answer.U32(1);
        call.result = kNegResponse;
    } else if (tracked->Running()) {
        call.answer.U32(0);
    } else {
        tracked.reset();
        call.answer.U32(1);
    }
    call.answer.U32(0);
}

void ProcessRunning(ServiceCall& call) {
    bool running = false;
    // The name is compared with the part of each executable's path behind its last separator, so
    // a name that holds a separator equals none.
    if (const std::optional<std::u16string> name = call.Text(0, kCommandLineUnits);
        name && !name->empty() && name->find(u'/') == std::u16string::npos) {
        const std::vector<pid_t> found = Zov::Platform::FindProcessesByName(Zov::Platform::Utf16ToUtf8(*name));
        // A process counts when it can be opened for ending it: one that this user may not
        // signal (another user's) answers 0.
        running = std::any_of(found.begin(), found.end(), [](pid_t p) { return ::kill(p, 0) == 0; });
    }
    call.answer.U32(Service::kProcessRunning);
    call.answer.U32(running ? 1 : 0);
    call.answer.U32(0);
}

}  // namespace Zov::File1
