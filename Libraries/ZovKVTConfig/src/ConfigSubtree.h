#pragma once
// The objects of a part of the project tree, for dropping the id-map entries that name them
// before the part is deleted.

#include <unordered_set>
#include <vector>

#include <Zov/Platform/ArchiveHashMap.h>
#include <ZovKVTConfig/CZovKVTConfigOdxEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>
#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>
#include <ZovKVTConfig/CZovKVTConfigTempData.h>

namespace ZovKVTConfigDetail {

struct Subtree {
    std::unordered_set<const CZovKVTConfigServiceEx*> services;
    std::unordered_set<const CZovKVTConfigRequestEx*> requests;
    std::unordered_set<const CZovKVTConfigResponseEx*> responses;
    std::unordered_set<const CZovKVTConfigParamBase*> params;
    std::unordered_set<const CZovKVTConfigTempData*> tempData;

    bool Empty() const { return services.empty() && requests.empty() && responses.empty() && params.empty(); }

    void AddTempDataOf(const CZovKVTConfigTempDataContainer& holder) {
        for (uint32_t i = 0; i < holder.GetTempDataCount(); ++i) {
            const CZovKVTConfigTempData* data = holder.GetTempDataByIndex(i);
            if (data && tempData.insert(data).second) AddTempDataOf(*data);
        }
    }

    void AddNode(const CZovKVTConfigParamBase& root) {
        // Iterative: trees may be deep.
        std::vector<const CZovKVTConfigParamBase*> pending{&root};
        std::vector<CZovKVTConfigParamBase*> children;
        std::vector<CZovKVTConfigParamFieldItem*> items;
        while (!pending.empty()) {
            const CZovKVTConfigParamBase* node = pending.back();
            pending.pop_back();
            params.insert(node);
            AddTempDataOf(*node);
            if (const auto* structured = dynamic_cast<const CZovKVTConfigParamStruct*>(node)) {
                children.clear();
                structured->GetParams(children);
                pending.insert(pending.end(), children.begin(), children.end());
            } else if (const auto* field = dynamic_cast<const CZovKVTConfigParamField*>(node)) {
                items.clear();
                field->GetParams(items);
                pending.insert(pending.end(), items.begin(), items.end());
            }
        }
    }

    void AddRequest(const CZovKVTConfigRequestEx& request) {
        requests.insert(&request);
        AddNode(*request.GetParams());
    }

    void AddService(const CZovKVTConfigServiceEx& service) {
        services.insert(&service);
        AddTempDataOf(service);
        if (service.GetRequest()) AddRequest(*service.GetRequest());
        for (int i = 0; i < service.GetResponseCount(); ++i) {
            const CZovKVTConfigResponseEx* response = service.GetResponseByIndex(i);
            responses.insert(response);
            AddNode(*response->GetParams());
        }
    }

    void AddOdxFile(const CZovKVTConfigOdxEx& odx) {
        for (int i = 0; i < odx.GetServiceCount(); ++i) AddService(*odx.GetServiceByIndex(i));
    }
};

// Takes out of `map` every entry whose object is in `objects`.
template <class Map, class Set>
void ForgetIn(Map& map, const Set& objects) {
    if (objects.empty() || map.Empty()) return;
    std::vector<int64_t> keys;
    for (const auto& entry : map)
        if (objects.count(entry.value)) keys.push_back(entry.key);
    for (int64_t key : keys) map.Take(key);
}

}  // namespace ZovKVTConfigDetail
