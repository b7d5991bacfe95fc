#pragma once
// Where the D-PDU API library is: the registry value "Root File" under "SOFTWARE\D-PDU API"
// names the API's root description file (XML); the library is the LIBRARY_FILE of the
// supplier's MVCI_PDU_API entry in it.

#include <cstdint>
#include <string>

namespace Zov::Iso15765 {

inline constexpr uint32_t kDPduRegistryError = 0x30024;
// No library entry: none in the file, or a file that cannot be read as XML (it holds none).
inline constexpr uint32_t kDPduNoLibraryEntry = 0x30029;

struct DPduLibraryLookup {
    uint32_t result = 0;
    std::string path;  // the library file, when result is 0
};

DPduLibraryLookup FindDPduLibrary();
// The same from the root description file `rootFile` (its path in UTF-8).
DPduLibraryLookup DPduLibraryFromRootFile(const std::string& rootFile);

// The library file an entry's URI names: what follows its first "file:", so that
// "file:///opt/x/libapi.so" and "file:/opt/x/libapi.so" both give an absolute path; empty when
// the URI has no "file:/".
std::string DPduLibraryPathFromUri(const std::string& uri);

}  // namespace Zov::Iso15765
