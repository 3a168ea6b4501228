// The parameter preview dialog: activation, the working values the pages edit and the
// colour choices they mean.
#include "image/io/iopreviews.h"

#include <algorithm>
#include <cmath>

#include "image/io/iopreviews_internal.h"
#include "image/model/iepalettedialog.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Strings.h"

namespace {

// Bits per sample and samples per pixel of each colours entry.
struct Depth {
  // One entry of a Colors list: the list's item index selects the depth written to the working
  // values.
  Integer bits, samples;
};
// The full TIFF list has a 16-bit grey entry at 3 that the simplified list lacks, so its 24-bit
// entry is 4 rather than 3.
const Depth kTiffFullColors[] = {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}};
const Depth kTiffSimpleColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
// Entries 4 and 5 give the same depth, and BmpColorsIndex maps any three-sample depth other than 5
// bits back to entry 4.
const Depth kBmpColors[] = {{1, 1}, {4, 1}, {8, 1}, {5, 3}, {8, 3}, {8, 3}};
const Depth kPcxColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
// Also used by the TGA page.
const Depth kPngColors[] = {{1, 1}, {8, 1}, {8, 3}};

// The TIFF colours entry of a depth (both lists: the last entry is the 24-bit one).
Integer TiffColorsIndex(Integer b, Integer s, Integer last) {
  // last is 3 for the simplified list and 4 for the full one. For example, 2 bits and 1 sample
  // give 1, the 4-bit entry. 16 bits and 1 sample give 3 on both lists: the 16-bit grey entry on
  // the full list and the 24-bit entry on the simplified one. 12 bits, or any multi-sample depth,
  // give last.
  if (s == 1) {
    if (b == 1) return 0;
    if (b >= 2 && b <= 4) return 1;
    if (b >= 5 && b <= 8) return 2;
    if (b == 16 && last == 4) return 3;
  }
  return last;
}

Integer BmpColorsIndex(Integer b, Integer s) {
  // Single-sample depths other than 1 and 4 bits all show as the 8-bit entry; of the three-sample
  // depths only 5 bits shows as entry 3.
  if (s == 1) return b == 1 ? 0 : b == 4 ? 1 : 2;
  return b == 5 ? 3 : 4;
}
Integer PcxColorsIndex(Integer b, Integer s) {
  // As in BmpColorsIndex, for the four-entry PCX list: every multi-sample depth is the 24-bit
  // entry.
  if (s == 1) return b == 1 ? 0 : b == 4 ? 1 : 2;
  return 3;
}
Integer PngColorsIndex(Integer b, Integer s) {
  // Any single-sample depth but 1 bit shows as the 8-bit entry, and any multi-sample depth as the
  // 24-bit one.
  if (s == 1) return b == 1 ? 0 : 1;
  return 2;
}

// Surrounding blanks are ignored; empty or non-numeric text gives def.
Integer Number(TEdit* edit, Integer def) { return StrToIntDef(Trim(edit->GetText()), def); }

// The simplified TIFF compression entries, in list order.
const TIOTIFFCompression kSimpleTiffCompression[] = {ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D,
                                                     ioTIFF_G3FAX2D,      ioTIFF_G4FAX,   ioTIFF_LZW,
                                                     ioTIFF_PACKBITS,     ioTIFF_JPEG};

}  // namespace

// Prepares the dialog each time it is activated: it chooses the visible sheets and lays out the
// form for the simplified or full style. It then loads the parameters into the first visible page
// and renders the views.
void TfIOPreviews::FormActivate(TObject*) {
  ready_ = true;
  SpeedButton1->SetDown(DefaultLockPreview);
  // Button3 is enabled only while the preview is not locked.
  Button3->SetEnabled(!SpeedButton1->GetDown());
  // Hidden while sheets and sizes change, and shown again once the active page is set.
  PageControl1->SetVisible(false);
  const bool all = pages_.Contains(ppALL);
  const bool simple = SimplifiedParamsDialogs;
  TTabSheet* first = nullptr;
  for (auto& page : pageList_) {
    // JPEG, TIFF and GIF have a sheet for each style and show only the one matching
    // SimplifiedParamsDialogs. The other kinds have one sheet for both styles, shown whenever the
    // kind or ppALL is requested.
    const bool bothStyles = page->Kind == ppBMP || page->Kind == ppPCX || page->Kind == ppPNG ||
                            page->Kind == ppTGA || page->Kind == ppJ2000;
    const bool shown = (all || pages_.Contains(page->Kind)) && (bothStyles || page->Simplified == simple);
    page->Sheet->SetTabVisible(shown);
    for (TControl* c : page->HiddenWhenSimplified) c->SetVisible(!simple);
    // In the simplified style the size captions of the shared sheets move into two rows, at 61 and
    // 77.
    if (bothStyles && page->OriginalSizeCaption != nullptr && simple) {
      page->OriginalSizeCaption->SetTop(61);
      page->OriginalSize->SetTop(61);
      page->CompressedSizeCaption->SetTop(77);
      page->CompressedSize->SetTop(77);
      page->OriginalSizeCaption->SetLeft(8);
      page->OriginalSize->SetLeft(132);
      page->CompressedSizeCaption->SetLeft(8);
      page->CompressedSize->SetLeft(132);
    }
    // The first shown sheet in pageList_ order becomes the active page.
    if (shown && first == nullptr) first = page->Sheet;
  }
  if (simple) {
    PageControl1->SetHeight(122);
    SetHeight(330);
  } else {
    SetClientHeight(392);
  }
  // The pages and the buttons at the bottom of the client area, the views above them.
  const Integer buttonsTop = GetClientHeight() - 30;
  PageControl1->SetTop(buttonsTop - 6 - PageControl1->GetHeight());
  const Integer viewsHeight = std::max<Integer>(PageControl1->GetTop() - 26, 40);
  DadirAvView1->SetHeight(viewsHeight);
  DadirAvView2->SetHeight(viewsHeight);
  for (TControl* c : std::initializer_list<TControl*>{Button1, Button2, Button3, Button4})
    c->SetTop(buttonsTop);
  SpeedButton1->SetTop(buttonsTop + 1);
  ProgressBar1->SetTop(buttonsTop + 5);
  PageControl1->SetActivePage(first);
  PageControl1->SetVisible(true);
  // The working values are reset from fParams before the page shows them, so each activation
  // starts from the caller's parameters.
  ResetParameters();
  ApplyParameters();
  // The views lay out now; their paints come with the modal loop. (Pumping the
  // queue here would run the person's first clicks before the loop starts, which
  // then forgets the result they set.)
  DadirAvView1->Fit();
  DadirAvView2->Update();
  // The page control's change handler, when assigned, runs once for the page chosen here, and the
  // source view is fitted again after it.
  if (PageControl1->OnChange) PageControl1->OnChange(PageControl1);
  DadirAvView1->Fit();
}

void TfIOPreviews::ResetParameters() {
  // Without fParams the working values keep what they held.
  if (fParams != nullptr) work_->Assign(fParams);
}

// Shows the working values on the active page's controls.
void TfIOPreviews::ApplyParameters() {
  TIOPreviewPage* page = FindPage(PageControl1->GetActivePage());
  if (page == nullptr) return;
  // ready_ stays false while the controls are set, so Changed ignores any change events the
  // setters raise. It is set back at the end; the early return above leaves it unchanged.
  ready_ = false;
  TIOParamsVals& w = *work_;
  // b and s hold the depth from before the TIFF and GIF cases below rewrite it in the working
  // values.
  const Integer b = w.BitsPerSample, s = w.SamplesPerPixel;
  switch (page->Kind) {
    case ppJPEG:
      page->Quality->SetText(IntToStr(w.JPEG_Quality));
      page->QualityBar->SetPosition(w.JPEG_Quality);
      if (!page->Simplified) {
        page->DCTMethod->SetItemIndex(static_cast<Integer>(w.JPEG_DCTMethod));
        page->Smooth->SetText(IntToStr(w.JPEG_Smooth));
        page->Photometric->SetItemIndex(static_cast<Integer>(w.JPEG_ColorSpace));
        page->OptimalHuffman->SetChecked(w.JPEG_OptimalHuffman);
        page->Progressive->SetChecked(w.JPEG_Progressive);
      }
      break;
    case ppTIFF: {
      Integer colors;
      if (page->Simplified) {
        Integer entry = 0;
        // Showing the simplified page also changes the working values: a fax compression forces 1
        // bit and 1 sample, and JPEG forces 8 bits and 3 samples. Any compression without a
        // simplified entry shows as entry 0.
        switch (w.TIFF_Compression) {
          case ioTIFF_CCITT1D: case ioTIFF_G3FAX1D: case ioTIFF_G3FAX2D: case ioTIFF_G4FAX:
            entry = static_cast<Integer>(w.TIFF_Compression);
            w.BitsPerSample = 1;
            w.SamplesPerPixel = 1;
            break;
          case ioTIFF_LZW: entry = 5; break;
          case ioTIFF_PACKBITS: entry = 6; break;
          case ioTIFF_JPEG:
            entry = 7;
            w.BitsPerSample = 8;
            w.SamplesPerPixel = 3;
            break;
          default: entry = 0; break;
        }
        page->Compression->SetItemIndex(entry);
        // Read from the possibly forced depth, not from b and s.
        colors = TiffColorsIndex(w.BitsPerSample, w.SamplesPerPixel, 3);
      } else {
        // Full-list entries are the compression's ordinal, and any ordinal beyond 8 shows as entry
        // 8.
        page->Compression->SetItemIndex(std::min(static_cast<Integer>(w.TIFF_Compression), 8));
        colors = TiffColorsIndex(b, s, 4);
        // The photometric value overrides the depth's entry. For example, BLACKISZERO with 16-bit
        // grey shows entry 2, not 3, and RGB with a 1-bit depth shows the 24-bit entry 4.
        switch (w.TIFF_PhotometInterpret) {
          case ioTIFF_CMYK: case ioTIFF_YCBCR: case ioTIFF_CIELAB: colors = 4; break;
          case ioTIFF_RGB: case ioTIFF_RGBPALETTE: case ioTIFF_TRANSPMASK:
            if (colors == 0) colors = 4;
            break;
          case ioTIFF_WHITEISZERO: case ioTIFF_BLACKISZERO: colors = b == 1 ? 0 : 2; break;
        }
        page->Photometric->SetItemIndex(static_cast<Integer>(w.TIFF_PhotometInterpret));
        page->ImageIndex->SetText(IntToStr(w.TIFF_ImageIndex));
        page->XPos->SetText(IntToStr(w.TIFF_XPos));
        page->YPos->SetText(IntToStr(w.TIFF_YPos));
        page->Name->SetText(w.TIFF_DocumentName);
        page->Description->SetText(w.TIFF_ImageDescription);
        page->PageName->SetText(w.TIFF_PageName);
        page->PageNumber->SetText(IntToStr(w.TIFF_PageNumber));
        page->PageCount->SetText(IntToStr(w.TIFF_PageCount));
      }
      page->Colors->SetItemIndex(colors);
      break;
    }
    case ppGIF:
      // A GIF holds one palette sample per pixel: the working values become what the
      // page shows, so that a colour picture's parameters (8 bits, 3 samples) preview
      // reduced to the page's colours and give the colour buttons a palette at once.
      w.BitsPerSample = std::clamp(b, 1, 8);
      w.SamplesPerPixel = 1;
      // Entry n shows n+1 bits, so 16 bits is clamped to 8 and shows as entry 7.
      page->Colors->SetItemIndex(w.BitsPerSample - 1);
      if (!page->Simplified) {
        page->ImageIndex->SetText(IntToStr(w.GIF_ImageIndex));
        page->Transparent->SetChecked(w.GIF_FlagTranspColor);
        page->TranspColor->SetColor(TRGB2TColor(w.GIF_TranspColor));
        // The transparent colour's panel and label are usable only while the flag is set; ReadPage
        // keeps them in step.
        page->TranspColor->SetEnabled(w.GIF_FlagTranspColor);
        page->TranspColorLabel->SetEnabled(w.GIF_FlagTranspColor);
        page->Interlaced->SetChecked(w.GIF_Interlaced);
        page->Background->SetColor(TRGB2TColor(w.GIF_Background));
        page->Delay->SetText(IntToStr(w.GIF_DelayTime));
        page->XPos->SetText(IntToStr(w.GIF_XPos));
        page->YPos->SetText(IntToStr(w.GIF_YPos));
      }
      break;
    case ppBMP:
      // Any compression other than ioBMP_RLE shows as entry 0.
      page->Compression->SetItemIndex(w.BMP_Compression == ioBMP_RLE ? 1 : 0);
      page->Colors->SetItemIndex(BmpColorsIndex(b, s));
      break;
    case ppPCX:
      page->Compression->SetItemIndex(w.PCX_Compression == ioPCX_RLE ? 1 : 0);
      page->Colors->SetItemIndex(PcxColorsIndex(b, s));
      break;
    case ppPNG:
      page->Colors->SetItemIndex(PngColorsIndex(b, s));
      page->Background->SetColor(TRGB2TColor(w.PNG_Background));
      page->Filter->SetItemIndex(static_cast<Integer>(w.PNG_Filter));
      page->Interlaced->SetChecked(w.PNG_Interlaced);
      // Levels outside 0..9 show clamped; the working value itself is not changed.
      page->Compression->SetItemIndex(std::clamp(w.PNG_Compression, 0, 9));
      break;
    case ppTGA:
      page->Colors->SetItemIndex(PngColorsIndex(b, s));
      page->Background->SetColor(TRGB2TColor(w.TGA_Background));
      page->Compressed->SetChecked(w.TGA_Compressed);
      page->Name->SetText(w.TGA_ImageName);
      page->Description->SetText(w.TGA_Descriptor);
      break;
    case ppJ2000: {
      // The rate shows in thousandths, rounded, so 0.25 shows as 250; ReadPage divides by 1000
      // again.
      const Integer rate = static_cast<Integer>(std::lround(w.J2000_Rate * 1000));
      page->QualityBar->SetPosition(rate);
      page->Quality->SetText(IntToStr(rate));
      page->Photometric->SetItemIndex(static_cast<Integer>(w.J2000_ColorSpace));
      break;
    }
    default: break;
  }
  // Original size: the source's rows, 1 bit for a one-bit picture, else 24.
  TIEBitmap* source = DadirAvView1->GetIEBitmap();
  if (source != nullptr && page->OriginalSize != nullptr) {
    const Int64 bits = source->GetPixelFormat() == ie1g ? 1 : 24;
    // Rows are padded to 4 bytes. At 24 bits, 100 pixels give (2400 + 31) / 32 * 4 = 300 bytes; at
    // 1 bit they give (100 + 31) / 32 * 4 = 16. The size is that times the height.
    const Int64 row = (bits * source->GetWidth() + 31) / 32 * 4;
    page->OriginalSize->SetCaption(iopreviews_detail::BytesText(row * source->GetHeight()));
  }
  ready_ = true;
}

// Handler for the page controls. It returns while ready_ is false, which covers ApplyParameters
// and the controls ReadPage sets itself. Otherwise it reads the page into the working values,
// renders the preview when it is locked and enables Button4.
void TfIOPreviews::Changed(TObject* control) {
  if (!ready_) return;
  TIOPreviewPage* page = FindPage(PageControl1->GetActivePage());
  if (page == nullptr) return;
  ready_ = false;
  ReadPage(*page, control);
  ready_ = true;
  PreviewIfLocked();
  Button4->SetEnabled(true);
}

// Reads the active page's controls into the working values; control is the one that changed and
// decides which paired control is brought into step.
void TfIOPreviews::ReadPage(TIOPreviewPage& page, TObject* control) {
  TIOParamsVals& w = *work_;
  auto setDepth = [&w](const Depth& d) {
    w.BitsPerSample = d.bits;
    w.SamplesPerPixel = d.samples;
  };
  // The Colors item index bounded to 0..count-1, so no selection (-1) reads as entry 0.
  auto colorsIndex = [&page](Integer count) { return std::clamp(page.Colors->GetItemIndex(), 0, count - 1); };
  switch (page.Kind) {
    case ppJPEG: {
      // The quality edit and bar mirror each other, and unreadable edit text reads as 50. On the
      // full page the quality is then taken from the bar in any case.
      if (control == page.Quality) {
        const Integer q = Number(page.Quality, 50);
        if (page.QualityBar->GetPosition() != q) page.QualityBar->SetPosition(q);
        w.JPEG_Quality = q;
      } else if (control == page.QualityBar) {
        w.JPEG_Quality = page.QualityBar->GetPosition();
        page.Quality->SetText(IntToStr(w.JPEG_Quality));
      }
      if (!page.Simplified) {
        w.JPEG_Quality = page.QualityBar->GetPosition();
        w.JPEG_ColorSpace = static_cast<TIOJPEGColorspace>(std::max(page.Photometric->GetItemIndex(), 0));
        w.JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>(std::max(page.DCTMethod->GetItemIndex(), 0));
        w.JPEG_OptimalHuffman = page.OptimalHuffman->GetChecked();
        w.JPEG_Smooth = Number(page.Smooth, 0);
        w.JPEG_Progressive = page.Progressive->GetChecked();
      }
      break;
    }
    case ppJ2000: {
      // The bar holds the rate in thousandths, and unreadable edit text reads as 1000, a rate of
      // 1. After the edit sets the bar, the rate is read from the bar's position.
      if (control == page.QualityBar) {
        w.J2000_Rate = page.QualityBar->GetPosition() / 1000.0;
        page.Quality->SetText(IntToStr(static_cast<Integer>(std::lround(w.J2000_Rate * 1000))));
      } else if (control == page.Quality) {
        const Integer r = Number(page.Quality, 1000);
        if (page.QualityBar->GetPosition() != r) page.QualityBar->SetPosition(r);
        w.J2000_Rate = page.QualityBar->GetPosition() / 1000.0;
      }
      const Integer cs = std::max(page.Photometric->GetItemIndex(), 0);
      w.J2000_ColorSpace = static_cast<TIOJ2000ColorSpace>(cs);
      // Colour space entry 0 writes one 8-bit sample; any other entry writes three.
      setDepth(cs == 0 ? Depth{8, 1} : Depth{8, 3});
      break;
    }
    case ppTIFF:
      if (page.Simplified) {
        // A fax compression (entries 1..4) selects 1 bit and BLACKISZERO; JPEG (entry 7) selects
        // the 24-bit entry and YCBCR.
        if (control == page.Compression) {
          const Integer c = std::max(page.Compression->GetItemIndex(), 0);
          w.TIFF_Compression = kSimpleTiffCompression[c];
          if (c >= 1 && c <= 4) {
            page.Colors->SetItemIndex(0);
            w.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
          } else if (c == 7) {
            page.Colors->SetItemIndex(3);
            w.TIFF_PhotometInterpret = ioTIFF_YCBCR;
          }
        }
        const Integer colors = colorsIndex(4);
        setDepth(kTiffSimpleColors[colors]);
        const Integer c = std::max(page.Compression->GetItemIndex(), 0);
        // Combinations the simplified page cannot write fall back to uncompressed: fax with more
        // than 1 bit, or JPEG at 1 or 4 bits. For example, choosing the 4-bit entry while JPEG is
        // selected gives colors 1 and c 7, so the compression returns to entry 0.
        if ((colors > 0 && c >= 1 && c <= 4) || (colors <= 1 && c == 7)) {
          page.Compression->SetItemIndex(0);
          w.TIFF_Compression = ioTIFF_UNCOMPRESSED;
        }
      } else {
        if (control == page.Photometric) {
          // A new photometric value picks a colours entry. The colour models pick the 24-bit entry
          // and the palette picks the 8-bit entry. Grey keeps 1 bit but turns any deeper entry
          // into 8 bits.
          switch (static_cast<TIOTIFFPhotometInterpret>(std::max(page.Photometric->GetItemIndex(), 0))) {
            case ioTIFF_RGB: case ioTIFF_CMYK: case ioTIFF_YCBCR: case ioTIFF_CIELAB: page.Colors->SetItemIndex(4); break;
            case ioTIFF_RGBPALETTE: page.Colors->SetItemIndex(2); break;
            case ioTIFF_WHITEISZERO: case ioTIFF_BLACKISZERO:
              if (page.Colors->GetItemIndex() > 0) page.Colors->SetItemIndex(2);
              break;
            default: break;
          }
        } else if (control == page.Colors) {
          const Integer photometric = page.Photometric->GetItemIndex();
          // A new colours entry picks a photometric value by enum order. 1 bit moves any value
          // after BLACKISZERO to BLACKISZERO, and 4 bits always gives RGBPALETTE. 8 bits moves
          // RGB, or any value after RGBPALETTE, to RGBPALETTE; 16 and 24 bits leave the value
          // alone.
          switch (page.Colors->GetItemIndex()) {
            case 0:
              if (photometric > static_cast<Integer>(ioTIFF_BLACKISZERO))
                page.Photometric->SetItemIndex(static_cast<Integer>(ioTIFF_BLACKISZERO));
              break;
            case 1: page.Photometric->SetItemIndex(static_cast<Integer>(ioTIFF_RGBPALETTE)); break;
            case 2:
              if (photometric == static_cast<Integer>(ioTIFF_RGB) ||
                  photometric > static_cast<Integer>(ioTIFF_RGBPALETTE))
                page.Photometric->SetItemIndex(static_cast<Integer>(ioTIFF_RGBPALETTE));
              break;
            default: break;
          }
        }
        w.TIFF_Compression = static_cast<TIOTIFFCompression>(std::max(page.Compression->GetItemIndex(), 0));
        w.TIFF_PhotometInterpret =
            static_cast<TIOTIFFPhotometInterpret>(std::max(page.Photometric->GetItemIndex(), 0));
        // CMYK writes 8 bits and 4 samples, whatever the colours entry shows.
        setDepth(w.TIFF_PhotometInterpret == ioTIFF_CMYK ? Depth{8, 4} : kTiffFullColors[colorsIndex(5)]);
        w.TIFF_ImageIndex = Number(page.ImageIndex, 0);
        w.TIFF_XPos = Number(page.XPos, 0);
        w.TIFF_YPos = Number(page.YPos, 0);
        w.TIFF_DocumentName = page.Name->GetText();
        w.TIFF_ImageDescription = page.Description->GetText();
        w.TIFF_PageName = page.PageName->GetText();
        w.TIFF_PageNumber = Number(page.PageNumber, 0);
        w.TIFF_PageCount = Number(page.PageCount, 0);
      }
      break;
    case ppGIF:
      // Entry n means n+1 bits, from 1 to 8, always with one sample.
      w.BitsPerSample = colorsIndex(8) + 1;
      w.SamplesPerPixel = 1;
      if (!page.Simplified) {
        w.GIF_Interlaced = page.Interlaced->GetChecked();
        w.GIF_ImageIndex = Number(page.ImageIndex, 0);
        w.GIF_XPos = Number(page.XPos, 0);
        w.GIF_YPos = Number(page.YPos, 0);
        w.GIF_DelayTime = Number(page.Delay, 0);
        w.GIF_FlagTranspColor = page.Transparent->GetChecked();
        page.TranspColor->SetEnabled(w.GIF_FlagTranspColor);
        page.TranspColorLabel->SetEnabled(w.GIF_FlagTranspColor);
      }
      break;
    case ppBMP:
      setDepth(kBmpColors[colorsIndex(6)]);
      // Any entry past the first means RLE.
      w.BMP_Compression = page.Compression->GetItemIndex() > 0 ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
      break;
    case ppPCX:
      setDepth(kPcxColors[colorsIndex(4)]);
      w.PCX_Compression = page.Compression->GetItemIndex() > 0 ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
      break;
    case ppPNG:
      setDepth(kPngColors[colorsIndex(3)]);
      w.PNG_Interlaced = page.Interlaced->GetChecked();
      w.PNG_Filter = static_cast<TIOPNGFilter>(std::max(page.Filter->GetItemIndex(), 0));
      // The Compression entry is the level itself.
      w.PNG_Compression = std::max(page.Compression->GetItemIndex(), 0);
      break;
    case ppTGA:
      setDepth(kPngColors[colorsIndex(3)]);
      w.TGA_Compressed = page.Compressed->GetChecked();
      w.TGA_ImageName = page.Name->GetText();
      w.TGA_Descriptor = page.Description->GetText();
      break;
    default: break;
  }
}

// Lets the person pick a colour for panel and stores it in value. A GIF colour is picked from the
// preview's colour map, and a preview is rendered first if there is no map. Other pages use the
// map when one exists and the standard colour dialog otherwise.
void TfIOPreviews::ChooseColour(TPanel* panel, TRGB& value, bool gifPalette) {
  TIOParamsVals* own = io_->GetParams();
  if (gifPalette && own->ColorMapCount == 0) applyAct(DadirAvView2);
  // Never more entries than the colour map holds: a map left by another page's
  // preview, or by fewer colours than now chosen, is shorter than 2^bits.
  Integer entries = own->ColorMapCount;
  // For example, a map of 256 entries with 4 GIF bits offers 16.
  if (gifPalette)
    entries = std::min(entries, Integer{1} << std::clamp(work_->BitsPerSample, 1, 8));
  else
    entries = std::min(entries, _GetNumCol(work_->BitsPerSample, work_->SamplesPerPixel));
  if (entries > 0 && own->ColorMap) {
    TDadirAvPaletteDialog dialog(nullptr);
    dialog.SetPalette(own->ColorMap.get(), entries);
    dialog.CancelButton->SetCaption(cancelCaption_);
    if (dialog.Execute()) panel->SetColor(dialog.SelectedColor);
  } else if (!gifPalette) {
    ColorDialog1->SetColor(panel->GetColor());
    if (ColorDialog1->Execute()) panel->SetColor(ColorDialog1->GetColor());
  }
  // value takes the panel's colour even when a dialog was cancelled, and Button4 is enabled either
  // way.
  value = TColor2TRGB(panel->GetColor());
  if (ready_) Button4->SetEnabled(true);
}

void TfIOPreviews::PreviewIfLocked() {
  // With the lock off, nothing is rendered here.
  if (SpeedButton1->GetDown()) applyAct(DadirAvView2);
}

void TfIOPreviews::FollowSourceView() {
  // following_ stops the calls below from re-entering while the result view is moved. Painting is
  // held so that the zoom and scroll change repaint only once.
  if (following_) return;
  following_ = true;
  DadirAvView2->LockPaint();
  DadirAvView2->SetZoom(DadirAvView1->GetZoom());
  DadirAvView2->SetViewXY(DadirAvView1->GetViewX(), DadirAvView1->GetViewY());
  DadirAvView2->UnLockPaint();
  following_ = false;
}

void TfIOPreviews::Progress(TObject*, Integer per) {
  // The divisor, at least 1, and the offset come from applyAct. During the JPEG read-back, 60
  // percent shows as 60 / 2 + 50 = 80.
  ProgressBar1->SetPosition(per / std::max(progressDivisor_, 1) + progressOffset_);
}

