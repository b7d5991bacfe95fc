// Construction, socket ownership, sending and the byte helpers of a protocol connection.
#include "KVTComProtocollState.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Socket/SocketErrors.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace Zov::Socket;

size_t Zov::KVT::CommLayer::MaxMessageSizeSetting() {
    const char* text = std::getenv("ZOV_KVT_MAX_MESSAGE_BYTES");
    if (!text || !*text) return kDefaultMaxMessageSize;
    uint64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end || value < 1024 || value > (uint64_t(1) << 30)) return kDefaultMaxMessageSize;
    return size_t(value);
}

namespace {
constexpr int kSendAttemptsPerChunk = 50;
constexpr int kSocketBufferSize = 8192;
}  // namespace

KVTComProtocoll::KVTComProtocoll(Zov::KVT::Communication::ISocketFactory* factory)
    : m_receive(std::make_shared<ReceiveState>()) {
    if (factory) CreateSocket(factory);
}

KVTComProtocoll::~KVTComProtocoll() {
    if (m_status != eSocketNotConnected && m_pSocket) {
        m_pSocket->AsyncSelect(0);
        m_pSocket->Close();
    }
    m_status = eSocketNotConnected;
    {
        std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
        m_receive->kept.clear();
        m_receive->kept.shrink_to_fit();
        m_receive->needed = 0;
    }
    m_receive.reset();
    ReleaseSocket();
}

size_t KVTComProtocoll::GetKeptByteCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
    return m_receive->kept.size();
}

void KVTComProtocoll::ReleaseSocket() {
    ISocketAsync* socket = m_pSocket;
    m_pSocket = nullptr;
    delete socket;
}

void KVTComProtocoll::CreateSocket(Zov::KVT::Communication::ISocketFactory* factory) {
    if (m_status != eSocketNotConnected && m_pSocket) {
        m_pSocket->AsyncSelect(0);
        m_pSocket->Close();
    }
    m_status = eSocketNotConnected;
    ReleaseSocket();
    {
        // Bytes of the previous connection's stream must not prefix the new one's.
        std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
        m_receive->kept.clear();
        m_receive->needed = 0;
    }
    if (!factory) return;
    m_pSocket = factory->CreateSocketAsync();
    if (!m_pSocket) return;
    m_receiveSize = kReceiveSize;
    const int noDelay = 1;
    const int bufferSize = kSocketBufferSize;
    m_pSocket->SetSockOpt(TCP_NODELAY, &noDelay, sizeof noDelay, IPPROTO_TCP);
    m_pSocket->SetSockOpt(SO_SNDBUF, &bufferSize, sizeof bufferSize, SOL_SOCKET);
    m_pSocket->SetSockOpt(SO_RCVBUF, &bufferSize, sizeof bufferSize, SOL_SOCKET);
    m_pSocket->SetEventHandler(this);
}

int KVTComProtocoll::fn_Disconnect() {
    if (m_pSocket) {
        m_pSocket->AsyncSelect(0);
        m_pSocket->Close();
    }
    m_status = eSocketNotConnected;
    return 0;
}

void KVTComProtocoll::OnClose(int) {
    if (m_pSocket) m_pSocket->Close();
    m_status = eSocketNotConnected;
    // An incomplete message can no longer be completed.
    std::lock_guard<std::recursive_mutex> guard(m_receive->lock);
    m_receive->kept.clear();
    m_receive->kept.shrink_to_fit();
    m_receive->needed = 0;
}

int KVTComProtocoll::send(const void* data, int length, int flags) {
    if (!m_pSocket || !data || length < 1) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        int fruitless = 0;
        for (;;) {
            const int result = m_pSocket->Send(bytes + sent, length - sent, flags);
            if (result > 0) {
                sent += result;
                break;
            }
            const bool full = result == 0 || (result == SOCKET_ERROR && GetLastSocketError() == WSAEWOULDBLOCK);
            if (!full) return -1;
            // A peer that takes nothing for this long is not reading; give up rather than stall
            // the sending thread (the caller learns it from -1).
            if (++fruitless >= kSendAttemptsPerChunk) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return sent;
}

int64_t KVTComProtocoll::fn_getLongFromByteArray(const uint8_t* bytes, int64_t offset) {
    return int64_t(Zov::Platform::LoadBE64(bytes + offset));
}

void KVTComProtocoll::SetByteArrayFromLong(uint8_t* buffer, int64_t offset, int64_t value) {
    Zov::Platform::StoreLE64(buffer + offset, uint64_t(value));
}

void KVTComProtocoll::SetByteArrayFromString(uint8_t* buffer, int64_t offset, const std::u16string& text) {
    uint8_t* p = buffer + offset;
    for (char16_t unit : text) {
        Zov::Platform::StoreLE16(p, uint16_t(unit));
        p += 2;
    }
}

std::u16string KVTComProtocoll::fn_readUTF16StringFromBuffer(const uint8_t* bytes, int64_t offset, int64_t byteCount) {
    if (byteCount <= 0) return {};
    std::u16string text(size_t(byteCount / 2), u'\0');
    const uint8_t* p = bytes + offset;
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(Zov::Platform::LoadLE16(p + 2 * i));
    return text;
}

void KVTComProtocoll::SetByteArrayFromArray(uint8_t* buffer, int64_t offset, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(buffer + offset, bytes.data(), bytes.size());
}

void KVTComProtocoll::fn_readByteArrayFromBuffer(const uint8_t* bytes, int64_t offset, int64_t length,
                                                 std::vector<uint8_t>& array) {
    if (length <= 0) {
        array.clear();
        return;
    }
    array.assign(bytes + offset, bytes + offset + length);
}

// Handlers: nothing by default; the runtime's connections override what they serve.
void KVTComProtocoll::fn_OnServiceCountMessage(ServiceCountMessage) {}
void KVTComProtocoll::fn_OnChangePageMessage(ChangePageMessage) {}
void KVTComProtocoll::fn_OnStartDiagMessage(StartDiagMessage) {}
void KVTComProtocoll::fn_OnStopDiagMessage() {}
void KVTComProtocoll::fn_OnStartProgramMessage(StartProgramMessage) {}
void KVTComProtocoll::fn_OnTraceMessage(TraceMessage) {}
void KVTComProtocoll::fn_OnSocketCloseMessage() {}
bool KVTComProtocoll::OnSessionStart(int64_t, int64_t) { return true; }
void KVTComProtocoll::OnStartDiagSessionExMessage(const StartDiagSessionExMessage&) {}
bool KVTComProtocoll::OnDataSessionStartExMessage(const DataSessionStartExMessage&) { return true; }
void KVTComProtocoll::OnOdxStructureMessage(const OdxStructureMessage&) {}
void KVTComProtocoll::OnRequestOdxStructureMessage(const RequestOdxStructureMessage&) {}
void KVTComProtocoll::OnServiceStopCyclicMessage(const ServiceStopCyclicMessage&) {}
void KVTComProtocoll::OnSuggestOdxStructureMessage(SuggestOdxStructureMessage&) {}
void KVTComProtocoll::OnLoadFileMessage(const LoadFileMessage&) {}
void KVTComProtocoll::OnRequestIdentity(const IdentityRequestMessage&) {}
void KVTComProtocoll::OnPing(const PingMessage&) {}
void KVTComProtocoll::OnChannelStayOpen(const ChannelStayOpenMessage&) {}
void KVTComProtocoll::OnQueryEcuVariant(const QueryEcuVariantMessage&) {}
void KVTComProtocoll::OnGenerateTexttableMapping(const GenerateTexttableMappingMessage&) {}
