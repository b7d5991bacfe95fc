/*
 * Keeps an ODX file name with three plain lists of names and moves them to and from an archive.
 * The list methods rely on shared helpers, so all three lists treat indexes and duplicates alike.
 * The archive holds four string arrays in a fixed order, the first with the file name as its
 * single element.
 */
#include <ZovKVTConfig/CZovKVTConfigODX.h>

#include <Zov/Platform/Archive.h>

#include "ConfigLists.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigODX, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigODX::CZovKVTConfigODX() = default;
CZovKVTConfigODX::~CZovKVTConfigODX() = default;

// A name already present is not added again: A, B, A leaves A, B.
void CZovKVTConfigODX::AddComparam(std::u16string name) { AppendUnique(comparams_, std::move(name)); }
// A negative index throws; one at or past the count gives an empty string.
std::u16string CZovKVTConfigODX::GetComparamByIndex(int index) const {
    return ValueAt(comparams_, index, "GetComparamByIndex");
}
void CZovKVTConfigODX::RemoveComparamByIndex(int index) { EraseAt(comparams_, index, "RemoveComparamByIndex"); }

void CZovKVTConfigODX::AddEcuVariant(std::u16string name) { AppendUnique(ecuVariants_, std::move(name)); }
std::u16string CZovKVTConfigODX::GetEcuVariantByIndex(int index) const {
    return ValueAt(ecuVariants_, index, "GetEcuVariantByIndex");
}
void CZovKVTConfigODX::RemoveEcuVariantByIndex(int index) { EraseAt(ecuVariants_, index, "RemoveEcuVariantByIndex"); }

void CZovKVTConfigODX::AddService(std::u16string name) { AppendUnique(services_, std::move(name)); }
std::u16string CZovKVTConfigODX::GetServiceByIndex(int index) const {
    return ValueAt(services_, index, "GetServiceByIndex");
}
void CZovKVTConfigODX::RemoveServiceByIndex(int index) { EraseAt(services_, index, "RemoveServiceByIndex"); }

void CZovKVTConfigODX::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteStringArray({fileName_});
        ar.WriteStringArray(comparams_);
        ar.WriteStringArray(ecuVariants_);
        ar.WriteStringArray(services_);
        return;
    }
    // Everything is read into locals first, so a read that throws leaves the object as it was.
    std::u16string fileName = FirstString(ar.ReadStringArray(), "first-generation ODX file");
    auto comparams = ar.ReadStringArray();
    auto ecuVariants = ar.ReadStringArray();
    auto services = ar.ReadStringArray();
    fileName_ = std::move(fileName);
    comparams_ = std::move(comparams);
    ecuVariants_ = std::move(ecuVariants);
    services_ = std::move(services);
}
