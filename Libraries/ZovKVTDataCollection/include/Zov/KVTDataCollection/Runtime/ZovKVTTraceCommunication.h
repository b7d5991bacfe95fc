#pragma once
// A trace connection: each trace text (500) of the client becomes the error log line "Runtime"
// followed by the text.

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

class CZovKVTTraceCommunication : public CZovKVTCommBase {
public:
    using CZovKVTCommBase::CZovKVTCommBase;
    ~CZovKVTTraceCommunication() override;
    void fn_OnTraceMessage(TraceMessage message) override;
};
