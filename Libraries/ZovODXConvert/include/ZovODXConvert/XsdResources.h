#pragma once
// The schema files a converter writes out. They are not shipped with the library (they are not
// ours to distribute): they are read from the folder that ZOV_ODX_SCHEMA_DIRECTORY names, under
// the file names below, and written under the names the converted documents need.

#include <string>

namespace ZovODXConvert {

// The numbers by which converters ask for a schema file.
inline constexpr int kXsdOdx = 6;          // the ODX data model schema
inline constexpr int kXsdOdxXhtml = 4;     // the XHTML subset used in descriptions
inline constexpr int kXsdOdxCatalog = 17003;  // the catalog schema
// Every schema file a schema conversion writes.
inline constexpr int kXsdAll[] = {kXsdOdx, kXsdOdxXhtml, kXsdOdxCatalog};

inline constexpr const char* kSchemaFolderVariable = "ZOV_ODX_SCHEMA_DIRECTORY";

// The file name of that schema in the schema folder; null for an unknown number.
const char16_t* XsdSourceFileName(int resourceId);

}  // namespace ZovODXConvert
