#pragma once
// A trace connection: each trace text (500) of the client becomes the error log line "Runtime"
// followed by the text, whole. A text stays one line (carriage returns, line feeds and other
// control characters are written as escapes), so that a client cannot forge log lines.

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <string>

class CZovKVTTraceCommunication : public CZovKVTCommBase {
public:
    using CZovKVTCommBase::CZovKVTCommBase;
    ~CZovKVTTraceCommunication() override;
    void fn_OnTraceMessage(TraceMessage message) override;

    // The text as it goes into the log: "\r", "\n", "\t" and "\xNN" for control characters
    // (line and paragraph separators included); every other character as it is.
    static std::u16string EscapeTraceText(const std::u16string& text);
};
