#pragma once
// Serial classes: objects that write themselves into a framework archive and that a loading
// archive creates by class name. Each serial class has one run-time class record (name, schema,
// versionable flag, base class, factory) and enters it into the process-wide registry while the
// library that defines it is loaded.
//
//   // header                                   // source file
//   class CFoo : public Zov::Platform::SerialObject {
//       ZOV_DECLARE_SERIAL(CFoo)               ZOV_IMPLEMENT_SERIAL(CFoo, Zov::Platform::SerialObject, 1, false)
//   public:
//       void Serialize(Zov::Platform::Archive& ar) override;
//   };

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace Zov::Platform {

class Archive;
class SerialObject;

class SerialClass {
public:
    using Factory = SerialObject* (*)();

    constexpr SerialClass(std::string_view name, uint16_t schema, bool versionable, const SerialClass* base,
                          Factory factory)
        : name_(name), schema_(schema), versionable_(versionable), base_(base), factory_(factory) {}
    SerialClass(const SerialClass&) = delete;
    SerialClass& operator=(const SerialClass&) = delete;

    // ASCII class name, as it appears in the archive's new-class tag.
    std::string_view Name() const { return name_; }
    uint16_t Schema() const { return schema_; }
    // A versionable class accepts every stored schema and lets the object ask for it.
    bool IsVersionable() const { return versionable_; }
    const SerialClass* Base() const { return base_; }
    // Null for classes that cannot be created from an archive.
    Factory GetFactory() const { return factory_; }

    bool IsDerivedFrom(const SerialClass& other) const;

private:
    std::string_view name_;
    uint16_t schema_;
    bool versionable_;
    const SerialClass* base_;
    Factory factory_;
};

// Root of every serial class (the framework's object base).
class SerialObject {
public:
    SerialObject() = default;
    SerialObject(const SerialObject&) = default;
    SerialObject& operator=(const SerialObject&) = default;
    virtual ~SerialObject();

    static const SerialClass& GetThisClass();
    virtual const SerialClass& GetRuntimeClass() const;
    // Stores or loads the object's record; the base record is empty.
    virtual void Serialize(Archive& archive);

    bool IsKindOf(const SerialClass& cls) const { return GetRuntimeClass().IsDerivedFrom(cls); }
};

// Class name -> class record. Thread-safe; a name is held by the first record that claims it.
class SerialClassRegistry {
public:
    static SerialClassRegistry& Global();

    // False when another record already holds the name.
    bool Register(const SerialClass& cls);
    // Removes the record only when it is the one registered under its name.
    void Unregister(const SerialClass& cls);
    const SerialClass* Find(std::string_view name) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, const SerialClass*, std::less<>> classes_;
};

// Keeps a class registered for the lifetime of the object (a static object of the defining
// library, so that unloading the library removes its classes).
class SerialClassRegistration {
public:
    explicit SerialClassRegistration(const SerialClass& cls, SerialClassRegistry& registry = SerialClassRegistry::Global());
    ~SerialClassRegistration();
    SerialClassRegistration(const SerialClassRegistration&) = delete;
    SerialClassRegistration& operator=(const SerialClassRegistration&) = delete;

private:
    const SerialClass& class_;
    SerialClassRegistry& registry_;
};

}  // namespace Zov::Platform

#define ZOV_DECLARE_SERIAL(ClassName)                                         \
public:                                                                       \
    static const ::Zov::Platform::SerialClass& GetThisClass();                \
    const ::Zov::Platform::SerialClass& GetRuntimeClass() const override;     \
    static ::Zov::Platform::SerialObject* CreateObject();                     \
                                                                              \
private:

#define ZOV_IMPLEMENT_SERIAL(ClassName, BaseName, schema, versionable)                                       \
    ::Zov::Platform::SerialObject* ClassName::CreateObject() { return new ClassName; }                       \
    const ::Zov::Platform::SerialClass& ClassName::GetThisClass() {                                          \
        static const ::Zov::Platform::SerialClass record(#ClassName, schema, versionable,                    \
                                                         &BaseName::GetThisClass(), &ClassName::CreateObject); \
        return record;                                                                                       \
    }                                                                                                        \
    const ::Zov::Platform::SerialClass& ClassName::GetRuntimeClass() const { return GetThisClass(); }        \
    static const ::Zov::Platform::SerialClassRegistration zovSerialRegistration##ClassName(ClassName::GetThisClass());
