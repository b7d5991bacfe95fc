#pragma once
// Whether the process that took an entry of a table shared between processes has ended: the
// stand-in for opening a process by its id and reading its exit code.
//
// A process id cannot tell: a process in a PID namespace of its own that shares the machine's
// shared-memory folder (a container on the host's IPC) sees none of the machine's processes and
// its own id names another process there, and an id is handed out again once its process ended.
// So every process that takes shared entries has a liveness token instead: a random non-zero
// 64-bit number, and a file of that name in the shared-memory folder ("zov.live.<16 hex
// digits>") that the process holds locked for as long as it lives. The system drops the lock
// when the process ends, however it ends; whoever then finds the file unlocked knows the owner
// has ended, and removes the file. A process that ends by returning or exit() removes its own.
// Tables record the token beside the owner's process id and free an entry only once its token
// has ended.
//
// A child made by fork() without exec() gets a token of its own at its first call; it never
// holds its parent's.
//
// A token's file removed while its process lives (a clean-up of the folder) reads as ended from
// then on, to every peer: they free the entries the process took under it. The process notices at
// its next call of OwnLivenessToken and makes a new token, which its later entries carry.

#include <cstddef>
#include <cstdint>

namespace Zov::Platform {

// This process's token, made at the first call (and again once its file was removed); 0 when
// none can be made (the shared-memory folder is not writable, or the process is ending). Making
// one also removes the files that ended processes left.
uint64_t OwnLivenessToken();

// True once the process of `token` has ended, in whatever PID namespace it ran (its file is then
// removed), or its file was removed while it lived (see above). False while its file stands and
// it lives, for 0, and when it cannot be told (the name is not a regular file of this user).
bool LivenessTokenEnded(uint64_t token);

// Removes the files of every ended process's token; answers how many went.
size_t RemoveEndedLivenessTokens();

}  // namespace Zov::Platform
