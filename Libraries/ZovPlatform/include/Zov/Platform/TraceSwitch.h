#pragma once
// The trace switch of the bus stack's libraries: each decides whether to write trace lines
// from the DWORD "TraceEnabled" under its key of the machine-wide registry, read with
// `CRegistryKey`. A missing key or value, a value of another type, or a key that cannot be
// opened with all access rights leaves the switch at 0: no trace lines.

#include "Zov/Platform/Registry.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zov::Platform {

// Registry roots the bus stack reads; the registry stand-in holds the machine-wide one.
enum class RegistryRoot { LocalMachine };

// Keys of the libraries' trace switches, and the value under each.
inline constexpr std::string_view kTraceKeyPassThru = "Software\\Brennack\\Zov00132";
inline constexpr std::string_view kTraceKeyProtocolLayer = "Software\\Brennack\\ZovProt";
inline constexpr std::string_view kTraceKeyCanDriverAccess = "Software\\Brennack\\ZovCanDrvApiLib";
inline constexpr std::string_view kTraceKeyProtocolLibraries = "Software\\Brennack\\ZovProtSpecific";
inline constexpr std::string_view kTraceEnabledValue = "TraceEnabled";

// Holds one open registry key (none when closed).
class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Opens the key with all access rights: 1 on success; 0 (and closed) on failure.
    int Open(RegistryRoot root, std::string_view subKey);
    // Sets *out to 0, then reads the DWORD value into it: 1 on success, else 0.
    int QueryDWORD(std::string_view name, uint32_t* out) const;
    void Close();
    bool IsOpen() const { return key_.IsOpen(); }

private:
    RegistryKey key_;
};

// Reads a library's switch: open its key, query "TraceEnabled", close. 0 when any step fails.
// Callers read it again at the moments their library's description names (a later change of
// the value takes effect only then); lines that test "non-zero" and lines that test "exactly
// 1" use the value as it is.
uint32_t ReadTraceSwitch(std::string_view subKey);

// The printf-style text of a trace line or driver message, cut to at most `limit` bytes.
// Callers format only once their switch is on.
std::string FormatTraceText(size_t limit, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatTraceTextV(size_t limit, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace Zov::Platform
