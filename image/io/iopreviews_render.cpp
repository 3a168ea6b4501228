// The parameter preview dialog: the preview rendering and the writing back.
#include "image/io/iopreviews.h"

#include "image/io/dadiravio.h"
#include "image/io/iopreviews_internal.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc_basic.h"
#include "image/proc/dadiravproc_component.h"
#include "platform/rtl/Strings.h"

namespace {

// The options a page of the dialog decides, from the working values w into p: what
// OK and "Apply" write back, and what a preview renders with.
void CopyPageOptions(TPreviewParamsItems kind, const TIOParamsVals& w, TIOParamsVals& p) {
  // Copies only the fields the page edits, so OK, "Apply" and the preview leave every other
  // format's settings in p alone. Every kind but JPEG also carries BitsPerSample, and all of those
  // but GIF also carry SamplesPerPixel, because their colour lists set the depth. A kind not
  // listed here, such as ppALL, copies nothing.
  switch (kind) {
    case ppJPEG:
      p.JPEG_Quality = w.JPEG_Quality;
      p.JPEG_ColorSpace = w.JPEG_ColorSpace;
      p.JPEG_DCTMethod = w.JPEG_DCTMethod;
      p.JPEG_OptimalHuffman = w.JPEG_OptimalHuffman;
      p.JPEG_Smooth = w.JPEG_Smooth;
      p.JPEG_Progressive = w.JPEG_Progressive;
      break;
    case ppTIFF:
      p.TIFF_LZWCompFunc = w.TIFF_LZWCompFunc;
      p.TIFF_LZWDecompFunc = w.TIFF_LZWDecompFunc;
      p.TIFF_Compression = w.TIFF_Compression;
      p.TIFF_ImageIndex = w.TIFF_ImageIndex;
      p.TIFF_PhotometInterpret = w.TIFF_PhotometInterpret;
      p.TIFF_XPos = w.TIFF_XPos;
      p.TIFF_YPos = w.TIFF_YPos;
      p.TIFF_DocumentName = w.TIFF_DocumentName;
      p.TIFF_ImageDescription = w.TIFF_ImageDescription;
      p.TIFF_PageName = w.TIFF_PageName;
      p.TIFF_PageNumber = w.TIFF_PageNumber;
      p.TIFF_PageCount = w.TIFF_PageCount;
      p.SamplesPerPixel = w.SamplesPerPixel;
      p.BitsPerSample = w.BitsPerSample;
      break;
    case ppGIF:
      p.GIF_LZWCompFunc = w.GIF_LZWCompFunc;
      p.GIF_LZWDecompFunc = w.GIF_LZWDecompFunc;
      p.GIF_ImageIndex = w.GIF_ImageIndex;
      p.GIF_XPos = w.GIF_XPos;
      p.GIF_YPos = w.GIF_YPos;
      p.GIF_DelayTime = w.GIF_DelayTime;
      p.GIF_FlagTranspColor = w.GIF_FlagTranspColor;
      p.GIF_TranspColor = w.GIF_TranspColor;
      p.GIF_Interlaced = w.GIF_Interlaced;
      p.GIF_Background = w.GIF_Background;
      p.BitsPerSample = w.BitsPerSample;
      break;
    case ppBMP:
      p.BMP_Compression = w.BMP_Compression;
      p.BitsPerSample = w.BitsPerSample;
      p.SamplesPerPixel = w.SamplesPerPixel;
      break;
    case ppPCX:
      p.PCX_Compression = w.PCX_Compression;
      p.BitsPerSample = w.BitsPerSample;
      p.SamplesPerPixel = w.SamplesPerPixel;
      break;
    case ppPNG:
      p.BitsPerSample = w.BitsPerSample;
      p.SamplesPerPixel = w.SamplesPerPixel;
      p.PNG_Background = w.PNG_Background;
      p.PNG_Interlaced = w.PNG_Interlaced;
      p.PNG_Filter = w.PNG_Filter;
      p.PNG_Compression = w.PNG_Compression;
      break;
    case ppTGA:
      p.BitsPerSample = w.BitsPerSample;
      p.SamplesPerPixel = w.SamplesPerPixel;
      p.TGA_Background = w.TGA_Background;
      p.TGA_Compressed = w.TGA_Compressed;
      p.TGA_ImageName = w.TGA_ImageName;
      p.TGA_Descriptor = w.TGA_Descriptor;
      break;
    case ppJ2000:
      p.BitsPerSample = w.BitsPerSample;
      p.SamplesPerPixel = w.SamplesPerPixel;
      p.J2000_ColorSpace = w.J2000_ColorSpace;
      p.J2000_Rate = w.J2000_Rate;
      break;
    default: break;
  }
}

}  // namespace

// Renders the active page's preview into view's bitmap from the source view's bitmap, through io_
// and its own parameters rather than fParams. It does nothing when there is no page, when either
// bitmap is missing or when the source is zero pixels wide. Progress maps the writer's and
// reader's percentages with the progressOffset_ and progressDivisor_ set here.
void TfIOPreviews::applyAct(TDadirAvView* view) {
  TIOPreviewPage* page = FindPage(PageControl1->GetActivePage());
  TIEBitmap* source = DadirAvView1->GetIEBitmap();
  TIEBitmap* result = view->GetIEBitmap();
  if (page == nullptr || source == nullptr || result == nullptr || source->GetWidth() == 0) return;
  const TIOParamsVals& w = *work_;
  // own is the parameter set io_ writes with, and the preview changes it; w, the page's working
  // values, is only read here.
  TIOParamsVals& own = *io_->GetParams();
  TMemoryStream memory;
  TNulStream counter;
  io_->SetDefaultDitherMethod(DefaultDitherMethod);
  io_->SetIEBitmap(source);
  progressOffset_ = 0;
  // Every page of the same kind gets the size, so a format's simplified and full sheets both show
  // it.
  auto showSize = [this, page](Int64 size) {
    for (auto& p : pageList_)
      if (p->Kind == page->Kind && p->CompressedSize != nullptr)
        p->CompressedSize->SetCaption(iopreviews_detail::BytesText(size));
  };
  // Reduces the result to the working colours, keeping the map in the own parameters.
  auto reduce = [&](bool palette) {
    const Integer colors = _GetNumCol(w.BitsPerSample, w.SamplesPerPixel);
    // Above 256 colours the result keeps the source copy's colours and no colour map is kept.
    if (colors > 256) {
      own.ColorMap.reset();
      own.ColorMapCount = 0;
      return;
    }
    proc_->SetAttachedIEBitmap(result);
    if (palette) {
      // A new zeroed map of exactly colors entries, with ColorMapCount set to match; ChooseColour
      // relies on that count to bound its palette dialog.
      own.ColorMap.reset(new TRGB[static_cast<size_t>(colors)]());
      own.ColorMapCount = colors;
      proc_->ConvertToPalette(colors, own.ColorMap.get(), DefaultDitherMethod);
    } else {
      // Without a palette the own colour map is left as it was.
      proc_->ConvertTo(colors, DefaultDitherMethod);
    }
  };
  // The file each page writes: its size is shown; for JPEG and JPEG 2000 it is read
  // back as the preview, for the others the preview is the source at the working
  // colours.
  const Integer fileType = iopreviews_detail::PageFileType(page->Kind);
  auto measure = [&] {
    progressDivisor_ = 1;
    // The counting stream only takes the size, so the counted file costs no memory. The result is
    // then the source copy that the cases below reduce.
    io_->SaveToStream(&counter, fileType);
    showSize(counter.GetSize());
    result->Assign(source);
  };
  // The page's options go to the component that writes the preview, as they would
  // go to the parameters on OK.
  CopyPageOptions(page->Kind, w, own);
  switch (page->Kind) {
    case ppJPEG:
    case ppJ2000: {
      // Writing and reading back each report 0..100. With a divisor of 2 and the offset moved to
      // 50 before the read, the bar runs 0..50 and then 50..100.
      progressDivisor_ = 2;
      if (page->Kind == ppJ2000) {
        // Only the own parameters get 8 bits and 3 samples for the code stream; the working values
        // keep the page's choice.
        own.BitsPerSample = 8;
        own.SamplesPerPixel = 3;
      }
      io_->SaveToStream(&memory, fileType);
      showSize(memory.GetSize());
      // Rewound so that the reader starts at the first byte written.
      memory.SetPosition(0);
      io_->SetIEBitmap(result);
      progressOffset_ = 50;
      if (page->Kind == ppJPEG)
        io_->LoadFromStreamJpeg(&memory);
      else
        io_->LoadFromStreamJ2K(&memory);
      break;
    }
    case ppTIFF:
      measure();
      // An 8-bit single-sample grey TIFF previews as grey and drops the colour map. Other
      // photometric values ordered before ioTIFF_CMYK reduce to the working colours, and the rest
      // keep the source copy and whatever map was there.
      if ((w.TIFF_PhotometInterpret == ioTIFF_WHITEISZERO || w.TIFF_PhotometInterpret == ioTIFF_BLACKISZERO) &&
          w.BitsPerSample == 8 && w.SamplesPerPixel == 1) {
        proc_->SetAttachedIEBitmap(result);
        proc_->ConvertToGray();
        own.ColorMap.reset();
        own.ColorMapCount = 0;
      } else if (w.TIFF_PhotometInterpret < ioTIFF_CMYK) {
        reduce(true);
      }
      break;
    case ppGIF:
      // CopyPageOptions copies no sample count for GIF, so the single palette sample is set here,
      // before the file is counted.
      own.SamplesPerPixel = 1;
      measure();
      reduce(true);
      break;
    case ppBMP:
    case ppPCX:
      measure();
      // Only depths of at most 256 colours are reduced. Above that the result stays the source
      // copy and, unlike in reduce, the map is not cleared.
      if (_GetNumCol(w.BitsPerSample, w.SamplesPerPixel) <= 256) reduce(false);
      break;
    case ppPNG:
    case ppTGA:
      measure();
      reduce(true);
      break;
    default: break;
  }
  // io_ lets go of the view bitmaps so it holds no pointer to them after the preview.
  io_->SetIEBitmap(nullptr);
  ProgressBar1->SetPosition(0);
  view->Update();
  // The result view takes the source view's zoom and scroll.
  FollowSourceView();
}

// Writes only the active page's options from the working values into fParams, so edits left on
// other pages are not written. Does nothing without a page or parameters.
void TfIOPreviews::WriteBack() {
  const TIOPreviewPage* page = ActivePage();
  if (page == nullptr || fParams == nullptr) return;
  CopyPageOptions(page->Kind, *work_, *fParams);
}
