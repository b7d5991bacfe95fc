/*
 * Stores or loads one binary archive of scalars, counts, strings and objects, in a direction the
 * constructor fixes. An object is written as a class tag followed by whatever its Serialize adds,
 * and nested objects repeat this inside the record. Classes and objects draw their indices from
 * one sequence in order of appearance; the loading side rebuilds that sequence in loaded_, so both
 * sides must number at the same moments. A record carries no length of its own, so a reader has to
 * consume exactly what was written, in the same order. Misuse and malformed data end in an
 * exception thrown by Fail.
 */
#include <Zov/Platform/Archive.h>

#include <limits>

namespace Zov::Platform {

namespace {
constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTagBit = 0x8000;
// Inline indices stop below 0x7FFF: an object index of that value would equal this tag, and a
// class index of that value with the class bit set would equal kNewClassTag.
constexpr uint16_t kBigTag = 0x7FFF;  // a DWORD index follows
constexpr uint32_t kBigClassBit = 0x80000000u;
constexpr uint16_t kCountEscape = 0xFFFF;
constexpr uint8_t kLengthEscape = 0xFF;
constexpr uint16_t kUnicodeMarker = 0xFFFE;
constexpr uint16_t kLongLength = 0xFFFF;

// Restores the enclosing object's schema and nesting depth when an object's record ends.
class ObjectScope {
public:
    // saved_ takes the outer schema before the body overwrites it through the reference. The
    // destructor also runs when Serialize throws, so the nesting count stays right.
    ObjectScope(uint32_t& schema, size_t& nesting, uint32_t newSchema)
        : schema_(schema), nesting_(nesting), saved_(schema) {
        schema_ = newSchema;
        ++nesting_;
    }
    ~ObjectScope() {
        schema_ = saved_;
        --nesting_;
    }
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

private:
    uint32_t& schema_;
    size_t& nesting_;
    uint32_t saved_;
};
}  // namespace

Archive::Archive(const SerialClassRegistry& registry) : registry_(registry), storing_(true) {}

// Members are initialised in declaration order, so bytes_ has to be declared before reader_, which
// is built from its data pointer.
Archive::Archive(std::vector<uint8_t> bytes, std::string name, const SerialClassRegistry& registry)
    : registry_(registry), storing_(false), name_(std::move(name)), bytes_(std::move(bytes)),
      reader_(bytes_.data(), bytes_.size()) {
    loaded_.push_back(LoadedEntry{false, nullptr, 0});  // index 0: the null object
}

// Does not return. Callers rely on that and go on without a check of their own.
void Archive::Fail(ArchiveCause cause, const std::string& detail) const { throw ArchiveException(cause, detail, name_); }

void Archive::RequireStoring() const {
    if (!storing_) Fail(ArchiveCause::ReadOnly, "the archive is loading");
}

void Archive::RequireLoading() const {
    if (storing_) Fail(ArchiveCause::WriteOnly, "the archive is storing");
}

// Checks direction and remaining size together, so a short archive is reported as EndOfFile before
// reader_ is touched.
void Archive::Need(size_t bytes) const {
    RequireLoading();
    if (bytes > reader_.Remaining()) Fail(ArchiveCause::EndOfFile, "the archive ends early");
}

// --- Scalars ---------------------------------------------------------------------------------
void Archive::WriteU8(uint8_t v) { RequireStoring(); writer_.U8(v); }
void Archive::WriteU16(uint16_t v) { RequireStoring(); writer_.U16(v); }
void Archive::WriteU32(uint32_t v) { RequireStoring(); writer_.U32(v); }
void Archive::WriteU64(uint64_t v) { RequireStoring(); writer_.U64(v); }
void Archive::WriteF32(float v) { RequireStoring(); writer_.F32(v); }
void Archive::WriteF64(double v) { RequireStoring(); writer_.F64(v); }

uint8_t Archive::ReadU8() { Need(1); return reader_.U8(); }
uint16_t Archive::ReadU16() { Need(2); return reader_.U16(); }
uint32_t Archive::ReadU32() { Need(4); return reader_.U32(); }
uint64_t Archive::ReadU64() { Need(8); return reader_.U64(); }
float Archive::ReadF32() { Need(4); return reader_.F32(); }
double Archive::ReadF64() { Need(8); return reader_.F64(); }

// --- Counts ----------------------------------------------------------------------------------
void Archive::WriteCount(size_t count) {
    if (count > std::numeric_limits<uint32_t>::max()) throw InvalidArgumentException("count does not fit an archive");
    // 65534 is the largest count held in the WORD alone. 65535 equals the escape and is written as
    // 0xFFFF followed by the DWORD 0x0000FFFF.
    if (count < kCountEscape) {
        WriteU16(uint16_t(count));
    } else {
        WriteU16(kCountEscape);
        WriteU32(uint32_t(count));
    }
}

// Callers pass the smallest size one element can have, which bounds a corrupt count before memory
// is reserved for it. Passing 0 skips that check.
size_t Archive::ReadCount(size_t minBytesPerElement) {
    size_t count = ReadU16();
    if (count == kCountEscape) count = ReadU32();
    // Dividing the remainder avoids the overflow that multiplying the count could cause. With 20
    // bytes left and 8 per element, 2 passes and 3 fails.
    if (minBytesPerElement && count > reader_.Remaining() / minBytesPerElement)
        Fail(ArchiveCause::EndOfFile, "a count of " + std::to_string(count) + " runs past the end of the archive");
    return count;
}

// --- Strings ---------------------------------------------------------------------------------
void Archive::WriteString(std::u16string_view text) {
    RequireStoring();
    if (text.size() > std::numeric_limits<uint32_t>::max()) throw InvalidArgumentException("text too long for an archive");
    // Text is always stored in the wide form: escape byte, marker WORD, then the length in UTF-16
    // units. Length 3 is written as the byte 03; length 300 as the byte FF and the WORD 0x012C.
    writer_.U8(kLengthEscape);
    writer_.U16(kUnicodeMarker);
    const size_t len = text.size();
    if (len < kLengthEscape) {
        writer_.U8(uint8_t(len));
    } else if (len < kUnicodeMarker) {
        writer_.U8(kLengthEscape);
        writer_.U16(uint16_t(len));
    } else {
        writer_.U8(kLengthEscape);
        writer_.U16(kLongLength);
        writer_.U32(uint32_t(len));
    }
    writer_.Utf16LE(text);
}

// Accepts the wide form that WriteString produces and also an 8-bit form without the marker, which
// is widened after reading.
std::u16string Archive::ReadString() {
    bool wide = false;
    size_t len = ReadU8();
    if (len == kLengthEscape) {
        const uint16_t word = ReadU16();
        if (word == kUnicodeMarker) {
            wide = true;
            len = ReadU8();
            if (len == kLengthEscape) {
                const uint16_t second = ReadU16();
                // After the marker the WORD is a length as in the 8-bit form: 0xFFFE included,
                // only 0xFFFF announces a DWORD.
                len = second == kLongLength ? ReadU32() : second;
            }
        } else {
            len = word == kLongLength ? ReadU32() : word;
        }
    }
    if (wide) {
        // len counts 16-bit units, so it is compared with half the remaining bytes; doubling len
        // instead could overflow where size_t has 32 bits.
        if (len > reader_.Remaining() / 2) Fail(ArchiveCause::EndOfFile, "a text runs past the end of the archive");
        return reader_.Utf16LE(len);
    }
    Need(len);
    auto bytes = reader_.Bytes(len);
    return Widen(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// --- Objects ---------------------------------------------------------------------------------
void Archive::WriteClassTag(const SerialClass& cls) {
    auto known = storedClasses_.find(&cls);
    if (known != storedClasses_.end()) {
        const uint32_t index = known->second;
        if (index < kBigTag) {
            writer_.U16(uint16_t(kClassTagBit | index));
        } else {
            writer_.U16(kBigTag);
            writer_.U32(kBigClassBit | index);
        }
        return;
    }
    if (cls.Name().empty() || cls.Name().size() > kMaxClassName)
        Fail(ArchiveCause::BadClass, "class name '" + std::string(cls.Name()) + "' cannot be stored");
    writer_.U16(kNewClassTag);
    writer_.U16(cls.Schema());
    writer_.U16(uint16_t(cls.Name().size()));
    writer_.Bytes(cls.Name().data(), cls.Name().size());
    // The class takes its index before the object that introduced it, so a new class at index 5
    // puts its first object at 6.
    storedClasses_.emplace(&cls, nextStoreIndex_++);
}

void Archive::WriteObject(const SerialObject* object) {
    RequireStoring();
    if (!object) {
        writer_.U16(kNullTag);
        return;
    }
    // Objects are recognised by address. They must stay alive while the archive is being written,
    // or a new object at a reused address would be stored as a reference to the old one.
    auto known = storedObjects_.find(object);
    if (known != storedObjects_.end()) {
        const uint32_t index = known->second;
        if (index < kBigTag) {
            writer_.U16(uint16_t(index));
        } else {
            writer_.U16(kBigTag);
            writer_.U32(index);
        }
        return;
    }
    const SerialClass& cls = object->GetRuntimeClass();
    // Checked before anything is written, because loading treats a class without factory as
    // unregistered.
    if (!cls.GetFactory())
        Fail(ArchiveCause::BadClass, "class '" + std::string(cls.Name()) + "' cannot be loaded again");
    WriteClassTag(cls);
    // Registered before Serialize so that nested objects get later indices, and so that an object
    // reached again from inside its own record is written as an index instead of recursing
    // forever.
    storedObjects_.emplace(object, nextStoreIndex_++);
    const_cast<SerialObject*>(object)->Serialize(*this);
}

void Archive::ReadNewClass(bool allowUnregistered) {
    const uint16_t schema = ReadU16();
    const uint16_t nameLength = ReadU16();
    if (nameLength == 0 || nameLength > kMaxClassName) Fail(ArchiveCause::BadClass, "a class name of bad length");
    Need(nameLength);
    auto bytes = reader_.Bytes(nameLength);
    const std::string name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const SerialClass* cls = registry_.Find(name);
    // A registered class without factory cannot be created, so it counts as unknown.
    if (cls && !cls->GetFactory()) cls = nullptr;
    if (!cls && !allowUnregistered) Fail(ArchiveCause::BadClass, "unknown class '" + name + "'");
    if (cls && !cls->IsVersionable() && cls->Schema() != schema)
        Fail(ArchiveCause::BadSchema, "class '" + name + "' has schema " + std::to_string(cls->Schema()) +
                                          ", the archive " + std::to_string(schema));
    // The entry is added even when cls is null, which SkipObject permits; otherwise later indices
    // would shift. It keeps the archive's schema, which may differ from the registered one for a
    // versionable class.
    loaded_.push_back(LoadedEntry{true, cls, schema});
}

// Answers false for a null object, else true with the position of its class in loaded_. An index
// is handed out because loaded_ may reallocate as it grows.
bool Archive::ReadObjectHeader(bool allowUnregistered, size_t& classIndex) {
    RequireLoading();
    const uint16_t tag = ReadU16();
    if (tag == kNullTag) return false;
    if (tag == kNewClassTag) {
        ReadNewClass(allowUnregistered);
        classIndex = loaded_.size() - 1;
        return true;
    }
    uint32_t index = 0;
    bool isClass = false;
    // Tested before the class bit is looked at, since 0x7FFF has that bit clear and would pass for
    // an object index.
    if (tag == kBigTag) {
        const uint32_t big = ReadU32();
        isClass = (big & kBigClassBit) != 0;
        index = big & ~kBigClassBit;
    } else {
        isClass = (tag & kClassTagBit) != 0;
        index = tag & ~kClassTagBit;
    }
    // Each loaded object is owned by the unique_ptr given to its first reader, so a reference to
    // an earlier object is refused, though WriteObject can write one.
    if (!isClass)
        Fail(ArchiveCause::BadIndex, "object index " + std::to_string(index) +
                                         (index < loaded_.size() ? " names an object that already has an owner"
                                                                 : " names nothing read yet"));
    if (index >= loaded_.size() || !loaded_[index].isClass)
        Fail(ArchiveCause::BadIndex, "class index " + std::to_string(index) + " names no class");
    classIndex = index;
    return true;
}

std::unique_ptr<SerialObject> Archive::ReadObject(const SerialClass* expected) {
    size_t classIndex = 0;
    if (!ReadObjectHeader(false, classIndex)) return nullptr;
    // Copied out now, because the push_back below may move the entries.
    const SerialClass* cls = loaded_[classIndex].cls;
    const uint16_t schema = loaded_[classIndex].schema;
    if (!cls) Fail(ArchiveCause::BadClass, "an object of a class that is not registered");
    if (expected && !cls->IsDerivedFrom(*expected))
        Fail(ArchiveCause::BadClass, "found class '" + std::string(cls->Name()) + "' where '" +
                                         std::string(expected->Name()) + "' was expected");
    if (nesting_ >= kMaxObjectNesting) Fail(ArchiveCause::Generic, "objects nested too deep");

    std::unique_ptr<SerialObject> object(cls->GetFactory()());
    // Takes the object's index before its contents are read, matching WriteObject. The entry only
    // holds the place in the sequence.
    loaded_.push_back(LoadedEntry{false, nullptr, 0});
    ObjectScope scope(objectSchema_, nesting_, schema);
    object->Serialize(*this);
    return object;
}

// Passes over an object without creating it, so its class may be unregistered. skipRecord must
// consume the whole record, taking nested objects through SkipObject or ReadObject to keep the
// indices aligned; it is not called for a null object.
void Archive::SkipObject(const std::function<void(Archive&)>& skipRecord) {
    size_t classIndex = 0;
    if (!ReadObjectHeader(true, classIndex)) return;
    const uint16_t schema = loaded_[classIndex].schema;
    if (nesting_ >= kMaxObjectNesting) Fail(ArchiveCause::Generic, "objects nested too deep");
    loaded_.push_back(LoadedEntry{false, nullptr, 0});
    ObjectScope scope(objectSchema_, nesting_, schema);
    skipRecord(*this);
}

uint32_t Archive::GetObjectSchema() {
    const uint32_t schema = objectSchema_;
    // The schema is given out once per object; a second call within the same record gets
    // kNoSchema. ObjectScope puts back whatever the enclosing object had left.
    objectSchema_ = kNoSchema;
    return schema;
}

// --- Collections -----------------------------------------------------------------------------
void Archive::WriteStringArray(const std::vector<std::u16string>& strings) {
    WriteCount(strings.size());
    for (const auto& s : strings) WriteString(s);
}

std::vector<std::u16string> Archive::ReadStringArray() {
    // Even an empty string takes one length byte, so the count, and with it the reserve, cannot
    // exceed the bytes left.
    const size_t count = ReadCount(1);
    std::vector<std::u16string> strings;
    strings.reserve(count);
    for (size_t i = 0; i < count; ++i) strings.push_back(ReadString());
    return strings;
}

void Archive::WriteU32Array(std::span<const uint32_t> values) {
    WriteCount(values.size());
    for (uint32_t v : values) WriteU32(v);
}

std::vector<uint32_t> Archive::ReadU32Array() {
    const size_t count = ReadCount(4);
    std::vector<uint32_t> values(count);
    // ReadCount has already shown that 4 bytes per value are there, so the reader is used without
    // a check for each one.
    for (auto& v : values) v = reader_.U32();
    return values;
}

void Archive::WriteI64Array(std::span<const int64_t> values) {
    WriteCount(values.size());
    for (int64_t v : values) WriteI64(v);
}

std::vector<int64_t> Archive::ReadI64Array() {
    const size_t count = ReadCount(8);
    std::vector<int64_t> values(count);
    for (auto& v : values) v = reader_.I64();
    return values;
}

}  // namespace Zov::Platform
