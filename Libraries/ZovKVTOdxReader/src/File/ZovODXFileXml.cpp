// Entry of the XML road of the file front end. The XML loading driver takes this place; until it
// is part of the library, XML input is refused with a message that says why.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

uint32_t CZovODXFile::loadProjectXml(const std::u16string&, const std::u16string&, const std::u16string&, int,
                                     const unsigned char*, unsigned, bool) {
    CZovODXReaderErrorInfo::SetErrorInfo(u"ODX XML documents cannot be loaded by this version of the reader.");
    return ODX_E_FILE_OPEN;
}
