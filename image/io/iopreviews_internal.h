// What the parameter preview dialog's sources share beside the dialog's own header.
#pragma once

#include "image/io/dadiravio.h"
#include "image/model/iedefs.h"
#include "platform/rtl/Strings.h"

namespace iopreviews_detail {

// The file type each format page writes, and the page of each file type: one list
// for both ways.
struct PageType {
  TPreviewParamsItems page;
  Integer fileType;
};
inline constexpr PageType kPageTypes[] = {{ppTIFF, iofnTIFF}, {ppGIF, iofnGIF},  {ppJPEG, iofnJPEG},
                                          {ppPCX, iofnPCX},   {ppBMP, iofnBMP},  {ppPNG, iofnPNG},
                                          {ppTGA, iofnTGA},   {ppJ2000, iofnJP2}, {ppJ2000, iofnJ2K}};

// The file type a page writes (JPEG 2000: the code stream).
inline Integer PageFileType(TPreviewParamsItems page) {
  Integer type = 0;
  for (const PageType& t : kPageTypes)
    if (t.page == page) type = t.fileType;
  return type;
}

// A size in bytes as the dialog shows it.
inline AnsiString BytesText(Int64 n) { return IntToStr(n) + " bytes"; }

}  // namespace iopreviews_detail
