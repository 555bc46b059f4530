/*
 * Small XML strings are parsed into a tree whose items are then inspected, and trees built by hand
 * are written out and compared with the exact expected text. ParseText carries a string through a
 * stream into the document, and Child, Tag and Text step down from the root to the item under
 * test. NewTag and NewText supply the items for the writer tests. The last two tests share the
 * document made by FillAwkward: one hands the result to xmllint, the other reads it back with the
 * same reader and writes it again.
 */
#include "KavoUtils/KavoXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace kavoXMLTestUnit {

namespace {

bool ParseText(TKavoXML& doc, const std::string& text) {
  TKavoStream s;
  s.SetString(text);
  return doc.Parse(s);
}

TKavoXMLItem* Child(TKavoXMLItem* item, int i) { return item->Items->GetItem(i); }
// The cast gives null for an item of another class, which is how a test tells a tag from text.
TKavoXMLTag* Tag(TKavoXMLItem* item) { return dynamic_cast<TKavoXMLTag*>(item); }
TKavoXMLText* Text(TKavoXMLItem* item) { return dynamic_cast<TKavoXMLText*>(item); }

// The raw pointer is meant to be passed to Add; no test deletes an item itself.
TKavoXMLTag* NewTag(const std::string& name) {
  auto* t = new TKavoXMLTag();
  t->Name = name;
  return t;
}
TKavoXMLText* NewText(const std::u16string& text) {
  auto* t = new TKavoXMLText();
  t->Text = text;
  return t;
}

TEST(KavoXMLTest, AttributeIndex) {
  TKavoXMLTag tag;
  tag.AddParameter("id", u"1");
  // A repeated name is kept as a second parameter instead of replacing the first, and a lookup
  // answers with the later one.
  tag.AddParameter("id", u"2");
  ASSERT_EQ(tag.Parameters.size(), 2u);
  EXPECT_EQ(tag.GetParameter("id", "none"), "2");
  // Removing the attribute the index holds leaves the other one findable.
  EXPECT_TRUE(tag.RemoveParameter(tag.FindParameter("id")));
  EXPECT_EQ(tag.GetParameter("id", "none"), "1");
  EXPECT_TRUE(tag.RemoveParameter("id"));
  EXPECT_EQ(tag.FindParameter("id"), nullptr);
  // Removing an absent name or a null pointer reports false and is not an error.
  EXPECT_FALSE(tag.RemoveParameter("id"));
  EXPECT_FALSE(tag.RemoveParameter(static_cast<TKavoXMLParameter*>(nullptr)));

  tag.AddParameter("a", u"1");
  tag.AddParameter("a", u"2");
  // The opposite case: Parameters[0] is now the older "a", which a lookup does not return, so
  // removing it must leave the value "2" findable.
  EXPECT_TRUE(tag.RemoveParameter(tag.Parameters[0].get()));
  EXPECT_EQ(tag.GetParameter("a", ""), "2");

  // U+20AC does not fit in one byte, so the byte-string getter puts "?" in its place and keeps the
  // characters around it.
  tag.AddParameter("euro", u"x\u20ACy");
  EXPECT_EQ(tag.GetParameter("euro", ""), "x?y");
  EXPECT_EQ(tag.GetParameter("missing", "default"), "default");

  tag.Name = "e";
  tag.IsAloneTag = true;
  tag.Add(NewTag("child"));
  // Clear drops the name, the parameters, their index and the children, but leaves IsAloneTag as
  // it was set.
  tag.Clear();
  EXPECT_TRUE(tag.IsAloneTag);
  EXPECT_TRUE(tag.Name.empty());
  EXPECT_TRUE(tag.Parameters.empty());
  EXPECT_EQ(tag.Items->Count(), 0);
  EXPECT_EQ(tag.FindParameter("a"), nullptr);
}

TEST(KavoXMLTest, ReaderBuildsTheTree) {
  // One document serves all the parses below. The item counts hold only because each Parse
  // replaces the previous tree.
  TKavoXML doc;
  ASSERT_TRUE(ParseText(doc, "<?xml version=\"1.0\"?>"));
  // The XML declaration is an ordinary child of the root, so in the next text the element "a" is
  // found at index 1.
  ASSERT_EQ(doc.Root->Items->Count(), 1);
  auto* pi = dynamic_cast<TKavoXMLProcessTag*>(Child(doc.Root.get(), 0));
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->Name, "xml");
  EXPECT_EQ(pi->GetParameter("version", ""), "1.0");

  ASSERT_TRUE(ParseText(doc, "<?xml version=\"1.0\"?><a><b/></a>"));
  ASSERT_EQ(doc.Root->Items->Count(), 2);
  TKavoXMLTag* a = Tag(Child(doc.Root.get(), 1));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Items->Count(), 1);
  EXPECT_EQ(Tag(Child(a, 0))->Name, "b");
  EXPECT_EQ(Child(a, 0)->Items->Count(), 0);
  // The reader does not record the short form: "<b/>" also comes back with IsAloneTag false and
  // simply has no children.
  EXPECT_FALSE(a->IsAloneTag);
  EXPECT_FALSE(Tag(Child(a, 0))->IsAloneTag);

  ASSERT_TRUE(ParseText(doc, "<a>  one   two  </a>"));
  // Leading white space is dropped and each later run shrinks to one space, including the run at
  // the end.
  EXPECT_EQ(Text(Child(Child(doc.Root.get(), 0), 0))->Text, u"one two ");

  ASSERT_TRUE(ParseText(doc, "<a x=' lead' y=\"&#x20AC;\"/>"));
  // A leading space is dropped in attribute values too.
  EXPECT_EQ(Tag(Child(doc.Root.get(), 0))->GetParameter("x", ""), "lead");
  EXPECT_EQ(Tag(Child(doc.Root.get(), 0))->GetParameter("y", ""), "?");

  ASSERT_TRUE(ParseText(doc, "before<a/>between<b></b>after"));
  // Three runs of text and two elements, all side by side under the root.
  EXPECT_EQ(doc.Root->Items->Count(), 5);

  ASSERT_TRUE(ParseText(doc, "<!DOCTYPE a [<!ENTITY x \"y\">]><a/><!-- c --><![CDATA[<raw>]]><%s%>"));
  ASSERT_EQ(doc.Root->Items->Count(), 6);
  // The first ">" ends the DOCTYPE even inside its brackets, so the remaining "]>" turns into a
  // text item of its own and brings the count to six.
  EXPECT_EQ(dynamic_cast<TKavoXMLDOCTYPETag*>(Child(doc.Root.get(), 0))->Text, "a [<!ENTITY x \"y\"");
  EXPECT_EQ(Text(Child(doc.Root.get(), 1))->Text, u"]>");
  EXPECT_EQ(dynamic_cast<TKavoXMLCommentTag*>(Child(doc.Root.get(), 3))->Text, " c ");
  EXPECT_EQ(dynamic_cast<TKavoXMLCDataTag*>(Child(doc.Root.get(), 4))->Text, "<raw>");
  EXPECT_EQ(dynamic_cast<TKavoXMLScriptTag*>(Child(doc.Root.get(), 5))->Text, "s");
}

TEST(KavoXMLTest, ReaderDecodesReferences) {
  struct Case {
    const char* text;
    std::u16string decoded;
  };
  // An unknown name such as "&foo;" stays as written, and so does "&apos;". "&euro;" gives code
  // 0x80, not U+20AC. A negative number wraps to 16 bits: 65536 - 65 = 65471, which is 0xFFBF.
  const std::vector<Case> cases = {
      {"&amp;&#65;&#x42;&foo;", u"&AB&foo;"},
      {"&apos;", u"&apos;"},
      {"&euro;", std::u16string(1, char16_t(0x80))},
      {"&eacute;&nbsp;&yuml;", u"\u00E9\u00A0\u00FF"},
      {"&#-65;", std::u16string(1, char16_t(0xFFBF))},
      // Beyond the 16-bit plane: the surrogate pair, so that written text reads back whole.
      {"&#x1F600;", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKavoXML doc;
    ASSERT_TRUE(ParseText(doc, std::string("<a>") + c.text + "</a>"));
    EXPECT_EQ(Text(Child(Child(doc.Root.get(), 0), 0))->Text, c.decoded);
  }
}

TEST(KavoXMLTest, ReaderRejectsMalformedText) {
  // Among the refused forms are values without quotes, an upper-case X in a reference, references
  // without a semicolon, and constructs still open when the input ends. The last two entries check
  // that long runs of "<" also end in a plain failure.
  const std::vector<std::string> bad = {
      "<a></b>", "<a>", "<a", "<a x=1/>", "<a x/>", "<a>&#X41;</a>", "<a>&#65</a>", "<a>&amp</a>",
      "<?xml version=\"1.0\"", "<!-- open", "<![CDATA[x", "<!-x-->", "<![CDAT[x]]>", "<%open",
      "<!DOCTYPE a", std::string(100000, '<') + "a>", std::string(20000, ' ') + std::string(5000, '<'),
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text.substr(0, 40));
    TKavoXML doc;
    EXPECT_FALSE(ParseText(doc, text));
    // A failed parse must not leave a partly built tree behind.
    EXPECT_EQ(doc.Root->Items->Count(), 0);
  }
  // Deep nesting is refused instead of exhausting the stack.
  std::string deep;
  // These tags are never closed, so the text is malformed at any depth; what matters is that Parse
  // returns at all.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  TKavoXML doc;
  EXPECT_FALSE(ParseText(doc, deep));
}

TEST(KavoXMLTest, ConvertToEntitiesWritesPlainXML) {
  struct Case {
    const char* name;
    std::u16string text;
    int indent;
    std::string written;
  };
  // Codes 128, 133 and 233 are written as decimal references, but 255 and above as hexadecimal
  // ones. What XML cannot hold becomes "?". CR LF, a lone CR and a lone LF each give one newline,
  // followed by as many spaces as the indent says.
  const std::vector<Case> cases = {
      {"markup characters and Latin-1", u"a<b & \"c\"\u00E9\u0080\u0085\u0001\u007F\u20AC", 0,
       "a&lt;b &amp; &quot;c&quot;&#233;&#128;&#133;?\x7F&#x20AC;"},
      {"line ends", u"a\r\nb\rc\nd", 4, "a\n    b\n    c\n    d"},
      {"no indent below 1", u"a\nb", -3, "a\nb"},
      {"character beyond 16 bits", u"\U0001F600", 0, "&#x1F600;"},
      {"lone surrogate and non-characters", u"\xD800x\xFFFE\xFFFF", 0, "?x??"},
      {"tab and 255", u"\t\u00FF\u0100", 0, "\t&#xFF;&#x100;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertToEntities(c.text, c.indent), c.written);
  }
}

TEST(KavoXMLTest, WriterLayout) {
  {
    TKavoXML doc;
    TKavoStream s;
    s.SetString("old");
    EXPECT_TRUE(doc.Write(s, 2));
    // Writing an empty document succeeds and still discards the old content of the stream.
    EXPECT_EQ(s.Size(), 0);
  }
  TKavoXML doc;
  // WriteXMLText loads the document from text, and ReadXMLText returns the document as text.
  doc.WriteXMLText("<?xml version=\"1.0\"?>");
  auto* song = NewTag("song");
  auto* pattern = NewTag("pattern");
  pattern->AddParameter("index", u"0");
  song->Add(pattern);
  doc.Root->Add(song);
  EXPECT_EQ(doc.ReadXMLText(), "<?xml version=\"1.0\"?>\n<song>\n  <pattern index=\"0\" />\n</song>\n");
  TKavoStream s;
  ASSERT_TRUE(doc.Write(s, 0));
  // An indent of 0 removes the leading spaces but keeps the line breaks; turning FormatOutput off
  // removes both.
  EXPECT_EQ(s.GetString(), "<?xml version=\"1.0\"?>\n<song>\n<pattern index=\"0\" />\n</song>\n");
  doc.FormatOutput = false;
  EXPECT_EQ(doc.ReadXMLText(), "<?xml version=\"1.0\"?><song><pattern index=\"0\" /></song>");
}

TEST(KavoXMLTest, WriterElementForms) {
  struct Case {
    const char* name;
    bool detectEmpty;
    bool alone;
    std::vector<TKavoXMLItem*> children;
    std::string written;
  };
  std::vector<Case> cases;
  cases.push_back({"one text child", true, false, {NewText(u"hi")}, "<e>hi</e>\n"});
  cases.push_back({"escaped text child", true, false, {NewText(u"a<b")}, "<e>a&lt;b</e>\n"});
  cases.push_back({"no children, detection off", false, false, {}, "<e></e>\n"});
  // With detection off, IsAloneTag alone picks the short form, and the child is then left out of
  // the output.
  cases.push_back({"alone with children, detection off", false, true, {NewTag("lost")}, "<e />\n"});
  {
    auto* b = NewTag("b");
    b->Add(NewText(u"x"));
    // Text among the children turns off line breaks and indentation inside the element, since
    // added white space would become part of its content.
    cases.push_back({"mixed content on one line", true, false, {NewText(u"ab"), b, NewText(u"c")},
                     "<e>ab<b>x</b>c</e>\n"});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKavoXML doc;
    doc.DetectEmptyTags = c.detectEmpty;
    auto* e = NewTag("e");
    e->IsAloneTag = c.alone;
    for (auto* child : c.children) e->Add(child);
    doc.Root->Add(e);
    EXPECT_EQ(doc.ReadXMLText(), c.written);
  }
  TKavoXML doc;
  auto* e = NewTag("e");
  e->AddParameter("v", u"line1\r\nline2");
  doc.Root->Add(e);
  EXPECT_EQ(doc.ReadXMLText(), "<e v=\"line1\nline2\" />\n");
}

// A document with every awkward character in attributes and text.
void FillAwkward(TKavoXML& doc) {
  // The order built here matters to the tests below: the declaration is item 0 of the root, the
  // song is item 1, and the pattern is the first child of the song.
  doc.WriteXMLText("<?xml version=\"1.0\"?>");
  auto* song = NewTag("song");
  song->AddParameter("name", u"\u00E9 \u20AC\U0001F600\u0001 <&> \"q\" 'a'");
  song->AddParameter("empty", u"");
  auto* pattern = NewTag("pattern");
  pattern->AddParameter("index", u"12");
  pattern->Add(NewText(u"text with \u00FF and \u0100 & <markup>"));
  song->Add(pattern);
  auto* channels = NewTag("channels");
  for (int i = 0; i < 3; ++i) {
    auto* ch = NewTag("channel");
    ch->AddParameter("number", std::u16string(1, char16_t(u'0' + i)));
    channels->Add(ch);
  }
  song->Add(channels);
  auto* comment = new TKavoXMLCommentTag();
  comment->SetText(" saved ");
  song->Add(comment);
  doc.Root->Add(song);
}

TEST(KavoXMLTest, WrittenXMLIsWellFormedForXmllint) {
  KAVO_REQUIRE_PROGRAM("xmllint");
  kavotest::TempDir dir;
  TKavoXML doc;
  FillAwkward(doc);
  const std::string text = doc.ReadXMLText();
  kavotest::WriteFileBytes(dir / "doc.xml", std::vector<uint8_t>(text.begin(), text.end()));
  std::string report;
  // With --noout, xmllint prints no document, so the report holds just its messages; exit status 0
  // means that the text was parsed.
  EXPECT_EQ(kavotest::RunCommand("xmllint --noout '" + (dir / "doc.xml").string() + "' 2>&1", &report), 0)
      << report << "\n" << text;
  // xmllint reads the attribute back as the characters that were written (the control as "?").
  std::string value;
  kavotest::RunCommand("xmllint --xpath 'string(/song/@name)' '" + (dir / "doc.xml").string() + "'", &value);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  EXPECT_EQ(value, "\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80? <&> \"q\" 'a'");
}

TEST(KavoXMLTest, ReadAndWrittenAgainKeepsTagsParametersAndText) {
  TKavoXML doc;
  FillAwkward(doc);
  const std::string first = doc.ReadXMLText();
  TKavoXML again;
  ASSERT_TRUE(ParseText(again, first));
  // The two written texts are compared, not the two trees, because the control character U+0001
  // already became "?" in the first writing.
  EXPECT_EQ(again.ReadXMLText(), first);
  TKavoXMLTag* song = Tag(Child(again.Root.get(), 1));
  ASSERT_NE(song, nullptr);
  // The wide value keeps the surrogate pair. In the byte form checked next, the euro sign, the two
  // halves of the pair and the earlier "?" make four question marks.
  EXPECT_EQ(song->FindParameter("name")->Value, u"\u00E9 \u20AC\U0001F600? <&> \"q\" 'a'");
  // The byte-string getter gives the Latin-1 form: characters above 255 become "?".
  EXPECT_EQ(song->GetParameter("name", ""), "\xE9 ???? <&> \"q\" 'a'");
  TKavoXMLTag* pattern = Tag(Child(song, 0));
  EXPECT_EQ(pattern->GetParameter("index", ""), "12");
  EXPECT_EQ(Text(Child(pattern, 0))->Text, u"text with \u00FF and \u0100 & <markup>");
}

}  // namespace

}  // namespace kavoXMLTestUnit
