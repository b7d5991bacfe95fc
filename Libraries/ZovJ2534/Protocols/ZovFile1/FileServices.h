#pragma once
// File objects and formatted input and output: services 1 to 8, 16, 17, 19, 20, 21 and 23.

#include "Channel.h"

namespace Zov::File1 {

void OpenFile(ServiceCall& call);           // 1
void CloseFile(ServiceCall& call);          // 2
void ReadFile(ServiceCall& call);           // 3
void WriteFile(ServiceCall& call);          // 4, 7, 8
void CheckFile(ServiceCall& call);          // 5
void OpenWithSettings(ServiceCall& call);   // 6
void SendAndReceive(ServiceCall& call);     // 16, 17, 23
void SendAndReceiveBySettings(ServiceCall& call);  // 19, 20
void CloseBySettings(ServiceCall& call);    // 21

}  // namespace Zov::File1
