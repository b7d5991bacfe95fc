#include "QUILLOG/Quillog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Zov/Platform/SharedLibrary.h"

namespace {

struct TraceFile {
    std::mutex lock;
    std::string path;  // the file `fd` was opened for
    int fd = -1;
};

// Made when the library loads, not on first use: a process that exits with the bus stack's threads
// running ends them first (they trace), and its exit hooks run before the objects of the libraries
// loaded until then go (Zov/Platform/ProcessExit.h), this one among them.
TraceFile gTraceFile;
TraceFile& Trace() { return gTraceFile; }

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void QuillogTrace(const char* text) {
    if (!text) return;
    std::string_view body(text);
    while (!body.empty() && IsLineEnd(body.front())) body.remove_prefix(1);
    while (!body.empty() && IsLineEnd(body.back())) body.remove_suffix(1);
    if (body.empty()) return;
    std::string line(body);
    line += '\n';

    TraceFile& trace = Trace();
    std::lock_guard guard(trace.lock);
    const char* target = std::getenv("ZOV_TRACE_FILE");
    if (!target || !*target) {
        if (trace.fd >= 0) ::close(trace.fd);
        trace.fd = -1;
        trace.path.clear();
        return;
    }
    if (trace.fd < 0 || trace.path != target) {
        if (trace.fd >= 0) ::close(trace.fd);
        trace.path = target;
        trace.fd = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (trace.fd < 0) return;  // tracing must never disturb the caller
    }
    // One write per line keeps lines whole across processes; a partial write (a full disk)
    // is completed so that at least this process's line is not cut.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(trace.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
}

ZOV_EXPORT_ORDINAL(3, QuillogTrace);
