/*
 * Keeps an ordered list of text parts, stored in an archive as a single string array.
 */
#include <ZovKVTConfig/CZovKVTConfigParam.h>

#include <Zov/Platform/Archive.h>

#include "ConfigLists.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigParam, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigParam::CZovKVTConfigParam() = default;
CZovKVTConfigParam::~CZovKVTConfigParam() = default;

// An index past the end gives an empty string, and a negative one throws.
std::u16string CZovKVTConfigParam::GetPartByIndex(int index) const { return ValueAt(parts_, index, "GetPartByIndex"); }
// Does nothing past the end.
void CZovKVTConfigParam::RemovePartByIndex(int index) { EraseAt(parts_, index, "RemovePartByIndex"); }

void CZovKVTConfigParam::Serialize(Archive& ar) {
    if (ar.IsStoring())
        ar.WriteStringArray(parts_);
    else
        parts_ = ar.ReadStringArray();
}
