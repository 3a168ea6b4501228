// The HTML control on the application's road: created on a form, the channel and
// item pages loaded with SetSource, the style rule added after the load, the link
// under the mouse reported through OnMouseMove and HrefAtPoint, the selection after
// every load, one OnChange per edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/mshtml/Commands.h"
#include "platform/mshtml/TextRange.h"
#include "platform/sim/Mshtml.h"
#include "tests/html/HtmlControlFixture.h"
#include "tests/html/PageShapes.h"

namespace htmltest {
namespace {

using HtmlControl = HtmlControlTest;

// Creation happens in the fixture, so `creates` should already be 1 here. The closing SetSource
// and pump show that loading a page reuses the created component: the count stays at 1 instead of
// rising to 2.
TEST_F(HtmlControl, CreatesOnceAndStartsEditableAndUnmodified) {
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(html->GetReason(), dcrUndefined);
  EXPECT_TRUE(html->CanGetDOM());
  EXPECT_FALSE(html->GetModified());
  EXPECT_FALSE(html->RuntimeBrowseMode());
  EXPECT_NE(html->GetWindowHandle(), HWND{0});
  // The control's own window is the component's, adopted.
  EXPECT_EQ(GetParent(html->GetWindowHandle()), html->GetHandle());
  // The class's record: the editing component, its 16 events, no licence key (the
  // record's slot for one stays empty; the component is created without one).
  const TControlData* record = html->GetControlData();
  // Stops here when there is no record, so the field checks below never dereference null.
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(IsEqualGUID(record->ClassID, mshtml::CLSID_DHTMLEdit));
  EXPECT_EQ(record->EventCount, 16);
  EXPECT_EQ(record->Version, 401);
  EXPECT_EQ(record->LicenseKey, nullptr);
  // An item page with empty link fields is enough to drive one load through SetSource and the
  // message pump.
  html->SetSource(W(ItemPage("Show", "Episode", "", "", "")));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(creates, 1);
}

// The fixture's Load raises OnSetSource exactly once. The title and feed address are checked in
// the body text, and the table tag and description in the source markup, so both views reflect the
// same page.
TEST_F(HtmlControl, SetSourceShowsTheChannelPage) {
  int setSources = 0;
  html->OnSetSource = [&](TObject*) { ++setSources; };
  Load(ChannelPage("Larkspool Radio", "Talk about birds", "http://feeds.example.org/lark.xml", "/tmp/none.bmp"));
  EXPECT_EQ(setSources, 1);
  const std::string body = U(html->GetBody());
  EXPECT_NE(body.find("Larkspool Radio"), std::string::npos) << body;
  EXPECT_NE(body.find("http://feeds.example.org/lark.xml"), std::string::npos);
  const std::string source = U(html->GetSource());
  EXPECT_NE(source.find("<table"), std::string::npos) << source;
  EXPECT_NE(source.find("Talk about birds"), std::string::npos);
  // A load marks the source as loaded but leaves Modified false and the undo stack empty; a load
  // must not count as an edit.
  EXPECT_TRUE(html->GetSourceLoaded());
  EXPECT_FALSE(html->GetModified()) << "a loaded page is not a change";
  EXPECT_FALSE(html->CanUndo()) << "a load leaves nothing to undo";
}

// The two title tags differ only in case. The title reported is the first one's, and the second
// one's text is absent from the source, so the duplicate is dropped rather than kept.
TEST_F(HtmlControl, SetSourceKeepsTheFirstTitleOnly) {
  Load("<title>One</title><TITLE>Two</TITLE><p>text</p>");
  EXPECT_EQ(U(html->GetTitle()), "One");
  EXPECT_EQ(U(html->GetSource()).find("Two"), std::string::npos);
}

// Loading an empty string leaves the reason at dcrUndefined and the body text empty. The second
// load proves the control still accepts markup afterwards.
TEST_F(HtmlControl, AnEmptySourceLoadsOneBlank) {
  Load("");
  EXPECT_EQ(html->GetReason(), dcrUndefined);
  EXPECT_EQ(U(Doc()->GetBody()->GetInnerText()), "");
  // The control stays usable.
  Load("<p>after</p>");
  EXPECT_NE(U(html->GetBody()).find("after"), std::string::npos);
}

// This control is only constructed on the form, without the fixture's setup. SetSource therefore
// raises no OnSetSource, and the reason reports dcrCreate.
TEST_F(HtmlControl, SetSourceBeforeCreateDoesNothing) {
  TProfDHTMLEdit fresh(form.get());
  int events = 0;
  fresh.OnSetSource = [&](TObject*) { ++events; };
  fresh.SetSource(u"<p>early</p>");
  EXPECT_EQ(events, 0);
  EXPECT_EQ(fresh.GetReason(), dcrCreate);
}

TEST_F(HtmlControl, AddCssAfterSetSourceReachesTheShownPage) {
  Load(ChannelPage("Lark", "Birds", "http://f.example/x.xml", ""));
  // AddCSS runs after the load, so it must act on the document now shown.
  ASSERT_TRUE(html->AddCSS(u"a {color: #808080}"));
  const std::vector<mshtml::StyleSheet*> sheets = Doc()->GetStyleSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_NE(U(sheets[0]->GetCssText()).find("808080"), std::string::npos);
  // The second rule is appended to the existing sheet, not added as a new one. In the sheet's
  // text, the "808080" colour comes before "margin", matching the order the rules were added.
  ASSERT_TRUE(html->AddCSS(u"p {margin: 0}"));
  ASSERT_EQ(Doc()->GetStyleSheets().size(), 1u) << "a second rule joins the last sheet";
  const std::string css = U(Doc()->GetStyleSheets()[0]->GetCssText());
  EXPECT_LT(css.find("808080"), css.find("margin"));
  // A new page replaces the document and its sheets.
  Load(ItemPage("Lark", "Item", "", "", ""));
  EXPECT_TRUE(Doc()->GetStyleSheets().empty());
}

TEST_F(HtmlControl, AddCssInBrowseModeIsRefused) {
  // Pumping lets the switch to browse mode finish before AddCSS is tried.
  html->SetBrowseMode(true);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_FALSE(html->AddCSS(u"a {color: red}"));
}

TEST_F(HtmlControl, SelectionIsAtTheStartAfterEveryLoad) {
  const std::string pages[] = {
      ChannelPage("Lark", "Birds and more birds", "http://f.example/x.xml", ""),
      ItemPage("Lark", "First", "http://s.example/", "http://s.example/1", "http://s.example/1.mp3"),
      "<p>plain words here</p>",
  };
  // Each page shape must start with a collapsed selection at 0. For example, start 3 with length 4
  // covers characters 3 to 6, and that range must read back unchanged and contain text.
  for (const std::string& page : pages) {
    Load(page);
    EXPECT_EQ(html->GetSelStart(), 0) << page;
    EXPECT_EQ(html->GetSelLength(), 0) << page;
    html->SetSelStart(3);
    html->SetSelLength(4);
    EXPECT_EQ(html->GetSelStart(), 3);
    EXPECT_EQ(html->GetSelLength(), 4);
    EXPECT_FALSE(html->GetSelText().empty());
  }
  // Negative values are clamped to zero: -5 for the start and -2 for the length both read back as
  // 0.
  html->SetSelStart(-5);
  EXPECT_EQ(html->GetSelStart(), 0);
  html->SetSelLength(-2);
  EXPECT_EQ(html->GetSelLength(), 0);
}

TEST_F(HtmlControl, TheLinkUnderTheMouseIsReportedAndClearedOffIt) {
  Load(ItemPage("Lark", "First", "http://site.example/", "http://site.example/item1",
                "http://site.example/item1.mp3"));
  const struct {
    const char* text;
    const char* href;
  } links[] = {
      {"site", "http://site.example/"},
      {"item", "http://site.example/item1"},
      {"file", "http://site.example/item1.mp3"},
  };
  mshtml::Element* title = Find(u"B");
  ASSERT_NE(title, nullptr);
  for (const auto& link : links) {
    mshtml::Element* a = nullptr;
    // There is no break, so when several links contain the word, the last match is the one used.
    for (mshtml::Element* e : Doc()->GetElementsByTagName(u"A"))
      if (U(e->GetInnerText()).find(link.text) != std::string::npos) a = e;
    ASSERT_NE(a, nullptr) << link.text;
    // Clearing the list first means back() holds what this move reported, not an earlier move.
    hrefs.clear();
    MoveTo(Middle(a));
    ASSERT_FALSE(hrefs.empty()) << "no OnMouseMove over " << link.text;
    EXPECT_EQ(U(hrefs.back()), link.href);
    const POINT p = Middle(a);
    EXPECT_EQ(U(html->HrefAtPoint(p.x, p.y)), link.href);
    // Off the link: over the title's text.
    hrefs.clear();
    MoveTo(Middle(title));
    ASSERT_FALSE(hrefs.empty());
    EXPECT_EQ(U(hrefs.back()), "");
  }
}

TEST_F(HtmlControl, MouseMessagesCarryClientCoordinatesAndKeys) {
  Load("<p>text</p>");
  std::vector<TShiftState> shifts;
  // This replaces the fixture's handler with one that also records the shift state.
  html->OnMouseMove = [&](TObject*, TShiftState shift, Integer x, Integer y) {
    shifts.push_back(shift);
    moves.push_back({x, y});
  };
  // A client point of (40, 30) must arrive as x 40 and y 30, with no window offset added.
  MoveTo(POINT{40, 30});
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, 40);
  EXPECT_EQ(moves.back().y, 30);
  // Only the presence of shift states is asserted below, not their values.
  sim::ButtonDown(sim::Button::Left, MK_CONTROL);
  MoveTo(POINT{50, 35});
  sim::ButtonUp(sim::Button::Left, MK_CONTROL);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  ASSERT_FALSE(shifts.empty());
}

TEST_F(HtmlControl, EachEditRaisesOnChangeOnce) {
  Load("<p>hello</p>");
  changes = 0;
  // Position 5 is just after "hello", so the typed letters append and the body reads "helloab".
  html->SetSelStart(5);
  SetFocus(html->GetWindowHandle());
  sim::TypeText("a");
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(changes, 1);
  sim::TypeText("b");
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(changes, 2);
  EXPECT_NE(U(html->GetBody()).find("helloab"), std::string::npos) << U(html->GetBody());
  EXPECT_TRUE(html->GetModified());
  // A change made inside the handler raises no nested OnChange.
  int depth = 0, deepest = 0, calls = 0;
  // The depth counter tracks re-entry. On its first call, the handler changes a body attribute and
  // pumps pending messages while still inside itself. `deepest` staying at 1 shows that change
  // raised no nested OnChange. `calls >= 1` still allows it to raise a later call that is not
  // nested.
  html->OnChange = [&](TObject*) {
    ++depth;
    ++calls;
    deepest = std::max(deepest, depth);
    if (calls == 1) {
      Doc()->GetBody()->SetAttribute(u"bgcolor", u"#ffffff");
      larktest::PumpPending();
    }
    --depth;
  };
  sim::TypeText("c");
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_GE(calls, 1);
  EXPECT_EQ(deepest, 1);
}

TEST_F(HtmlControl, ALoadIsNoChange) {
  // The counter is reset so that only OnChange calls raised by the two loads are counted.
  changes = 0;
  Load("<p>one</p>");
  Load("<p>two</p>");
  EXPECT_EQ(changes, 0);
}

TEST_F(HtmlControl, UpdateLockIsBalanced) {
  // EndUpdate returns the depth left after the call: 0 with no BeginUpdate, and 1 right after one
  // BeginUpdate.
  EXPECT_EQ(html->EndUpdate(), 0) << "EndUpdate without BeginUpdate changes nothing";
  EXPECT_EQ(html->BeginUpdate(), 1);
  // A load that fails (the address is not fetched) keeps the caller's depth.
  EXPECT_FALSE(html->LoadURL(u"http://nowhere.example/"));
  EXPECT_EQ(html->GetUpdateCount(), 1);
  EXPECT_EQ(html->EndUpdate(), 0);
}

TEST_F(HtmlControl, LoadUrlRefusesFilesAndFileAddresses) {
  // The file scheme is refused even in upper case, and so is a plain path on disk. Neither refusal
  // changes the reason.
  EXPECT_FALSE(html->LoadURL(u"FILE:///etc/hostname"));
  EXPECT_FALSE(html->LoadURL(W(std::string(LARK_TEST_BINARY_DIR) + "/test_html")));
  EXPECT_EQ(html->GetReason(), dcrUndefined);
}

TEST_F(HtmlControl, TimeoutSetterKeepsPositiveValues) {
  // Zero and negative values are ignored and leave 30.0, the value read before any set is
  // accepted; 2.5 is taken as given.
  html->SetTimeout(0);
  EXPECT_EQ(html->GetTimeout(), 30.0);
  html->SetTimeout(-1);
  EXPECT_EQ(html->GetTimeout(), 30.0);
  html->SetTimeout(2.5);
  EXPECT_EQ(html->GetTimeout(), 2.5);
}

TEST_F(HtmlControl, SwitchingBrowseModeRaisesOnSetBrowseModeOnly) {
  int browse = 0, timeouts = 0;
  html->OnSetBrowseMode = [&](TObject*) { ++browse; };
  html->OnTimeout = [&](TObject*) { ++timeouts; };
  // The switch must not recreate the component (`creates` stays 1) or raise OnTimeout, and the
  // reason stays dcrUndefined.
  html->SetBrowseMode(true);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(browse, 1);
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(timeouts, 0);
  EXPECT_TRUE(html->RuntimeBrowseMode());
  EXPECT_EQ(html->GetReason(), dcrUndefined);
}

TEST_F(HtmlControl, StopWithoutALoadAnswersFalse) { EXPECT_FALSE(html->Stop()); }

TEST_F(HtmlControl, AnExceptionInOnSetSourceStaysInside) {
  // A handler that throws must not stop the load: the body still gets the page's text.
  html->OnSetSource = [](TObject*) { throw Exception("handler failed"); };
  html->SetSource(u"<p>x</p>");
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_NE(U(html->GetBody()).find("x"), std::string::npos);
}

// Whatever a handler raises stays inside the control, a fault outside the framework's
// exception family too: the load completes and the caller goes on.
TEST_F(HtmlControl, AnErrorOutsideTheFrameworkFamilyInAHandlerStaysInside) {
  // std::logic_error is not of the framework's Exception type, yet SetSource must still return
  // normally.
  html->OnSetSource = [](TObject*) { throw std::logic_error("handler fault"); };
  EXPECT_NO_THROW(html->SetSource(u"<p>x</p>"));
  // The handler is cleared before pumping, so queued work cannot throw again.
  html->OnSetSource = nullptr;
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_NE(U(html->GetBody()).find("x"), std::string::npos);
}

}  // namespace
}  // namespace htmltest
