// Services per second through the COM client against the raw message protocol, in the same run
// and against the same simulated sample ECU (ReadEcuStatus, 22 F1A0, answer checked):
// - RawProtocol: the end-to-end benchmark's client over TCP (100 with one 109 by the sample
//   project's service id, 200 and 201 read and checked).
// - ComClientTcp: a data collection object connected directly to the same kind of runtime over
//   TCP; each round trip is one ExecuteService of a configured service, its answer decoded into
//   response and parameter objects and the value read from them.
// - ComClientInProcess: the same with the runtime hosted in this process (base port 0).
// The client should cost little: ComClientTcp close to RawProtocol.

#include "../EndToEnd/RoundTrips.h"
#include "../EndToEnd/SampleEcu.h"

#include "EndToEnd/TcpChain.h"
#include "Zov/TestSupport/RuntimeFolders.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov_DC/DataCollection.h>
#include <Zov_DC/DiagLayer.h>
#include <Zov_DC/Service.h>

#include <ZovKVTOdxReader/ZovODXFile.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace DcClientBench {
namespace {

using EndToEndBench::RoundTripClient;
using namespace Zov::DC;

// Set up during static initialisation, and Setting's constructor uses it, so Setting::Get() must
// not be called from another file's static initialiser.
const std::filesystem::path kSamples = ZOV_SAMPLES_DIR;
constexpr uint32_t kNet = 1;

// Stores the message and returns false, so that a failing step can report and leave in one return
// statement.
bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// The runtime's settings and the simulated sample ECU, for the whole program.
class Setting {
public:
    // The first Open() of either client builds the setting; later clients share the same ECU.
    static Setting& Get() {
        static Setting setting;
        return setting;
    }
    bool Running() const { return ecu_.Running(); }
    const std::string& Error() const { return ecu_.Error(); }

private:
    // The body sets the registry variable and the folder paths before any runtime starts, because
    // both clients ask for the setting first in Open(). setenv copies its text and, with 1 as last
    // argument, replaces a value that is already set.
    Setting() : ecu_("dc", 500000, false) {
        setenv("ZOV_REGISTRY", registry_.Path().c_str(), 1);
        Zov::TestSupport::SetRuntimeFolderPaths(kSamples / "odx", kSamples / "projects");
    }
    EndToEndBench::SampleEcu ecu_;  // kept for the whole program
    // ZOV_REGISTRY names this folder, so it has to live as long as the setting.
    Zov::TestSupport::TempFolder registry_;
};

// The baseline: a session on its own TCP runtime, without COM objects. It checks for the same
// value as ComClient, so the two figures compare equal work.
class RawClient : public RoundTripClient {
public:
    bool Open(std::string& error) override {
        if (!Setting::Get().Running()) return Fail(error, "ECU: " + Setting::Get().Error());
        runtime_ = std::make_unique<EndToEnd::TcpRuntime>();
        if (!runtime_->Started()) return Fail(error, "runtime: " + runtime_->StartError());
        session_ = std::make_unique<EndToEnd::SampleSession>(*runtime_);
        if (!session_->Ready()) return Fail(error, "session: " + session_->Failure());
        // One checked round trip ends the opening, so a wrong answer is reported as a failure to
        // open rather than in the middle of the measurement.
        return RoundTrip(error);
    }
    bool RoundTrip(std::string& error) override {
        const EndToEnd::Outcome outcome = session_->Execute(EndToEnd::ServiceId(4));
        // Demands exactly one response and compares the value as text: "12.34" would fail against
        // "12.340000".
        if (outcome.responses.size() != 1 || outcome.Value(1004204) != u"12.340000")
            return Fail(error, "runtime: " + EndToEnd::Describe(outcome));
        return true;
    }
    // The session was built on *runtime_, so it has to go first.
    ~RawClient() override {
        session_.reset();
        runtime_.reset();
    }

private:
    std::unique_ptr<EndToEnd::TcpRuntime> runtime_;
    std::unique_ptr<EndToEnd::SampleSession> session_;
};

// Runs the same configured service either against a separate TCP runtime or against one hosted in
// this process; inProcess_ makes the choice. Open() prepares the service once, and each
// RoundTrip() executes that same object again and reads the answer out of it.
class ComClient : public RoundTripClient {
public:
    explicit ComClient(bool inProcess) : inProcess_(inProcess) {}
    // Tears down from the user to the provider: channel, connection, collection, and the runtime
    // last, so that Disconnect() still has its peer. After an Open() that failed early collection_
    // is null, hence the test; in-process, runtime_ is null and its reset does nothing.
    ~ComClient() override {
        channel_.Reset();
        if (collection_) collection_->Disconnect();
        collection_.Reset();
        runtime_.reset();
    }
    bool Open(std::string& error) override {
        if (!Setting::Get().Running()) return Fail(error, "ECU: " + Setting::Get().Error());
        if (!Configure(error)) return false;
        // Port 0 stays in place for the in-process case and selects the runtime inside this
        // process; the TCP case replaces it with the control port of the runtime just started.
        LONG port = 0;
        if (!inProcess_) {
            runtime_ = std::make_unique<EndToEnd::TcpRuntime>();
            if (!runtime_->Started()) return Fail(error, "runtime: " + runtime_->StartError());
            port = runtime_->Control();
        }
        collection_ = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        IError* failure = nullptr;
        collection_->Connect(Bstr(inProcess_ ? u"localhost" : u"127.0.0.1").Get(), 7, port, &failure);
        // An error object handed out through the pointer belongs to the caller, so each failure
        // path releases it before returning.
        if (failure) {
            failure->Release();
            return Fail(error, "connect failed");
        }
        collection_->GetNewDataCollectionChannel(channel_.Out());
        if (!channel_) return Fail(error, "no channel");
        return RoundTrip(error);
    }
    bool RoundTrip(std::string& error) override {
        // A plain pointer without a reference of its own: service_ keeps the object alive during
        // the call, which takes the address of s as an array of one.
        IServiceConfigured* s = service_.Get();
        IError* failure = nullptr;
        channel_->ExecuteService(&s, 2, 0, -1, &failure);
        if (failure) {
            Bstr info;
            failure->GetExtendedInformation(info.Out());
            failure->Release();
            const std::u16string text = info.Str();
            return Fail(error, "execution: " + std::string(text.begin(), text.end()));
        }
        ComPtr<IResponse> response;
        // The answer is read from the service object that was passed in. Each following step runs
        // only if the one before gave an object, so a missing response, parameter or member leaves
        // text empty and ends in the single comparison below.
        service_->GetResponseByIndex(0, response.Out());
        ComPtr<IParamStruct> root;
        if (response) response->GetParamResponse(root.Out());
        ComPtr<IParam> status;
        if (root) root->GetParamByShortName(Bstr(u"EcuStatus").Get(), status.Out());
        ComPtr<IParamStruct> members;
        // The parameter is asked for its structure interface, as SupplyVoltage is a member of
        // EcuStatus; further down the member is asked for its value interface in the same way.
        if (status) status.As(members);
        ComPtr<IParam> voltage;
        if (members) members->GetParamByShortName(Bstr(u"SupplyVoltage").Get(), voltage.Out());
        ComPtr<IParamValue> value;
        if (voltage) voltage.As(value);
        Bstr text;
        if (value) value->GetValue(text.Out());
        if (text.View() != u"12.340000") return Fail(error, "wrong answer");
        return true;
    }

private:
    // Loads the sample database, finds ReadEcuStatus in it and fills a configured service from it.
    // This happens once, in Open(), so no round trip pays for loading.
    bool Configure(std::string& error) {
        const std::string odx = (kSamples / "odx" / "DemoEcu.odx").string();
        if (file_.Load(std::u16string(odx.begin(), odx.end()), u"", false) != 0) return Fail(error, "sample database");
        container_ = ComPtr<CDiagLayerContainer>::Attach(CreateDiagLayerContainerObject());
        COdxLoadContext context;
        IError* failure = nullptr;
        container_->LoadFromOdx(file_.GetDiagLayerContainer().Get(), 0, &context, &failure, nullptr);
        if (failure) {
            failure->Release();
            return Fail(error, "COM objects of the database");
        }
        ULONG layers = 0;
        container_->GetDiagLayerCount(&layers);
        ComPtr<IService> source;
        // Stops at the first layer that knows the service; layers without it leave source null and
        // the search goes on.
        for (ULONG i = 0; i < layers && !source; ++i) {
            ComPtr<IDiagLayer> layer;
            container_->GetDiagLayerByIndex(i, layer.Out());
            if (layer) layer->GetServiceByID(Bstr(u"BV_DemoEcu.DS_ReadEcuStatus").Get(), source.Out());
        }
        if (!source) return Fail(error, "no ReadEcuStatus");
        service_ = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
        Bstr id;
        source->GetID(id.Out());
        service_->SetID(id.Get());
        ComPtr<IParamStruct> request;
        source->GetParamRequest(request.Out());
        if (request) service_->SetParamRequest(request.Get());
        ULONG responses = 0;
        source->GetResponseCount(&responses);
        // Hands over every response the database defines for the service, so that an answer has
        // response objects to be decoded into.
        for (ULONG i = 0; i < responses; ++i) {
            ComPtr<IResponse> response;
            source->GetResponseByIndex(i, response.Out());
            service_->AddResponse(response.Get());
        }
        // Only the bare file name: the folder is the samples' odx folder, which Setting gave to
        // the runtime and from which the database was loaded above.
        service_->SetOdxFileName(Bstr(u"DemoEcu.odx").Get());
        service_->SetNet(kNet);
        return true;
    }

    bool inProcess_;
    // Declared before container_, which is filled from it, so the file is destroyed after the
    // container.
    CZovODXFile file_;
    ComPtr<CDiagLayerContainer> container_;
    ComPtr<CServiceConfigured> service_;
    std::unique_ptr<EndToEnd::TcpRuntime> runtime_;
    ComPtr<CDataCollection> collection_;
    ComPtr<IDataCollectionChannel> channel_;
};

void BM_RawProtocol(benchmark::State& state) {
    RawClient client;
    EndToEndBench::MeasureRoundTrips(state, client);
}
// Wall-clock time is needed because the answer is produced outside the calling thread; that
// thread's processor time would leave the waiting out.
BENCHMARK(BM_RawProtocol)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ComClientTcp(benchmark::State& state) {
    ComClient client(false);
    EndToEndBench::MeasureRoundTrips(state, client);
}
BENCHMARK(BM_ComClientTcp)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ComClientInProcess(benchmark::State& state) {
    // Differs from BM_ComClientTcp only in this flag, so the gap between the two figures is the
    // cost of the TCP connection and the separately started runtime.
    ComClient client(true);
    EndToEndBench::MeasureRoundTrips(state, client);
}
BENCHMARK(BM_ComClientInProcess)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace DcClientBench
