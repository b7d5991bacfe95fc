// The number of threads of the test process, for tests that check that what a runtime started
// for a connection ends with it.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace KVTTest {

inline size_t ThreadsOfThisProcess() {
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

}  // namespace KVTTest
