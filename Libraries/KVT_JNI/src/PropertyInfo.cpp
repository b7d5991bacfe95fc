/*
 * Gives struct descriptions value semantics: copying and assignment go through CloneAll, whose
 * virtual Clone calls recurse into nested structs, and destruction goes through DeleteAll.
 */
#include <Zov/KVT_JNI/PropertyInfo.h>

#include <memory>

namespace Runtime {

PropertyInfo::~PropertyInfo() = default;

namespace {

std::vector<PropertyInfo*> CloneAll(const std::vector<PropertyInfo*>& elements) {
    // Owning pointers free the copies already made if a later Clone throws; a null element stays
    // null.
    std::vector<std::unique_ptr<PropertyInfo>> copies;
    copies.reserve(elements.size());
    for (const PropertyInfo* element : elements)
        copies.emplace_back(element ? element->Clone() : nullptr);
    std::vector<PropertyInfo*> result;
    result.reserve(copies.size());
    for (auto& copy : copies) result.push_back(copy.release());
    return result;
}

void DeleteAll(std::vector<PropertyInfo*>& elements) {
    for (PropertyInfo* element : elements) delete element;
    elements.clear();
}

}  // namespace

PropertyInfoStruct::PropertyInfoStruct(const PropertyInfoStruct& other)
    : PropertyInfo(other), Elements(CloneAll(other.Elements)) {}

PropertyInfoStruct& PropertyInfoStruct::operator=(const PropertyInfoStruct& other) {
    if (this == &other) return *this;
    // Cloning comes before any change, so a throw here leaves this struct with its old elements.
    std::vector<PropertyInfo*> copies = CloneAll(other.Elements);
    PropertyInfo::operator=(other);
    DeleteAll(Elements);
    Elements = std::move(copies);
    return *this;
}

PropertyInfoStruct::~PropertyInfoStruct() { DeleteAll(Elements); }

}  // namespace Runtime
