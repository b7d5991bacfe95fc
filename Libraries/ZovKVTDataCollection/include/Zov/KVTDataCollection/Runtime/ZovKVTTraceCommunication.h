#pragma once
// A trace connection: each trace text (500) of the client becomes the error log line "Runtime"
// followed by the text. A text stays one line (carriage returns, line feeds and other control
// characters are written as escapes) and is cut at kMaxTraceChars characters, so that a client
// cannot forge log lines or fill the disk with one message.

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <cstddef>
#include <string>

class CZovKVTTraceCommunication : public CZovKVTCommBase {
public:
    static constexpr size_t kMaxTraceChars = 4096;

    using CZovKVTCommBase::CZovKVTCommBase;
    ~CZovKVTTraceCommunication() override;
    void fn_OnTraceMessage(TraceMessage message) override;

    // The text as it goes into the log: "\r", "\n", "\t" and "\xNN" for control characters,
    // at most kMaxTraceChars characters of the client's text, then "..." when cut.
    static std::u16string EscapeTraceText(const std::u16string& text);
};
