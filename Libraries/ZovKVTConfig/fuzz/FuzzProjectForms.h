#pragma once
// The forms in which the project fuzz target and its seed test load their input. The first byte
// chooses: 0 -> a project file of the object form, 1 -> a project file of the bare (".dcp") form,
// 2 -> a first-generation project object.

#include <cstdint>
#include <memory>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <ZovKVTConfig/CZovKVTConfigFile.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

namespace ProjectFuzz {

enum class Form { ObjectForm = 0, BareForm = 1, FirstGeneration = 2 };

inline Form FormOf(uint8_t selector) { return Form(selector % 3); }

inline std::unique_ptr<Zov::Platform::SerialObject> Load(Form form, std::vector<uint8_t> bytes,
                                                         size_t* remaining = nullptr) {
    Zov::Platform::Archive ar(std::move(bytes));
    std::unique_ptr<Zov::Platform::SerialObject> object;
    switch (form) {
        case Form::ObjectForm: {
            CZovKVTConfigFileEx* project = nullptr;
            ar >> project;
            object.reset(project);
            break;
        }
        case Form::BareForm: {
            auto project = std::make_unique<CZovKVTConfigFileEx>();
            project->Serialize(ar);
            object = std::move(project);
            break;
        }
        case Form::FirstGeneration: object = ar.ReadObjectOf<CZovKVTConfigFile>(); break;
    }
    if (remaining) *remaining = ar.Remaining();
    return object;
}

inline std::vector<uint8_t> Store(Form form, Zov::Platform::SerialObject* object) {
    Zov::Platform::Archive ar;
    if (form == Form::BareForm)
        static_cast<CZovKVTConfigFileEx*>(object)->StoreBareRecord(ar);
    else
        ar.WriteObject(object);
    return ar.StoredBytes();
}

}  // namespace ProjectFuzz
