#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <cstdio>

using namespace Zov::Platform;

namespace {

bool HeartbeatDisabled() {
    RegistryKey key;
    uint32_t value = 0;
    return key.Open(std::string_view(CZovKVTControlChannel::kHeartbeatKey)) == RegistryStatus::Success &&
           key.QueryDword(std::string_view(CZovKVTControlChannel::kDisableHeartbeatValue), value) ==
               RegistryStatus::Success &&
           value == 1;
}

}  // namespace

CZovKVTControlChannel::CZovKVTControlChannel(Zov::KVT::Communication::ISocketFactory* factory)
    : CZovKVTThreadChannel(factory) {}

CZovKVTControlChannel::~CZovKVTControlChannel() {
    if (GetSessionId() != 0) UnloadProject(false);
    fn_Disconnect();
}

void CZovKVTControlChannel::fn_OnStopDiagMessage() {
    SendSessionStopMessage();
    UnloadProject(true);
}

void CZovKVTControlChannel::OnClose(int error) {
    CZovKVTThreadChannel::OnClose(error);
    if (GetSessionId() != 0 && IsAccepting()) UnloadProject(true);
}

void CZovKVTControlChannel::RemoveApplication() {
    if (HeartbeatDisabled()) return;
    char line[64];
    std::snprintf(line, sizeof line, "Removing application %llX, ping timeout.",
                  static_cast<unsigned long long>(GetSessionId()));
    CZovKVTLog::Instance().fn_WriteLine(Utf8ToUtf16(line));
    fn_OnStopDiagMessage();
}

unsigned int CZovKVTControlChannel::GetChannelPriority(int64_t) { return 2; }

int CZovKVTControlChannel::UnloadProject(bool stop) {
    auto* control = dynamic_cast<CZovKVTControlConnectionManager*>(GetConnectionManager());
    if (!control) return 1;
    if (stop) SetAccepting(false);
    const int64_t session = GetSessionId();
    if (IZovKVTMain* main = control->GetMain()) {
        if (auto* data = main->GetDataConnectionManager()) data->CloseSessionChannels(session, true);
        if (auto* trace = main->GetTraceConnectionManager()) trace->RemoveSession(session);
        if (auto* error = main->GetErrorConnectionManager()) error->RemoveSession(session);
    }
    if (stop) control->RemoveSession(session);
    return 0;
}
