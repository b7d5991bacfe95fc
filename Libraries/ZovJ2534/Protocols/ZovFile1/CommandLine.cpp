/*
 * Chooses the command line of a program and cuts such a line into words. SplitCommandLine reads
 * the program name first, where a backslash is an ordinary character, then the arguments, where
 * backslashes before a quote are counted. ProgramCommandLine puts the setup's path in quotes
 * because a blank in it would otherwise end the program name.
 */
#include "CommandLine.h"

namespace Zov::File1 {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> words;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return words;

    // The program name.
    std::u16string word;
    bool quoted = false;
    for (; i < n; ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsBlank(c)) break;
        word.push_back(c);
    }
    words.push_back(std::move(word));

    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i == n) break;
        word.clear();
        quoted = false;
        while (i < n) {
            size_t slashes = 0;
            while (i < n && line[i] == u'\\') {
                ++slashes;
                ++i;
            }
            // Three backslashes and a quote give one backslash and a literal quote; two give one
            // backslash, and the quote switches grouping.
            if (i < n && line[i] == u'"') {
                word.append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    word.push_back(u'"');
                } else if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    word.push_back(u'"');
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            // No quote follows here, so the backslashes are kept as they are.
            word.append(slashes, u'\\');
            if (i == n || (!quoted && IsBlank(line[i]))) break;
            word.push_back(line[i]);
            ++i;
        }
        // A pair of quotes alone still makes a word, an empty one.
        words.push_back(std::move(word));
    }
    return words;
}

std::u16string ProgramCommandLine(std::u16string_view fromRequest, const ChannelSetup& setup) {
    if (!fromRequest.empty()) return std::u16string(fromRequest);
    if (setup.programPath.empty()) return {};
    std::u16string line = u"\"" + setup.programPath + u"\"";
    if (!setup.arguments.empty()) line += u" " + setup.arguments;
    return line;
}

}  // namespace Zov::File1
