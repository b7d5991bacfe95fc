/*
 * Keeps one log file shared by its users, counted in gUsers: the first Acquire reads the settings
 * and may open the file, Write appends one line per message, and the last Release closes it. gLock
 * guards the count, the file and both clock values. A null gFile means that logging is off, and
 * Write then does nothing.
 */
#include "KLineLog.h"

#include "Zov/Platform/ProfileFile.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Text.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace Zov::Iso15765::KLineLog {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex gLock;
int gUsers = 0;
std::FILE* gFile = nullptr;
Clock::time_point gOpened, gPrevious;

long long Ticks(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

void Acquire(const std::filesystem::path& settings) {
    std::lock_guard lock(gLock);
    // Counted even when no log gets opened, so changed settings are read only after the last user
    // has gone and a new one comes.
    if (gUsers++ > 0) return;
    const std::filesystem::path file =
        settings.empty() ? Platform::ExecutableFolder() / "ZOVJ2534.debug" : settings;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    if (Platform::ReadProfileInt(file, u"ZOVJ2534_ISO14230", u"LOG_KLINE", 0) != 1) return;
    const std::string path = Platform::Narrow(
        Platform::ReadProfileString(file, u"ZOVJ2534_ISO14230", u"LogfilePathName", u"KLine_ZovISO14230.log"));
    gFile = std::fopen(path.c_str(), "a");
    gOpened = gPrevious = Clock::now();
}

void Release() {
    std::lock_guard lock(gLock);
    if (gUsers == 0 || --gUsers > 0) return;
    if (gFile) {
        std::fputs("\n", gFile);
        std::fclose(gFile);
        gFile = nullptr;
    }
}

void Write(const uint8_t* bytes, uint32_t n) {
    std::lock_guard lock(gLock);
    if (!gFile) return;
    const Clock::time_point now = Clock::now();
    std::fprintf(gFile, "%7lld\t|\t%7lld\t|\t", Ticks(now - gOpened), Ticks(now - gPrevious));
    for (uint32_t i = 0; i < n; ++i) std::fprintf(gFile, "%02X ", bytes[i]);
    std::fputs("\n", gFile);
    // Flushed after each line, so the file is current while the program still runs.
    std::fflush(gFile);
    gPrevious = now;
}

}  // namespace Zov::Iso15765::KLineLog
