#pragma once
// Reads the property descriptions that Java classes publish in their static array
// `RuntimeProperties`, in a Java VM started from the Java runtime installed with the Java
// application (settings registry "SOFTWARE\Javasoft\Prefs\brennack\kvt\<customer>\<version>":
// `JREHome`, the Java home, and `kvt_rt`, the class path).

#include <Zov/KVT_JNI/PropertyInfo.h>

#include <string>
#include <vector>

// The Java home registered for customer `id` and `version` (both trimmed), without a trailing
// path separator. False with `error` set when the key or the value is missing.
bool GetJavaHome(const std::wstring& id, const std::wstring& version, std::wstring& home, std::wstring& error);

namespace Runtime {

class Reflector {
public:
    // Starts a VM and finds the property classes. True at once when already done; false with
    // GetError's text otherwise. Every call not yet successful starts a VM of its own: once one
    // came up without the classes, later calls fail (a process runs one VM at most).
    static bool Initialize(int customer, const wchar_t* version);
    // Appends the descriptions of `className`'s (e.g. "com/x/Device") `RuntimeProperties`; the
    // caller owns them. Must run on the thread that called Initialize or one attached to the VM.
    static bool GetProperties(const char* className, std::vector<PropertyInfo*>& properties);
    static std::wstring GetError();
};

}  // namespace Runtime
