#pragma once
// Property descriptions that Java classes publish (type, key, name, visibility, default value),
// as the reflector hands them to native callers.

#include <cstdint>
#include <string>
#include <vector>

namespace Runtime {

class PropertyInfo {
public:
    PropertyInfo() = default;
    PropertyInfo(const PropertyInfo&) = default;
    PropertyInfo& operator=(const PropertyInfo&) = default;
    virtual ~PropertyInfo();
    // A deep copy of the object's own class.
    virtual PropertyInfo* Clone() const { return new PropertyInfo(*this); }

    int Type = 0;  // the Java enum's `Value`: 1 bool, 2 int, 3 double, 4/7/8 text, 5 list, 6 struct, 9 enum
    std::wstring Key;
    std::wstring Name;
    bool DesignTimeVisible = false;
    bool RuntimeVisible = false;
};

class PropertyInfoBool : public PropertyInfo {
public:
    PropertyInfo* Clone() const override { return new PropertyInfoBool(*this); }
    bool DefaultValue = false;
};

class PropertyInfoInt : public PropertyInfo {
public:
    PropertyInfo* Clone() const override { return new PropertyInfoInt(*this); }
    int64_t DefaultValue = 0;
    bool DisplayedInHex = false;
    std::vector<std::wstring> EnumValues;  // type 9 only
};

class PropertyInfoDouble : public PropertyInfo {
public:
    PropertyInfo* Clone() const override { return new PropertyInfoDouble(*this); }
    double DefaultValue = 0;
};

class PropertyInfoList : public PropertyInfo {
public:
    PropertyInfo* Clone() const override { return new PropertyInfoList(*this); }
    std::wstring DefaultValue;
};

class PropertyInfoString : public PropertyInfo {
public:
    PropertyInfo* Clone() const override { return new PropertyInfoString(*this); }
    std::wstring DefaultValue;
};

// Owns its elements: a copy holds copies of them, so each struct deletes only its own.
class PropertyInfoStruct : public PropertyInfo {
public:
    PropertyInfoStruct() = default;
    PropertyInfoStruct(const PropertyInfoStruct& other);
    PropertyInfoStruct& operator=(const PropertyInfoStruct& other);
    ~PropertyInfoStruct() override;
    PropertyInfo* Clone() const override { return new PropertyInfoStruct(*this); }

    std::vector<PropertyInfo*> Elements;
};

}  // namespace Runtime
