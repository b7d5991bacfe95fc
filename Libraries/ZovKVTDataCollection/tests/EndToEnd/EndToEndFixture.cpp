/*
 * Runs sample services on a simulated ECU inside the test process and turns the outcome into
 * values a test can compare. A suite shares one database through s_database, while SetUp gives
 * each test a fresh engine service and the CAN domain name. A test then calls StartEcu, so that
 * something answers on the bus, and Run, which builds the request tree and executes it. ErrorOf
 * turns a thrown engine error into a value, and ValueAt reads single values out of the decoded
 * answer.
 */
#include "EndToEnd/EndToEndFixture.h"

#include <Zov/Platform/SharedLibrary.h>
#include <Zov/Platform/SharedMemory.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace EndToEnd {

namespace fs = std::filesystem;

const fs::path& SamplesFolder() {
    static const fs::path folder = ZOV_SAMPLES_DIR;
    return folder;
}

// A file that cannot be opened gives an empty string, not an error.
std::string SampleTable(const std::string& fileName) {
    std::ifstream in(SamplesFolder() / "ecusim" / fileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Hardware1Table() { return SampleTable("DemoEcu.table"); }
// As ZovEcuSim reads two files: the overlay first, so its answers win.
std::string Hardware2Table() { return SampleTable("DemoEcu_HW2.table") + "\n" + Hardware1Table(); }

// The result of Load is kept instead of thrown; SetUp asserts that it is 0 before a test uses the
// database.
SampleDatabase::SampleDatabase() : m_file(std::make_unique<CZovODXFile>()) {
    m_loadCode = m_file->Load(Zov::Platform::Utf8ToUtf16((SamplesFolder() / "odx" / "DemoEcu.odx").string()), u"",
                              false);
}

CZovODXDiagLayerContainer* SampleDatabase::Container() const { return m_file->GetDiagLayerContainer().Get(); }

CZovODXService* SampleDatabase::Service(const std::u16string& odxId) const {
    return Container() ? Container()->GetServiceById(odxId).Get() : nullptr;
}

std::optional<Thrown> ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CZovKVTErrorProtocol& e) {
        return Thrown{"protocol", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorODX& e) {
        return Thrown{"odx", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorSystem& e) {
        return Thrown{"system", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    } catch (const CZovKVTErrorRuntime& e) {
        return Thrown{"runtime", e.fn_GetErrorCode(), e.fn_GetErrorString()};
    }
    return std::nullopt;
}

// Walks down from the first data structure, one name per level. For {DtcRecords, 1, StatusOfDtc}
// the first name finds the field, "1" picks its second structure and the last name finds the
// parameter whose text is returned.
std::u16string ValueAt(const CZovKVTDataResponse& response, const std::vector<std::u16string>& path) {
    CZovKVTDataBase* node = response.fn_GetDataCount() ? response.fn_GetDataByIndex(0) : nullptr;
    for (const std::u16string& name : path) {
        if (auto* field = dynamic_cast<CZovKVTDataField*>(node)) {
            const std::string digits = Zov::Platform::Narrow(name);
            node = field->fn_GetStructureByIndex(uint32_t(std::stoul(digits)));
        } else if (auto* structure = dynamic_cast<CZovKVTDataStructure*>(node)) {
            node = structure->fn_GetParameterBySName(name);
        } else {
            // Reached when names are left below a plain parameter, and also when the response
            // holds no data, as dynamic_cast of a null pointer gives null.
            node = nullptr;
        }
        if (!node) break;
    }
    return node ? node->fn_GetValueAsString() : u"<none>";
}

void SampleEcu::SetUpTestSuite() { s_database = new SampleDatabase(); }

void SampleEcu::TearDownTestSuite() {
    delete s_database;
    s_database = nullptr;
}

void SampleEcu::SetUp() {
    domain_ = "kvte2e" + std::to_string(getpid());
    // Set before the service and the simulator are created, as both have to meet on this domain.
    // The 1 replaces a value already in the environment.
    setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    ASSERT_EQ(s_database->LoadCode(), 0u);
    service = std::make_unique<CZovKVTService>(Zov::Platform::ExecutableFolder() / "passthru-iso");
}

void SampleEcu::TearDown() {
    // The engine goes first, then the simulator; the net's shared memory is removed only after
    // both are gone.
    service.reset();
    StopEcu();
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(SampleProject::kNet));
}

void SampleEcu::StartEcu(const std::string& table) {
    std::string error;
    auto parsed = Zov::EcuSim::ParseTable(table, error);
    // A failed assertion leaves only this function, so the calling test goes on; after a parse
    // error ecu_ keeps what it held before.
    ASSERT_TRUE(parsed) << error;
    ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*parsed));
    ASSERT_TRUE(ecu_->Start(error)) << error;
}

void SampleEcu::StopEcu() { ecu_.reset(); }

size_t SampleEcu::IndexOf(const std::u16string& shortName) {
    const auto& services = SampleProject::Services();
    for (size_t i = 0; i < services.size(); ++i) {
        const std::u16string& id = services[i].odxId;
        // The underscore check allows whole short names only: "ReadVin" matches
        // "BV_DemoEcu.DS_ReadVin", but "Vin" does not. The size comparison comes first so that the
        // index of the underscore cannot wrap below zero.
        if (id.size() > shortName.size() && id.compare(id.size() - shortName.size(), shortName.size(), shortName) == 0 &&
            id[id.size() - shortName.size() - 1] == u'_')
            return i;
    }
    ADD_FAILURE() << "no sample service " << Zov::Platform::Narrow(shortName);
    return 0;
}

KVTDataResponseList SampleEcu::Run(size_t index, const std::vector<Value>& values) {
    return Run(s_database->Service(SampleProject::Services().at(index).odxId), values);
}

KVTDataResponseList SampleEcu::Run(CZovODXService* odxService, const std::vector<Value>& values) {
    KVTDataResponseList responses;
    CZovKVTDataStructure request;
    for (const Value& value : values) {
        CZovKVTDataStructure* parent = &request;
        // Names before the last become nested structures and the last one the parameter, so a path
        // needs at least one name.
        for (size_t i = 0; i + 1 < value.path.size(); ++i) parent = parent->fn_CreateNewStructure(value.path[i]);
        parent->fn_CreateNewParameter(value.path.back(), value.text);
    }
    service->fn_ExecuteService(SampleProject::kNet, odxService, &request, responses, false, false, false, nullptr);
    return responses;
}

}  // namespace EndToEnd
