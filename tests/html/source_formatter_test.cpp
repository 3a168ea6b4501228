// The HTML control's source formatter on documents the engine built: the
// application's channel and item pages under a table of option sets (the output must
// load back into the same content and format to the same text again), each option's
// effect, escaping of text and attribute values, the head repairs against the
// engine's own serialization, and the preserved path's text repairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/HtmlUtils.h"
#include "html/SourceFormatter.h"
#include "platform/mshtml/Document.h"
#include "tests/html/HtmlControlFixture.h"
#include "tests/html/PageShapes.h"

using namespace mshtml;
using htmltest::ChannelPage;
using htmltest::FromUtf8;
using htmltest::ToUtf8;

namespace {

// The application's item page template (app/FeedPages.cpp), filled with feed values
// (the channel page is PageShapes.h's).
std::string FeedItemPage(const std::string& channelTitle, const std::string& link, const std::string& title,
                         const std::string& date, const std::string& body, const std::string& itemLink,
                         const std::string& enclosure) {
  std::string page = "<font face=\"Arial\" size=\"2\" color=\"#000000\">\r\n";
  page += "<font size='5' color='#000000'><b>" + channelTitle + "</b> - " + title + "<br>\r\n";
  page += "<font size='1' color='#808080'>" + date + "<font size=\"2\" color=\"#000000\"><p>\r\n";
  page += body + "\r\n";
  page += "<p><font size='0' color='#808080'>Link to ";
  if (!link.empty()) page += "\r\n<a href=" + link + "><font color='#808080'>site</font></a> ";
  if (!itemLink.empty()) page += "\r\n<a href=" + itemLink + "><font color='#808080'>item</a> ";
  if (!enclosure.empty()) page += "\r\n<a href=" + enclosure + "><font color='#808080'>file</a>";
  return page;
}

const std::string kChannel = ChannelPage(
    "Tech &amp; Talk", "Weekly <i>news</i> about caf\xC3\xA9s &amp; \xE2\x82\xAC prices, 100% sure",
    "http://feeds.example.org/show.xml?id=7&fmt=rss", "/home/user/Larkspool/temp.bmp");
const std::string kItem = FeedItemPage(
    "Tech &amp; Talk", "http://example.org/", "Episode 12: \"Quotes\" &lt;and&gt; more",
    "Mon, 01 Jan 2024 10:00:00 GMT", "Show notes with <b>bold</b> text and a <a href=\"http://x.org/a b\">link</a>",
    "http://example.org/12?a=1&b=2", "http://example.org/12.mp3");

TSourceFormatContext Context(Document& doc, TSourceCodeOptions options) {
  TSourceFormatContext context;
  context.Document = &doc;
  context.Options = options;
  return context;
}

WideString Body(const std::string& html, TSourceCodeOptions options = AllSourceCodeOptions) {
  Document doc;
  doc.LoadHTML(FromUtf8(html));
  return TSourceFormatter(Context(doc, options)).GetBody();
}

// The inner markup of the body as the formatter writes it (without the body's tags).
std::string Inner(const std::string& html, TSourceCodeOptions options = AllSourceCodeOptions) {
  std::string body = ToUtf8(Body(html, options));
  size_t open = body.find('>');
  size_t close = body.rfind("</");
  if (open == std::string::npos || close == std::string::npos || close < open) return body;
  return body.substr(open + 1, close - open - 1);
}

// Formats the page with options and reads what it wrote back: formatted again, that
// gives the same text, and (with sameText) its body shows the page's text.
void ExpectReadsBackTheSame(const std::string& page, TSourceCodeOptions options, bool sameText = true) {
  Document doc;
  doc.LoadHTML(FromUtf8(page));
  const WideString once = TSourceFormatter(Context(doc, options)).GetSource();
  Document reloaded;
  reloaded.LoadHTML(once);
  EXPECT_EQ(ToUtf8(TSourceFormatter(Context(reloaded, options)).GetSource()), ToUtf8(once));
  if (sameText) {
    EXPECT_EQ(ToUtf8(reloaded.GetBody()->GetInnerText()), ToUtf8(doc.GetBody()->GetInnerText())) << ToUtf8(once);
  }
}

TSourceCodeOptions Without(std::initializer_list<TSourceCodeOption> removed) {
  TSourceCodeOptions options = AllSourceCodeOptions;
  for (TSourceCodeOption o : removed) options.Exclude(o);
  return options;
}

TSourceCodeOptions Only(std::initializer_list<TSourceCodeOption> kept) { return TSourceCodeOptions(kept); }

// What a reader sees of a document: its text, its links and pictures.
struct Content {
  std::string text;
  std::vector<std::string> links;
  std::vector<std::string> images;
  bool operator==(const Content&) const = default;
};

Content ContentOf(Document& doc) {
  Content c;
  c.text = ToUtf8(doc.GetBody()->GetInnerText());
  for (Element* a : doc.GetLinks()) c.links.push_back(ToUtf8(a->GetAttribute(u"href").value_or(u"")));
  for (Element* img : doc.GetImages()) c.images.push_back(ToUtf8(img->GetAttribute(u"src").value_or(u"")));
  return c;
}

// ---------------------------------------------------------------------------------
// The application's pages under sets of options.

struct OptionSet {
  const char* name;
  TSourceCodeOptions options;
};
void PrintTo(const OptionSet& set, std::ostream* os) { *os << set.name; }

const OptionSet kOptionSets[] = {
    {"all (default)", AllSourceCodeOptions},
    {"none", TSourceCodeOptions()},
    {"no indentation", Without({IndentSource})},
    {"no quotes", Without({QuoteAttributeValues})},
    {"no quotes, tight empty elements", Without({QuoteAttributeValues, AddSpaceInTerminatedEmptyElements})},
    {"upper case names", Without({LowercaseElementNames, LowercaseAttributeNames})},
    {"no entity references", Without({UseEntityReferences})},
    {"no entities, no 8-bit", Without({UseEntityReferences, Preserve8BitCharacters})},
    {"no filling", Without({AddNbsp})},
    {"minimized Booleans", Without({UnminimizeBooleanAttributes})},
    {"only quoting", Only({QuoteAttributeValues})},
};

class AppPageFormatting : public testing::TestWithParam<OptionSet> {};

TEST_P(AppPageFormatting, OutputLoadsBackToTheSameContentAndFormatsTheSame) {
  const TSourceCodeOptions options = GetParam().options;
  for (const std::string& page : {kChannel, kItem}) {
    Document original;
    original.LoadHTML(FromUtf8(page));
    const WideString first = TSourceFormatter(Context(original, options)).GetSource();
    ASSERT_FALSE(first.empty());

    Document reloaded;
    reloaded.LoadHTML(first);
    Content before = ContentOf(original);
    Content after = ContentOf(reloaded);
    EXPECT_EQ(after.links, before.links) << ToUtf8(first);
    EXPECT_EQ(after.images, before.images) << ToUtf8(first);
    EXPECT_EQ(after.text, before.text) << ToUtf8(first);

    // The engine drops the white space between blocks that indentation adds, so a
    // second round writes exactly what the first did.
    const WideString second = TSourceFormatter(Context(reloaded, options)).GetSource();
    EXPECT_EQ(ToUtf8(second), ToUtf8(first));
  }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, AppPageFormatting, testing::ValuesIn(kOptionSets),
                         [](const testing::TestParamInfo<OptionSet>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(SourceFormatterPages, ChannelPageWithTheDefaultOptions) {
  Document doc;
  doc.LoadHTML(FromUtf8(kChannel));
  const std::string source = ToUtf8(TSourceFormatter(Context(doc, AllSourceCodeOptions)).GetSource());
  // The FONT with attributes stays; names lower case, values quoted; the table
  // indented one level per nesting; the picture's element terminated.
  EXPECT_NE(source.find("<font face=\"Arial\" size=\"2\" color=\"#000000\">"), std::string::npos) << source;
  EXPECT_NE(source.find("\r\n      <table width=\"100%\" border=\"0\" cellspacing=\"3\">"), std::string::npos)
      << source;
  EXPECT_NE(source.find("<img src=\"/home/user/Larkspool/temp.bmp\" align=\"top\" />"), std::string::npos)
      << source;
  // The feed's "&" in the link is written as a reference, and reads back as "&".
  EXPECT_NE(source.find("href=\"http://feeds.example.org/show.xml?id=7&amp;fmt=rss\""), std::string::npos)
      << source;
  // Text: named references for every character that has one.
  EXPECT_NE(source.find("Tech &amp; Talk"), std::string::npos) << source;
  EXPECT_NE(source.find("caf&eacute;s &amp; &euro; prices, 100% sure"), std::string::npos) << source;
  // The engine's generator META is left out, the head stays.
  EXPECT_EQ(source.find("GENERATOR"), std::string::npos) << source;
  EXPECT_EQ(source.find("MSHTML"), std::string::npos) << source;
  EXPECT_EQ(source.rfind("<html>", 0), 0u) << source;
}

TEST(SourceFormatterPages, NotReadyGivesEmptyTexts) {
  TSourceFormatContext context;
  TSourceFormatter formatter(context);
  EXPECT_EQ(formatter.GetSource(), u"");
  EXPECT_EQ(formatter.GetHead(), u"");
  EXPECT_EQ(formatter.GetBody(), u"");
  TEmittedElements list;
  EXPECT_EQ(formatter.ParseOuterHTML(nullptr, 0, list), u"");
}

// ---------------------------------------------------------------------------------
// The options, one at a time.

struct BodyCase {
  const char* name;
  std::string html;
  TSourceCodeOptions options;
  std::string expected;  // the body's inner markup
};

TEST(SourceFormatterOptions, BodyMarkupTable) {
  const BodyCase cases[] = {
      {"centred paragraph, defaults", "<p align=center>Hi</p>", AllSourceCodeOptions,
       "\r\n  <p align=\"center\">Hi</p>\r\n"},
      {"centred paragraph, no quotes", "<p align=center>Hi</p>", Without({QuoteAttributeValues}),
       "\r\n  <p align=center>Hi</p>\r\n"},
      {"value with a blank is quoted anyway", "<p title='a b'>x</p>", Only({}), "<P title=\"a b\">x</P>"},
      {"upper-case names", "<p ALIGN=left>x</p>", Only({}), "<P align=left>x</P>"},
      {"font without attributes keeps its content", "<p>a<font>b<b>c</b></font>d</p>", Only({}),
       "<P>ab<B>c</B>d</P>"},
      {"empty cell gets a blank", "<table><tr><td></td></tr></table>", Only({AddNbsp, LowercaseElementNames}),
       "<table><tbody><tr><td>&nbsp;</td></tr></tbody></table>"},
      {"empty text area stays empty", "<textarea></textarea>", Only({AddNbsp, LowercaseElementNames}),
       "<textarea></textarea>"},
      {"line break, defaults", "a<br>b", Without({IndentSource}), "a<br />b"},
      {"line break, tight", "a<br>b", Without({IndentSource, AddSpaceInTerminatedEmptyElements}), "a<br/>b"},
      {"line break, unterminated", "a<br>b", Without({IndentSource, TerminateEmptyElements}), "a<br>b"},
      {"stray end tag kept", "a</br>b", Only({LowercaseElementNames}), "a</br>b"},
      {"stray end tag dropped", "a</br>b", Only({LowercaseElementNames, TerminateEmptyElements}), "ab"},
      {"Boolean attribute, minimized", "<input type=checkbox checked>", Only({}), "<INPUT type=checkbox checked>"},
      {"Boolean attribute, unminimized", "<input type=checkbox checked>", Only({UnminimizeBooleanAttributes}),
       "<INPUT type=checkbox checked=checked>"},
      {"Boolean attribute, unminimized and quoted", "<input type=checkbox checked>",
       Only({UnminimizeBooleanAttributes, QuoteAttributeValues}), "<INPUT type=\"checkbox\" checked=\"checked\">"},
      {"style property names lowered", "<p style='color: red; font-size: 2px'>x</p>",
       Only({LowercaseStylePropertyNames}), "<P style=\"color: red; font-size: 2px\">x</P>"},
      {"style property names as the engine writes them", "<p style='color: red'>x</p>", Only({}),
       "<P style=\"COLOR: red\">x</P>"},
      {"style text keeps its percent escapes", "<p style='background: url(a%20b.png)'>x</p>",
       Only({LowercaseStylePropertyNames}), "<P style=\"background: url(a%20b.png)\">x</P>"},
      {"comment completed", "x<!--note-->", Only({TerminateComments}), "x<!--note -->"},
      {"comment with a blank completed", "x<!--note --->", Only({TerminateComments}), "x<!--note - -->"},
      {"comment as it is", "x<!--note-->", Only({}), "x<!--note-->"},
      {"percent 20 is a blank, so the value is quoted", "<a href=a%20b.html>x</a>", Only({}),
       "<A href=\"a b.html\">x</A>"},
      {"tag substitution", "<b>x</b>", Only({LowercaseElementNames}), "<b>x</b>"},
      {"script cut off inside a commented script", "<p>x</p><script><!--<script>", Only({}),
       "<P>x</P><SCRIPT><!--<script>--></SCRIPT>"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Inner(c.html, c.options), c.expected);
  }
}

TEST(SourceFormatterOptions, CharactersInText) {
  struct Case {
    const char* name;
    TSourceCodeOptions options;
    std::string expected;
  } cases[] = {
      {"defaults", AllSourceCodeOptions, "&eacute; &lt; &nbsp; &euro; &#20013; &#128512;"},
      {"no entities, no 8-bit", Only({}), "&#233; &lt; &nbsp; &#8364; &#20013; &#128512;"},
      {"only 8-bit", Only({Preserve8BitCharacters}), "\xC3\xA9 &lt; &nbsp; \xE2\x82\xAC &#20013; &#128512;"},
      {"only entities", Only({UseEntityReferences}), "&eacute; &lt; &nbsp; &euro; &#20013; &#128512;"},
  };
  const std::string html = "\xC3\xA9 &lt; &nbsp; \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Inner(html, c.options), c.expected);
  }
  // Characters the parser would read as something else are written as references.
  Document doc;
  doc.LoadHTML(u"<p>x</p>");
  Element* p = doc.GetElementsByTagName(u"p")[0];
  p->AppendChild(doc.CreateTextNode(u"a\rb\x01" u"c\uFFFE"));
  TEmittedElements list;
  EXPECT_EQ(ToUtf8(TSourceFormatter(Context(doc, Only({}))).ParseOuterHTML(p, 0, list)), "<P>xa&#13;b&#1;c&#65534;</P>");
}

TEST(SourceFormatterOptions, FileAddresses) {
  struct Case {
    TSourceCodeOptions options;
    const char* base;
    const char* expected;
  } cases[] = {
      {Only({}), "/home/u/", "file:///home/u/pic.bmp"},
      {Only({ExcludeFileProtocol}), "/home/u/", "/home/u/pic.bmp"},
      {Only({ExcludeFileProtocol, ExcludeBaseURL}), "/home/u/", "pic.bmp"},
      {Only({ExcludeFileProtocol, ExcludeBaseURL}), "/other/", "/home/u/pic.bmp"},
      {Only({ExcludeBaseURL}), "/HOME/U/", "file://pic.bmp"},
      {Only({ExcludeBaseURL}), "", "file:///home/u/pic.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " " << c.options.Bits());
    Document doc;
    doc.LoadHTML(u"<img src='file:///home/u/pic.bmp'>");
    TSourceFormatContext context = Context(doc, c.options);
    context.BaseURL = FromUtf8(c.base);
    std::string body = ToUtf8(TSourceFormatter(context).GetBody());
    EXPECT_NE(body.find(std::string("src=") + c.expected + ">"), std::string::npos) << body;
  }
}

TEST(SourceFormatterOptions, TagSubstitutionAppliesToTheNameBeforeLowering) {
  Document doc;
  doc.LoadHTML(u"<b>x</b><i>y</i>");
  TSourceFormatContext context = Context(doc, Only({LowercaseElementNames}));
  context.TagsSubstitution = {{u"b", u"STRONG"}, {u"I", u"em"}, {u"i", u"cite"}};
  EXPECT_EQ(ToUtf8(TSourceFormatter(context).GetBody()), "<body><STRONG>x</STRONG><cite>y</cite></body>");
}

TEST(SourceFormatterOptions, MetaContentAndGenerator) {
  Document doc;
  doc.LoadHTML(
      u"<html><head><meta http-equiv=Content-Type content='text/html; charset=unicode'>"
      u"<meta name=GENERATOR content='Microsoft DHTML Editing Control'></head><body>x</body></html>");
  std::string head = ToUtf8(TSourceFormatter(Context(doc, Only({Preserve8BitCharacters}))).GetHead());
  EXPECT_NE(head.find("content=\"text/html; charset=windows-1252\""), std::string::npos) << head;
  EXPECT_EQ(head.find("GENERATOR"), std::string::npos) << head;
  EXPECT_EQ(head.find("Microsoft"), std::string::npos) << head;
  head = ToUtf8(TSourceFormatter(Context(doc, Only({}))).GetHead());
  EXPECT_NE(head.find("charset=unicode"), std::string::npos) << head;
}

TEST(SourceFormatterOptions, PreformattedTextIsNeverIndented) {
  const std::string html = "<div><pre>\n\nline 1\n  <b>line 2</b>\n</pre></div>";
  Document doc;
  doc.LoadHTML(FromUtf8(html));
  const WideString first = TSourceFormatter(Context(doc, AllSourceCodeOptions)).GetBody();
  Document reloaded;
  reloaded.LoadHTML(first);
  EXPECT_EQ(ToUtf8(reloaded.GetElementsByTagName(u"pre")[0]->GetInnerHTML()),
            ToUtf8(doc.GetElementsByTagName(u"pre")[0]->GetInnerHTML()));
}

// Formatting what the formatter wrote gives the same text, and the reader sees the
// same page: the white space of indentation, the blanks of AddNbsp and the end tags
// never change what the engine makes of it.
TEST(SourceFormatterOptions, OutputOfTrickyPagesReadsBackTheSame) {
  const char* pages[] = {
      // A blank before an inline element would show: only blocks are indented.
      "<p>a<iframe>i</iframe><noscript>n</noscript><object>o</object><custom>c</custom>b</p>",
      // Text in the head belongs to the body: nothing there is filled.
      "<head><noscript></noscript><template></template></head><body><p></p></body>",
      // Everything after PLAINTEXT is read as text: nothing is written after it.
      "<div><p>x</p><plaintext><b>raw</b></p>",
      "<table><tr><td></td><td><table></table></td></tr></table><ul></ul><select></select><script></script>",
      "<pre>\n\nkept</pre><textarea>\nt</textarea><listing>\nl</listing>",
      // The content of a FONT left out is indented as if it stood in its place.
      "<div><font><p>x</p><div>y</div></font></div>",
      // The engine puts text that ends a form after it: an empty form is not filled.
      "<p>a<form></form>b<div><form></form></div>",
      "<div><form>in <font>kept</font></form>after</div>",
      // A script cut off inside "<!--<script>" is completed, as the engine writes it,
      // so that its end tag ends it.
      "<p>x</p><script><!--<script>",
      // Tags written in attribute values and in a script are not the page's own
      // (fuzz_html_format): the HTML element with attributes, and the head's scripts
      // (not one in the generator META that the formatter leaves out), are found as
      // markup.
      "<html lang=\"en\"><body><p title=\"<html><head>x</head>\">a</p>",
      "<p>a</p><html f=\"><html><head>\" g='<html>'>",
      "<html lang=\"en\"><head><script>var s = \"<html><head></head>\";</script></head><body>b",
      "<head><meta content=\"MSHTML &lt;script&gt;x&lt;/script&gt;\"></head>b",
      // A style's content ends at its own end tag, not at a longer name.
      "<html f><style></styler><html></style<><html></style>x",
      // The reader tells apart names that differ in a letter beyond A to Z.
      "<p \u017d=\"1\" \u017e=\"2\" A=\"3\">x</p>",
  };
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    const std::string text(page);
    ExpectReadsBackTheSame(text, AllSourceCodeOptions,
                           text.find("<p></p>") == std::string::npos && text.find("<td></td>") == std::string::npos);
  }
  // PLAINTEXT's own content comes out; nothing after its start tag is markup.
  std::string source = ToUtf8(Body("<p>x</p><plaintext><b>raw</b>", Only({LowercaseElementNames})));
  EXPECT_EQ(source, "<body><p>x</p><plaintext><b>raw</b>");
}

// In a TEMPLATE's content the first start tag makes the rest read by the body's rules,
// where a stray "</br>" is a line break; before it, the template's rules drop that end
// tag. A FONT without attributes that comes first there is kept, so its content reads
// back the same (fuzz_html_format); after another element it is left out as anywhere.
TEST(SourceFormatterOptions, AFontFirstInATemplateIsKept) {
  const BodyCase cases[] = {
      {"first in the template", "x<template><font>kept</br>two</font></template>", Only({}),
       "x<template><FONT>kept</BR>two</FONT></template>"},
      {"after a comment", "x<template><!--c--><font>kept</br>two</font></template>", Only({}),
       "x<template><!--c--><FONT>kept</BR>two</FONT></template>"},
      {"after another element", "x<template><b>a</b><font>kept</br>two</font></template>", Only({}),
       "x<template><B>a</B>kept</BR>two</template>"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Inner(c.html, c.options), c.expected);
    ExpectReadsBackTheSame(c.html, c.options);
  }
}

// A FONT without attributes is left out with its tags only where its content reads
// back the same in its place: the reader drops a blank at a block's start or end or
// beside a block, and merges two blanks that meet (fuzz_html_format: "<font> " in the
// body wrote "<BODY> </BODY>", which read back without the blank). The same holds for
// a stray end tag that TerminateEmptyElements leaves out.
TEST(SourceFormatterOptions, FontAndStrayEndTagKeptWhereLeavingThemOutMovesABlank) {
  const BodyCase cases[] = {
      {"blank alone in the body", "<font> </font>", Only({}), "<FONT> </FONT>"},
      {"blank first in a paragraph", "<p><font> x</font></p>", Only({}), "<P><FONT> x</FONT></P>"},
      {"blank last in a paragraph", "<p><font>x </font></p>", Only({}), "<P><FONT>x </FONT></P>"},
      {"blank beside a blank", "<p>a <font> b</font></p>", Only({}), "<P>a <FONT> b</FONT></P>"},
      {"blank after a block", "<div><div>x</div><font> b</font></div>", Only({}),
       "<DIV><DIV>x</DIV><FONT> b</FONT></DIV>"},
      {"empty between two blanks", "<p>a <font></font> b</p>", Only({}),
       "<P>a <FONT></FONT> b</P>"},
      {"empty between two blanks, not filled", "<p>a <font></font> b</p>", Only({AddNbsp}),
       "<P>a <FONT></FONT> b</P>"},
      {"empty ones between two blanks", "<p>a <font></font><font></font> b</p>", Only({}),
       "<P>a <FONT></FONT><FONT></FONT> b</P>"},
      {"empty one before a blank inside another", "<div><font><font></font> b</font></div>",
       Only({}), "<DIV><FONT> b</FONT></DIV>"},
      {"block after a blank", "<div>a <font><div>x</div></font></div>", Only({}),
       "<DIV>a <FONT><DIV>x</DIV></FONT></DIV>"},
      {"block before a blank", "<div><font><div>x</div></font> b</div>", Only({}),
       "<DIV><FONT><DIV>x</DIV></FONT> b</DIV>"},
      // A stray end tag that TerminateEmptyElements leaves out, the same.
      {"stray end tag before a blank at the body's start", "</br> <br>",
       Only({TerminateEmptyElements}), "</BR> <BR/>"},
      {"stray end tag between two blanks", "a </br> b", Only({TerminateEmptyElements}),
       "a </BR> b"},
      {"stray end tag between blanks left out", "a </br>b", Only({TerminateEmptyElements}), "a b"},
      // Left out where nothing moves.
      {"blanks outside", "<p>a <font>b</font> c</p>", Only({}), "<P>a b c</P>"},
      {"empty ones beside one blank", "<p>a<font></font><font></font> b</p>", Only({}),
       "<P>a b</P>"},
      {"blocks inside", "<div><font><p>x</p></font></div>", Only({}), "<DIV><P>x</P></DIV>"},
      {"blank inside an inner FONT kept", "<p><font><font> x</font></font></p>", Only({}),
       "<P><FONT> x</FONT></P>"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Inner(c.html, c.options), c.expected);
    // Read back, it is the same page and formats to the same text.
    for (const OptionSet& set :
         {OptionSet{"none", Only({})}, OptionSet{"all", AllSourceCodeOptions}}) {
      SCOPED_TRACE(set.name);
      // (A stray "</br>" that the option leaves out takes its line break with it.)
      ExpectReadsBackTheSame(c.html, set.options,
                             c.expected.find("</BR>") != std::string::npos ||
                                 c.html.find("</br>") == std::string::npos);
    }
  }
}

TEST(SourceFormatterOptions, OneElementInsidePreformattedTextIsNotIndented) {
  Document doc;
  doc.LoadHTML(u"<pre>a<div>b</div></pre><plaintext>x");
  TSourceFormatter formatter(Context(doc, AllSourceCodeOptions));
  TEmittedElements list;
  EXPECT_EQ(formatter.ParseOuterHTML(doc.GetElementsByTagName(u"div")[0], 2, list), u"<div>b</div>");
  // A formatter that has written PLAINTEXT still formats the next element it is given.
  TEmittedElements again;
  EXPECT_NE(formatter.GetBody(), u"");
  EXPECT_EQ(formatter.ParseOuterHTML(doc.GetElementsByTagName(u"pre")[0], 0, again), u"<pre>a<div>b</div></pre>");
}

TEST(SourceFormatterOptions, AnElementWrittenOnceIsNotWrittenAgain) {
  Document doc;
  doc.LoadHTML(u"<p id=a>x</p><br>");
  TSourceFormatter formatter(Context(doc, Only({})));
  TEmittedElements list;
  EXPECT_EQ(formatter.ParseOuterHTML(doc.GetElementById(u"a"), 0, list), u"<P id=a>x</P>");
  EXPECT_EQ(formatter.ParseOuterHTML(doc.GetElementById(u"a"), 0, list), u"");
  EXPECT_EQ(formatter.ParseOuterHTML(doc.GetBody(), 0, list), u"<BODY><BR></BODY>");
}

// ---------------------------------------------------------------------------------
// Escaping: what is written loads back as what was there.

TEST(SourceFormatterEscaping, AttributeValuesKeepTheirCharacters) {
  struct Case {
    const char* name;
    std::string html;  // a P with a title attribute
    std::string title;  // what the engine holds
  } cases[] = {
      {"double quote", "<p title='say \"hi\"'>x</p>", "say \"hi\""},
      {"single quote", "<p title=\"it's\">x</p>", "it's"},
      {"greater-than", "<p title=\"a>b\">x</p>", "a>b"},
      {"reference text", "<p title=\"&amp;lt;\">x</p>", "&lt;"},
      {"ampersand", "<p title=\"a&amp;b\">x</p>", "a&b"},
      {"equals", "<p title=\"a=b\">x</p>", "a=b"},
      {"backquote", "<p title=\"`x`\">x</p>", "`x`"},
      {"empty", "<p title=\"\">x</p>", ""},
      {"encoded quote stays encoded", "<p title=\"a%22b\">x</p>", "a%22b"},
      {"encoded percent is not decoded twice", "<p title=\"%2541\">x</p>", "%2541"},
      {"encoded NUL stays encoded", "<p title=\"a%00b\">x</p>", "a%00b"},
      {"encoded ampersand stays encoded", "<p title=\"q?a=1%26b=2\">x</p>", "q?a=1%26b=2"},
      {"encoded letter is decoded", "<p title=\"%41%2e\">x</p>", "A."},
      {"encoded blank is decoded", "<p title=\"a%20b\">x</p>", "a b"},
  };
  const OptionSet sets[] = {{"defaults", AllSourceCodeOptions},
                            {"none", TSourceCodeOptions()},
                            {"tight", Only({TerminateEmptyElements})}};
  for (const Case& c : cases) {
    for (const OptionSet& set : sets) {
      SCOPED_TRACE(std::string(c.name) + " / " + set.name);
      WideString body = Body(c.html, set.options);
      Document reloaded;
      reloaded.LoadHTML(body);
      ASSERT_EQ(reloaded.GetElementsByTagName(u"p").size(), 1u) << ToUtf8(body);
      EXPECT_EQ(ToUtf8(reloaded.GetElementsByTagName(u"p")[0]->GetAttribute(u"title").value_or(u"<none>")), c.title)
          << ToUtf8(body);
      EXPECT_EQ(ToUtf8(reloaded.GetBody()->GetInnerText()), "x") << ToUtf8(body);
    }
  }
}

TEST(SourceFormatterEscaping, ValuesOfTightlyClosedElementsKeepTheirLastCharacter) {
  // "/>" right after a bare value would make the slash part of it.
  for (const char* html : {"<img alt=x>", "<br clear=all>", "<input type=checkbox checked>"}) {
    SCOPED_TRACE(html);
    WideString body = Body(html, Only({TerminateEmptyElements, UnminimizeBooleanAttributes}));
    Document reloaded;
    reloaded.LoadHTML(body);
    Document original;
    original.LoadHTML(FromUtf8(html));
    EXPECT_EQ(ToUtf8(reloaded.GetBody()->GetInnerHTML()), ToUtf8(original.GetBody()->GetInnerHTML())) << ToUtf8(body);
  }
}

TEST(SourceFormatterEscaping, TextEndingLikeAProcessingInstructionIsEscaped) {
  // A feed's text that merely ends with "?>" must not become live markup.
  const std::string html = "<p>&lt;script&gt;alert(1)&lt;/script&gt; ?&gt;</p>";
  EXPECT_EQ(Inner(html, Only({})), "<P>&lt;script&gt;alert(1)&lt;/script&gt; ?&gt;</P>");
  Document doc;
  doc.LoadHTML(Body(html, AllSourceCodeOptions));
  EXPECT_TRUE(doc.GetElementsByTagName(u"script").empty());
  EXPECT_EQ(ToUtf8(doc.GetBody()->GetInnerText()), "<script>alert(1)</script> ?>");
}

// Text that reads as a processing instruction, on a page or put together from two
// texts that meet once a FONT is left out (fuzz_html_format), is escaped: written as
// it is, the reader would make a comment of it and the text would be gone.
TEST(SourceFormatterEscaping, TextLikeAProcessingInstructionIsEscaped) {
  Document doc;
  doc.LoadHTML(u"<p>x</p>");
  Element* p = doc.GetElementsByTagName(u"p")[0];
  p->AppendChild(doc.CreateTextNode(u"<?xml version=\"1.0\"?>"));
  TEmittedElements list;
  EXPECT_EQ(TSourceFormatter(Context(doc, Only({}))).ParseOuterHTML(p, 0, list),
            u"<P>x&lt;?xml version=\"1.0\"?&gt;</P>");
  for (const char* page : {"<p>&lt;?php echo 1; ?&gt;</p>", "<p>&lt;?<font>?&gt;</font></p>"}) {
    SCOPED_TRACE(page);
    ExpectReadsBackTheSame(page, AllSourceCodeOptions);
  }
}

TEST(SourceFormatterEscaping, ScriptsAndStylesAreWrittenAsTheyAre) {
  const std::string html =
      "<html><head><style>p > b { color: red }</style>"
      "<script>if (a < b && c) x = \"</p>\";</script></head><body><p>x</p></body></html>";
  Document doc;
  doc.LoadHTML(FromUtf8(html));
  const std::string source = ToUtf8(TSourceFormatter(Context(doc, AllSourceCodeOptions)).GetSource());
  EXPECT_NE(source.find("<style>p > b { color: red }</style>"), std::string::npos) << source;
  EXPECT_NE(source.find("<script>if (a < b && c) x = \"</p>\";</script>"), std::string::npos) << source;
}

// ---------------------------------------------------------------------------------
// The head and the text before <html>.

TEST(SourceFormatterHead, AddHeaderKeepsWhatStandsBeforeHtml) {
  Document doc;
  doc.LoadHTML(u"<!--lead--><p>x</p>");
  TSourceFormatContext context = Context(doc, Only({}));
  const std::string source = ToUtf8(TSourceFormatter(context).GetSource());
  EXPECT_EQ(source.rfind("<!--lead-->\r\n<HTML>", 0), 0u) << source;

  struct Case {
    const char* serialized;
    const char* expectedStart;
  } cases[] = {
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n<HTML></HTML>", "<HTML>"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><!--c--><HTML></HTML>",
       "<!--c-->\r\n<HTML>"},
      {"<!DOCTYPE html>\r\n<html></html>", "<!DOCTYPE html>\r\n<HTML>"},
      {"<HTML></HTML>", "<HTML>"},
      {"no html tag", "<HTML>"},
      // A comment before the document may hold the tags searched for.
      {"<!-- <html><head><script>x</script></head> --><HTML><HEAD></HEAD></HTML>",
       "<!-- <html><head><script>x</script></head> -->\r\n<HTML><HEAD></HEAD>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serialized);
    context.MSSource = [&] { return FromUtf8(c.serialized); };
    const std::string got = ToUtf8(TSourceFormatter(context).GetSource());
    EXPECT_EQ(got.rfind(c.expectedStart, 0), 0u) << got;
  }
}

TEST(SourceFormatterHead, AdjustHeadBringsBackScriptsTheTreeDidNotGive) {
  Document doc;
  doc.LoadHTML(u"<html><head><title>t</title></head><body>x</body></html>");
  TSourceFormatContext context = Context(doc, Only({}));
  context.MSSource = [] {
    return WideString(u"<HTML><HEAD><SCRIPT src=a.js></SCRIPT><TITLE>t</TITLE><script>var b;</script></HEAD>"
                      u"<BODY>x</BODY></HTML>");
  };
  EXPECT_EQ(ToUtf8(TSourceFormatter(context).GetHead()),
            "<HEAD><TITLE>t</TITLE><SCRIPT src=a.js></SCRIPT>\r\n<script>var b;</script>\r\n</HEAD>");
  // A head that has a script of its own is left alone.
  Document withScript;
  withScript.LoadHTML(u"<html><head><script>x</script></head><body>x</body></html>");
  context.Document = &withScript;
  EXPECT_EQ(ToUtf8(TSourceFormatter(context).GetHead()), "<HEAD><SCRIPT>x</SCRIPT></HEAD>");
}

// ---------------------------------------------------------------------------------
// The preserved path.

TEST(SourceFormatterPreserved, ReadersRepairTheEngineHtml) {
  Document doc;
  doc.LoadHTML(u"<title>New &amp; title</title><p>x</p>");
  TSourceFormatContext context = Context(doc, AllSourceCodeOptions);
  context.UseSourceCodePreservation = true;
  context.EngineHTML = [] {
    return WideString(
        u"stray<HTML><HEAD><TITLE>old</TITLE></HEAD><BODY bgcolor=white><A href=\"a?x=1&amp;y=2\">l</A></BODY>"
        u"</HTML>");
  };
  EXPECT_EQ(ToUtf8(TSourceFormatter(context).GetSource()),
            "<HTML><HEAD><TITLE>New &amp; title</TITLE></HEAD><BODY bgcolor=white>stray<A href=\"a?x=1&y=2\">l</A>"
            "</BODY></HTML>");
  EXPECT_EQ(ToUtf8(TSourceFormatter(context).GetHead()), "<HEAD><TITLE>New &amp; title</TITLE></HEAD>");
  EXPECT_EQ(ToUtf8(TSourceFormatter(context).GetBody()),
            "<BODY bgcolor=white>stray<A href=\"a?x=1&amp;y=2\">l</A></BODY>");
}

TEST(SourceFormatterPreserved, BodyOfTheEngineHtml) {
  struct Case {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<HTML><HEAD></HEAD><BODY>x</BODY></HTML>", "<BODY>x</BODY>"},
      {"<HTML><BODY class=a>x</BODY></HTML>", "<BODY class=a>x</BODY>"},
      {"<HTML><BODY>x</HTML>", "<BODY>x"},
      {"<HTML><HEAD><TITLE>t</TITLE></HEAD>\r\n\r\ntext</HTML>", "text"},
      {"just text", "just text"},
      {"<!-- c -->lead<HTML><BODY>x</BODY></HTML>", "<BODY>leadx</BODY>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(ToUtf8(PreservedBody(FromUtf8(c.html))), c.expected);
  }
}

TEST(SourceFormatterPreserved, TextRepairs) {
  struct Case {
    const char* input;
    const char* expected;
  } outer[] = {
      {" <IMG DESIGNTIMEURL=\"a.gif\" src=\"a.gif\"> ", "<IMG src=\"a.gif\">"},
      {"<A designtimesp=\"12\" href=x designTimeSp=\"3\">y</A>", "<A href=x>y</A>"},
      {"<A DESIGNTIMESP=\"12 href=x>", "<A DESIGNTIMESP=\"12 href=x>"},
      {"\r\n<P>x</P>\r\n", "<P>x</P>"},
  };
  for (const Case& c : outer) EXPECT_EQ(ToUtf8(AdjustPreservedOuterHTML(FromUtf8(c.input))), c.expected) << c.input;

  struct Case2 {
    const char* input;
    const char* expected;
  } links[] = {
      {"<a HREF=\"a?b=1&amp;c=2&amp;d\">x &amp; y</a>", "<a HREF=\"a?b=1&c=2&d\">x &amp; y</a>"},
      {"<a href=\"x&AMP;y\">", "<a href=\"x&AMP;y\">"},
      {"<a href=\"a&amp;b\"><a href=\"c&amp;d\">", "<a href=\"a&b\"><a href=\"c&d\">"},
      {"<a href=\"open&amp;", "<a href=\"open&amp;"},
  };
  for (const Case2& c : links) {
    WideString text = FromUtf8(c.input);
    CheckAmpInLinks(text);
    EXPECT_EQ(ToUtf8(text), c.expected) << c.input;
  }

  WideString head = u"<HEAD><Title>old</TITLE></HEAD>";
  AdjustPreservedHead(head, u"a<b");
  EXPECT_EQ(head, u"<HEAD><Title>a&lt;b</TITLE></HEAD>");
  WideString noTitle = u"<HEAD></HEAD>";
  AdjustPreservedHead(noTitle, u"x");
  EXPECT_EQ(noTitle, u"<HEAD></HEAD>");

  // Stray text: only removed from before <html> where it stood right there.
  WideString source = u"<!--c-->stray<HTML><BODY>x</BODY></HTML>";
  MovePreHTMLText(source, source, true);
  EXPECT_EQ(source, u"<!--c--><HTML><BODY>strayx</BODY></HTML>");
  WideString split = u"stray<!--c--><HTML><BODY>x</BODY></HTML>";
  MovePreHTMLText(split, split, true);
  EXPECT_EQ(split, u"stray<!--c--><HTML><BODY>strayx</BODY></HTML>");
  WideString noBody = u"stray<HTML>x</HTML>";
  MovePreHTMLText(noBody, noBody, true);
  EXPECT_EQ(noBody, u"stray<HTML>x</HTML>");
}

TEST(SourceFormatterEntities, TableHoldsTheHtml4References) {
  struct Case {
    WideChar code;
    const char16_t* name;
  } cases[] = {{34, u"quot"},    {38, u"amp"},     {60, u"lt"},     {62, u"gt"},       {160, u"nbsp"},
               {233, u"eacute"}, {255, u"yuml"},   {338, u"OElig"}, {402, u"fnof"},    {937, u"Omega"},
               {8364, u"euro"},  {8730, u"radic"}, {9830, u"diams"}};
  for (const Case& c : cases) {
    ASSERT_NE(EntityName(c.code), nullptr) << static_cast<int>(c.code);
    EXPECT_EQ(WideString(EntityName(c.code)), c.name);
  }
  for (WideChar none : {WideChar(0), WideChar(39), WideChar(65), WideChar(159), WideChar(9831), WideChar(0xFFFF)})
    EXPECT_EQ(EntityName(none), nullptr) << static_cast<int>(none);
  int count = 0;
  for (int code = 0; code < 65536; ++code) count += EntityName(static_cast<WideChar>(code)) != nullptr;
  EXPECT_EQ(count, 252);
}

}  // namespace
