// Compiling client-made services against a loaded database, one parameter kind at a time.
#include <Zov_DC/OdxServiceCompiler.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

namespace Zov::DC {

namespace {

// Compiles one client-made service against the database service with the same ID and builds a
// configured service, or a reason why it failed. CompileService handles request and responses,
// CompileParam chooses an operation by the database parameter's kind, and the container kinds
// recurse through CompileMembers back into CompileParam. The complete flag makes the walk follow
// the database's structure instead of the input's, and keepEqual keeps values that match the
// database's. Given values are stored by parameter ID on the way, and a table later looks up its
// key there, so the key parameter has to be compiled before its table.
template <class I>
ComPtr<I> Ask(IUnknown* object) {
    ComPtr<I> out;
    if (object) object->QueryInterface(I::iid, reinterpret_cast<void**>(out.Out()));
    return out;
}

// A null element gives an empty name, so failure messages can be built even for an element that
// was not found.
std::u16string ShortNameOf(IElementID* element) {
    Bstr name;
    if (element) element->GetShortName(name.Out());
    return name.Str();
}

std::u16string IdOf(IElementID* element) {
    Bstr id;
    if (element) element->GetID(id.Out());
    return id.Str();
}

std::u16string Quoted(std::u16string_view text) {
    return u"\"" + std::u16string(text) + u"\"";
}

// A new object of class C handed out as interface I, named after the database's element.
template <class I, class C>
bool MakeNamed(ComPtr<I>& out, C* (*make)(), IElementID* db) {
    C* made = make();
    if (!made) return false;
    out = ComPtr<I>::Attach(static_cast<I*>(made));
    const Bstr name(ShortNameOf(db));
    out->SetShortName(name.Get());
    return true;
}

// A null holder counts as zero, so loops over an absent input or database part simply do not run.
template <class I>
ULONG CountOf(I* holder, HRESULT (I::*count)(ULONG*)) {
    ULONG n = 0;
    if (holder) (holder->*count)(&n);
    return n;
}

}  // namespace

void AddTexts(IDataTypeTextTable* to, IDataTypeTextTable* from) {
    // Either side may be null: the source when a data type is no text table, the target when the
    // caller wants no texts.
    if (!to || !from) return;
    const ULONG n = CountOf(from, &IDataTypeTextTable::GetTextCount);
    for (ULONG i = 0; i < n; ++i) {
        Bstr text;
        from->GetTextByIndex(i, text.Out());
        to->AddText(text.Get(), VARIANT_TRUE);
    }
}

void GivenValues::Set(const std::u16string& id, const std::u16string& value) {
    std::lock_guard guard(m_lock);
    // A second value for the same ID replaces the first.
    m_values[id] = value;
}

// Returns a copy, so the value stays usable after the lock is released. An empty optional means
// nothing was given, which differs from an empty string that was given.
std::optional<std::u16string> GivenValues::Find(const std::u16string& id) const {
    std::lock_guard guard(m_lock);
    const auto found = m_values.find(id);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

// The given values are held by reference and shared with the caller, so they must outlive this
// compiler.
OdxServiceCompiler::OdxServiceCompiler(ComPtr<IDiagLayerContainer> container, std::u16string fileName,
                                       GivenValues& given)
    : m_container(std::move(container)), m_fileName(std::move(fileName)), m_given(given) {}

// Keeps the first reason and always returns false, so callers can write return Fail(...). The
// innermost operation fails first, so its specific message survives whatever its callers report
// afterwards.
bool OdxServiceCompiler::Fail(std::u16string reason) {
    if (m_reason.empty()) m_reason = std::move(reason);
    return false;
}

// Gives texts such as: parameter "A" of service "B". The service part is m_serviceId, which
// CompileService sets before anything is compiled.
std::u16string OdxServiceCompiler::Named(std::u16string_view what, IElementID* element) const {
    return std::u16string(what) + u" " + Quoted(ShortNameOf(element)) + u" of service " + Quoted(m_serviceId);
}

// Layers are searched in index order and the first hit wins, so with the same ID in two layers the
// lower index decides. Without a container the count is zero and the result is empty.
ComPtr<IService> OdxServiceCompiler::FindService(BSTR id) const {
    const ULONG layers = CountOf(m_container.Get(), &IDiagLayerContainer::GetDiagLayerCount);
    for (ULONG i = 0; i < layers; ++i) {
        ComPtr<IDiagLayer> layer;
        m_container->GetDiagLayerByIndex(i, layer.Out());
        ComPtr<IService> service;
        if (layer) layer->GetServiceByID(id, service.Out());
        if (service) return service;
    }
    return {};
}

// A false result can still come with a filled out: it holds what was built up to the failure, and
// CompileLayer puts it into the error layer.
bool OdxServiceCompiler::CompileService(IService* in, ComPtr<IServiceConfigured>& out,
                                        IDataTypeTextTable* texts) {
    out.Reset();
    // Fail keeps the first reason it gets, so without this the reason of an earlier service would
    // be reported for this one.
    m_reason.clear();
    if (!in) return false;
    Bstr id;
    in->GetID(id.Out());
    m_serviceId = id.Str();

    CServiceConfigured* made = CreateServiceConfiguredObject();
    if (!made) return Fail(u"out of memory");
    // The object is attached and given its ID before the database lookup, so a service the
    // database lacks can still be handed back as an identifiable error.
    out = ComPtr<IServiceConfigured>::Attach(made);
    out->SetID(id.Get());
    const ComPtr<IService> db = FindService(id.Get());
    if (!db) return Fail(u"service " + Quoted(m_serviceId) + u" is not in the database");

    ULONG net = 0;
    in->GetNet(&net);
    out->SetNet(net);
    // Names written either way ("C:\odx\x.odx", "/odx/x.odx") split at their last separator.
    const size_t cut = m_fileName.find_last_of(u"/\\");
    // For "/odx/x.odx" the cut is at 4, giving the path "/odx" and the file "x.odx"; a bare
    // "x.odx" gives an empty path.
    const Bstr path(cut == std::u16string::npos ? std::u16string_view()
                                                : std::u16string_view(m_fileName).substr(0, cut));
    const Bstr file(cut == std::u16string::npos ? std::u16string_view(m_fileName)
                                                : std::u16string_view(m_fileName).substr(cut + 1));
    out->SetOdxPath(path.Get());
    out->SetOdxFileName(file.Get());

    // The whole database structure with the given values first, then the input alone, which
    // finds what the input names and the database lacks.
    ComPtr<IParamStruct> inRequest, dbRequest;
    in->GetParamRequest(inRequest.Out());
    db->GetParamRequest(dbRequest.Out());
    ComPtr<IParamStruct> request;
    // The complete pass runs even when the input has no request, so that missing mandatory values
    // are found. It also stores the given values that table parameters look up.
    bool ok = CompileParamStruct(inRequest.Get(), request, dbRequest.Get(), texts, true, false);
    if (request) out->SetParamRequest(request.Get());
    if (inRequest) {
        ComPtr<IParamStruct> given;
        // The texts argument is null because the first pass has already gathered them. A
        // successful result is discarded; a failed one replaces the request, so that the error
        // service shows the input's side.
        if (!CompileParamStruct(inRequest.Get(), given, dbRequest.Get(), nullptr, false, false)) {
            ok = false;
            if (given) out->SetParamRequest(given.Get());
        }
    }

    const ULONG responses = CountOf(in, &IService::GetResponseCount);
    if (responses > 0) {
        // Stops at the first failure and does not start at all when the request has already
        // failed.
        for (ULONG i = 0; i < responses && ok; ++i) {
            ComPtr<IResponse> response, dbResponse, compiled;
            in->GetResponseByIndex(i, response.Out());
            Bstr responseId;
            if (response) response->GetID(responseId.Out());
            db->GetResponseByID(responseId.Get(), dbResponse.Out());
            if (response && !dbResponse)
                ok = Fail(u"service " + Quoted(m_serviceId) + u" has no response " +
                          Quoted(responseId.View()));
            else
                ok = CompileResponse(response.Get(), compiled, dbResponse.Get(), texts);
            if (compiled) out->AddResponse(compiled.Get());
        }
    } else {
        // Every response of the database, compiled against itself; the results belong to the
        // configured service as much as compiled input responses do.
        const ULONG dbResponses = CountOf(db.Get(), &IService::GetResponseCount);
        // Unlike the loop above, this one runs to the end after a failure, so a failed service
        // still carries its other compiled responses.
        for (ULONG i = 0; i < dbResponses; ++i) {
            ComPtr<IResponse> dbResponse, compiled;
            db->GetResponseByIndex(i, dbResponse.Out());
            if (!CompileResponse(dbResponse.Get(), compiled, dbResponse.Get(), texts)) ok = false;
            if (compiled) out->AddResponse(compiled.Get());
        }
    }
    return ok;
}

bool OdxServiceCompiler::CompileResponse(IResponse* in, ComPtr<IResponse>& out, IResponse* db,
                                         IDataTypeTextTable* texts) {
    out.Reset();
    // Nothing on either side is a success with no output, while one side alone is a failure.
    if (!in && !db) return true;
    if (!in || !db) return false;
    // The database's response decides between the positive and the negative class, whatever the
    // input's response is.
    if (Ask<IResponsePos>(db)) {
        CResponsePos* made = CreateResponsePosObject();
        if (!made) return Fail(u"out of memory");
        out = ComPtr<IResponse>::Attach(static_cast<IResponse*>(made));
    } else {
        CResponseNeg* made = CreateResponseNegObject();
        if (!made) return Fail(u"out of memory");
        out = ComPtr<IResponse>::Attach(static_cast<IResponse*>(made));
    }
    const Bstr id(IdOf(db));
    out->SetID(id.Get());
    ComPtr<IParamStruct> inParams, dbParams, params;
    in->GetParamResponse(inParams.Out());
    db->GetParamResponse(dbParams.Out());
    // Not complete: a response holds only the parameters its input names. When the database is
    // compiled against itself, that covers all of its parameters.
    const bool ok = CompileParamStruct(inParams.Get(), params, dbParams.Get(), texts, false, false);
    // A missing input structure makes CompileParamStruct fail without giving a reason, so one is
    // supplied here. Fail ignores it if a reason is already recorded.
    if (!ok && !inParams) Fail(u"response " + Quoted(id.View()) + u" of service " + Quoted(m_serviceId) + u" has no parameters");
    if (params)
        out->SetParamResponse(params.Get());
    else
        out.Reset();
    // True with an empty out is possible: a response whose parameters compile to nothing is
    // dropped, which is why callers test the pointer before adding it.
    return ok;
}

// Views both sides as kind I and hands them to the kind's operation; the output keeps its object
// when it already is of that kind.
#define ZOV_DC_COMPILE_AS(I, Operation)                                                             \
    if (ComPtr<I> dbKind = Ask<I>(db)) {                                                            \
        ComPtr<I> outKind = Ask<I>(out.Get());                                                      \
        const ComPtr<I> inKind = Ask<I>(in);                                                        \
        const bool ok = Operation(inKind.Get(), outKind, dbKind.Get(), texts, complete, keepEqual); \
        out = outKind ? ComPtr<IParam>(static_cast<IParam*>(outKind.Get())) : ComPtr<IParam>();     \
        return ok;                                                                                  \
    }

// Only the database parameter decides the kind. An input of another kind turns null when it is
// queried for that interface and is then treated as missing by the operation.
bool OdxServiceCompiler::CompileParam(IParam* in, ComPtr<IParam>& out, IParam* db, IDataTypeTextTable* texts,
                                      bool complete, bool keepEqual) {
    if (!in && !db) return true;
    if (!db) return Fail(u"service " + Quoted(m_serviceId) + u" has no parameter " + Quoted(ShortNameOf(in)));
    // Following the input needs an input; in complete mode a missing one goes on, because the
    // operation decides whether the parameter may be left out.
    if (!in && !complete) return false;
    // The first matching kind returns, so order matters. Multiplexers, environment data, table
    // rows and field items are also usable as IParamStruct, as CompileMembers requires, so the
    // plain structure has to be tried after them or it could claim them.
    ZOV_DC_COMPILE_AS(IParamDTCDesc, CompileParamDTCDesc)
    ZOV_DC_COMPILE_AS(IParamDTC, CompileParamDTC)
    ZOV_DC_COMPILE_AS(IParamEnvDataDesc, CompileParamEnvDataDesc)
    ZOV_DC_COMPILE_AS(IParamEnvData, CompileParamEnvData)
    ZOV_DC_COMPILE_AS(IParamMuxDesc, CompileParamMuxDesc)
    ZOV_DC_COMPILE_AS(IParamMux, CompileParamMux)
    ZOV_DC_COMPILE_AS(IParamTableRow, CompileParamTableRow)
    ZOV_DC_COMPILE_AS(IParamTable, CompileParamTable)
    ZOV_DC_COMPILE_AS(IParamField, CompileParamField)
    ZOV_DC_COMPILE_AS(IParamFieldItem, CompileParamFieldItem)
    ZOV_DC_COMPILE_AS(IParamStruct, CompileParamStruct)
    ZOV_DC_COMPILE_AS(IParamValue, CompileParamValue)
    return Fail(Named(u"parameter", db) + u" is of no kind a service holds");
}

#undef ZOV_DC_COMPILE_AS

// The rules every parameter operation starts with: nothing on either side compiles, a missing side
// does not, and an empty output becomes a new object named after the database parameter.
#define ZOV_DC_COMPILE_PRELUDE(Make)             \
    if (!in && !db) return true;                 \
    if (!db || (!in && !complete)) return false; \
    if (!out && !MakeNamed(out, Make, db)) return Fail(u"out of memory");

// Shared by all kinds that hold a list of parameters. With A, B and C in the database and B and D
// in the input, complete mode visits A, B and C and uses the input for B. The other mode visits B
// and D and fails at D, which the database lacks. Running both therefore finds missing values as
// well as unknown names.
template <class Struct, class Made>
bool OdxServiceCompiler::CompileMembers(Struct* in, ComPtr<Struct>& out, Struct* db,
                                        IDataTypeTextTable* texts, bool complete, bool keepEqual,
                                        Made* (*make)()) {
    ZOV_DC_COMPILE_PRELUDE(make)
    bool ok = true;
    if (complete) {
        // The explicit template argument makes a derived holder count through its IParamStruct
        // base, where GetParamCount belongs.
        const ULONG n = CountOf<IParamStruct>(db, &IParamStruct::GetParamCount);
        for (ULONG i = 0; i < n && ok; ++i) {
            ComPtr<IParam> dbParam, inParam, compiled;
            db->GetParamByIndex(i, dbParam.Out());
            // Without an input, each child is compiled with a null input and applies its own rule,
            // such as whether a value is mandatory.
            if (in) {
                const Bstr name(ShortNameOf(dbParam.Get()));
                in->GetParamByShortName(name.Get(), inParam.Out());
            }
            ok = CompileParam(inParam.Get(), compiled, dbParam.Get(), texts, complete, keepEqual);
            // Runs before the loop tests ok, so a failed member is kept for the error service. An
            // empty result means the member was left out on purpose, for instance because its
            // value equals the database's.
            if (compiled) out->AddParam(compiled.Get());
        }
    } else {
        const ULONG n = CountOf<IParamStruct>(in, &IParamStruct::GetParamCount);
        for (ULONG i = 0; i < n && ok; ++i) {
            ComPtr<IParam> inParam, dbParam, compiled;
            in->GetParamByIndex(i, inParam.Out());
            const Bstr name(ShortNameOf(inParam.Get()));
            db->GetParamByShortName(name.Get(), dbParam.Out());
            // The output may already hold this member. It is then compiled in place, and only a
            // newly made object is added, or the member would appear twice.
            out->GetParamByShortName(name.Get(), compiled.Out());
            const bool made = !compiled;
            ok = CompileParam(inParam.Get(), compiled, dbParam.Get(), texts, false, false);
            if (made && compiled) out->AddParam(compiled.Get());
        }
    }
    // A container left without members is dropped, and so may its parent be in turn. A structure
    // whose only value equals the database's thus vanishes while the result is still true.
    if (CountOf<IParamStruct>(out.Get(), &IParamStruct::GetParamCount) == 0) out.Reset();
    return ok;
}

bool OdxServiceCompiler::CompileParamStruct(IParamStruct* in, ComPtr<IParamStruct>& out, IParamStruct* db,
                                            IDataTypeTextTable* texts, bool complete, bool keepEqual) {
    return CompileMembers(in, out, db, texts, complete, keepEqual, &CreateParamStructObject);
}

// The caller's keepEqual is ignored: true is passed down to everything nested in the item.
bool OdxServiceCompiler::CompileParamFieldItem(IParamFieldItem* in, ComPtr<IParamFieldItem>& out,
                                               IParamFieldItem* db, IDataTypeTextTable* texts, bool complete,
                                               bool) {
    // Every valid value of an item is kept: the item exists only because the client gave it.
    return CompileMembers(in, out, db, texts, complete, true, &CreateParamFieldItemObject);
}

bool OdxServiceCompiler::CompileParamTableRow(IParamTableRow* in, ComPtr<IParamTableRow>& out,
                                              IParamTableRow* db, IDataTypeTextTable* texts, bool complete,
                                              bool keepEqual) {
    return CompileMembers(in, out, db, texts, complete, keepEqual, &CreateParamTableRowObject);
}

bool OdxServiceCompiler::CompileParamMux(IParamMux* in, ComPtr<IParamMux>& out, IParamMux* db,
                                         IDataTypeTextTable* texts, bool complete, bool keepEqual) {
    // Complete mode is the request's, where this kind is refused. The prelude still runs first, so
    // an absent pair passes and a refused one leaves a named object in out for the error service.
    if (complete) {
        ZOV_DC_COMPILE_PRELUDE(&CreateParamMuxObject)
        return Fail(Named(u"multiplexer", db) + u" belongs in responses only");
    }
    return CompileMembers(in, out, db, texts, false, keepEqual, &CreateParamMuxObject);
}

bool OdxServiceCompiler::CompileParamEnvData(IParamEnvData* in, ComPtr<IParamEnvData>& out, IParamEnvData* db,
                                             IDataTypeTextTable* texts, bool complete, bool keepEqual) {
    // Handled like the multiplexer: refused in complete mode once the named object exists,
    // otherwise compiled member by member from the input.
    if (complete) {
        ZOV_DC_COMPILE_PRELUDE(&CreateParamEnvDataObject)
        return Fail(Named(u"environment data", db) + u" belongs in responses only");
    }
    return CompileMembers(in, out, db, texts, false, keepEqual, &CreateParamEnvDataObject);
}

// In complete mode the given value is judged and stored in the output. Otherwise the value is not
// looked at: the call yields a named object without a value and gathers the texts of the data
// type.
bool OdxServiceCompiler::CompileParamValue(IParamValue* in, ComPtr<IParamValue>& out, IParamValue* db,
                                           IDataTypeTextTable* texts, bool complete, bool keepEqual) {
    if (!in && !db) return true;
    if (!db || (!in && !complete)) return false;
    if (!out) {
        // The database parameter chooses the class to create; an object already in out is kept as
        // it is.
        const bool made = Ask<IParamCom>(db) ? MakeNamed(out, &CreateParamComObject, db)
                                             : MakeNamed(out, &CreateParamValueObject, db);
        if (!made) return Fail(u"out of memory");
    }
    bool ok = true;
    if (complete) {
        if (!in) {
            VARIANT_BOOL mandatory = 0;
            db->GetMandatory(&mandatory);
            if (mandatory) {
                ok = Fail(Named(u"parameter", db) + u" needs a value");
            } else {
                // An optional parameter without a value leaves no trace, and returning here also
                // skips its texts.
                out.Reset();
                return true;
            }
        } else {
            Bstr given, value, id;
            in->GetValue(given.Out());
            db->GetValue(value.Out());
            db->GetID(id.Out());
            const bool equal = given.View() == value.View();
            // Stored before any check or early return, because a table may need it as key. If the
            // database's key is "3" and "3" is given, the parameter itself may be dropped, yet
            // CompileParamTable still finds "3".
            if (id.Length() > 0) m_given.Set(id.Str(), given.Str());
            VARIANT_BOOL changeable = 0;
            db->GetChangeable(&changeable);
            if (!changeable) {
                // Repeating a fixed value is accepted but never written out, even when keepEqual
                // is set.
                if (equal) {
                    out.Reset();
                    return true;
                }
                ok = Fail(Named(u"parameter", db) + u" is fixed to " + Quoted(value.View()) + u", given " +
                          Quoted(given.View()));
            } else {
                // Every given value is judged, the database's own too; a parameter without a data
                // type answers without judging and refuses nothing.
                VARIANT_BOOL valid = VARIANT_TRUE;
                // A failed call counts as a refusal, just like an answer of not valid.
                if (Failed(db->IsValid(given.Get(), &valid)) || !valid) {
                    ok = Fail(u"value " + Quoted(given.View()) + u" is not valid for " +
                              Named(u"parameter", db));
                } else if (equal && !keepEqual) {
                    // With "5" in the database, a given "5" is dropped here unless keepEqual is
                    // set; a valid "7" is written to the output in either case.
                    out.Reset();
                    return true;
                } else {
                    out->SetValue(given.Get());
                }
            }
        }
    }
    // The texts a value of a text table can take.
    if (texts) {
        // Reached after a refused value too. A data type that is missing or is no text table gives
        // a null query result, which AddTexts ignores.
        ComPtr<IDataType> type;
        db->GetDataType(type.Out());
        AddTexts(texts, Ask<IDataTypeTextTable>(type.Get()).Get());
    }
    return ok;
}

bool OdxServiceCompiler::CompileParamField(IParamField* in, ComPtr<IParamField>& out, IParamField* db,
                                           IDataTypeTextTable* texts, bool complete, bool keepEqual) {
    ZOV_DC_COMPILE_PRELUDE(&CreateParamFieldObject)
    // Every item of the input follows the database field's first item.
    ComPtr<IParamFieldItem> pattern;
    // The pattern stays empty when the database field has no item. That fails only if the input
    // brings items; a field without input items is dropped at the end and succeeds.
    db->GetFieldItemByIndex(0, pattern.Out());
    bool ok = true;
    const ULONG n = CountOf(in, &IParamField::GetFieldItemCount);
    // Does not stop at a failure, so the remaining items are still compiled and kept; the reason
    // reported is that of the first.
    for (ULONG i = 0; i < n; ++i) {
        ComPtr<IParamFieldItem> item, compiled;
        in->GetFieldItemByIndex(i, item.Out());
        // Items are matched by position: when following the input, an item already at this index
        // is compiled in place and not added again.
        if (!complete) out->GetFieldItemByIndex(i, compiled.Out());
        const bool made = !compiled;
        if (!pattern)
            ok = Fail(Named(u"field", db) + u" has no item to follow");
        else if (!CompileParamFieldItem(item.Get(), compiled, pattern.Get(), texts, complete, keepEqual))
            ok = false;
        if (made && compiled) out->AddFieldItem(compiled.Get());
    }
    if (CountOf(out.Get(), &IParamField::GetFieldItemCount) == 0) out.Reset();
    return ok;
}

// In complete mode the table yields a single row, chosen by a key value given elsewhere. Otherwise
// the input's rows are matched to the database by short name and no key is needed.
bool OdxServiceCompiler::CompileParamTable(IParamTable* in, ComPtr<IParamTable>& out, IParamTable* db,
                                           IDataTypeTextTable* texts, bool complete, bool keepEqual) {
    ZOV_DC_COMPILE_PRELUDE(&CreateParamTableObject)
    bool ok = true;
    if (complete) {
        // The row is the one whose key was given for the table's key parameter.
        Bstr keyId;
        db->GetTableKeyID(keyId.Out());
        // The key is found only if its parameter was compiled earlier, in this request or in a
        // previous service that shares the given values. CompileMembers walks in database order,
        // so the key has to stand before the table.
        const std::optional<std::u16string> given = m_given.Find(keyId.Str());
        // This and the returns below skip the final check for an empty table, so the named table
        // without rows stays in out and reaches the error service.
        if (!given) return Fail(Named(u"table parameter", db) + u" has no key value");
        ComPtr<IParamTableRow> dbRow, inRow, compiled;
        const Bstr key(*given);
        db->GetParamTableRowByKey(key.Get(), dbRow.Out());
        if (!dbRow)
            return Fail(u"no row of " + Named(u"table parameter", db) + u" has the key " +
                        Quoted(key.View()));
        const Bstr rowName(ShortNameOf(dbRow.Get()));
        // Values given for another row would be dropped without a word.
        const ULONG inRows = CountOf(in, &IParamTable::GetParamTableRowCount);
        // If the key selects row "R2" and the input also holds "R1", compiling fails here instead
        // of ignoring the values of "R1".
        for (ULONG i = 0; i < inRows; ++i) {
            ComPtr<IParamTableRow> other;
            in->GetParamTableRowByIndex(i, other.Out());
            const std::u16string otherName = ShortNameOf(other.Get());
            if (otherName != rowName.View())
                return Fail(u"row " + Quoted(otherName) + u" of " + Named(u"table parameter", db) +
                            u" is not the row of the key " + Quoted(key.View()));
        }
        if (in) in->GetParamTableRowByShortName(rowName.Get(), inRow.Out());
        out->GetParamTableRowByShortName(rowName.Get(), compiled.Out());
        const bool made = !compiled;
        // Complete is passed on even when the input has no such row, so mandatory parameters of
        // the chosen row still demand values.
        ok = CompileParamTableRow(inRow.Get(), compiled, dbRow.Get(), texts, true, keepEqual);
        if (made && compiled) out->AddParamTableRow(compiled.Get());
    } else {
        const ULONG n = CountOf(in, &IParamTable::GetParamTableRowCount);
        for (ULONG i = 0; i < n && ok; ++i) {
            ComPtr<IParamTableRow> inRow, dbRow, compiled;
            in->GetParamTableRowByIndex(i, inRow.Out());
            const Bstr rowName(ShortNameOf(inRow.Get()));
            db->GetParamTableRowByShortName(rowName.Get(), dbRow.Out());
            out->GetParamTableRowByShortName(rowName.Get(), compiled.Out());
            const bool made = !compiled;
            // A row unknown to the database fails with its name; this ends the loop, and nothing
            // is added for it.
            ok = dbRow ? CompileParamTableRow(inRow.Get(), compiled, dbRow.Get(), texts, false, keepEqual)
                       : Fail(Named(u"table parameter", db) + u" has no row " + Quoted(rowName.View()));
            if (made && compiled) out->AddParamTableRow(compiled.Get());
        }
    }
    // A table whose rows all compiled to nothing is dropped, so the result can be true with an
    // empty out.
    if (CountOf(out.Get(), &IParamTable::GetParamTableRowCount) == 0) out.Reset();
    return ok;
}

// The three collections of response items: followed item by item as the input holds them.
#define ZOV_DC_COMPILE_COLLECTION(Desc, Item, Make, Count, ByIndex, ByShortName, Add, Operation, What) \
    bool OdxServiceCompiler::Compile##Desc(I##Desc* in, ComPtr<I##Desc>& out, I##Desc* db,             \
                                           IDataTypeTextTable* texts, bool complete, bool keepEqual) { \
        ZOV_DC_COMPILE_PRELUDE(&Make)                                                                  \
        if (complete) return Fail(Named(What, db) + u" belongs in responses only");                    \
        bool ok = true;                                                                                \
        const ULONG n = CountOf(in, &I##Desc::Count);                                                  \
        for (ULONG i = 0; i < n && ok; ++i) {                                                          \
            ComPtr<I##Item> inItem, dbItem, compiled;                                                  \
            in->ByIndex(i, inItem.Out());                                                              \
            const Bstr name(ShortNameOf(inItem.Get()));                                                \
            db->ByShortName(name.Get(), dbItem.Out());                                                 \
            out->ByShortName(name.Get(), compiled.Out());                                              \
            const bool made = !compiled;                                                               \
            ok = dbItem ? Operation(inItem.Get(), compiled, dbItem.Get(), texts, false, keepEqual)     \
                        : Fail(Named(What, db) + u" has no item " + Quoted(name.View()));              \
            if (made && compiled) out->Add(compiled.Get());                                            \
        }                                                                                              \
        if (CountOf(out.Get(), &I##Desc::Count) == 0) out.Reset();                                     \
        return ok;                                                                                     \
    }

// Each use defines one method; the arguments supply the accessor names in which the three
// interfaces differ. All refuse complete mode, match items by short name, stop at the first
// failure and drop a collection that ends up empty. An unknown item is reported as, for example:
// trouble code "A" of service "B" has no item "C".
ZOV_DC_COMPILE_COLLECTION(ParamMuxDesc, ParamMux, CreateParamMuxDescObject, GetParamMuxCount,
                          GetParamMuxByIndex, GetParamMuxByShortName, AddParamMux, CompileParamMux,
                          u"multiplexer")
ZOV_DC_COMPILE_COLLECTION(ParamEnvDataDesc, ParamEnvData, CreateParamEnvDataDescObject, GetParamEnvDataCount,
                          GetParamEnvDataByIndex, GetParamEnvDataByShortName, AddParamEnvData,
                          CompileParamEnvData, u"environment data")
ZOV_DC_COMPILE_COLLECTION(ParamDTCDesc, ParamDTC, CreateParamDTCDescObject, GetParamDTCCount,
                          GetParamDTCByIndex, GetParamDTCByShortName, AddParamDTC, CompileParamDTC,
                          u"trouble code")

#undef ZOV_DC_COMPILE_COLLECTION

bool OdxServiceCompiler::CompileParamDTC(IParamDTC* in, ComPtr<IParamDTC>& out, IParamDTC* db,
                                         IDataTypeTextTable* texts, bool complete, bool) {
    // The output carries just the name taken from the database; nothing else of the input or the
    // database is copied into it.
    ZOV_DC_COMPILE_PRELUDE(&CreateParamDTCObject)
    if (complete) return Fail(Named(u"trouble code", db) + u" belongs in responses only");
    // Both the text and the display code become producible texts, so a verification may expect
    // either one. They are taken from the database's trouble code, not from the input's.
    if (texts) {
        Bstr text, code;
        db->GetText(text.Out());
        db->GetDisplayTroubleCode(code.Out());
        texts->AddText(text.Get(), VARIANT_TRUE);
        texts->AddText(code.Get(), VARIANT_TRUE);
    }
    return true;
}

#undef ZOV_DC_COMPILE_PRELUDE

}  // namespace Zov::DC
