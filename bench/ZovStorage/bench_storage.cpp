// Object stream throughput: 1,000,000 small objects written and read back through CStorage over
// an in-memory file, against memcpy of the same bytes (one block, and field by field).
#include "Zov/Storage/Storage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Zov::Storage;

namespace {
// Shared by every benchmark here: one iteration handles all of these objects, so divide a reported
// time by 1,000,000 for the cost per object. Image() reserves 64 bytes for each.
constexpr int kObjects = 1'000'000;

// A typical small model element: id, value, flag and a short name.
class CSample : public IStorable {
public:
    static constexpr uint32_t CLASS_ID = 0x11;
    // The order id, value, flag, name is the stream layout: ReadObject must read in the same
    // order, and BM_MemcpyFields repeats it by hand. The class id is not written here; it stands
    // in front of these fields in the image, where BM_StreamReadInPlace reads it itself.
    void WriteObject(CStorage& s) const override {
        s.Write(id);
        s.Write(value);
        s.Write(flag);
        s.Write(name);
    }
    void ReadObject(CStorage& s) override {
        s.Read(id);
        s.Read(value);
        s.Read(flag);
        s.Read(name);
    }
    uint32_t GetClassId() const override { return CLASS_ID; }

    uint32_t id = 0;
    double value = 0;
    uint8_t flag = 0;
    std::u16string name;
};

class CSampleResolver : public IStorableResolver {
public:
    // Returns a new object that the caller must own, or null for a class id other than CSample's.
    // BM_StreamReadNewObjects passes that ownership to its slots.
    IStorable* Create(uint32_t classId) override { return classId == CSample::CLASS_ID ? new CSample : nullptr; }
};

// A file over a preallocated buffer: the cost measured is the stream's, not the file's growth.
class CBufferFile : public IFile {
public:
    explicit CBufferFile(size_t capacity) : m_bytes(capacity) {}
    bool Write(const void* source, uint32_t count, uint32_t& written) override {
        // Clips the write to the space left, so the buffer never grows. With 10 bytes of capacity
        // and position 8, a write of 4 copies 2, sets written to 2 and returns false. The
        // subtraction cannot wrap, because m_position never passes m_bytes.size().
        written = uint32_t(std::min<size_t>(count, m_bytes.size() - m_position));
        std::memcpy(m_bytes.data() + m_position, source, written);
        m_position += written;
        // Taking the maximum keeps the end of the data in place when a rewound file is written
        // over with less.
        m_end = std::max(m_end, m_position);
        return written == count;
    }
    bool Read(void* target, uint32_t count, uint32_t& read) override {
        // Bounded by the data written, not by the capacity. At the end, read becomes 0 and the
        // result is still true, so a caller sees a short read by the count alone.
        read = uint32_t(std::min<size_t>(count, m_end - m_position));
        std::memcpy(target, m_bytes.data() + m_position, read);
        m_position += read;
        return true;
    }
    bool GetRemaining(uint64_t& remaining) override {
        remaining = m_end - m_position;
        return true;
    }
    // Moves only the position. m_end stays, so after a rewind GetRemaining reports all the data
    // again.
    void Rewind() { m_position = 0; }
    // Bytes written so far, not the size of the buffer: Image() has 64,000,000 bytes of capacity
    // but reports only what the samples took.
    size_t Size() const { return m_end; }
    const uint8_t* Data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    size_t m_end = 0;
};

// Fixed data, the same in every run. For i = 27 it gives id 27, value 13.5, flag 1 and name
// "SN_Bxyz", since 27 % 26 = 1. Every name has 7 UTF-16 units, so all records have the same
// length.
std::vector<CSample> MakeSamples() {
    std::vector<CSample> samples(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        samples[size_t(i)].id = uint32_t(i);
        samples[size_t(i)].value = i * 0.5;
        samples[size_t(i)].flag = uint8_t(i & 1);
        std::u16string& name = samples[size_t(i)].name;
        name = u"SN_";
        name.push_back(char16_t(u'A' + i % 26));
        name.append(u"xyz");
    }
    return samples;
}

// Built on the first call and kept until the program ends, so pointers to the samples, such as
// those in BM_StreamWriteArray, stay valid.
const std::vector<CSample>& Samples() {
    static const std::vector<CSample> samples = MakeSamples();
    return samples;
}

// The stream image of all samples, written once.
const CBufferFile& Image() {
    // The benchmarks call Image() before their timing loops, which keeps the building of the image
    // out of the measured time.
    static const CBufferFile image = [] {
        CBufferFile file(size_t(kObjects) * 64);
        CStorage storage(&file, nullptr);
        for (const CSample& s : Samples()) storage.Write(&s);
        return file;
    }();
    return image;
}

void BM_StreamWrite(benchmark::State& state) {
    const auto& samples = Samples();
    // Sized to the finished image, so the samples fit exactly and one extra byte per object would
    // show up as a short write.
    CBufferFile file(Image().Size());
    for (auto _ : state) {
        file.Rewind();
        CStorage storage(&file, nullptr);
        for (const CSample& s : samples) storage.Write(&s);
        benchmark::DoNotOptimize(file.Data());
        if (storage.HasWriteFailed()) state.SkipWithError("short write");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().Size()));
    state.counters["objects"] = kObjects;
}

// The same objects as one object array, as a container writes the elements it owns.
void BM_StreamWriteArray(benchmark::State& state) {
    const auto& samples = Samples();
    CStorage::ObjectArray array;
    // The array takes non-const pointers, hence the cast; writing goes through the const
    // WriteObject, so the shared samples are not changed.
    for (const CSample& s : samples) array.push_back(const_cast<CSample*>(&s));
    // The array form needs 4 bytes more than the single objects, whatever the number of elements.
    CBufferFile file(Image().Size() + 4);
    for (auto _ : state) {
        file.Rewind();
        CStorage storage(&file, nullptr);
        storage.Write(array);
        benchmark::DoNotOptimize(file.Data());
        if (storage.HasWriteFailed()) state.SkipWithError("short write");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().Size() + 4));
}

void BM_StreamReadNewObjects(benchmark::State& state) {
    // A copy, because reading moves the position and Image() is const and shared. The copy starts
    // with its position at the end of the data, so each iteration must rewind first.
    CBufferFile file = Image();
    CSampleResolver resolver;
    std::vector<std::unique_ptr<IStorable>> objects(kObjects);
    for (auto _ : state) {
        file.Rewind();
        CStorage storage(&file, &resolver);
        for (auto& slot : objects) {
            IStorable* object = nullptr;
            storage.Read(object);
            // The slot takes ownership and deletes the object of the previous iteration, so from
            // the second iteration on the figure includes freeing as well as allocating.
            slot.reset(object);
        }
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().Size()));
}

// Reading into existing objects: the stream's own cost, without the allocator.
void BM_StreamReadInPlace(benchmark::State& state) {
    CBufferFile file = Image();
    std::vector<CSample> objects(kObjects);
    for (auto _ : state) {
        file.Rewind();
        CStorage storage(&file, nullptr);
        for (CSample& object : objects) {
            uint32_t classId = 0;
            // Takes the class id off the stream by hand, which would otherwise be read as the
            // sample's id and shift every later field. No object is created, so the storage gets
            // no resolver.
            storage.Read(classId);
            object.ReadObject(storage);
        }
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().Size()));
}

// Baseline: one memcpy of the finished image.
void BM_MemcpyImage(benchmark::State& state) {
    const CBufferFile& image = Image();
    std::vector<uint8_t> target(image.Size());
    for (auto _ : state) {
        std::memcpy(target.data(), image.Data(), image.Size());
        benchmark::DoNotOptimize(target.data());
        // Together with DoNotOptimize this makes the compiler treat the copied bytes as used;
        // otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.Size()));
}

// Baseline: the same bytes copied field by field, without the stream and its virtual file.
void BM_MemcpyFields(benchmark::State& state) {
    const auto& samples = Samples();
    std::vector<uint8_t> target(Image().Size());
    for (auto _ : state) {
        uint8_t* p = target.data();
        for (const CSample& s : samples) {
            const uint32_t classId = CSample::CLASS_ID;
            const uint32_t units = uint32_t(s.name.size());
            // One record is 4 + 4 + 8 + 1 + 4 + 14 = 35 bytes, the last part being 7 name units of
            // 2 bytes. The target has the size of the stream image, so a change to the stream's
            // layout must be repeated here, or p could run past the end.
            std::memcpy(p, &classId, 4), p += 4;
            std::memcpy(p, &s.id, 4), p += 4;
            std::memcpy(p, &s.value, 8), p += 8;
            std::memcpy(p, &s.flag, 1), p += 1;
            std::memcpy(p, &units, 4), p += 4;
            std::memcpy(p, s.name.data(), units * 2), p += units * 2;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().Size()));
}
}  // namespace

BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamWriteArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadNewObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFields)->Unit(benchmark::kMillisecond);
