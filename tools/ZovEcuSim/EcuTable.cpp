/*
 * Reads the text of a table into settings and rules, and picks the answers to a request from them.
 * ParseTable goes line by line: a "set" line changes a setting, another line becomes a rule whose
 * answers ParseAnswer reads one at a time. The first bad line ends the parse, so no half-read
 * table gets out. AnswersTo then searches the rules in the order of the text and counts their
 * uses, which makes the table change as it is asked.
 */
#include "EcuTable.h"

#include "Zov/J2534/DiagAnswer.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace Zov::EcuSim {
namespace {

constexpr uint8_t kServiceNotSupported = 0x11;  // the refusal of a request no rule matches

std::string Trim(std::string_view s) {
    // The carriage return is cut too, so that lines ending in CR LF read the same as others.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Blanks are dropped before the digits are paired, so "22 F1 90" and "22F190" give the same bytes.
// An empty text gives no bytes and is no error here; the callers decide whether that is allowed.
std::optional<Bytes> ParseHex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\t') digits += c;
    if (digits.size() % 2) return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t v = 0;
        const auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
        // Without the check of p, "1G" would pass as 1, since from_chars stops at the first
        // character that is no digit.
        if (ec != std::errc{} || p != digits.data() + i + 2) return std::nullopt;
        out.push_back(v);
    }
    return out;
}

// The whole text must be a number: an empty text, a sign, a "0x" in front or a value beyond 32
// bits gives nothing.
std::optional<uint32_t> ParseNumber(std::string_view text, int base) {
    uint32_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// More repetitions of one answer than a test needs are a typing error.
constexpr uint32_t kMaxTimes = 1000;

// False for an unknown name or a bad value. The field may already be changed by then, which does
// no harm as ParseTable gives up the whole table. Mind the base: "bs 14" is 14, but "stmin 14" is
// 0x14, or 20.
bool ApplySetting(Settings& s, const std::string& name, const std::string& value) {
    auto dec = [&](uint32_t& out) { auto v = ParseNumber(value, 10); return v ? (out = *v, true) : false; };
    auto hex = [&](uint32_t& out) { auto v = ParseNumber(value, 16); return v ? (out = *v, true) : false; };
    auto byte = [&](std::optional<uint8_t>& out, const char* off) {
        if (value == off) return out.reset(), true;
        auto v = ParseNumber(value, 16);
        return v && *v <= 0xFF ? (out = uint8_t(*v), true) : false;
    };
    uint32_t n = 0;
    if (name == "net") return dec(s.net);
    if (name == "baud") return dec(s.baud);
    if (name == "rx") return hex(s.rxId) && s.rxId <= 0x1FFFFFFF;
    if (name == "tx") return hex(s.txId) && s.txId <= 0x1FFFFFFF;
    if (name == "ids29") return dec(n) && n <= 1 && ((s.ids29 = n == 1), true);
    if (name == "ext") return byte(s.addressByte, "none");
    if (name == "pad") return byte(s.padding, "exact");
    if (name == "bs") return dec(n) && n <= 0xFF && ((s.blockSize = uint8_t(n)), true);
    if (name == "stmin") return hex(n) && n <= 0xFF && ((s.stmin = uint8_t(n)), true);
    if (name == "fcdelay") return dec(s.fcDelayMs);
    if (name == "fcwait") return dec(s.fcWaits);
    if (name == "kline") return byte(s.klineAddress, "none");
    return false;
}

// One answer of a list, and how many times it is sent.
std::optional<Answer> ParseAnswer(std::string text, uint32_t& times) {
    Answer a;
    times = 1;
    text = Trim(text);
    // Takes modifiers off the end, last one first: "62 F1 90 !drop=2 !times=3" gives times 3, then
    // drop 2, and leaves "62 F1 90". If one is given twice, the leftmost wins.
    while (true) {
        const auto bang = text.rfind('!');
        if (bang == std::string::npos) break;
        const std::string mod = Trim(text.substr(bang + 1));
        text = Trim(text.substr(0, bang));
        const auto eq = mod.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const auto v = ParseNumber(mod.substr(eq + 1), 10);
        // Zero is refused, as a frame number of 0 means no fault to the simulator.
        if (!v || *v == 0) return std::nullopt;
        if (mod.substr(0, eq) == "drop") a.dropFrame = *v;
        else if (mod.substr(0, eq) == "seq") a.badSeqFrame = *v;
        else if (mod.substr(0, eq) == "cut") a.cutAfterFrame = *v;
        else if (mod.substr(0, eq) == "times" && *v <= kMaxTimes) times = *v;
        else if (mod.substr(0, eq) == "gap") a.frameGapMs = *v;
        else if (mod.substr(0, eq) == "sum") a.checksumOffset = uint8_t(*v);
        else return std::nullopt;
    }
    // "@50 62 F1 90" gives a delay of 50 ms and leaves "62 F1 90". The number must follow the '@'
    // directly.
    if (!text.empty() && text[0] == '@') {
        const auto space = text.find_first_of(" \t");
        const auto v = ParseNumber(text.substr(1, space == std::string::npos ? std::string::npos : space - 1), 10);
        if (!v) return std::nullopt;
        a.delayMs = *v;
        text = space == std::string::npos ? std::string() : Trim(text.substr(space));
    }
    if (text == "-") {
        a.silent = true;
        return a;
    }
    auto data = ParseHex(text);
    // 4095 is the longest message that the 12-bit length of an ISO-TP first frame can announce.
    if (!data || data->empty() || data->size() > 4095) return std::nullopt;
    a.data = std::move(*data);
    return a;
}

}  // namespace

// The first matching rule with uses left wins, so a special case must stand above a general one. A
// rule with uses 1 answers once; the next same request falls through to a later rule, or to the
// refusal. A uses of 0 sets no limit.
std::vector<Answer> Table::AnswersTo(const Bytes& request) {
    for (Rule& r : rules) {
        const bool match = r.prefix ? request.size() >= r.request.size() &&
                                          std::equal(r.request.begin(), r.request.end(), request.begin())
                                    : request == r.request;
        if (!match || (r.uses != 0 && r.used >= r.uses)) continue;
        ++r.used;
        return r.answers;
    }
    Answer refusal;
    // A request 22 F1 90 is refused with the negative response id, 22 and 11; an empty request has
    // 0 in the place of its service.
    refusal.data = {Zov::J2534::kNegativeResponseSid, request.empty() ? uint8_t{0} : request[0], kServiceNotSupported};
    return {refusal};
}

std::optional<Table> ParseTable(std::string_view text, std::string& error) {
    Table table;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A '#' starts a comment anywhere in a line. Empty lines and comments still count in the
        // line number of an error.
        const auto hash = line.find('#');
        line = Trim(hash == std::string::npos ? line : line.substr(0, hash));
        if (line.empty()) continue;
        auto fail = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        };
        if (line.rfind("set ", 0) == 0) {
            std::istringstream words(line.substr(4));
            std::string name, value, extra;
            if (!(words >> name >> value) || (words >> extra) || !ApplySetting(table.settings, name, value))
                return fail("bad setting");
            continue;
        }
        // The '=' of a request modifier (`!uses=<n>`) is not the one between request and answers.
        auto eq = line.find('=');
        // In "22 F1 90 !uses=2 = 62 F1 90" the first '=' belongs to the modifier, so the search
        // goes on behind it. The test for 5 keeps eq - 5 from wrapping below zero.
        if (eq != std::string::npos && eq >= 5 && line.compare(eq - 5, 5, "!uses") == 0) eq = line.find('=', eq + 1);
        if (eq == std::string::npos) return fail("expected '<request> = <answers>'");
        Rule rule;
        std::string request = Trim(line.substr(0, eq));
        if (const auto bang = request.find('!'); bang != std::string::npos) {
            const std::string mod = Trim(request.substr(bang + 1));
            const auto uses = mod.rfind("uses=", 0) == 0 ? ParseNumber(mod.substr(5), 10) : std::nullopt;
            if (!uses || *uses == 0) return fail("bad request modifier");
            rule.uses = *uses;
            request = Trim(request.substr(0, bang));
        }
        // "22*" matches each request that begins with 22. A lone "*" has no bytes and matches
        // every request, so rules below it are reached only when its uses have run out.
        if (!request.empty() && request.back() == '*') {
            rule.prefix = true;
            request.pop_back();
        }
        auto bytes = ParseHex(request);
        if (!bytes || (bytes->empty() && !rule.prefix)) return fail("bad request bytes");
        rule.request = std::move(*bytes);
        std::string answers = line.substr(eq + 1);
        std::istringstream parts(answers);
        for (std::string part; std::getline(parts, part, ',');) {
            uint32_t times = 1;
            auto answer = ParseAnswer(part, times);
            if (!answer) return fail("bad answer");
            // The answer is stored as that many copies, so its delay and faults apply to each of
            // them anew.
            rule.answers.insert(rule.answers.end(), times, *answer);
        }
        if (rule.answers.empty()) return fail("no answer (use '-' for silence)");
        table.rules.push_back(std::move(rule));
    }
    return table;
}

}  // namespace Zov::EcuSim
