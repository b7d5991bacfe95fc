// The threads and open descriptors of the test process, for tests that check that what a runtime
// started or opened for a connection ends with it.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace KVTTest {

// Entries of a /proc folder of this process (its tasks, its descriptors).
inline size_t EntriesOf(const char* folder) {
    size_t count = 0;
    if (DIR* entries = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(entries))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(entries);
    }
    return count;
}

inline size_t ThreadsOfThisProcess() { return EntriesOf("/proc/self/task"); }

// The count includes the one the count itself opens, the same every time.
inline size_t DescriptorsOfThisProcess() { return EntriesOf("/proc/self/fd"); }

}  // namespace KVTTest
