/*
 * Gathers the addresses of the services, requests, responses, parameter nodes and temporary data
 * found under one part of the project, then erases the map entries that name them. The collecting
 * methods nest: an ODX entry leads to its services, a service to its request and responses, and
 * these to their parameter trees, with all results landing in the same sets. ForgetIn is then
 * called with one map and the set that matches it. Both steps belong before the deletion, since
 * collecting walks the objects and ForgetIn may ask them for their ids.
 */
#pragma once
// The objects of a part of the project tree, for dropping the id-map entries that name them
// before the part is deleted.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ZovKVTConfig/CZovKVTConfigOdxEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>
#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>
#include <ZovKVTConfig/CZovKVTConfigTempData.h>

namespace ZovKVTConfigDetail {

// The sets own nothing, and their pointers dangle once the tree is deleted. Adding several roots
// to one Subtree is fine, as duplicates collapse.
struct Subtree {
    std::unordered_set<const CZovKVTConfigServiceEx*> services;
    std::unordered_set<const CZovKVTConfigRequestEx*> requests;
    std::unordered_set<const CZovKVTConfigResponseEx*> responses;
    std::unordered_set<const CZovKVTConfigParamBase*> params;
    std::unordered_set<const CZovKVTConfigTempData*> tempData;


    // Temporary data can itself hold temporary data, hence the recursion. Descending only after a
    // fresh insert keeps an object that was already recorded from being walked twice.
    void AddTempDataOf(const CZovKVTConfigTempDataContainer& holder) {
        for (uint32_t i = 0; i < holder.GetTempDataCount(); ++i) {
            const CZovKVTConfigTempData* data = holder.GetTempDataByIndex(i);
            if (data && tempData.insert(data).second) AddTempDataOf(*data);
        }
    }

    // Visiting order is last in, first out, which makes no difference to sets. Nodes are queued
    // without checking whether they were seen before, so the walk ends only because the nodes form
    // a tree.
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
            // Structs and fields are the kinds whose children are followed; another node is
            // recorded and ends its branch.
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
        // A service may have no request, but a request that exists has a root struct, which
        // AddRequest dereferences.
        if (service.GetRequest()) AddRequest(*service.GetRequest());
        for (int i = 0; i < service.GetResponseCount(); ++i) {
            const CZovKVTConfigResponseEx* response = service.GetResponseByIndex(i);
            responses.insert(response);
            AddNode(*response->GetParams());
        }
    }

    // The entry itself is not recorded, as there is no set for it; only what its services lead to
    // is.
    void AddOdxFile(const CZovKVTConfigOdxEx& odx) {
        for (int i = 0; i < odx.GetServiceCount(); ++i) AddService(*odx.GetServiceByIndex(i));
    }
};

// Takes out of `map` the entries that name an object of `objects`: those under the objects'
// own ids, or, when the map may hold objects under other ids too, every one (a full scan).
template <class T, class Set>
void ForgetIn(std::unordered_map<int64_t, T*>& map, const Set& objects, bool scanAll) {
    if (objects.empty() || map.empty()) return;
    if (scanAll) {
        // Compares addresses only, so it finds an object under whatever key it was entered, at the
        // cost of visiting the whole map.
        std::erase_if(map, [&](const auto& entry) { return objects.count(entry.second) != 0; });
        return;
    }
    for (const auto* object : objects) {
        const auto found = map.find(object->GetId());
        // The id may by now belong to another object. If the set holds A with id 5 but the map has
        // 5 -> B, the entry is B's and has to stay.
        if (found != map.end() && found->second == object) map.erase(found);
    }
}

}  // namespace ZovKVTConfigDetail
