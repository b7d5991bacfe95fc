/*
 * Stands in for the file front end without touching any file: no container is present, and loads
 * and stores fail with ODX_E_FILE_OPEN.
 */
#include "ZovKVTOdxReader/ZovODXFile.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
struct CZovODXFile::OpenContainer {};
CZovODXFile::CZovODXFile() = default;
CZovODXFile::~CZovODXFile() = default;
bool CZovODXFile::IsDiagLayerContainer() { return false; }
Zov::Pointer::CPtrUse<CZovODXDiagLayerContainer> CZovODXFile::GetDiagLayerContainer() { return {}; }
uint32_t CZovODXFile::loadProjectBin(const std::u16string&, int, const unsigned char*, unsigned, bool) { return ODX_E_FILE_OPEN; }
uint32_t CZovODXFile::LoadEcuVariant(const std::u16string&) { return ODX_E_FILE_OPEN; }
// Also defined in ZovODXFileStore.cpp, so one program can link only one of the two.
uint32_t CZovODXFile::StoreBinary(const std::u16string&, const StringArray&) { return ODX_E_FILE_OPEN; }
