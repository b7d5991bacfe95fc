// A client of the runtime on the COM-style client library (Zov_DC): connects, runs four services
// of the sample database on the simulated sample ECU and prints what they decoded to.
//
//   ReadSampleEcu                 the runtime in this process (base port 0)
//   ReadSampleEcu --port 40000    a runtime at a base port, for example the one of scripts/run
//   ReadSampleEcu --broker        the runtime the broker names (ZOV_BROKER_PORT, 39999 by default)
//   ReadSampleEcu --help          the usage
//
// Exit code 0 when every service answered as the sample ECU does, 1 otherwise, 2 for arguments
// it does not take (with the usage). A failed connect is printed with the address it tried
// (docs/clients.md, "Troubleshooting a connection", says what each error means).

#include <Zov_DC/DataCollection.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Zov::DC;

namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

std::string TextOf(BSTR text) {
    std::string out = Narrow(BstrView(text));
    SysFreeString(text);
    return out;
}

// Takes over an error object: its code and text, or nothing when there is none.
std::string Describe(IError*& error) {
    if (!error) return {};
    EErrorCode code{};
    error->GetErrorCode(&code);
    BSTR info = nullptr;
    error->GetExtendedInformation(&info);
    const std::string text = "error " + std::to_string(int(code)) + ": " + TextOf(info);
    error->Release();
    error = nullptr;
    return text;
}

// A service as the runtime executes it: the database's service ID, the ODX file that holds it
// (a name in the runtime's ODX folder), the net, and the request values that differ from the
// database's (parameters by short name).
ComPtr<IServiceConfigured> Configure(const std::u16string& id,
                                     const std::vector<std::pair<std::u16string, std::u16string>>& values = {}) {
    auto request = ComPtr<CParamStruct>::Attach(CreateParamStructObject());
    request->SetShortName(Bstr(u"Request").Get());
    for (const auto& [name, value] : values) {
        auto param = ComPtr<CParamValue>::Attach(CreateParamValueObject());
        param->SetShortName(Bstr(name).Get());
        param->SetValue(Bstr(value).Get());
        request->AddParam(param.Get());
    }
    auto service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    service->SetID(Bstr(id).Get());
    service->SetParamRequest(request.Get());
    service->SetOdxFileName(Bstr(u"DemoEcu.odx").Get());
    service->SetNet(1);
    return ComPtr<IServiceConfigured>(service.Get());
}

// Prints every value below a parameter structure, fields item by item.
void PrintValues(IParamStruct* structure, const std::string& indent) {
    ULONG count = 0;
    structure->GetParamCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IParam> param;
        structure->GetParamByIndex(i, param.Out());
        if (!param) continue;
        BSTR name = nullptr;
        param->GetShortName(&name);
        const std::string shortName = TextOf(name);
        ComPtr<IParamValue> value;
        ComPtr<IParamStruct> nested;
        ComPtr<IParamField> field;
        ComPtr<IParamDTCDesc> dtcs;
        if (param.As(dtcs) == S_OK) {
            // Trouble codes: each with its code, as displayed, its text and level.
            std::printf("%s%s\n", indent.c_str(), shortName.c_str());
            ULONG found = 0;
            dtcs->GetParamDTCCount(&found);
            for (ULONG k = 0; k < found; ++k) {
                ComPtr<IParamDTC> dtc;
                dtcs->GetParamDTCByIndex(k, dtc.Out());
                if (!dtc) continue;
                BSTR dtcName = nullptr, display = nullptr, text = nullptr;
                ULONG code = 0, level = 0;
                dtc->GetShortName(&dtcName);
                dtc->GetTroubleCode(&code);
                dtc->GetDisplayTroubleCode(&display);
                dtc->GetText(&text);
                dtc->GetLevel(&level);
                const std::string inner = indent + "    ";
                std::printf("%s  %s\n", indent.c_str(), TextOf(dtcName).c_str());
                std::printf("%s$Trouble code = %lu\n", inner.c_str(), (unsigned long)code);
                std::printf("%s$Display trouble code = %s\n", inner.c_str(), TextOf(display).c_str());
                std::printf("%s$Text = %s\n", inner.c_str(), TextOf(text).c_str());
                std::printf("%s$Level = %lu\n", inner.c_str(), (unsigned long)level);
            }
        } else if (param.As(value) == S_OK) {
            BSTR text = nullptr, unit = nullptr;
            value->GetValue(&text);
            value->GetUnit(&unit);
            const std::string unitText = TextOf(unit);
            std::printf("%s%s = %s%s%s\n", indent.c_str(), shortName.c_str(), TextOf(text).c_str(),
                        unitText.empty() ? "" : " ", unitText.c_str());
        } else if (param.As(field) == S_OK) {
            ULONG items = 0;
            field->GetFieldItemCount(&items);
            for (ULONG k = 0; k < items; ++k) {
                ComPtr<IParamFieldItem> item;
                field->GetFieldItemByIndex(k, item.Out());
                std::printf("%s%s[%lu]\n", indent.c_str(), shortName.c_str(), (unsigned long)k);
                if (item) PrintValues(item.Get(), indent + "  ");
            }
        } else if (param.As(nested) == S_OK) {
            std::printf("%s%s\n", indent.c_str(), shortName.c_str());
            PrintValues(nested.Get(), indent + "  ");
        }
    }
}

// Executes once and prints the decoded responses; the ID of the first, or "" on an error.
std::string Run(IDataCollectionChannel* channel, IServiceConfigured* service) {
    BSTR id = nullptr;
    service->GetID(&id);
    std::printf("%s\n", TextOf(id).c_str());
    IError* error = nullptr;
    IServiceConfigured* executed = service;
    channel->ExecuteService(&executed, 2, 0, VARIANT_TRUE, &error);
    if (error) {
        std::printf("  %s\n", Describe(error).c_str());
        return {};
    }
    ULONG count = 0;
    service->GetResponseCount(&count);
    std::string first;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IResponse> response;
        service->GetResponseByIndex(i, response.Out());
        if (!response) continue;
        BSTR responseId = nullptr;
        response->GetID(&responseId);
        const std::string text = TextOf(responseId);
        if (first.empty()) first = text;
        std::printf("  response %s\n", text.c_str());
        ComPtr<IParamStruct> params;
        response->GetParamResponse(params.Out());
        if (params) PrintValues(params.Get(), "    ");
    }
    return first;
}

void PrintUsage(std::FILE* to, const char* program) {
    std::fprintf(to,
                 "usage: %s [--port <base port> | --broker | --help]\n"
                 "  (no argument)       run the runtime in this process (base port 0)\n"
                 "  --port <base port>  connect to a runtime at its base port (1 to 65530; scripts/run: 40000)\n"
                 "  --broker            ask the broker (ZOV_BROKER_PORT, 39999 by default) for the runtime\n"
                 "  --help, -h          print this and exit\n",
                 program);
}

// A whole decimal number from `low` to `high`, else nothing.
bool ParsePort(const char* text, long low, long high, LONG& port) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    port = LONG(value);
    return true;
}

// The port the broker listens on, as the client library reads it for Connect at the default base
// port: ZOV_BROKER_PORT when it is a port number, else 39999.
LONG BrokerPort() {
    LONG port = 39999;
    if (const char* setting = std::getenv("ZOV_BROKER_PORT")) ParsePort(setting, 1, 65535, port);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    LONG basePort = 0;
    bool broker = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout, argv[0]);
            return 0;
        }
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc && basePort == 0 && !broker) {
            // A runtime occupies six ports from its base port.
            if (!ParsePort(argv[++i], 1, 65530, basePort)) {
                std::fprintf(stderr, "%s: --port takes a base port from 1 to 65530, not \"%s\"\n", argv[0], argv[i]);
                PrintUsage(stderr, argv[0]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--broker") == 0 && basePort == 0 && !broker) {
            broker = true;
        } else {
            std::fprintf(stderr, "%s: unexpected argument \"%s\"\n", argv[0], argv[i]);
            PrintUsage(stderr, argv[0]);
            return 2;
        }
    }

    auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    IError* error = nullptr;
    const LONG customer = 7;
    std::string tried;  // where the connect went, printed beside its error
    if (broker) {
        // The default base port asks the broker for the newest runtime of the customer.
        tried = "the broker at 127.0.0.1:" + std::to_string(BrokerPort());
        collection->Connect(Bstr(u"127.0.0.1").Get(), customer, IDataCollectionImpl::kDefaultBasePort, &error);
    } else if (basePort == 0) {
        tried = "the in-process runtime (localhost, base port 0)";
        collection->ConnectEx(Bstr(u"localhost").Get(), customer, Bstr(u"").Get(), 0, &error);  // in process
    } else {
        // Straight to a runtime's base port (a port other than 40000 would do that through Connect).
        tried = "127.0.0.1:" + std::to_string(basePort);
        collection->ConnectToRuntime(u"127.0.0.1", uint32_t(customer), unsigned(basePort), &error);
    }
    if (error) {
        std::printf("connect to %s: %s\n", tried.c_str(), Describe(error).c_str());
        return 1;
    }
    ComPtr<IDataCollectionChannel> channel;
    collection->GetNewDataCollectionChannel(channel.Out());
    if (!channel) {
        std::printf("no data collection channel\n");
        return 1;
    }

    bool asExpected = true;
    const auto expect = [&](const std::string& got, const char* response) {
        if (got != response) {
            std::printf("  expected response %s\n", response);
            asExpected = false;
        }
    };
    expect(Run(channel.Get(), Configure(u"BV_DemoEcu.DS_ReadVin").Get()), "BV_DemoEcu.PR_ReadVin");
    expect(Run(channel.Get(), Configure(u"BV_DemoEcu.DS_ReadEcuStatus").Get()), "BV_DemoEcu.PR_ReadEcuStatus");
    expect(Run(channel.Get(), Configure(u"BV_DemoEcu.DS_ReadDtcByStatusMask", {{u"DtcStatusMask", u"255"}}).Get()),
           "BV_DemoEcu.PR_ReadDtcByStatusMask");
    // The ECU refuses "Default" with a negative response (requestOutOfRange): an answer, not an error.
    expect(Run(channel.Get(), Configure(u"BV_DemoEcu.DS_WriteStartupSession", {{u"StartupSession", u"Default"}}).Get()),
           "BV_DemoEcu.NR_General");

    channel->Disconnect();
    channel.Reset();
    collection->Disconnect();
    return asExpected ? 0 : 1;
}
