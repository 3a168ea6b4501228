// Printing a document: the document is laid out at the printable width of the page
// and cut into pages of the printable height; each page carries the header text at
// its top and the footer text at its bottom, in the margins. The system's printer
// writes the pages as pictures (platform/printer).
//
// Header markup (the stream in the print request) is laid out once, as a small page
// of its own at the printable width, and painted in a band at the top of each page's
// printable area; the document's body starts below that band, so every page holds
// that much less of it. A band taller than a third of the page is cut there. The
// markup is outside input: it is parsed and laid out within the engine's bounds, it
// loads no pictures (they show as frames), and markup the parser refuses leaves the
// pages without it rather than failing the print.
//
// Placeholders in the header and footer: "&p" the page number, "&P" the number of
// pages, "&w" the document's title, "&&" one "&"; any other "&" stays as written.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/mshtml/CommandsInternal.h"
#include "platform/mshtml/Layout.h"
#include "platform/printer/Printer.h"
#include "platform/rtl/CodePage.h"
#include "platform/win/GdiText.h"

namespace mshtml {

namespace {

// A document whose laid-out height would need more pages than this is cut there.
constexpr Integer kMaxPrintPages = 500;

WideString ExpandPlaceholders(const WideString& text, Integer page, Integer pages,
                              const WideString& title) {
  WideString out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char16_t c = text[i + 1];
    if (c == u'p')
      out += AnsiToWide(std::to_string(page));
    else if (c == u'P')
      out += AnsiToWide(std::to_string(pages));
    else if (c == u'w')
      out += title;
    else if (c == u'&')
      out += u'&';
    else {
      out += text[i];
      continue;
    }
    ++i;
  }
  return out;
}

// The header markup's own page and layout, and the height of its band.
struct HeaderMarkup {
  Document document;
  std::unique_ptr<Layout> layout;
  Integer band = 0;
};

// Lays out the markup at the given width; null when there is none or it does not
// parse. The band is the markup's extent (its body margins included), at most limit.
std::unique_ptr<HeaderMarkup> LayOutHeaderMarkup(const std::string& bytes, Integer width,
                                                 Integer limit) {
  if (bytes.empty()) return nullptr;
  auto header = std::make_unique<HeaderMarkup>();
  try {
    header->document.LoadBytes(bytes);
  } catch (...) {
    return nullptr;
  }
  header->layout = std::make_unique<Layout>(&header->document);
  // Printed pages take a CSS pixel for a printer pixel, whatever the screen's resolution.
  header->layout->SetResolution(96);
  // A viewport 0 high: the scroll height is then the content's own extent.
  header->layout->SetViewport(width, 0);
  header->layout->Update();
  header->band = std::clamp<Integer>(header->layout->GetScrollHeight(), 0, limit);
  if (header->band <= 0) return nullptr;
  return header;
}

// The part of the laid-out body each page shows, [top, bottom) in document
// coordinates: a page is the body height long, less when that would cut through a
// line; then it ends before the line (which begins the next page). A line taller
// than a whole page, and one that began on an earlier page, is cut where the page
// ends. At most kMaxPrintPages pages.
std::vector<std::pair<Integer, Integer>> PageSpans(std::vector<Layout::LineExtent> lines, Integer extent,
                                                   Integer bodyHeight) {
  std::sort(lines.begin(), lines.end(),
            [](const Layout::LineExtent& a, const Layout::LineExtent& b) { return a.Top < b.Top; });
  const auto topAbove = [&](Integer y) {
    return std::lower_bound(lines.begin(), lines.end(), y,
                            [](const Layout::LineExtent& l, Integer v) { return l.Top < v; });
  };
  std::vector<std::pair<Integer, Integer>> spans;
  for (Integer top = 0; top < extent && static_cast<Integer>(spans.size()) < kMaxPrintPages;) {
    Integer bottom = std::min(extent, top + bodyHeight);
    // The lowest place above the foot that no line of this page reaches across: the
    // top of a line that none before it reaches below. The lines of columns side by
    // side (table cells) overlap, so the place may lie further up than the line the
    // foot cuts.
    Integer reach = top, place = top;
    for (auto it = topAbove(top + 1), end = topAbove(bottom); it != end; ++it) {
      if (it->Top >= reach) place = it->Top;
      reach = std::max(reach, it->Bottom);
    }
    if (reach > bottom && place > top) bottom = place;
    spans.emplace_back(top, bottom);
    top = bottom;
  }
  return spans;
}

void DrawLine(HDC dc, const WideString& text, RECT box, UINT align) {
  if (text.empty()) return;
  DrawTextW(dc, text.c_str(), static_cast<Integer>(text.size()), &box,
           align | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace

HRESULT PrintDocument(Document& document, const DialogRequest& request) {
  if (!larkprint::PrinterInstalled()) return E_FAIL;
  const WideString title = document.GetTitle();
  if (!larkprint::BeginJob(WideToAnsi(title.empty() ? WideString(u"Untitled") : title)))
    return E_FAIL;
  try {
    Integer pageWidth = 0, pageHeight = 0;
    larkprint::PageSizePixels(&pageWidth, &pageHeight);
    const larkprint::PrinterSettings settings = larkprint::CurrentSettings();
    // Half an inch all round; the header and footer stand in the top and bottom margins.
    const Integer marginX = settings.dpiX / 2, marginY = settings.dpiY / 2;
    const Integer width = std::max<Integer>(1, pageWidth - 2 * marginX);
    const Integer height = std::max<Integer>(1, pageHeight - 2 * marginY);
    const std::unique_ptr<HeaderMarkup> markup = LayOutHeaderMarkup(
        request.PrintHeaderHtml, width, std::max<Integer>(0, std::min(pageHeight / 3, height - 1)));
    const Integer band = markup ? markup->band : 0;
    // The body's share of each page: the printable area below the header band.
    const Integer bodyHeight = height - band;
    Layout layout(&document);
    layout.SetResolution(96);
    layout.SetViewport(width, bodyHeight);
    layout.Update();
    const Integer extent = std::max<Integer>(1, layout.GetScrollHeight());
    const auto spans = PageSpans(layout.GetLineExtents(), extent, bodyHeight);
    const auto pages = static_cast<Integer>(spans.size());
    const WideString header = request.PrintTexts.size() > 0 ? request.PrintTexts[0] : WideString();
    const WideString footer = request.PrintTexts.size() > 1 ? request.PrintTexts[1] : WideString();
    for (Integer page = 0; page < pages; ++page) {
      if (page > 0 && !larkprint::NewPage()) throw EOleSysError("page", E_FAIL);
      HDC dc = larkprint::JobDC();
      if (markup) {
        const Integer saved = SaveDC(dc);
        SetWindowOrgEx(dc, -marginX, -marginY, nullptr);
        IntersectClipRect(dc, 0, 0, width, band);
        markup->layout->Paint(dc, RECT{0, 0, width, band}, POINT{0, 0});
        RestoreDC(dc, saved);
      }
      const Integer saved = SaveDC(dc);
      SetWindowOrgEx(dc, -marginX, -(marginY + band), nullptr);
      const auto [top, bottom] = spans[static_cast<size_t>(page)];
      IntersectClipRect(dc, 0, 0, width, bottom - top);
      layout.Paint(dc, RECT{0, 0, width, bottom - top}, POINT{0, top});
      RestoreDC(dc, saved);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0);
      DrawLine(dc, ExpandPlaceholders(header, page + 1, pages, title),
               RECT{marginX, 0, pageWidth - marginX, marginY}, DT_LEFT);
      DrawLine(dc, ExpandPlaceholders(footer, page + 1, pages, title),
               RECT{marginX, pageHeight - marginY, pageWidth - marginX, pageHeight}, DT_LEFT);
    }
  } catch (...) {
    larkprint::AbortJob();
    return E_FAIL;
  }
  return larkprint::EndJob().empty() ? E_FAIL : S_OK;
}

}  // namespace mshtml
