#pragma once
// The forms in which the parameter-tree fuzz target and its seed test load their input. The first
// byte chooses: 0 -> one node object of any node class, 1 -> a bare root record (as a request or
// response holds it), 2 -> an ODX file entry object (services, requests, responses, trees).

#include <cstdint>
#include <memory>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <ZovKVTConfig/CZovKVTConfigOdxEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

namespace ConfigFuzz {

enum class Form { Node = 0, BareRoot = 1, OdxEntry = 2 };

inline Form FormOf(uint8_t selector) { return Form(selector % 3); }

inline std::unique_ptr<Zov::Platform::SerialObject> Load(Form form, std::vector<uint8_t> bytes,
                                                         size_t* remaining = nullptr) {
    Zov::Platform::Archive ar(std::move(bytes));
    std::unique_ptr<Zov::Platform::SerialObject> object;
    switch (form) {
        case Form::Node: object = ar.ReadObjectOf<CZovKVTConfigParamBase>(); break;
        case Form::BareRoot: {
            auto root = std::make_unique<CZovKVTConfigParamStruct>();
            root->Serialize(ar);
            object = std::move(root);
            break;
        }
        case Form::OdxEntry: object = ar.ReadObjectOf<CZovKVTConfigOdxEx>(); break;
    }
    if (remaining) *remaining = ar.Remaining();
    return object;
}

inline std::vector<uint8_t> Store(Form form, Zov::Platform::SerialObject* object) {
    Zov::Platform::Archive ar;
    if (form == Form::BareRoot)
        object->Serialize(ar);
    else
        ar.WriteObject(object);
    return ar.StoredBytes();
}

// Registers and copies what was loaded, as users do after loading.
inline void Exercise(Zov::Platform::SerialObject* object) {
    CZovKVTConfigServiceMap services;
    CZovKVTConfigRequestMap requests;
    CZovKVTConfigResponseMap responses;
    CZovKVTConfigParamMap params;
    if (auto* node = dynamic_cast<CZovKVTConfigParamBase*>(object)) {
        node->CreatePtrMap(params);
        node->Clone();
    } else if (auto* odx = dynamic_cast<CZovKVTConfigOdxEx*>(object)) {
        odx->CreatePtrMap(services, requests, responses, params);
        for (int i = 0; i < odx->GetServiceCount(); ++i) odx->GetServiceByIndex(i)->Clone();
    }
}

}  // namespace ConfigFuzz
