// What the parameter preview dialog's sources share beside the dialog's own header.
#pragma once

#include "image/model/iedefs.h"
#include "platform/rtl/Strings.h"

namespace iopreviews_detail {

// A size in bytes as the dialog shows it.
inline AnsiString BytesText(Int64 n) { return IntToStr(n) + " bytes"; }

}  // namespace iopreviews_detail
