#pragma once
// The shared-memory folder that shm_open keeps its objects in, and the one way this library opens
// a name found there. The folder is writable by every local user: a name of ours may be taken by
// another user's file, a FIFO (whose open would block), a link or a device. Only a regular file of
// this user is ever opened; anything else under our names is passed over.

#include <string>
#include <sys/stat.h>

namespace Zov::Platform {

inline constexpr const char* kShmFolder = "/dev/shm";

// The path of an object name ("/zov....") in the folder.
std::string ShmPath(const std::string& objectName);

// Opens the existing object `objectName` with `access` (O_RDONLY or O_RDWR), never blocking and
// never following a link. -1 with errno set when it cannot: ENOENT when there is none, EACCES when
// the name is not a regular file of this user. `status`, when given, gets the file's status.
int OpenOwnShmFile(const std::string& objectName, int access, struct stat* status = nullptr);

// True when the name still refers to the file open as `fd` (not removed, nor replaced since).
bool ShmNameRefersTo(const std::string& objectName, int fd);

}  // namespace Zov::Platform
