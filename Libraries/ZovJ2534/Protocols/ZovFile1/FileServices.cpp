#include "FileServices.h"

#include "FileCodes.h"
#include "FormatReader.h"
#include "FormatWriter.h"
#include "LocalTime.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace Zov::File1 {
namespace {

using Zov::Platform::LoadLE32;

constexpr size_t kPathUnits = 1023;
constexpr size_t kWriteFormatEnd = 264;   // write and read formats of 4, 7, 8, 16, 17, 23 end here
constexpr size_t kSendTextAt = 264;       // text to send of 16, 17, 23
constexpr size_t kSettingsFormatAt = 28;  // read format of 19, 20
constexpr size_t kSettingsTextAt = 284;   // text to send of 19, 20
constexpr size_t kReadFormatUnits = 2047;
constexpr size_t kReadUnits = 2047;
constexpr size_t kLongestText = 2000;
// A text value of the write services ends before this byte of the request, or it is empty.
constexpr size_t kTextValueEnd = 4096;
// Bytes of a line kept when it is read: room for more than kLongestText characters in UTF-8, so a
// line cut here is too long whatever its characters.
constexpr size_t kLineBytesKept = 4 * (kLongestText + 1);
constexpr uint32_t kTextTooLong = 0xC;    // (no name) line read longer than 2000 characters
constexpr uint32_t kShortInterval = 100;
constexpr uint32_t kLongInterval = 2000;
constexpr uint32_t kSerialTotalTimeout = 100;

std::atomic<uint32_t> gNextHandle{1};

// A UTF-16 text of the request from byte `from`, zero-terminated before byte `end` (clipped to
// the request); nullopt when there is no zero in that range or it holds more than `maxUnits`.
std::optional<std::u16string> TerminatedText(std::span<const uint8_t> request, size_t from, size_t end,
                                             size_t maxUnits) {
    Zov::Platform::Utf16Field field = Zov::Platform::ReadUtf16Field(request, from, end > from ? end - from : 0);
    if (!field.terminated || field.text.size() > maxUnits) return std::nullopt;
    return std::move(field.text);
}

// The request as a whole (the id included), so that offsets read as the services name them.
std::span<const uint8_t> Whole(const ServiceCall& call) { return {call.body.data() - 4, call.body.size() + 4}; }

FileObject* ByHandle(Channel& channel, uint32_t handle) {
    for (auto& f : channel.files)
        if (f->handle == handle) return f.get();
    return nullptr;
}

FileObject* BySettings(Channel& channel, const SerialSettings& settings) {
    for (auto& f : channel.files)
        if (f->serial && f->serial->Settings().SamePort(settings)) return f.get();
    return nullptr;
}

// A client's path written the Windows way: '\' separates folders as '/' does.
std::string Path8(std::u16string_view path) { return Zov::Platform::ToNativePath(path).string(); }

bool Readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Mode 6: "_YYYYMMDD_hhmmss" between the name and its last four characters.
std::u16string TimeStamped(std::u16string_view path) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto t = LocalTimeRecord(now);
    const std::u16string stamp = Zov::Platform::Format(u"_%04d%02d%02d_%02d%02d%02d", t[0], t[1], t[3], t[4], t[5], t[6]);
    const size_t cut = path.size() >= 4 ? path.size() - 4 : 0;
    return std::u16string(path.substr(0, cut)) + stamp + std::u16string(path.substr(cut));
}

// Opens a file object and appends it to the channel's list; the result code (0 on success).
uint32_t OpenObject(Channel& channel, uint32_t mode, std::u16string_view path, const SerialSettings* settings,
                    uint32_t& handle) {
    handle = 0;
    auto object = std::make_unique<FileObject>();
    if (mode == 255) {
        if (!settings) return kUndefinedMode;
        object->serial = std::make_unique<SerialPort>(*settings);
        if (!object->serial->Open()) return kNegResponse;
    } else {
        const char* text = nullptr;
        switch (mode) {
            case 1: text = "r"; break;
            case 2: text = "w"; break;
            case 3: text = "r+"; break;
            case 4: text = "a"; break;
            case 5: text = "a+"; break;
            case 6: text = "w"; break;
            default: return kUndefinedMode;
        }
        const std::string name = Path8(mode == 6 ? TimeStamped(path) : std::u16string(path));
        if ((mode == 1 || mode == 3) && !Readable(name)) return kNegResponse;
        object->stream.reset(name.empty() ? nullptr : std::fopen(name.c_str(), text));
        if (!object->stream) return kErrorOnExecuting;
    }
    object->handle = NextFileHandle();
    handle = object->handle;
    channel.files.push_back(std::move(object));
    return 0;
}

void CloseObject(Channel& channel, FileObject* object) {
    for (auto it = channel.files.begin(); it != channel.files.end(); ++it)
        if (it->get() == object) {
            channel.files.erase(it);
            return;
        }
}

// Output of the write services: Latin-1 to a serial port (with its zero once a format asked for
// it), UTF-8 to a file, flushed.
bool Output(FileObject& object, const FormattedText& formatted) {
    object.sendZero = object.sendZero || formatted.appendZero;
    if (object.serial) {
        std::string bytes = Zov::Platform::Narrow(formatted.text);
        if (object.sendZero) bytes.push_back('\0');
        return object.serial->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    const std::string bytes = Zov::Platform::Utf16ToUtf8(formatted.text);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), object.stream.get()) == bytes.size();
    return std::fflush(object.stream.get()) == 0 && ok;
}

// Reads one text (a line of a file, an answer of a serial port) and parses it into the answer.
uint32_t ReadAndParse(FileObject& object, std::u16string_view format, ZovRetriggerEvent* retrigger,
                      Zov::Platform::ByteWriter& values) {
    std::u16string text;
    if (object.serial) {
        // "%b" reads a serial port's answer as it came.
        const bool binary = format.find(u"%b") != std::u16string_view::npos;
        std::vector<uint8_t> bytes;
        object.serial->Read(bytes, kReadUnits, kSerialTotalTimeout, retrigger);
        if (binary) {
            values.Bytes(bytes);
            return 0;
        }
        if (bytes.empty()) return kEndOfFile;
        for (uint8_t b : bytes) {
            if (b == '\r')
                text += u" \\r";
            else if (b == '\n')
                text += u"\\n";
            else
                text.push_back(char16_t(b));
        }
    } else {
        // The line is taken whole, however long: the next read begins with the next line.
        std::string line;
        bool any = false, cut = false;
        for (int c = 0; (c = std::fgetc(object.stream.get())) != EOF;) {
            any = true;
            if (line.size() < kLineBytesKept)
                line.push_back(char(c));
            else
                cut = true;
            if (c == '\n') break;
        }
        if (!any) return kEndOfFile;
        if (cut) return ProtFamilyCode(kFamily, kTextTooLong);
        // Read as a text stream: a line that ends in CR LF ends in a line feed alone.
        if (line.ends_with("\r\n")) line.erase(line.size() - 2, 1);
        text = Zov::Platform::Utf8ToUtf16(line);
    }
    if (text.size() > kLongestText) return ProtFamilyCode(kFamily, kTextTooLong);
    ParseValues(format, text, values);
    return 0;
}

// Answer {id, result, values..., 0}; the call fails when the result is not 0 and `failOnError`.
void AnswerWithValues(ServiceCall& call, uint32_t result, const Zov::Platform::ByteWriter& values, bool failOnError) {
    call.answer.U32(call.id);
    call.answer.U32(Number(result));
    if (result == 0) call.answer.Bytes(values.Data());
    call.answer.U32(0);
    if (failOnError && result != 0) call.result = kNegResponse;
}

// The text is sent first; the read format (nullopt: not terminated within its field) counts
// only for the read that follows.
void SendThenRead(ServiceCall& call, FileObject* object, const std::optional<std::u16string>& format,
                  std::u16string_view text) {
    Zov::Platform::ByteWriter values;
    if (!object) return AnswerWithValues(call, kFileNotOpened, values, true);
    const bool longWait = call.id == 17 || call.id == 20;
    if (object->serial) object->serial->SetIntervalTimeout(longWait ? kLongInterval : kShortInterval);
    std::vector<uint8_t> value(text.size() * 2 + 2, 0);
    for (size_t i = 0; i < text.size(); ++i) Zov::Platform::StoreLE16(value.data() + 2 * i, uint16_t(text[i]));
    const std::optional<FormattedText> formatted = FormatValues(u"%s", value, true);
    if (!formatted || !Output(*object, *formatted)) return AnswerWithValues(call, kErrorOnExecuting, values, true);
    if (call.id == 23) return AnswerWithValues(call, 0, values, true);
    if (!format) return AnswerWithValues(call, kStringMismatch, values, true);
    const uint32_t result = ReadAndParse(*object, *format, call.retrigger, values);
    AnswerWithValues(call, result, values, true);
}

// The text to send: from `at` to its zero; a text without one before byte 4096 of the request
// is empty, as every text value of the write services.
std::u16string SendText(std::span<const uint8_t> request, size_t at) {
    return TerminatedText(request, at, kTextValueEnd, kTextValueEnd).value_or(std::u16string());
}

}  // namespace

uint32_t NextFileHandle() {
    uint32_t h = gNextHandle.fetch_add(1);
    if (h == 0) h = gNextHandle.fetch_add(1);
    return h;
}

void OpenFile(ServiceCall& call) {
    const auto request = Whole(call);
    const uint32_t mode = LoadLE32(request.data() + 4);
    const std::optional<std::u16string> path = call.Text(4, kPathUnits);
    uint32_t handle = 0;
    const uint32_t result = path ? OpenObject(call.channel, mode, *path, nullptr, handle) : kErrorOnExecuting;
    call.answer.U32(1);
    call.answer.U32(handle);
    call.answer.U32(Number(result));
    call.answer.U32(0);
}

void OpenWithSettings(ServiceCall& call) {
    const auto request = Whole(call);
    const uint32_t mode = LoadLE32(request.data() + 4);
    std::optional<SerialSettings> settings;
    if (request.size() >= 8 + SerialSettings::kSize) settings = SerialSettings::Read(request.data() + 8);
    uint32_t handle = 0;
    const uint32_t result = OpenObject(call.channel, mode, u"", settings ? &*settings : nullptr, handle);
    call.answer.U32(6);
    call.answer.U32(handle);
    call.answer.U32(Number(result));
    call.answer.U32(0);
}

void CloseFile(ServiceCall& call) {
    FileObject* object = ByHandle(call.channel, LoadLE32(call.body.data()));
    if (object) CloseObject(call.channel, object);
    call.answer.U32(2);
    call.answer.U32(object ? 0 : Number(kFileNotOpened));
    call.answer.U32(0);
}

void CloseBySettings(ServiceCall& call) {
    const auto request = Whole(call);
    FileObject* object = nullptr;
    if (request.size() >= 4 + SerialSettings::kSize)
        object = BySettings(call.channel, SerialSettings::Read(request.data() + 4));
    if (object) CloseObject(call.channel, object);
    call.answer.U32(21);
    call.answer.U32(object ? 0 : Number(kFileNotOpened));
    call.answer.U32(0);
    if (!object) call.result = kNegResponse;
}

void CheckFile(ServiceCall& call) {
    const std::optional<std::u16string> path = call.Text(0, kPathUnits);
    const std::string name = path ? Path8(*path) : std::string();
    const uint32_t result = !name.empty() && Readable(name) ? 0 : kNegResponse;
    call.answer.U32(5);
    call.answer.U32(Number(result));
    call.answer.U32(0);
}

void WriteFile(ServiceCall& call) {
    const auto request = Whole(call);
    auto answer = [&](uint32_t result) {
        call.answer.U32(call.id);
        call.answer.U32(Number(result));
        call.answer.U32(0);
    };
    FileObject* object = ByHandle(call.channel, LoadLE32(request.data() + 4));
    if (!object) return answer(kFileNotOpened);
    const std::optional<std::u16string> format = TerminatedText(request, 8, kWriteFormatEnd, kWriteFormatEnd);
    if (!format) return answer(kStringMismatch);
    const std::span<const uint8_t> values =
        request.size() > kWriteFormatEnd ? request.subspan(kWriteFormatEnd) : std::span<const uint8_t>();
    const size_t textBytes = request.size() >= kTextValueEnd ? kTextValueEnd - kWriteFormatEnd : values.size();
    std::optional<FormattedText> formatted = FormatValues(*format, values, call.id != 8, textBytes);
    if (!formatted) return answer(kNegResponse);  // the value data end before a conversion's value
    if (call.id == 7) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto t = LocalTimeRecord(now);
        formatted->text =
            Zov::Platform::Format(u"%04d/%02d/%02d %02d:%02d:%02d", t[0], t[1], t[3], t[4], t[5], t[6]) + formatted->text;
    }
    answer(Output(*object, *formatted) ? 0 : kErrorOnExecuting);
}

void ReadFile(ServiceCall& call) {
    const auto request = Whole(call);
    Zov::Platform::ByteWriter values;
    FileObject* object = ByHandle(call.channel, LoadLE32(request.data() + 4));
    if (!object) return AnswerWithValues(call, kFileNotOpened, values, false);
    const std::optional<std::u16string> format = TerminatedText(request, 8, request.size(), kReadFormatUnits);
    if (!format) return AnswerWithValues(call, kStringMismatch, values, false);
    const uint32_t result = ReadAndParse(*object, *format, call.retrigger, values);
    AnswerWithValues(call, result, values, false);
}

void SendAndReceive(ServiceCall& call) {
    const auto request = Whole(call);
    FileObject* object = ByHandle(call.channel, LoadLE32(request.data() + 4));
    SendThenRead(call, object, TerminatedText(request, 8, kWriteFormatEnd, kWriteFormatEnd),
                 SendText(request, kSendTextAt));
}

void SendAndReceiveBySettings(ServiceCall& call) {
    const auto request = Whole(call);
    const uint32_t mode = LoadLE32(request.data() + 4);
    const SerialSettings settings = SerialSettings::Read(request.data() + 8);
    FileObject* object = BySettings(call.channel, settings);
    if (!object) {
        uint32_t handle = 0;
        if (OpenObject(call.channel, mode, u"", &settings, handle) != 0) {
            Zov::Platform::ByteWriter none;
            return AnswerWithValues(call, kFileNotOpened, none, true);
        }
        object = ByHandle(call.channel, handle);
    }
    SendThenRead(call, object, TerminatedText(request, kSettingsFormatAt, kWriteFormatEnd, kWriteFormatEnd),
                 SendText(request, kSettingsTextAt));
}

}  // namespace Zov::File1
