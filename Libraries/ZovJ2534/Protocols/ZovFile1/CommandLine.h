#pragma once
// Command lines as the original platform's programs receive them: one text that the started
// program splits into its arguments. Here the library splits it by the same rules and starts
// the program with the argument vector, without a shell.

#include "ChannelSetup.h"

#include <string>
#include <string_view>
#include <vector>

namespace Zov::File1 {

// Splits by the C run time's rules of the original platform:
// - the program name (first word) ends at a blank outside quotes; quotes in it only group;
// - later words are separated by blanks (space, tab) outside quotes; 2n backslashes before a
//   quote give n backslashes and the quote groups; 2n+1 give n backslashes and a literal
//   quote; backslashes elsewhere are literal; inside quotes "" is a literal quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The command line of services 0 and 24: the request's own, else the setup's program path in
// quotes followed by a space and its arguments (when there are any); empty when neither.
std::u16string ProgramCommandLine(std::u16string_view fromRequest, const ChannelSetup& setup);

}  // namespace Zov::File1
