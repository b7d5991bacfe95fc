#pragma once
// The K-Line log of the SAE J2534 back-end: switched on by "ZOVJ2534.debug" beside the program
// (section ZOVJ2534_ISO14230, LOG_KLINE=1, LogfilePathName, default "KLine_ZovISO14230.log").
// Each line: clock ticks since the log was opened and since the previous line (7 characters
// each, right-aligned), then the bytes in hexadecimal.

#include <cstdint>
#include <filesystem>

namespace Zov::Iso15765::KLineLog {

// A back-end object was made: the first opens the log when the settings ask for it. `settings`
// overrides the settings file (tests).
void Acquire(const std::filesystem::path& settings = {});
// A back-end object was deleted: the last closes the log with a final line end.
void Release();
// Logs one message when the log is open. Callers hold the back-ends' process-wide lock.
void Write(const uint8_t* bytes, uint32_t n);

}  // namespace Zov::Iso15765::KLineLog
