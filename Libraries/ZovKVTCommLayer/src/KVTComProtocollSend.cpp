// Writers of the messages the server sends: little-endian integers, UTF-16LE texts, one buffer of
// the exact size per message, one send per message.
#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>

using namespace Zov::KVT::CommLayer;

namespace {

// The 8-byte messages go out from the stack.
struct IdOnlyMessage {
    // The direction passed here picks the byte order, so the same id is laid out differently from
    // one the client sends. The int64 fills all 8 bytes, leaving none uninitialised.
    explicit IdOnlyMessage(int64_t id) { StoreInt64(bytes, id, kServerToClient); }
    uint8_t bytes[8];
};

}  // namespace

int KVTComProtocoll::SendServiceStopCyclicMessage() {
    const IdOnlyMessage message(MessageId::ServiceStopCyclic);
    return send(message.bytes, sizeof message.bytes, 0);
}

int KVTComProtocoll::SendQueryEcuVariantResponseMessage(const QueryEcuVariantMessageResponse& message) {
    return send(Encode(kServerToClient, message));
}

// The same message type is also read from the client; only the direction constant separates the
// two encodings, so it must stay kServerToClient here.
int KVTComProtocoll::SendGenerateTexttableMappingMessage(const GenerateTexttableMappingMessage& message) {
    return send(Encode(kServerToClient, message));
}

// Sends the tree depth first, each parent before its children: a root with children A and B, where
// A has a child A1, goes out as root, A, A1, B. The result is that of the root's own send, not a
// total.
int KVTComProtocoll::fn_SendStdResponseMessage(const StdResponseMessage& message, bool secondBytes) {
    const int result = send(Encode(kServerToClient, message, secondBytes));
    if (result < 0) return result;
    for (const StdResponseMessage& child : message.children) {
        // A failure at any depth returns -1 through every level above and the remaining siblings
        // are not sent; messages already sent are not taken back.
        if (fn_SendStdResponseMessage(child, secondBytes) < 0) return -1;
    }
    return result;
}

int KVTComProtocoll::SendEndResponseMessage(bool last) {
    return send(EncodeEndResponse(kServerToClient, last));
}

int KVTComProtocoll::SendPageLoadMessage() {
    const IdOnlyMessage message(MessageId::PageLoad);
    return send(message.bytes, sizeof message.bytes, 0);
}

// The result is 0 whatever send returns, so callers cannot detect a failed send from it.
int KVTComProtocoll::fn_SendErrorMessage(const ErrorMessage& message) {
    send(Encode(kServerToClient, message));
    return 0;
}

int KVTComProtocoll::SendSessionStartMessage(int64_t session) {
    return send(EncodeSessionStart(kServerToClient, MessageId::SessionStart, SessionStartMessage{session}));
}

// Towards the client this message is the id alone, while the client's message with this id also
// carries a session and a value.
int KVTComProtocoll::SendDataSessionStartMessage() {
    const IdOnlyMessage message(MessageId::DataSessionStart);
    return send(message.bytes, sizeof message.bytes, 0);
}

int KVTComProtocoll::SendSessionStopMessage() {
    const IdOnlyMessage message(MessageId::SessionStop);
    return send(message.bytes, sizeof message.bytes, 0);
}

int KVTComProtocoll::SendSocketCloseMessage() {
    const IdOnlyMessage message(MessageId::SocketClose);
    return send(message.bytes, sizeof message.bytes, 0);
}

int KVTComProtocoll::SendOdxStructureMessage(const OdxStructureMessage& message) {
    return send(Encode(kServerToClient, message));
}

// The count comes from the same list the loop walks, so head and items agree; an empty list sends
// just the head with 0.
int KVTComProtocoll::SendOdxStructureCountMessage(const OdxStructureCountMessage& message) {
    int sum = send(EncodeOdxStructureCountHead(kServerToClient, int64_t(message.items.size())));
    for (const OdxStructureMessage& item : message.items) sum += SendOdxStructureMessage(item);
    return sum;
}

int KVTComProtocoll::SendUseOdxStructureMessage(const UseOdxStructureMessage& message) {
    return send(Encode(kServerToClient, message));
}

int KVTComProtocoll::SendLoadFileMessage(const LoadFileMessage& message) {
    return send(Encode(kServerToClient, message));
}

int KVTComProtocoll::SendIdentityResponseMessage(const IdentityResponseMessage& message) {
    return send(Encode(kServerToClient, message));
}

int KVTComProtocoll::SendPongMessage() {
    const IdOnlyMessage message(MessageId::Pong);
    return send(message.bytes, sizeof message.bytes, 0);
}
