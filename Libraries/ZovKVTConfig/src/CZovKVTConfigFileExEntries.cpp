// Building a project entry by entry: each entry names its own id and its parent's; an entry
// whose parent is not there yet waits in the entry cache until it arrives.
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>

#include "ConfigSubtree.h"

using namespace ZovKVTConfigDetail;

namespace {

// Types from this value on (in the lower 32 bits) belong to derived projects.
constexpr uint32_t kFirstCustomerType = 0xF0000000u;
// Types 1 to 18 count only when the upper 32 bits are 0.
constexpr int64_t kNoKind = -1;

// Shifted as unsigned, so that a negative type brings no sign bits along. 0x100000003 has 1 in its
// upper half and gives kNoKind, although its lower half is 3.
int64_t KindOf(int64_t type) { return (uint64_t(type) >> 32) == 0 ? type : kNoKind; }
// Looks at the lower half alone: 0x1F0000002 counts as a customer type whatever stands above it.
bool IsCustomerType(int64_t type) { return uint32_t(uint64_t(type)) >= kFirstCustomerType; }

// The node class that an entry type places below a structured node; null for other types.
std::unique_ptr<CZovKVTConfigParamBase> MakeChildNode(int64_t kind) {
    // The numbers left out are placed elsewhere: 1 at the top, 2 below an ODX file, 3, 4, 13 and
    // 14 below a service, and 8 below a field, where it needs the entry's index as its key.
    switch (kind) {
        case 5: return std::make_unique<CZovKVTConfigParamBase>();
        case 6: return std::make_unique<CZovKVTConfigParamStruct>();
        case 7: return std::make_unique<CZovKVTConfigParamField>();
        case 9: return std::make_unique<CZovKVTConfigParamEnvDataDesc>();
        case 10: return std::make_unique<CZovKVTConfigParamEnvData>();
        case 11: return std::make_unique<CZovKVTConfigParamDTC>();
        case 12: return std::make_unique<CZovKVTConfigParamMux>();
        case 15: return std::make_unique<CZovKVTConfigParamDTCDesc>();
        case 16: return std::make_unique<CZovKVTConfigParamMuxDesc>();
        case 17: return std::make_unique<CZovKVTConfigParamTable>();
        case 18: return std::make_unique<CZovKVTConfigParamTableRow>();
        default: return nullptr;
    }
}

// Marks a walk in progress for the time a hook of a derived project runs.
class WalkScope {
public:
    explicit WalkScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Runs on each way out, an early return or an exception included; a flag left set would make
    // all later entries wait. It writes false and not the former value, so scopes must not nest.
    ~WalkScope() { flag_ = false; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// Queues the entry, then tries the cache from its head. If service 20 with parent 10 comes first,
// it waits and the call gives true; when ODX file 10 arrives, it is placed, the walk restarts and
// service 20 finds its parent. False means that some entry was refused in this call, which may be
// an older one that had been waiting.
bool CZovKVTConfigFileEx::AddEntry(int64_t type, int64_t parentId, int64_t id, std::u16string name,
                                   std::u16string index) {
    entryCache_.push_back(std::make_unique<ZOV_DC2_ENTRY_CACHE>(
        ZOV_DC2_ENTRY_CACHE{type, parentId, id, std::move(name), std::move(index)}));
    // An entry added from inside a hook waits; the walk that runs the hook restarts at the head
    // of the cache afterwards and meets it there.
    if (walking_) return true;
    WalkScope scope(walking_);

    auto it = entryCache_.begin();
    while (it != entryCache_.end()) {
        const EntryOutcome outcome = ProcessEntry(**it);
        if (outcome == EntryOutcome::Waiting) {
            ++it;
            continue;
        }
        // Placed, dropped or refused: the entry goes either way, so that a refused entry does
        // not refuse every later call and hold up the entries behind it.
        entryCache_.erase(it);
        // Entries behind the refused one are not tried until the next call.
        if (outcome == EntryOutcome::Refused) return false;
        // What was placed may be the parent of entries before this one.
        it = entryCache_.begin();
    }
    return true;
}

// ODX files, services, requests, responses and parameter nodes share one range of ids here. Ids of
// temporary data are not counted.
bool CZovKVTConfigFileEx::IdExists(int64_t id) const {
    return services_.count(id) || requests_.count(id) || responses_.count(id) || params_.count(id) ||
           GetODXFileById(id);
}

CZovKVTConfigFileEx::EntryOutcome CZovKVTConfigFileEx::ProcessEntry(const ZOV_DC2_ENTRY_CACHE& entry) {
    // Comes before the search for a parent, so a repeated id is dropped even if its parent is
    // unknown. Dropping counts as done, and the caller gets no false for it.
    if (entry.id == 0 || IdExists(entry.id)) return EntryOutcome::Done;  // dropped

    const int64_t kind = KindOf(entry.type);
    const bool customer = IsCustomerType(entry.type);
    if (entry.parentId == 0) {
        // Compares the full type, so customer types are refused at the top as well.
        if (entry.type != 1) return EntryOutcome::Refused;
        auto odx = std::make_unique<CZovKVTConfigOdxEx>();
        odx->SetId(entry.id);
        odx->SetFileName(entry.name);
        odxFiles_.push_back(std::move(odx));
        return EntryOutcome::Done;
    }

    // The parent is sought in a fixed order, from ODX files down to temporary data; the first
    // object with the id decides which types are allowed.
    if (CZovKVTConfigOdxEx* odx = GetODXFileById(entry.parentId)) {
        if (customer) {
            // The hook's result is not used: the entry is done either way. It is erased from the
            // cache afterwards, so a hook must not keep the pointer.
            addCustomerSpecificData(odx, &entry);
            return EntryOutcome::Done;
        }
        if (kind != 2) return EntryOutcome::Refused;
        auto service = std::make_unique<CZovKVTConfigServiceEx>();
        service->SetId(entry.id);
        service->SetODXId(entry.name);
        // Taken before the move, which leaves `service` empty.
        CZovKVTConfigServiceEx* placed = service.get();
        odx->AddService(std::move(service));
        // Without this entry, requests and responses that name the service as parent would go on
        // waiting.
        services_.insert_or_assign(entry.id, placed);
        return EntryOutcome::Done;
    }
    if (CZovKVTConfigServiceEx* service = GetServiceById(entry.parentId)) {
        if (customer) {
            addCustomerSpecificData(service, &entry);
            return EntryOutcome::Done;
        }
        return PlaceUnderService(*service, entry);
    }
    if (CZovKVTConfigRequestEx* request = GetRequestById(entry.parentId)) {
        if (customer) {
            addCustomerSpecificData(request, &entry);
            return EntryOutcome::Done;
        }
        return PlaceUnderParamOwner(*request, entry);
    }
    if (CZovKVTConfigResponseEx* response = GetResponseById(entry.parentId)) {
        if (customer) {
            addCustomerSpecificData(response, &entry);
            return EntryOutcome::Done;
        }
        return PlaceUnderParamOwner(*response, entry);
    }
    if (CZovKVTConfigParamBase* node = GetParamById(entry.parentId)) {
        if (customer) {
            addCustomerSpecificData(node, &entry);
            return EntryOutcome::Done;
        }
        return PlaceUnderNode(*node, entry);
    }
    if (CZovKVTConfigTempData* data = GetTempDataById(entry.parentId)) {
        // Only customer types may hang below temporary data.
        if (!customer) return EntryOutcome::Refused;
        addCustomerSpecificData(data, &entry);
        return EntryOutcome::Done;
    }
    // No parent has this id yet. The entry stays in the cache and is tried again on later walks.
    return EntryOutcome::Waiting;
}

CZovKVTConfigFileEx::EntryOutcome CZovKVTConfigFileEx::PlaceUnderService(CZovKVTConfigServiceEx& service,
                                                                         const ZOV_DC2_ENTRY_CACHE& entry) {
    const int64_t kind = KindOf(entry.type);
    if (kind == 3) {
        auto request = std::make_unique<CZovKVTConfigRequestEx>();
        request->SetId(entry.id);
        request->SetODXId(entry.name);
        // A service has one request, so a second one replaces it. The old request and its
        // parameters leave the maps first, which also frees their ids for new entries.
        if (const CZovKVTConfigRequestEx* previous = service.GetRequest()) {
            Subtree dying;
            dying.AddRequest(*previous);
            Forget(dying);
        }
        CZovKVTConfigRequestEx* placed = request.get();
        service.SetRequest(std::move(request));
        requests_.insert_or_assign(entry.id, placed);
        return EntryOutcome::Done;
    }
    if (kind == 4 || kind == 13 || kind == 14) {
        auto response = std::make_unique<CZovKVTConfigResponseEx>();
        response->SetId(entry.id);
        response->SetODXId(entry.name);
        CZovKVTConfigResponseEx* placed = response.get();
        service.AddResponse(std::move(response));
        // Types 4, 13 and 14 all place a response; only 14 marks it as negative.
        if (kind == 14) placed->SetNegResponse(true);
        responses_.insert_or_assign(entry.id, placed);
        return EntryOutcome::Done;
    }
    return EntryOutcome::Refused;
}

CZovKVTConfigFileEx::EntryOutcome CZovKVTConfigFileEx::PlaceUnderParamOwner(IConfigParamCollection& owner,
                                                                            const ZOV_DC2_ENTRY_CACHE& entry) {
    // The one thing placed directly below a request or response is a structured node, and it
    // becomes the root.
    if (KindOf(entry.type) != 6) return EntryOutcome::Refused;
    auto root = std::make_unique<CZovKVTConfigParamStruct>();
    root->SetId(entry.id);
    root->SetName(entry.name);
    Subtree dying;
    // The old root goes with all its descendants, so nodes already placed below it are lost.
    // Entries that name one of them as parent afterwards will wait.
    dying.AddNode(*owner.GetParams());
    Forget(dying);
    CZovKVTConfigParamStruct* placed = root.get();
    owner.SetParams(std::move(root));
    params_.insert_or_assign(entry.id, placed);
    return EntryOutcome::Done;
}

CZovKVTConfigFileEx::EntryOutcome CZovKVTConfigFileEx::PlaceUnderNode(CZovKVTConfigParamBase& node,
                                                                      const ZOV_DC2_ENTRY_CACHE& entry) {
    const int64_t kind = KindOf(entry.type);
    if (kind == 8) {
        auto* field = dynamic_cast<CZovKVTConfigParamField*>(&node);
        if (!field) return EntryOutcome::Done;  // dropped: items go below fields only
        auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
        item->SetId(entry.id);
        item->SetName(entry.name);
        // Items are keyed by the entry's index, not its name: a second item with the same index
        // replaces the first, while equal names can stand side by side.
        if (const CZovKVTConfigParamBase* previous = field->GetParam(std::u16string_view(entry.index))) {
            Subtree dying;
            dying.AddNode(*previous);
            Forget(dying);
        }
        CZovKVTConfigParamFieldItem* placed = item.get();
        field->SetParam(std::move(item), entry.index);
        params_.insert_or_assign(entry.id, placed);
        return EntryOutcome::Done;
    }
    std::unique_ptr<CZovKVTConfigParamBase> child = MakeChildNode(kind);
    // An unknown type is refused before the parent is looked at, and AddEntry gives false; a known
    // type below an unsuitable parent is dropped below, and AddEntry goes on.
    if (!child) return EntryOutcome::Refused;
    auto* structured = dynamic_cast<CZovKVTConfigParamStruct*>(&node);
    if (!structured) return EntryOutcome::Done;  // dropped: a plain node or a field holds no such child
    child->SetId(entry.id);
    child->SetName(entry.name);
    // The name is the key among the children. If node 30 is named A and node 31 arrives with the
    // same name and parent, 30 and its descendants leave the maps and 31 takes the place.
    if (const CZovKVTConfigParamBase* previous = structured->GetParam(std::u16string_view(entry.name))) {
        Subtree dying;
        dying.AddNode(*previous);
        Forget(dying);
    }
    CZovKVTConfigParamBase* placed = child.get();
    structured->SetParam(std::move(child), entry.name);
    // Entered last, under the entry's own id, so that entries waiting for this node find it on the
    // restarted walk.
    params_.insert_or_assign(entry.id, placed);
    return EntryOutcome::Done;
}

// The default hooks keep nothing. In a project that does not override them, a customer entry with
// a known parent is used up without effect, and AddEntry does not report it.
bool CZovKVTConfigFileEx::addCustomerSpecificData(CZovKVTConfigTempData*, const ZOV_DC2_ENTRY_CACHE*) { return false; }
bool CZovKVTConfigFileEx::addCustomerSpecificData(CZovKVTConfigParamBase*, const ZOV_DC2_ENTRY_CACHE*) { return false; }
bool CZovKVTConfigFileEx::addCustomerSpecificData(CZovKVTConfigResponseEx*, const ZOV_DC2_ENTRY_CACHE*) { return false; }
bool CZovKVTConfigFileEx::addCustomerSpecificData(CZovKVTConfigRequestEx*, const ZOV_DC2_ENTRY_CACHE*) { return false; }
bool CZovKVTConfigFileEx::addCustomerSpecificData(CZovKVTConfigServiceEx*, const ZOV_DC2_ENTRY_CACHE*) { return false; }
bool CZovKVTConfigFileEx::addCustomerSpecificData(CZovKVTConfigOdxEx*, const ZOV_DC2_ENTRY_CACHE*) { return false; }
