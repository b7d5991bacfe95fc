#pragma once
// Services of the sample database (samples/odx) executed by the engine through the whole real
// bus stack: ZOV00132, ZovProt and Zov15765 (copied beside the test program into passthru-iso,
// as an installation has them), the CAN driver and a virtual CAN net, to the ECU simulator
// answering from the sample's table (samples/ecusim). Each test program run uses a CAN domain
// of its own so parallel runs do not meet on the bus.

#include "EndToEnd/SampleProject.h"

#include "EcuSimulator.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>
#include <Zov/Platform/SharedLibrary.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace EndToEnd {

const std::filesystem::path& SamplesFolder();
// The text of a file of samples/ecusim.
std::string SampleTable(const std::string& fileName);
// The hardware 1 table; the hardware 2 table is its overlay in front of it.
std::string Hardware1Table();
std::string Hardware2Table();

// The sample ODX database, loaded once per test program.
class SampleDatabase {
public:
    SampleDatabase();
    uint32_t LoadCode() const { return m_loadCode; }
    CZovODXDiagLayerContainer* Container() const;
    // The service of an ODX id of the project (base or ECU variant); null when none.
    CZovODXService* Service(const std::u16string& odxId) const;

private:
    std::unique_ptr<CZovODXFile> m_file;
    uint32_t m_loadCode = 0;
};

// A request parameter value by short-name path (top-level names are plain parameters).
struct Value {
    std::vector<std::u16string> path;
    std::u16string text;
};

// The engine error a call throws, or nullopt.
struct Thrown {
    std::string kind;
    uint32_t code = 0;
    std::u16string text;
};
std::optional<Thrown> ErrorOf(const std::function<void()>& call);

// The value text at a path of short names in a response's first data structure; a number in
// the path picks that structure of a field. "<none>" when the path leads nowhere.
std::u16string ValueAt(const CZovKVTDataResponse& response, const std::vector<std::u16string>& path);

class SampleEcu : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The simulated ECU, in this process, answering from `table`.
    void StartEcu(const std::string& table);
    void StopEcu();

    // Runs the project's service (index into SampleProject::Services()) with the values.
    KVTDataResponseList Run(size_t service, const std::vector<Value>& values = {});
    KVTDataResponseList Run(CZovODXService* odxService, const std::vector<Value>& values = {});

    static size_t IndexOf(const std::u16string& shortName);

    static inline SampleDatabase* s_database = nullptr;
    std::string domain_;
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
    std::unique_ptr<CZovKVTService> service;
};

}  // namespace EndToEnd
