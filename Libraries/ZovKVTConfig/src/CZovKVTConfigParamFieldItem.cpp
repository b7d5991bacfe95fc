/*
 * Extends the struct node with an index text and a variable flag, for use as an element of a
 * field. Copying and serialization do the struct part first, children included, and then add these
 * two values.
 */
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigParamFieldItem, CZovKVTConfigParamStruct, 1, false)

CZovKVTConfigParamFieldItem::CZovKVTConfigParamFieldItem() = default;

CZovKVTConfigParamFieldItem::CZovKVTConfigParamFieldItem(const CZovKVTConfigParamFieldItem& other)
    : CZovKVTConfigParamStruct() {
    Clone(other);
}

CZovKVTConfigParamFieldItem::~CZovKVTConfigParamFieldItem() = default;

CZovKVTConfigParamFieldItem& CZovKVTConfigParamFieldItem::operator=(const CZovKVTConfigParamFieldItem& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigParamFieldItem> CZovKVTConfigParamFieldItem::Clone() const {
    return std::make_unique<CZovKVTConfigParamFieldItem>(*this);
}

// Copies the index as well; SetParam of the field overwrites it with the new key.
void CZovKVTConfigParamFieldItem::Clone(const CZovKVTConfigParamFieldItem& source) {
    if (&source == this) return;
    CZovKVTConfigParamStruct::Clone(source);
    index_ = source.index_;
    isVariable_ = source.isVariable_;
}

// The inherited struct Clone builds its copy through CloneNode, so without this override it would
// lose the index and flag.
std::unique_ptr<CZovKVTConfigParamBase> CZovKVTConfigParamFieldItem::CloneNode() const { return Clone(); }

void CZovKVTConfigParamFieldItem::Serialize(Archive& ar) {
    CZovKVTConfigParamStruct::Serialize(ar);
    if (ar.IsStoring()) {
        // Written as an array of one text, which the load checks before using it.
        ar.WriteStringArray({index_});
        ar.WriteBool(isVariable_);
        return;
    }
    auto index = ar.ReadStringArray();
    ZovKVTConfigDetail::RequireStrings(index, 1, "field item");
    index_ = std::move(index[0]);
    isVariable_ = ar.ReadBool();
}
