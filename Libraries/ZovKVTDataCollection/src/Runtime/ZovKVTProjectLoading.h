#pragma once
// Reading a session's project file and loading the ODX files it lists, for the control channel.
// Names that clients and project files give are read in the configured project and ODX folders,
// by one rule: the path is the name as it is given, after its folder's text where the name comes
// with it (a project named by 106's first item, a project's ODX entries), or, for a name given
// alone (106's second item, the names of 700 and 750), below its folder when it is relative. The
// path is then resolved to its canonical form, and one that leads outside its folder (by "..", a
// link or an absolute path) is refused as if the file did not exist.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CZovKVTConfigFileEx;
class CZovODXFile;
class CZovODXDiagLayerContainer;
class CZovODXStandardLengthType;

namespace ZovKVTProjectLoading {

// Longest project file read (larger ones are refused as unreadable).
inline constexpr std::uintmax_t kMaxProjectFileBytes = 64u << 20;

// Backslashes of names written on other systems become '/'.
std::u16string ToLocalSeparators(std::u16string name);
// Whether `path` (canonical) is `root` (canonical) or lies below it.
bool IsInside(const std::filesystem::path& root, const std::filesystem::path& path);
// A name given alone as a path: a relative name below the folder (the folder's text, a separator
// and the name), an absolute one as it is; the name as it is without a folder.
std::u16string PlaceInFolder(const std::u16string& folder, const std::u16string& name);
// The canonical path of a name given alone in the folder `root` (PlaceInFolder, then
// ResolveAsGiven). Nothing when the root or the name is empty or the name leads outside.
std::optional<std::filesystem::path> ResolveInside(const std::u16string& root, const std::u16string& name);
// The canonical path of `path` as the system opens it (a relative one from the current folder),
// when it lies inside the folder `root`. Nothing when the root is empty or the path leads outside.
std::optional<std::filesystem::path> ResolveAsGiven(const std::u16string& root, const std::u16string& path);

// Reads a project: raw (".dcp": the project's fields straight from the file) or as an object with
// its class information. Throws CZovKVTErrorRuntime 0x90070000 when the file cannot be opened
// ("Can't find projectfile") or read ("Can't read projectfile"); `opened` tells which.
std::unique_ptr<CZovKVTConfigFileEx> ReadProjectFile(const std::filesystem::path& path, bool raw, bool& opened);

struct LoadedOdxFile {
    std::u16string name;  // the entry's file name
    std::unique_ptr<CZovODXFile> file;
};

// Loads the project's ODX files in entry order: each is looked for beside the project (the
// project's folder followed by the entry's name from its first separator on), then as its
// encrypted form (".codx"), then in the ODX folder (the folder's text followed by the whole name,
// as they are); candidates outside their folder are skipped. With the session customer code 2 (the code the session had
// before this project) the bit masks of standard-length coded types are reversed. Loaded files
// are appended to `loaded` (a name's first file only); a file that does not load throws
// CZovKVTErrorODX with the reader's code and leaves the files loaded before in `loaded`.
void LoadOdxFiles(const CZovKVTConfigFileEx& project, const std::filesystem::path& projectFolder,
                  const std::u16string& projectRoot, const std::u16string& odxRoot, uint16_t sessionCustomerCode,
                  std::vector<LoadedOdxFile>& loaded);

// Reverses the entries of a standard-length coded type's bit mask (nothing for an empty one), so
// that the coders select bit k of the value where the reversed entry k is set.
void ReverseBitMask(CZovODXStandardLengthType& codedType);
// ReverseBitMask for every standard-length coded type of the data object properties of every
// layer.
void ReverseBitMasks(CZovODXDiagLayerContainer& container);

}  // namespace ZovKVTProjectLoading
