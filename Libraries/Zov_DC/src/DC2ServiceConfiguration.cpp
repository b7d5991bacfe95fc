// Service configuration: the configured service's object graph walked against the mirror before
// each execution. What the mirror lacks is created, announced to the runtime and named by id in
// the StdServiceEx.
//
// The mirror lock is held around every look-up and change of the mirror only, never around an
// exchange with the runtime or a call into a client's COM object. Between two locked steps the
// converter names its parent by id and finds it again, since a structure entry the runtime
// reports on another channel meanwhile may have replaced a node.
#include <Zov_DC/DC2Support.h>

#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>

#include <map>
#include <typeinfo>

namespace Zov::DC {

using namespace Zov::DC;

namespace {

// Asks the object for interface T. The reference that QueryInterface adds passes to the returned
// pointer without a second AddRef. A null object or an interface it lacks gives an empty pointer,
// which ConvertParam uses as its type test.
template <class T>
ComPtr<T> As(IUnknown* object) {
    T* out = nullptr;
    if (object && Succeeded(object->QueryInterface(T::iid, reinterpret_cast<void**>(&out))) && out)
        return ComPtr<T>::Attach(out);
    return {};
}

template <class I>
std::u16string TextOf(I* object, HRESULT (I::*getter)(BSTR*)) {
    BSTR text = nullptr;
    // A null object and a failing getter both give an empty text, so callers cannot tell them from
    // a name that is really empty.
    if (!object || Failed((object->*getter)(&text))) return {};
    // The copy has to come before SysFreeString, as the view points into the string being freed.
    std::u16string result(BstrView(text));
    SysFreeString(text);
    return result;
}

// Entry types of the structure messages.
enum EntryType : int64_t {
    // These numbers go out in the entryType of batch entries and suggestions, so they are part of
    // the protocol and cannot be renumbered on one side alone.
    kOdxFile = 1,
    kService = 2,
    kRequest = 3,
    kValue = 5,
    kStructure = 6,
    kField = 7,
    kFieldItem = 8,
    kEnvDataDesc = 9,
    kEnvData = 10,
    kDtc = 11,
    kMux = 12,
    kResponse = 13,
    kNegativeResponse = 14,
    kDtcDesc = 15,
    kMuxDesc = 16,
    kTable = 17,
    kTableRow = 18,
};

// An unsigned number as decimal text: the key of a request-side field item.
std::u16string DecimalText(uint32_t value) {
    const std::string digits = std::to_string(value);
    // Decimal digits are plain ASCII, so widening them one by one gives correct UTF-16: 12 becomes
    // u"12".
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// The state of one ExecuteServiceCore call. It refers to that call's local request and batch, so
// it must not outlive them.
struct IDC2SupportImpl::Conversion {
    CMessageStandardServiceEx& service;
    CMessageOdxStructureCount& batch;
    CCommunicationChannel* channel;
    // Set once the service itself had to be created. Its response entries then get ids from the
    // mirror's counter and travel in the batch, instead of being asked for one at a time.
    bool newService = false;
};

// Walks a parameter tree depth first. For each node it obtains the mirror id of the matching entry
// and hands that id, not a pointer, down as the parent of the children. False or id 0 travels back
// up and makes ExecuteServiceCore abort; entries made until then stay in the mirror and in the
// batch.
class IDC2SupportImpl::Converter {
  public:
    Converter(IDC2SupportImpl& owner, Conversion& conversion) : m_owner(owner), m_c(conversion) {}

    // Says which look-up resolves the parent id in Find and Attach: requests, responses, or
    // parameter entries. The first two occur just for the root structure of a tree.
    enum class ParentKind { Request, Response, Node };
    struct Parent {
        ParentKind kind;
        int64_t id;
    };

    // Obtains the root structure under the request by its short name, then converts its children.
    // An id of 0 stops before the children, since they would have no parent.
    bool ConvertRequestParams(IParamStruct* request, int64_t requestId) {
        if (!request) return false;
        const std::u16string name = TextOf<IElementID>(request, &IElementID::GetShortName);
        const int64_t id =
            Obtain<CZovKVTConfigParamStruct>({ParentKind::Request, requestId}, kStructure, name, name, {}, true);
        return id != 0 && ConvertStructChildren(request, id, true);
    }

    // The response counterpart: the root hangs below a response, and the values found go to
    // secondData.
    bool ConvertResponseParams(IParamStruct* response, int64_t responseId) {
        if (!response) return false;
        const std::u16string name = TextOf<IElementID>(response, &IElementID::GetShortName);
        const int64_t id =
            Obtain<CZovKVTConfigParamStruct>({ParentKind::Response, responseId}, kStructure, name, name, {}, false);
        return id != 0 && ConvertStructChildren(response, id, false);
    }

    // Mirror ids, under the lock: the counter moves on past every id the mirror already holds.
    static bool IdTaken(const CZovKVTConfigFileEx& project, int64_t id) {
        return project.GetODXFileById(id) || project.GetServiceById(id) || project.GetRequestById(id) ||
               project.GetResponseById(id) || project.GetParamById(id);
    }
    // Client and server ids have separate counters but share one number space, since IdTaken looks
    // through files, services, requests, responses and parameters alike. The caller holds the
    // mirror lock, otherwise two threads could draw the same id.
    static int64_t NextId(CZovKVTConfigFileEx& project, bool client) {
        int64_t id = client ? project.GetLastIdClient() : project.GetLastIdServer();
        // The step is done unsigned because signed overflow is undefined. Zero is passed over, as
        // it means "no entry" throughout. With a counter at 7 and ids 8 and 9 taken, the result is
        // 10.
        do id = int64_t(uint64_t(id) + 1);
        while (id == 0 || IdTaken(project, id));
        // The counter is stored at once, so an id is used up even when the entry is not filed
        // afterwards.
        client ? project.SetLastIdClient(id) : project.SetLastIdServer(id);
        return id;
    }

  private:
    // Finds the kind of a parameter by asking for one interface after the other. IParamStruct
    // comes last because the more specific kinds can be structures too and would otherwise be
    // filed as plain ones.
    bool ConvertParam(IParam* param, int64_t parentId, bool requestSide) {
        if (!param) return false;
        // A child is keyed by its short name: parameters of one name under one parent are one entry.
        const std::u16string key = TextOf<IElementID>(param, &IElementID::GetShortName);
        const Parent parent{ParentKind::Node, parentId};
        if (const auto value = As<IParamValue>(param)) {
            const int64_t id = Obtain<CZovKVTConfigParamBase>(parent, kValue, key, key, {}, requestSide);
            if (id == 0) return false;
            // The value is recorded also when the entry was already mirrored: the structure is
            // announced once, but the values belong to this execution.
            AddData(id, TextOf<IParamValue>(value.Get(), &IParamValue::GetValue), requestSide);
            return true;
        }
        if (const auto field = As<IParamField>(param)) return ConvertField(field.Get(), parent, key, requestSide);
        if (const auto desc = As<IParamDTCDesc>(param)) {
            const int64_t id = Obtain<CZovKVTConfigParamDTCDesc>(parent, kDtcDesc, key, key, {}, requestSide);
            if (id == 0) return false;
            ULONG count = 0;
            desc->GetParamDTCCount(&count);
            for (ULONG i = 0; i < count; ++i) {
                ComPtr<IParamDTC> dtc;
                desc->GetParamDTCByIndex(i, dtc.Out());
                // A missing DTC fails the whole conversion, whereas a missing field item or
                // structure child is passed over.
                if (!dtc) return false;
                const std::u16string dtcKey = TextOf<IElementID>(dtc.Get(), &IElementID::GetShortName);
                if (Obtain<CZovKVTConfigParamDTC>({ParentKind::Node, id}, kDtc, dtcKey, dtcKey, {}, requestSide) == 0)
                    return false;
            }
            // The description gets a data row without text; its DTCs get entries but no rows.
            AddData(id, {}, requestSide);
            return true;
        }
        if (const auto desc = As<IParamEnvDataDesc>(param)) {
            const int64_t id = Obtain<CZovKVTConfigParamEnvDataDesc>(parent, kEnvDataDesc, key, key, {}, requestSide);
            if (id == 0) return false;
            ULONG count = 0;
            desc->GetParamEnvDataCount(&count);
            for (ULONG i = 0; i < count; ++i) {
                ComPtr<IParamEnvData> data;
                desc->GetParamEnvDataByIndex(i, data.Out());
                // ConvertStructured answers false for null, so an environment data item that could
                // not be fetched ends the conversion here.
                if (!ConvertStructured<CZovKVTConfigParamEnvData>(data.Get(), id, kEnvData, requestSide))
                    return false;
            }
            return true;
        }
        if (const auto desc = As<IParamMuxDesc>(param)) {
            const int64_t id = Obtain<CZovKVTConfigParamMuxDesc>(parent, kMuxDesc, key, key, {}, requestSide);
            if (id == 0) return false;
            ULONG count = 0;
            desc->GetParamMuxCount(&count);
            for (ULONG i = 0; i < count; ++i) {
                ComPtr<IParamMux> mux;
                desc->GetParamMuxByIndex(i, mux.Out());
                if (!ConvertStructured<CZovKVTConfigParamMux>(mux.Get(), id, kMux, requestSide)) return false;
            }
            return true;
        }
        if (const auto table = As<IParamTable>(param)) {
            const int64_t id = Obtain<CZovKVTConfigParamTable>(parent, kTable, key, key, {}, requestSide);
            if (id == 0) return false;
            ULONG count = 0;
            table->GetParamTableRowCount(&count);
            bool ok = true;
            // Every row is converted, also after one failed.
            for (ULONG i = 0; i < count; ++i) {
                ComPtr<IParamTableRow> row;
                table->GetParamTableRowByIndex(i, row.Out());
                // The call stands left of "&& ok" on purpose: the other way round, a false ok
                // would skip the conversion of the remaining rows.
                ok = ConvertStructured<CZovKVTConfigParamTableRow>(row.Get(), id, kTableRow, requestSide) && ok;
            }
            return ok;
        }
        if (const auto structure = As<IParamStruct>(param))
            return ConvertStructured<CZovKVTConfigParamStruct>(structure.Get(), parentId, kStructure, requestSide);
        return false;  // a bare parameter, or a DTC outside its description
    }

    template <class Entry>
    bool ConvertStructured(IParamStruct* structure, int64_t parentId, int64_t type, bool requestSide) {
        // Entry and type have to name the same kind, since Entry decides the class in the mirror
        // and type is what the runtime is told.
        if (!structure) return false;
        const std::u16string key = TextOf<IElementID>(structure, &IElementID::GetShortName);
        const int64_t id = Obtain<Entry>({ParentKind::Node, parentId}, type, key, key, {}, requestSide);
        return id != 0 && ConvertStructChildren(structure, id, requestSide);
    }

    // A structure without children succeeds. The first child that fails ends the loop, and the
    // children before it keep their entries and data.
    bool ConvertStructChildren(IParamStruct* structure, int64_t id, bool requestSide) {
        ULONG count = 0;
        structure->GetParamCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IParam> child;
            structure->GetParamByIndex(i, child.Out());
            if (!child) continue;
            if (!ConvertParam(child.Get(), id, requestSide)) return false;
        }
        return true;
    }

    // Files the field itself, then one level of items below it, and then the parameters of each
    // item. The items are reached through the field's id, so that id must be known first.
    bool ConvertField(IParamField* field, const Parent& parent, const std::u16string& key, bool requestSide) {
        const int64_t id = Obtain<CZovKVTConfigParamField>(parent, kField, key, key, {}, requestSide);
        if (id == 0) return false;
        ULONG count = 0;
        field->GetFieldItemCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IParamFieldItem> item;
            field->GetFieldItemByIndex(i, item.Out());
            if (!item) continue;
            // Request-side items are told apart by their index; the response side has one entry
            // for all items of a field.
            std::u16string index;
            // Request items with indexes 0 and 1 get the keys "0" and "1" and so become two
            // entries, even when they share a short name.
            if (requestSide) {
                ULONG n = 0;
                item->GetIndex(&n);
                index = DecimalText(uint32_t(n));
            }
            const std::u16string name = TextOf<IElementID>(item.Get(), &IElementID::GetShortName);
            // The short name is just the entry's name here. The index text serves both as the key
            // in the mirror and as the second text sent to the runtime.
            const int64_t itemId =
                Obtain<CZovKVTConfigParamFieldItem>({ParentKind::Node, id}, kFieldItem, name, index, index, requestSide);
            if (itemId == 0 || !ConvertStructChildren(item.Get(), itemId, requestSide)) return false;
        }
        return true;
    }

    // Rows are appended in walk order and not merged: two parameters sharing one entry leave two
    // rows with the same id.
    void AddData(int64_t id, std::u16string value, bool requestSide) {
        (requestSide ? m_c.service.data : m_c.service.secondData).emplace_back(id, std::move(value));
    }

    // The child entry under the parent's key, exactly of class Entry; null when there is none.
    template <class Entry>
    static Entry* Find(CZovKVTConfigFileEx& project, const Parent& parent, const std::u16string& key, bool& parentFound) {
        // Tells a vanished parent from a missing child. Obtain gives up on the first and creates
        // an entry for the second, so each branch that cannot resolve the parent has to clear the
        // flag.
        parentFound = true;
        CZovKVTConfigParamBase* found = nullptr;
        switch (parent.kind) {
            case ParentKind::Request:
                if (const CZovKVTConfigRequestEx* request = project.GetRequestById(parent.id))
                    found = request->GetParam(std::u16string_view(key));
                else
                    parentFound = false;
                break;
            case ParentKind::Response:
                if (const CZovKVTConfigResponseEx* response = project.GetResponseById(parent.id)) {
                    CZovKVTConfigParamStruct* root = response->GetParams();
                    // A response has a single root, so there is no look-up by key; a root with
                    // another name counts as absent and is replaced by Attach.
                    if (root && root->GetName() == key) found = root;
                } else {
                    parentFound = false;
                }
                break;
            case ParentKind::Node:
                if (CZovKVTConfigParamBase* node = project.GetParamById(parent.id)) {
                    if (auto* field = dynamic_cast<CZovKVTConfigParamField*>(node))
                        found = field->GetParam(std::u16string_view(key));
                    else if (auto* structure = dynamic_cast<CZovKVTConfigParamStruct*>(node))
                        found = structure->GetParam(std::u16string_view(key));
                    else
                        parentFound = false;  // a value holds no children
                } else {
                    parentFound = false;
                }
                break;
        }
        // An entry of another class counts as absent, and so does the unnumbered default root.
        if (!found || found->GetId() == 0 || typeid(*found) != typeid(Entry)) return nullptr;
        // The exact type comparison above is what makes this static_cast valid.
        return static_cast<Entry*>(found);
    }

    // Files a new entry under the parent (which Find has just found). An entry of another class
    // under the key is replaced; the id maps are then rebuilt so that none names a deleted node.
    template <class Entry>
    static bool Attach(CZovKVTConfigFileEx& project, const Parent& parent, const std::u16string& key,
                       const std::u16string& name, int64_t id) {
        auto entry = std::make_unique<Entry>();
        entry->SetName(name);
        entry->SetId(id);
        // Kept because the moves below empty the unique_ptr while UpdatePtrMap still needs the
        // address. On a path that returns false before a move, the new entry is destroyed and the
        // mirror stays as it was.
        Entry* placed = entry.get();
        bool replaced = false;
        switch (parent.kind) {
            case ParentKind::Request: {
                CZovKVTConfigRequestEx* request = project.GetRequestById(parent.id);
                // Has to be read before SetParam, which puts the new entry in the old one's place.
                replaced = request->GetParam(std::u16string_view(key)) != nullptr;
                request->SetParam(std::move(entry), key);
                break;
            }
            case ParentKind::Response: {
                // SetParams is compiled for plain structures alone; for another Entry type the
                // branch turns into a failure at run time.
                if constexpr (std::is_same_v<Entry, CZovKVTConfigParamStruct>) {
                    CZovKVTConfigResponseEx* response = project.GetResponseById(parent.id);
                    // The root with id 0 does not count as replaced, as it was not filed under an
                    // id of its own.
                    replaced = response->GetParams() && response->GetParams()->GetId() != 0;
                    response->SetParams(std::move(entry));
                } else {
                    return false;
                }
                break;
            }
            case ParentKind::Node: {
                CZovKVTConfigParamBase* node = project.GetParamById(parent.id);
                if (auto* field = dynamic_cast<CZovKVTConfigParamField*>(node)) {
                    if constexpr (std::is_same_v<Entry, CZovKVTConfigParamFieldItem>) {
                        replaced = field->GetParam(std::u16string_view(key)) != nullptr;
                        field->SetParam(std::move(entry), key);
                    } else {
                        return false;  // a field holds items only
                    }
                } else if (auto* structure = dynamic_cast<CZovKVTConfigParamStruct*>(node)) {
                    if constexpr (std::is_same_v<Entry, CZovKVTConfigParamFieldItem>) {
                        return false;  // items go below fields only
                    } else {
                        replaced = structure->GetParam(std::u16string_view(key)) != nullptr;
                        structure->SetParam(std::move(entry), key);
                    }
                } else {
                    return false;
                }
                break;
            }
        }
        // Runs under the same lock as the replacement, so no other thread can look up an id that
        // still leads to the deleted node.
        if (replaced) project.CreatePtrMap();
        project.UpdatePtrMap(static_cast<CZovKVTConfigParamBase*>(placed), id);
        return true;
    }

    // The id of the child entry under the parent's key, made when absent: from a counter when the
    // runtime is told by the batch, else by asking the runtime (703). 0 on failure.
    template <class Entry>
    int64_t Obtain(const Parent& parent, int64_t type, const std::u16string& name, const std::u16string& key,
                   const std::u16string& secondText, bool requestSide) {
        // Lives outside the locked block because it is filled under the lock but sent after the
        // lock is released.
        CMessageSuggestOdxStructure suggestion;
        {
            std::lock_guard guard(m_owner.m_lock);
            CZovKVTConfigFileEx& project = *m_owner.m_project;
            bool parentFound = false;
            // An entry the mirror already has costs nothing further: no new id, no batch entry and
            // no exchange.
            if (Entry* found = Find<Entry>(project, parent, key, parentFound)) return found->GetId();
            if (!parentFound) return 0;
            if (requestSide || m_c.newService) {
                // Request entries draw from the client counter. Response entries of a new service
                // draw from the server counter, though they too are announced in the batch.
                const int64_t id = NextId(project, requestSide);
                if (!Attach<Entry>(project, parent, key, name, id)) return 0;
                // Added once the entry is filed. As a parent is obtained before its children, it
                // also stands before them in the batch.
                m_c.batch.structures.push_back(Structure(type, parent.id, id, name, secondText));
                return id;
            }
            suggestion.entryType = type;
            suggestion.parentId = parent.id;
            // This id is a proposal. The entry is filed under the id the runtime answers, which
            // may be a different one.
            suggestion.id = NextId(project, false);
            suggestion.name = name;
            suggestion.secondText = secondText;
        }
        // The exchange runs without the mirror lock, so nothing found in the block above may be
        // relied on below; parent and child are looked up again.
        const int64_t answered = Suggest(suggestion);
        if (answered == 0) return 0;
        std::lock_guard guard(m_owner.m_lock);
        CZovKVTConfigFileEx& project = *m_owner.m_project;
        bool parentFound = false;
        // The entry may have arrived on another channel during the exchange. The id in the mirror
        // then counts, and the answer is dropped.
        if (Entry* found = Find<Entry>(project, parent, key, parentFound)) return found->GetId();
        // An id the mirror already gives another entry would make two entries one.
        if (!parentFound || IdTaken(project, answered)) return 0;
        return Attach<Entry>(project, parent, key, name, answered) ? answered : 0;
    }

  public:
    // Public because ExecuteServiceCore uses it as well, for the file, service, request and
    // response entries.
    static CMessageOdxStructure Structure(int64_t type, int64_t parentId, int64_t id, const std::u16string& name,
                                          const std::u16string& secondText = {}) {
        CMessageOdxStructure structure;
        structure.entryType = type;
        structure.parentId = parentId;
        structure.id = id;
        structure.name = name;
        structure.secondText = secondText;
        return structure;
    }

    // Asks the runtime for an entry's id; 0 when it refused or the exchange failed.
    int64_t Suggest(const CMessageSuggestOdxStructure& suggestion) {
        if (!m_c.channel) return 0;
        try {
            const auto answer = m_c.channel->SuggestOdxStructure(&suggestion);
            // An empty answer and a CExceptionGeneric both end as 0, so a caller has one failure
            // value to test and the exception does not unwind the conversion.
            return answer ? answer->id : 0;
        } catch (const CExceptionGeneric&) {
            return 0;
        }
    }

  private:
    IDC2SupportImpl& m_owner;
    Conversion& m_c;
};

// Builds the message for one service in stages: file, service, request tree, responses, then the
// batch of new entries. It sends the batch itself but hands the service message back for the
// caller to send, so the runtime knows the entries before the message names their ids. Null means
// a missing argument, a failed conversion or a failed batch.
std::unique_ptr<CMessageServiceCount> IDC2SupportImpl::ExecuteServiceCore(IServiceConfigured* service, uint32_t count,
                                                                          uint32_t priority, uint32_t interval,
                                                                          uint32_t cacheTime,
                                                                          CCommunicationChannel* channel,
                                                                          bool skipStructures, bool executeFlag,
                                                                          IHeartBeatChannelImpl* heartbeat) {
    if (!service || !channel) return nullptr;
    const std::u16string fileName = OdxFullFileName(TextOf<IServiceConfigured>(service, &IServiceConfigured::GetOdxPath),
                                                    TextOf<IServiceConfigured>(service, &IServiceConfigured::GetOdxFileName));
    auto message = std::make_unique<CMessageServiceCount>();
    CMessageStandardServiceEx request;
    CMessageOdxStructureCount batch;
    // Refers to request and batch, which are therefore declared first. The request may be moved
    // away at the end because the converter is no longer used by then.
    Conversion conversion{request, batch, channel};
    Converter converter(*this, conversion);
    bool newFile = false;
    int64_t odxId = 0;
    {
        std::lock_guard guard(m_lock);
        if (const CZovKVTConfigOdxEx* odx = m_project->GetODXFileByName(fileName)) {
            odxId = odx->GetId();
        } else {
            odxId = Converter::NextId(*m_project, true);
            auto entry = std::make_unique<CZovKVTConfigOdxEx>();
            entry->SetFileName(fileName);
            entry->SetId(odxId);
            m_project->AddOdxFile(std::move(entry));
            // A file is the top of the tree, so its parent id is 0.
            batch.structures.push_back(Converter::Structure(kOdxFile, 0, odxId, fileName));
            // The maps must know the new file at once, as the next locked step looks it up by id.
            m_project->CreatePtrMap();
            newFile = true;
        }
    }

    const std::u16string serviceName = TextOf<IElementID>(service, &IElementID::GetID);
    int64_t serviceId = 0;
    {
        std::lock_guard guard(m_lock);
        // The lock was released in between, so the file is fetched again by id. If it is gone,
        // serviceId stays 0 and the call aborts below.
        CZovKVTConfigOdxEx* odx = m_project->GetODXFileById(odxId);
        if (const CZovKVTConfigServiceEx* entry = odx ? odx->GetServiceByName(serviceName) : nullptr) {
            serviceId = entry->GetId();
        } else if (odx) {
            serviceId = Converter::NextId(*m_project, true);
            auto entry = std::make_unique<CZovKVTConfigServiceEx>();
            entry->SetODXId(serviceName);
            entry->SetId(serviceId);
            CZovKVTConfigServiceEx* placed = entry.get();
            odx->AddService(std::move(entry));
            m_project->UpdatePtrMap(placed, serviceId);
            batch.structures.push_back(Converter::Structure(kService, odxId, serviceId, serviceName));
            // Set before the responses are converted, as it decides whether their ids come from
            // the counter or from the runtime.
            conversion.newService = true;
        }
    }

    bool aborted = serviceId == 0;
    if (!aborted) {
        EServiceType type = E_SERVICE_TRX;
        service->GetType(&type);
        ULONG net = 0;
        service->GetNet(&net);
        request.serviceId = serviceId;
        request.flags = ServiceFlags(type, cacheTime, executeFlag);
        request.count = count;
        request.cycleInterval = interval;
        request.net = net;
        request.priority = priority;
        request.cacheTime = cacheTime;
    }

    // With skipStructures the message carries the service id and the execution settings but no
    // parameter data, and request and response entries are not checked.
    if (!aborted && !skipStructures) {
        ComPtr<IParamStruct> requestParams;
        service->GetParamRequest(requestParams.Out());
        if (requestParams) {
            const std::u16string name = TextOf<IElementID>(requestParams.Get(), &IElementID::GetShortName);
            int64_t requestId = 0;
            {
                std::lock_guard guard(m_lock);
                CZovKVTConfigServiceEx* entry = m_project->GetServiceById(serviceId);
                if (!entry) {
                    aborted = true;
                } else if (const CZovKVTConfigRequestEx* existing = entry->GetRequest()) {
                    requestId = existing->GetId();
                } else {
                    // A request takes a client id and goes into the batch even when the service is
                    // already known, so it needs no exchange with the runtime.
                    requestId = Converter::NextId(*m_project, true);
                    auto made = std::make_unique<CZovKVTConfigRequestEx>();
                    made->SetODXId(name);
                    made->SetId(requestId);
                    CZovKVTConfigRequestEx* placed = made.get();
                    entry->SetRequest(std::move(made));
                    m_project->UpdatePtrMap(placed, requestId);
                    batch.structures.push_back(Converter::Structure(kRequest, serviceId, requestId, name));
                }
            }
            // The test of aborted comes first so that no conversion starts with a request id of 0.
            aborted = aborted || !converter.ConvertRequestParams(requestParams.Get(), requestId);
        }

        ULONG responses = 0;
        service->GetResponseCount(&responses);
        for (ULONG i = 0; i < responses && !aborted; ++i) {
            ComPtr<IResponse> response;
            service->GetResponseByIndex(i, response.Out());
            if (!response) continue;
            const std::u16string id = TextOf<IElementID>(response.Get(), &IElementID::GetID);
            // A response is negative when it offers IResponseNeg. This sets both the entry type
            // sent and the flag in the mirror.
            const bool negative = bool(As<IResponseNeg>(response.Get()));
            const int64_t type = negative ? kNegativeResponse : kResponse;
            int64_t responseId = 0;
            CMessageSuggestOdxStructure suggestion;
            {
                std::lock_guard guard(m_lock);
                CZovKVTConfigServiceEx* entry = m_project->GetServiceById(serviceId);
                if (!entry) {
                    aborted = true;
                    // Leaving the loop also ends the guard's scope, so the lock is released before
                    // the batch is sent.
                    break;
                }
                if (const CZovKVTConfigResponseEx* existing = entry->GetResponseByName(id)) {
                    responseId = existing->GetId();
                } else if (conversion.newService) {
                    responseId = Converter::NextId(*m_project, false);
                    auto made = std::make_unique<CZovKVTConfigResponseEx>();
                    made->SetODXId(id);
                    made->SetId(responseId);
                    made->SetNegResponse(negative);
                    CZovKVTConfigResponseEx* placed = made.get();
                    entry->AddResponse(std::move(made));
                    m_project->UpdatePtrMap(placed, responseId);
                    batch.structures.push_back(Converter::Structure(type, serviceId, responseId, id));
                } else {
                    // A new response of a known service follows the path of Obtain: the proposal
                    // is filled here under the lock and responseId stays 0, which makes the block
                    // below ask the runtime.
                    suggestion = CMessageSuggestOdxStructure();
                    suggestion.entryType = type;
                    suggestion.parentId = serviceId;
                    suggestion.id = Converter::NextId(*m_project, false);
                    suggestion.name = id;
                }
            }
            if (responseId == 0) {
                const int64_t answered = converter.Suggest(suggestion);
                std::lock_guard guard(m_lock);
                // Fetched again after the exchange, since the service may have been replaced or
                // removed while the lock was free.
                CZovKVTConfigServiceEx* entry = m_project->GetServiceById(serviceId);
                if (answered == 0 || !entry) {
                    aborted = true;
                    break;
                }
                // If the response was filed meanwhile, its id is taken and the answer is ignored,
                // as in Obtain.
                if (const CZovKVTConfigResponseEx* existing = entry->GetResponseByName(id)) {
                    responseId = existing->GetId();
                } else if (Converter::IdTaken(*m_project, answered)) {
                    aborted = true;  // the runtime named an id the mirror gives another entry
                    break;
                } else {
                    responseId = answered;
                    auto made = std::make_unique<CZovKVTConfigResponseEx>();
                    made->SetODXId(id);
                    made->SetId(answered);
                    made->SetNegResponse(negative);
                    CZovKVTConfigResponseEx* placed = made.get();
                    entry->AddResponse(std::move(made));
                    m_project->UpdatePtrMap(placed, answered);
                }
            }
            ComPtr<IParamStruct> responseParams;
            response->GetParamResponse(responseParams.Out());
            // A response without a parameter structure is fine: its entry exists and there is
            // nothing below it to convert.
            if (responseParams && !converter.ConvertResponseParams(responseParams.Get(), responseId)) aborted = true;
        }
    }

    // On an abort the message stays without a service, and the null return below discards it.
    if (!aborted) message->services.push_back(std::move(request));

    // Entries made before an abort are announced too, so the runtime's tree keeps step.
    if (!batch.structures.empty()) {
        // A batch that brings a new file is sent between SyncNotification(false) and
        // SyncNotification(true). Catching CExceptionGeneric around the send lets the closing call
        // run after a failed exchange too.
        if (newFile && heartbeat) heartbeat->SyncNotification(false);
        try {
            channel->SendOdxStructureCount(&batch);
        } catch (const CExceptionGeneric&) {
            // The services name ids from this batch, so the execution is given up when the batch
            // could not be delivered.
            aborted = true;
        }
        if (newFile && heartbeat) heartbeat->SyncNotification(true);
    }
    if (aborted) return nullptr;
    return message;
}

}  // namespace Zov::DC
