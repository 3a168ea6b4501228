// JPEG files whose IPTC block is replaced come from anywhere: the marker walk takes
// any bytes and either answers false with nothing written, or writes a copy in which
// the same injection changes nothing more (the resources kept, the one IPTC resource
// the new one, the block where it was put).
#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "image/formats/jpegfilt_edit.h"

namespace {
constexpr fuzzsupport::InvariantCheck Check("IPTC injection");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TMemoryStream in;
  fuzzsupport::Fill(in, data, size);
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 25, "keyword");
  TMemoryStream out;
  if (!IEJpegInjectIPTC(&in, &out, &iptc)) {
    Check(out.GetSize() == 0, "a failed injection wrote bytes");
    return 0;
  }
  Check(out.GetSize() > 0, "an injection wrote nothing");
  out.SetPosition(0);
  TMemoryStream again;
  Check(IEJpegInjectIPTC(&out, &again, &iptc), "an injected copy is refused");
  Check(again.GetSize() == out.GetSize() &&
            std::equal(static_cast<const Byte*>(out.Memory()),
                       static_cast<const Byte*>(out.Memory()) + out.GetSize(),
                       static_cast<const Byte*>(again.Memory())),
        "injecting the same IPTC again changed the copy");
  return 0;
}
