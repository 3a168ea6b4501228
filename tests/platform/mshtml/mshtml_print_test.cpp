// Printing with header markup: the markup is drawn in a band at the top of every
// page's printable area and the document's body starts below it; a header-less print
// keeps the body at the top of the printable area; markup that is too tall is cut at
// a third of the page, and hostile markup still prints. The pages are read back from
// the printer's PNG files by an independent reader (numpy).
#include <gtest/gtest.h>

#include <sstream>

#include "MshtmlCommandSupport.h"
#include "platform/ole/Stream.h"
#include "platform/printer/Printer.h"
#include "platform/printer/SimHooks.h"
#include "platform/sim/MshtmlCommands.h"
#include "platform/win/GlobalMemory.h"
#include "tests/support/Peers.h"

using namespace mshtml;
using namespace mshtmltest;

namespace {

// Letter at the default 150 DPI, half-inch margins.
constexpr int kPageW = 1275, kPageH = 1650, kMargin = 75;

// Runs of rows with ink on one page, inside the printable area: where each starts
// and ends (rows of the page) and whether it holds any green (the header's) or blue
// (a body's, where a test colours it).
struct InkRun {
  int top = 0, bottom = 0;
  bool green = false, blue = false;
};
using PrintedPage = std::vector<InkRun>;

class MshtmlPrint : public testing::Test {
 protected:
  void SetUp() override {
    sim::ResetPrinter();
    sim::SetSpoolFolder(dir_.Path() + "spool");
    sim::ClearHtmlDialogs();
  }
  void TearDown() override { sim::ResetPrinter(); }

  // Prints silently with the header and footer texts and, when markup is given (even
  // empty), a header stream holding its bytes.
  HRESULT Print(Document& doc, const std::u16string& header, const std::u16string& footer,
                const std::string* markup) {
    ComPtr<IStream> stream;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, markup ? 3 : 2);
    OleVariant texts[2] = {OleVariant(header.c_str()), OleVariant(footer.c_str())};
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, &texts[i]);
    if (markup) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, markup->size());
      EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, stream.GetAddressOf()), S_OK);
      ULONG written = 0;
      stream->Write(markup->data(), static_cast<ULONG>(markup->size()), &written);
      stream->Seek(0, STREAM_SEEK_SET, nullptr);
      OleVariant item(static_cast<IUnknown*>(stream.Get()));
      LONG i = 2;
      SafeArrayPutElement(array, &i, &item);
    }
    VARIANT in;
    VariantInit(&in);
    in.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
    in.pparray = &array;
    const HRESULT hr =
        Exec(doc, &CGID_MSHTML, IDM_PRINT, OLECMDEXECOPT_DONTPROMPTUSER, &in, nullptr);
    SafeArrayDestroy(array);
    return hr;
  }

  // The pages of the last job, each as its runs of ink.
  std::vector<PrintedPage> ReadPages() {
    const std::string folder = larkprint::LastJobFolder();
    EXPECT_FALSE(folder.empty());
    int code = -1;
    const std::string out = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys,glob\nimport numpy as np\nfrom PIL import Image\n"
         "m=int(sys.argv[2])\n"
         "files=sorted(glob.glob(sys.argv[1]+'/page*.png'))\nprint(len(files))\n"
         "for f in files:\n"
         "  a=np.asarray(Image.open(f).convert('RGB')).astype(int); h,w,_=a.shape\n"
         "  r,g,b=a[...,0],a[...,1],a[...,2]\n"
         "  ink=((r+g+b)<384).any(axis=1); green=((g>120)&(r<90)&(b<90)).any(axis=1)\n"
         "  blue=((b>120)&(r<90)&(g<90)).any(axis=1)\n"
         "  runs=[]; y=m\n"
         "  while y<h-m:\n"
         "    if not ink[y] and not green[y]: y+=1; continue\n"
         "    t=y\n"
         "    while y<h-m and (ink[y] or green[y]): y+=1\n"
         "    runs.append((t,y,int(green[t:y].any()),int(blue[t:y].any())))\n"
         "  print(w,h,len(runs),' '.join('%d %d %d %d'%r for r in runs))\n",
         folder, std::to_string(kMargin)},
        &code);
    EXPECT_EQ(code, 0) << out;
    std::istringstream lines(out);
    int count = 0;
    lines >> count;
    std::vector<PrintedPage> pages(static_cast<size_t>(std::max(0, count)));
    for (PrintedPage& page : pages) {
      int w = 0, h = 0, runs = 0;
      lines >> w >> h >> runs;
      EXPECT_EQ(w, kPageW);
      EXPECT_EQ(h, kPageH);
      page.resize(static_cast<size_t>(std::max(0, runs)));
      for (InkRun& run : page) {
        int green = 0, blue = 0;
        lines >> run.top >> run.bottom >> green >> blue;
        run.green = green != 0;
        run.blue = blue != 0;
      }
    }
    return pages;
  }

  // A document of count paragraphs, in black or in blue.
  static std::string Lines(int count, bool blue = false) {
    std::string page = "<title>Feeds</title>";
    for (int i = 0; i < count; ++i) {
      const std::string line = "Line " + std::to_string(i) + " of the feed list";
      page += "<p>" + (blue ? "<font color=#0000c0>" + line + "</font>" : line) + "</p>";
    }
    return page;
  }

  larktest::TempDir dir_;
};

TEST_F(MshtmlPrint, HeaderMarkupStandsAboveTheBodyOnEveryPage) {
  Document doc;
  doc.LoadHTML(W(Lines(70)));
  // Without header markup: the body's first line at the top of the printable area.
  ASSERT_EQ(Print(doc, u"", u"", nullptr), S_OK);
  const std::vector<PrintedPage> plain = ReadPages();
  ASSERT_GE(plain.size(), 2u);
  ASSERT_FALSE(plain[0].empty());
  const int plainTop = plain[0][0].top;
  EXPECT_LT(plainTop, kMargin + 40) << "the body starts at the top of the printable area";
  for (const PrintedPage& page : plain)
    for (const InkRun& run : page) EXPECT_FALSE(run.green);

  // An empty header stream prints the same pages.
  const std::string none;
  ASSERT_EQ(Print(doc, u"", u"", &none), S_OK);
  const std::vector<PrintedPage> empty = ReadPages();
  ASSERT_EQ(empty.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(empty[i].size(), plain[i].size()) << "page " << i + 1;
    for (size_t k = 0; k < plain[i].size(); ++k) EXPECT_EQ(empty[i][k].top, plain[i][k].top);
  }

  const std::string markup = "<b>Title</b> <span style=\"color:#00a000\"><b>Green part</b></span>";
  ASSERT_EQ(Print(doc, u"", u"", &markup), S_OK);
  const std::vector<PrintedPage> pages = ReadPages();
  ASSERT_GE(pages.size(), plain.size()) << "the body has less room on each page";
  int bodyRuns = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const PrintedPage& page = pages[i];
    ASSERT_GE(page.size(), 2u);
    // The first line is the header's: bold black and green, at the top of the
    // printable area (no lower than the body would start without a header), within
    // the top third of the page.
    const InkRun& head = page[0];
    EXPECT_TRUE(head.green);
    EXPECT_GE(head.top, kMargin);
    EXPECT_LE(head.top, plainTop);
    EXPECT_LT(head.bottom, kPageH / 3);
    // Then the body, below the header's ink and pushed down by the header's band.
    const InkRun& body = page[1];
    EXPECT_FALSE(body.green);
    EXPECT_GT(body.top, head.bottom);
    if (i == 0) {
      EXPECT_GE(body.top - plainTop, head.bottom - head.top);
      EXPECT_LT(body.top, kMargin + kPageH / 3 + 40);
    }
    for (size_t k = 1; k < page.size(); ++k) EXPECT_FALSE(page[k].green);
    bodyRuns += static_cast<int>(page.size()) - 1;
  }
  EXPECT_GE(bodyRuns, 70) << "every line of the body is printed";
}

TEST_F(MshtmlPrint, TextHeaderAndFooterStayInTheMarginsBesideHeaderMarkup) {
  Document doc;
  doc.LoadHTML(W(Lines(5)));
  const std::string markup = "<span style=\"color:#00a000\"><b>Green</b></span>";
  ASSERT_EQ(Print(doc, u"PrintedPage &p of &P", u"&w", &markup), S_OK);
  const std::string folder = larkprint::LastJobFolder();
  int code = -1;
  const std::string out = larktest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys\nimport numpy as np\nfrom PIL import Image\n"
       "a=np.asarray(Image.open(sys.argv[1]+'/page001.png').convert('L')); m=int(sys.argv[2])\n"
       "print(int((a[:m]<128).any()), int((a[-m:]<128).any()))\n",
       folder, std::to_string(kMargin)},
      &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "1 1\n") << "the text header and footer are drawn in the margins";
  const std::vector<PrintedPage> pages = ReadPages();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_GE(pages[0].size(), 2u);
  EXPECT_TRUE(pages[0][0].green);
}

// Markup from outside: too tall, nested without end, broken, binary. Each prints;
// the header never takes more than a third of the page, and the body still shows
// below it.
TEST_F(MshtmlPrint, HostileHeaderMarkupIsBoundedAndStillPrints) {
  std::string tall;
  for (int i = 0; i < 200; ++i) tall += "<p>header line " + std::to_string(i) + "</p>";
  tall += "<p><span style=\"color:#00a000\"><b>past the cut</b></span></p>";
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "<div><table><tr><td>";
  nested += "deep";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  std::string wide(100000, 'W');
  const struct {
    const char* name;
    std::string markup;
    bool fillsBand = false;  // the header's ink reaches down to the cut
  } cases[] = {
      {"tall", tall, true},
      {"nested", nested},
      {"binary", binary},
      {"one long word", wide},
      {"broken",
       "<b><i><table><tr><td colspan=99999 rowspan=99999 width=99999999>x<img src=/etc/passwd "
       "width=100000 height=100000><script>while(1){}</script><style>*{margin:99999px}</style>"},
      {"big font", "<font size=7 style=\"font-size:100000px\">Huge</font>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    doc.LoadHTML(W(Lines(5, true)));
    ASSERT_EQ(Print(doc, u"", u"", &c.markup), S_OK);
    const std::vector<PrintedPage> pages = ReadPages();
    ASSERT_EQ(pages.size(), 1u);
    // All five lines of the body, the first one no lower than just under the cut;
    // nothing of the header past the cut.
    const int cut = kMargin + kPageH / 3;
    std::vector<InkRun> body;
    int headerBottom = 0;
    for (const InkRun& run : pages[0]) {
      if (run.blue)
        body.push_back(run);
      else
        headerBottom = std::max(headerBottom, run.bottom);
      EXPECT_FALSE(run.green && run.bottom > cut) << run.top << ".." << run.bottom;
    }
    EXPECT_LE(headerBottom, cut);
    if (c.fillsBand) {
      EXPECT_GT(headerBottom, cut - 40);
    }
    ASSERT_EQ(body.size(), 5u);
    EXPECT_LT(body[0].top, cut + 40);
  }
}

// A page ends before a line that does not fit on it: every line of the body prints
// whole on one page (its ink a run as tall as every other line's, none cut in two at
// a page's foot), with or without header markup, at sizes whose lines fall
// differently on the page.
TEST_F(MshtmlPrint, PagesEndBeforeALineThatDoesNotFit) {
  const std::string green = "<span style=\"color:#00a000\"><b>Green</b></span>";
  const struct {
    const char* Name;
    const char* Style;
    int Count;
    bool Header;
  } cases[] = {
      {"plain", "", 120, false},
      {"large type", "p{font-size:37px;margin:3px}", 60, false},
      {"close lines", "p{font-size:29px;margin:0}", 100, false},
      {"large type below header markup", "p{font-size:37px;margin:3px}", 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Document doc;
    doc.LoadHTML(W(std::string("<style>") + c.Style + "</style>" + Lines(c.Count, true)));
    ASSERT_EQ(Print(doc, u"", u"", c.Header ? &green : nullptr), S_OK);
    const std::vector<PrintedPage> pages = ReadPages();
    ASSERT_GE(pages.size(), 2u);
    std::vector<InkRun> lines;
    for (size_t i = 0; i < pages.size(); ++i)
      for (const InkRun& run : pages[i]) {
        if (!run.blue) continue;
        EXPECT_LT(run.bottom, kPageH - kMargin - 1) << "page " << i + 1 << ": a line reaches the page's foot";
        lines.push_back(run);
      }
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.Count)) << "each line prints as one run of ink";
    for (const InkRun& line : lines)
      EXPECT_EQ(line.bottom - line.top, lines[0].bottom - lines[0].top) << "a line at " << line.top << " is cut";
  }
}

// Content taller than a page still prints, cut where the page ends, and the lines
// after it follow on the next pages.
TEST_F(MshtmlPrint, ContentTallerThanAPageIsCutAcrossPages) {
  Document doc;
  doc.LoadHTML(W("<p><img src=none width=300 height=3200></p>" + Lines(3, true)));
  ASSERT_EQ(Print(doc, u"", u"", nullptr), S_OK);
  const std::vector<PrintedPage> pages = ReadPages();
  ASSERT_GE(pages.size(), 3u);
  ASSERT_LE(pages.size(), 4u);
  int lines = 0;
  for (const PrintedPage& page : pages)
    for (const InkRun& run : page) lines += run.blue ? 1 : 0;
  EXPECT_EQ(lines, 3);
}

}  // namespace
