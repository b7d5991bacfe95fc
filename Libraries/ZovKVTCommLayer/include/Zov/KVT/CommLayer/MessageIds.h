/*
 * Names the numbers that tell a reader which layout follows. They are the wire format itself, so
 * client and server must agree on each value; with no length prefix, a wrong id also loses the
 * start of the next message.
 */
#pragma once
// Ids of the client/server message protocol. Every message starts with its 64-bit id.

#include <cstdint>

namespace Zov::KVT::CommLayer::MessageId {

inline constexpr int64_t ServiceCount = 100;
inline constexpr int64_t StdService = 101;
inline constexpr int64_t ChangePage = 105;
inline constexpr int64_t StartDiag = 106;
inline constexpr int64_t StopDiag = 107;
inline constexpr int64_t StartProgram = 108;
// Shares its record and decoder with 101, which lacks the extended fields and options.
inline constexpr int64_t StdServiceEx = 109;
inline constexpr int64_t ServiceStopCyclic = 110;
inline constexpr int64_t QueryEcuVariant = 150;
inline constexpr int64_t QueryEcuVariantResponse = 151;
inline constexpr int64_t GenerateTexttableMapping = 152;
inline constexpr int64_t StdResponse = 200;
inline constexpr int64_t EndResponse = 201;
inline constexpr int64_t PageLoad = 204;
inline constexpr int64_t StartDiagSessionEx = 205;
inline constexpr int64_t Error = 400;
inline constexpr int64_t Trace = 500;
inline constexpr int64_t SessionStart = 600;
inline constexpr int64_t ErrorSessionStart = 601;
// Two layouts share this id: a client sends session and value after it, the server the id alone.
inline constexpr int64_t DataSessionStart = 602;
inline constexpr int64_t TraceSessionStart = 603;
inline constexpr int64_t SessionStop = 604;
inline constexpr int64_t SocketClose = 605;
inline constexpr int64_t DataSessionStartEx = 606;
inline constexpr int64_t ChannelStayOpen = 607;
inline constexpr int64_t OdxStructure = 700;
inline constexpr int64_t RequestOdxStructure = 701;
// A 16-byte head holding a count; the 700 messages follow, each with its own id.
inline constexpr int64_t OdxStructureCount = 702;
inline constexpr int64_t SuggestOdxStructure = 703;
inline constexpr int64_t UseOdxStructure = 704;
inline constexpr int64_t LoadFile = 750;
inline constexpr int64_t RequestKVT_DC = 800;
inline constexpr int64_t ResponseKVT_DC = 801;
inline constexpr int64_t IdentityRequest = 802;
inline constexpr int64_t IdentityResponse = 803;
inline constexpr int64_t Ping = 900;
inline constexpr int64_t Pong = 901;
inline constexpr int64_t DataUnit = 1000;
// Replaces 1000 in a response only when second bytes are asked for and the unit has them.
inline constexpr int64_t DataUnitWithSecondBytes = 1001;

}  // namespace Zov::KVT::CommLayer::MessageId
