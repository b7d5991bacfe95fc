#pragma once
// Checks services that a client put together against a loaded database and turns them into
// configured services: the request keeps only the changeable values that are valid and differ
// from the database's, inside the database's parameter structure. On the way it collects every
// text the compiled services can produce (text-table values, DTC texts and codes).
//
// One compiler serves one compile: it holds the database it was made for. The values given for
// parameter IDs (they select the rows of table parameters met later) belong to the compiler object
// and outlive the compile.

#include <Zov_DC/DataTypes.h>
#include <Zov_DC/ServiceInterfaces.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace Zov::DC {

// The value last given for each database parameter ID, for the life of a compiler object: a value
// given in one compile still selects table rows in later ones until a new value replaces it.
// Compiles on one object run side by side without the object's lock, so the map has a lock of its
// own, held only inside Set and Find (it is never taken together with another lock).
class GivenValues {
  public:
    void Set(const std::u16string& id, const std::u16string& value);
    std::optional<std::u16string> Find(const std::u16string& id) const;

  private:
    mutable std::mutex m_lock;
    std::unordered_map<std::u16string, std::u16string> m_values;
};

class OdxServiceCompiler {
  public:
    // `container`: the loaded database's layers; `fileName`: the name the database was loaded from;
    // `given`: the compiler object's given values, read and extended by this compile.
    OdxServiceCompiler(ComPtr<IDiagLayerContainer> container, std::u16string fileName, GivenValues& given);

    // Each operation returns whether its part compiled. `out` may already hold an object, which
    // is then completed in place; otherwise a new one is made when there is something to build.
    // With `complete` the whole structure of the database's parameter is built and values are
    // taken from the input where it has them; without it only what the input holds is followed.
    // `keepEqual` keeps given values that equal the database's.
    bool CompileService(IService* in, ComPtr<IServiceConfigured>& out, IDataTypeTextTable* texts);
    bool CompileResponse(IResponse* in, ComPtr<IResponse>& out, IResponse* db, IDataTypeTextTable* texts);
    bool CompileParam(IParam* in, ComPtr<IParam>& out, IParam* db, IDataTypeTextTable* texts, bool complete,
                      bool keepEqual);
    bool CompileParamStruct(IParamStruct* in, ComPtr<IParamStruct>& out, IParamStruct* db,
                            IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamValue(IParamValue* in, ComPtr<IParamValue>& out, IParamValue* db,
                           IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamFieldItem(IParamFieldItem* in, ComPtr<IParamFieldItem>& out, IParamFieldItem* db,
                               IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamField(IParamField* in, ComPtr<IParamField>& out, IParamField* db,
                           IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamTable(IParamTable* in, ComPtr<IParamTable>& out, IParamTable* db,
                           IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamTableRow(IParamTableRow* in, ComPtr<IParamTableRow>& out, IParamTableRow* db,
                              IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamMux(IParamMux* in, ComPtr<IParamMux>& out, IParamMux* db, IDataTypeTextTable* texts,
                         bool complete, bool keepEqual);
    bool CompileParamMuxDesc(IParamMuxDesc* in, ComPtr<IParamMuxDesc>& out, IParamMuxDesc* db,
                             IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamEnvData(IParamEnvData* in, ComPtr<IParamEnvData>& out, IParamEnvData* db,
                             IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamEnvDataDesc(IParamEnvDataDesc* in, ComPtr<IParamEnvDataDesc>& out, IParamEnvDataDesc* db,
                                 IDataTypeTextTable* texts, bool complete, bool keepEqual);
    bool CompileParamDTC(IParamDTC* in, ComPtr<IParamDTC>& out, IParamDTC* db, IDataTypeTextTable* texts,
                         bool complete, bool keepEqual);
    bool CompileParamDTCDesc(IParamDTCDesc* in, ComPtr<IParamDTCDesc>& out, IParamDTCDesc* db,
                             IDataTypeTextTable* texts, bool complete, bool keepEqual);

    // Why the last service compiled by CompileService did not compile (its first failure).
    const std::u16string& FailureReason() const { return m_reason; }

  private:
    // Records the first failure of the service being compiled; false.
    bool Fail(std::u16string reason);
    // `what` "name" of service "id", for the reasons.
    std::u16string Named(std::u16string_view what, IElementID* element) const;
    // The database's service of that ID: the first layer (in the container's order) that has it.
    ComPtr<IService> FindService(BSTR id) const;
    // Completes `out` (made when empty) with the members of `in` against those of `db`.
    template <class Struct, class Made>
    bool CompileMembers(Struct* in, ComPtr<Struct>& out, Struct* db, IDataTypeTextTable* texts, bool complete,
                        bool keepEqual, Made* (*make)());

    ComPtr<IDiagLayerContainer> m_container;
    std::u16string m_fileName;
    GivenValues& m_given;
    std::u16string m_serviceId;
    std::u16string m_reason;
};

// Adds every text of `from` to `to` (each once).
void AddTexts(IDataTypeTextTable* to, IDataTypeTextTable* from);

}  // namespace Zov::DC
