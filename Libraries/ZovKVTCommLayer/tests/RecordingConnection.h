/*
 * Drives the protocol class over a ScriptedSocket and keeps what its handlers were given. Receive
 * queues bytes on the socket and signals the connection; each handler the protocol then calls
 * encodes its message again in client byte order and passes it to Record, which appends it to
 * handled and then runs afterHandled. Closes, refusals and abandoned sends go to lists of their
 * own. The optional callbacks let a test answer a session start, react to a socket close message
 * or throw in the middle of a dispatch.
 */
#pragma once
// A protocol connection that records every handled message as (id, the message encoded again the
// way a client writes it), so tests can compare what was dispatched with what was sent.

#include "ScriptedSocket.h"

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace CL = Zov::KVT::CommLayer;

// The defaulted comparison covers id and bytes, so two whole vectors of Handled can be compared
// with ==. A field that was decoded wrongly shows up as different bytes.
struct Handled {
    int64_t id;
    std::vector<uint8_t> bytes;
    bool operator==(const Handled&) const = default;
};

class RecordingConnection : public KVTComProtocoll {
public:
    // The base class is constructed before the member socket, so factory.last is read after the
    // base has had its chance to create a socket. The pointer is copied: a second connection made
    // from the same factory changes factory.last but not this socket.
    explicit RecordingConnection(ScriptedSocketFactory& factory) : KVTComProtocoll(&factory), socket(factory.last) {}

    using KVTComProtocoll::CloseSocket;
    using KVTComProtocoll::GetSendBacklog;
    using KVTComProtocoll::HoldSends;
    using KVTComProtocoll::SetSendBacklogLimit;

    // Used for scripting and inspection; this class does not delete it.
    ScriptedSocket* socket;
    std::vector<size_t> abandoned;  // bytes given up by each OnSendAbandoned
    std::vector<Handled> handled;
    std::vector<int> closes;  // errors of OnClose calls
    std::vector<e_ReceiveRefusal> refusals;  // of OnReceiveRefused calls
    // Called after each handled message is recorded (a test may throw from it).
    std::function<void(int64_t id)> afterHandled;
    // Decides what both session start handlers return to the protocol; while it is unset they
    // return true.
    std::function<bool(int64_t session, int64_t value)> sessionStart;
    std::function<void()> socketClose;
    ServiceCountMessage lastServiceCount;
    QueryEcuVariantMessage lastQuery;

    // Feeds bytes and delivers one receive notification per chunk.
    void Receive(const std::vector<uint8_t>& bytes) {
        // The chunk queues behind any that are still unread. An empty vector is queued too, and
        // the socket's Receive then returns 0 for it.
        socket->Feed(bytes);
        OnReceive(0);
    }

    void OnSendAbandoned(size_t waiting) override { abandoned.push_back(waiting); }
    void OnReceiveRefused(e_ReceiveRefusal why) override { refusals.push_back(why); }
    void OnClose(int error) override {
        // Recorded before the base class acts on the close, which still has to run here.
        closes.push_back(error);
        KVTComProtocoll::OnClose(error);
    }

    void fn_OnServiceCountMessage(ServiceCountMessage m) override {
        // Encoded before the move below, which may leave m without its items. If afterHandled
        // throws, the message is already in handled but lastServiceCount keeps its earlier value.
        Record(CL::MessageId::ServiceCount, CL::Encode(CL::kClientToServer, m));
        lastServiceCount = std::move(m);
    }
    void fn_OnChangePageMessage(ChangePageMessage m) override {
        Record(CL::MessageId::ChangePage, CL::Encode(CL::kClientToServer, m));
    }
    void fn_OnStartDiagMessage(StartDiagMessage m) override {
        Record(CL::MessageId::StartDiag, CL::Encode(CL::kClientToServer, m));
    }
    void fn_OnStopDiagMessage() override {
        Record(CL::MessageId::StopDiag, CL::EncodeIdOnly(CL::kClientToServer, CL::MessageId::StopDiag));
    }
    void fn_OnStartProgramMessage(StartProgramMessage m) override {
        Record(CL::MessageId::StartProgram, CL::Encode(CL::kClientToServer, m));
    }
    void fn_OnTraceMessage(TraceMessage m) override { Record(CL::MessageId::Trace, CL::Encode(CL::kClientToServer, m)); }
    void fn_OnSocketCloseMessage() override {
        Record(CL::MessageId::SocketClose, CL::EncodeIdOnly(CL::kClientToServer, CL::MessageId::SocketClose));
        // Runs after the record and after afterHandled, so a throw from afterHandled skips it.
        if (socketClose) socketClose();
    }
    bool OnSessionStart(int64_t session, int64_t value) override {
        // Every start that arrives here is recorded in the form that carries a value, whichever id
        // came over the wire. Session 123 with value 0 gives the bytes of EncodeDataSessionStart
        // for 123 and 0.
        Record(CL::MessageId::SessionStart, CL::EncodeDataSessionStart(CL::kClientToServer, session, value));
        return sessionStart ? sessionStart(session, value) : true;
    }
    void OnStartDiagSessionExMessage(const StartDiagSessionExMessage& m) override {
        Record(CL::MessageId::StartDiagSessionEx, CL::Encode(CL::kClientToServer, m));
    }
    bool OnDataSessionStartExMessage(const DataSessionStartExMessage& m) override {
        Record(CL::MessageId::DataSessionStartEx, CL::Encode(CL::kClientToServer, m));
        // Shares the callback with OnSessionStart; the fixed value -1 marks a start that came
        // through this handler.
        return sessionStart ? sessionStart(m.session, -1) : true;
    }
    void OnOdxStructureMessage(const OdxStructureMessage& m) override {
        Record(CL::MessageId::OdxStructure, CL::Encode(CL::kClientToServer, m));
    }
    void OnRequestOdxStructureMessage(const RequestOdxStructureMessage& m) override {
        Record(CL::MessageId::RequestOdxStructure, CL::Encode(CL::kClientToServer, m));
    }
    void OnServiceStopCyclicMessage(const ServiceStopCyclicMessage&) override {
        // Just the id is recorded, so the content of the message plays no part in a comparison.
        Record(CL::MessageId::ServiceStopCyclic,
               CL::EncodeIdOnly(CL::kClientToServer, CL::MessageId::ServiceStopCyclic));
    }
    void OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& m) override {
        Record(CL::MessageId::SuggestOdxStructure, CL::Encode(CL::kClientToServer, m));
    }
    void OnLoadFileMessage(const LoadFileMessage& m) override {
        Record(CL::MessageId::LoadFile, CL::Encode(CL::kClientToServer, m));
    }
    void OnRequestIdentity(const IdentityRequestMessage&) override {
        Record(CL::MessageId::IdentityRequest, CL::EncodeIdOnly(CL::kClientToServer, CL::MessageId::IdentityRequest));
    }
    void OnPing(const PingMessage&) override {
        Record(CL::MessageId::Ping, CL::EncodeIdOnly(CL::kClientToServer, CL::MessageId::Ping));
    }
    void OnChannelStayOpen(const ChannelStayOpenMessage&) override {
        Record(CL::MessageId::ChannelStayOpen, CL::EncodeIdOnly(CL::kClientToServer, CL::MessageId::ChannelStayOpen));
    }
    void OnQueryEcuVariant(const QueryEcuVariantMessage& m) override {
        Record(CL::MessageId::QueryEcuVariant, CL::Encode(CL::kClientToServer, m));
        lastQuery = m;
    }
    void OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& m) override {
        Record(CL::MessageId::GenerateTexttableMapping, CL::Encode(CL::kClientToServer, m));
    }

private:
    void Record(int64_t id, std::vector<uint8_t> bytes) {
        // Stored before the callback runs, so a message whose callback throws still counts as
        // handled.
        handled.push_back({id, std::move(bytes)});
        if (afterHandled) afterHandled(id);
    }
};
