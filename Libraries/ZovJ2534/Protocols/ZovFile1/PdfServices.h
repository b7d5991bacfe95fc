#pragma once
// PDF form filling: services 32 (load) to 37 (lock all fields and save). One form at most per
// channel; forms are kept across the closing of their channel until service 36 closes them.

#include "Channel.h"

namespace Zov::File1 {

void PdfFormService(ServiceCall& call);  // 32 to 37

}  // namespace Zov::File1
