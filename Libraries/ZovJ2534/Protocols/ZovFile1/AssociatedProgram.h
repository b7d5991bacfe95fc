#pragma once
// Service 18: is a program registered for a file extension (a key of the class root) and is its
// file there? Looks up only; opens and starts nothing.

#include "Channel.h"

namespace Zov::File1 {

// The class root of the settings registry.
inline constexpr std::u16string_view kClassRoot = u"SOFTWARE\\Classes\\";

// The program path of an open command: cut behind the first quote that a space follows (unless
// it is the first character), every quote made a space, blanks trimmed.
std::u16string ProgramOfCommand(std::u16string_view command);

void CheckAssociatedProgram(ServiceCall& call);

}  // namespace Zov::File1
