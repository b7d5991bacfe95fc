#pragma once
// Settings files: services 9 to 12 on the platform's profile (INI) functions.

#include "Channel.h"

namespace Zov::File1 {

inline constexpr size_t kSettingsTextRequest = 3076;    // services 9 and 11
inline constexpr size_t kSettingsNumberRequest = 2056;  // services 10 and 12

void WriteSettingsText(ServiceCall& call);    // 9
void WriteSettingsNumber(ServiceCall& call);  // 10
void ReadSettingsText(ServiceCall& call);     // 11
void ReadSettingsNumber(ServiceCall& call);   // 12

}  // namespace Zov::File1
