// Input: one flag byte (bit 0: the file tells what remains; bit 1: no string table), one byte n,
// n operation bytes, then the chapter data that the operations read. After the reads, every object
// read enters an element table and is written back, as the binary loader and writer would.
#include "../tests/OdxTestElements.h"

#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "Zov/Collection/HashTable.h"
#include "Zov/Storage/ArchiveException.h"
#include "Zov/Storage/Testing/MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The reader's resolver, then the test classes (which stand in for model classes not yet built).
class CFuzzResolver : public Zov::Storage::IStorableResolver {
public:
    Zov::Storage::IStorable* Create(uint32_t classId) override {
        if (Zov::Storage::IStorable* object = m_reader.Create(classId)) return object;
        return m_samples.Create(classId);
    }

private:
    CZovODXStorageResolver m_reader;
    OdxTest::CResolver m_samples;
};

using FlagMap = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool, 5>;

void RunOp(uint8_t op, CZovODXStorage2& storage, CZovODXStringTableBin& strings, OdxTest::CParent& parent) {
    switch (op % 10) {
        case 0: { Zov::Pointer::CPtrOwn<CZovODXBase> v; storage.ReadOwned(v); break; }
        case 1: storage.ReadOwnedArrayPair(parent.slots, parent.present); break;
        case 2: { OdxTest::CParent::Array v; storage.ReadOwnedArraySingle(v); break; }
        case 3: { CZovODXStorage2::IdList v; storage.ReadIdList(v); break; }
        case 4: { CZovODXStorage2::IdArray v; storage.ReadIdArray(v); break; }
        case 5: { FlagMap v(7); storage.ReadStringFlagMap(v); break; }
        case 6: { Zov::Pointer::CPtrOwn<std::u16string> v; storage.ReadOptionalString(v); break; }
        case 7: { std::u16string v; storage.ReadString(v); break; }
        case 8: strings.ReadObject(storage); break;
        case 9: parent.ReadObject(storage); break;
    }
}

void EmptyStringTable(CZovODXStringTableBin& strings) {
    const uint8_t empty[16] = {0, 0, 0, 0, 1, 0, 0, 0};  // reserved, next index 1, no entries
    Zov::Storage::Testing::CMemoryFile file(empty, sizeof(empty));
    Zov::Storage::CStorage storage(&file, nullptr);
    strings.ReadObject(storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const size_t opCount = data[1];
    if (size < 2 + opCount) return 0;
    const uint8_t* ops = data + 2;

    // The storage's and the string table's hash tables are large by design: they are made once and
    // start every run empty.
    static CZovODXStringTableBin strings;
    static CFuzzResolver resolver;
    static Zov::Storage::Testing::CMemoryFile file;
    static CZovODXStorage2 withStrings(&file, &resolver, &strings);
    static CZovODXStorage2 withoutStrings(&file, &resolver, nullptr);
    EmptyStringTable(strings);
    file.Bytes().assign(data + 2 + opCount, data + size);
    file.Rewind();
    file.SetReportRemaining((flags & 1) != 0);
    CZovODXStorage2& storage = (flags & 2) ? withoutStrings : withStrings;
    OdxTest::CParent parent;
    try {
        for (size_t i = 0; i < opCount; ++i) RunOp(ops[i], storage, strings, parent);
    } catch (const Zov::Storage::CArchiveException&) {
        // the expected outcome of short or corrupt data
    }

    // What the loader does with a chapter's objects, and a writer with the model.
    CZovODXElementTable elements(101);
    for (auto& object : storage.GetReadObjects())
        if (auto* element = dynamic_cast<CZovODXElementId*>(object.Get())) element->ResolveNumericId(elements);
    // Written behind the input (the file appends), with the string table.
    for (auto& object : storage.GetReadObjects())
        withStrings.Write(static_cast<const Zov::Storage::IStorable*>(object.Get()));
    withStrings.Write(static_cast<const Zov::Storage::IStorable*>(&parent));
    strings.WriteObject(withStrings);

    storage.GetReadObjects().RemoveAll();
    storage.GetRegisteredElements().RemoveAll();
    return 0;
}
