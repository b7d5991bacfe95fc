/*
 * Keeps an ordered list of unsigned priorities and stores it in an archive as a single array.
 */
#include <ZovKVTConfig/CZovKVTConfigPage.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigPage, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigPage::CZovKVTConfigPage() = default;
CZovKVTConfigPage::~CZovKVTConfigPage() = default;

// Gives 0 past the end, which a caller can't tell from a stored 0; a negative index throws.
uint32_t CZovKVTConfigPage::GetPrioByIndex(int index) const {
    ZovKVTConfigDetail::RejectNegativeIndex(index, "GetPrioByIndex");
    return size_t(index) < prios_.size() ? prios_[size_t(index)] : 0;
}

// Later entries move down one index after a removal.
void CZovKVTConfigPage::RemovePrioByIndex(int index) {
    ZovKVTConfigDetail::RejectNegativeIndex(index, "RemovePrioByIndex");
    if (size_t(index) < prios_.size()) prios_.erase(prios_.begin() + index);
}

void CZovKVTConfigPage::Serialize(Archive& ar) {
    if (ar.IsStoring())
        ar.WriteU32Array(prios_);
    else
        prios_ = ar.ReadU32Array();
}
