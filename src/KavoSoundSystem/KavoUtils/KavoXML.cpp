#include "KavoUtils/KavoXML.h"

#include <algorithm>

#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

const TKavoXMLEntity EntityChars[101] = {
    {"&quot;", 34},    {"&amp;", 38},     {"&lt;", 60},      {"&gt;", 62},      {"&euro;", 128},
    {"&nbsp;", 160},   {"&iexcl;", 161},  {"&cent;", 162},   {"&pound;", 163},  {"&curren;", 164},
    {"&yen;", 165},    {"&brvbar;", 166}, {"&sect;", 167},   {"&uml;", 168},    {"&copy;", 169},
    {"&ordf;", 170},   {"&laquo;", 171},  {"&not;", 172},    {"&shy;", 173},    {"&reg;", 174},
    {"&macr;", 175},   {"&deg;", 176},    {"&plusmn;", 177}, {"&sup2;", 178},   {"&sup3;", 179},
    {"&acute;", 180},  {"&micro;", 181},  {"&para;", 182},   {"&middot;", 183}, {"&cedil;", 184},
    {"&sup1;", 185},   {"&ordm;", 186},   {"&raquo;", 187},  {"&frac14;", 188}, {"&frac12;", 189},
    {"&frac34;", 190}, {"&iquest;", 191}, {"&Agrave;", 192}, {"&Aacute;", 193}, {"&Acirc;", 194},
    {"&Atilde;", 195}, {"&Auml;", 196},   {"&Aring;", 197},  {"&AElig;", 198},  {"&Ccedil;", 199},
    {"&Egrave;", 200}, {"&Eacute;", 201}, {"&Ecirc;", 202},  {"&Euml;", 203},   {"&Igrave;", 204},
    {"&Iacute;", 205}, {"&Icirc;", 206},  {"&Iuml;", 207},   {"&ETH;", 208},    {"&Ntilde;", 209},
    {"&Ograve;", 210}, {"&Oacute;", 211}, {"&Ocirc;", 212},  {"&Otilde;", 213}, {"&Ouml;", 214},
    {"&times;", 215},  {"&Oslash;", 216}, {"&Ugrave;", 217}, {"&Uacute;", 218}, {"&Ucirc;", 219},
    {"&Uuml;", 220},   {"&Yacute;", 221}, {"&THORN;", 222},  {"&szlig;", 223},  {"&agrave;", 224},
    {"&aacute;", 225}, {"&acirc;", 226},  {"&atilde;", 227}, {"&auml;", 228},   {"&aring;", 229},
    {"&aelig;", 230},  {"&ccedil;", 231}, {"&egrave;", 232}, {"&eacute;", 233}, {"&ecirc;", 234},
    {"&euml;", 235},   {"&igrave;", 236}, {"&iacute;", 237}, {"&icirc;", 238},  {"&iuml;", 239},
    {"&eth;", 240},    {"&ntilde;", 241}, {"&ograve;", 242}, {"&oacute;", 243}, {"&ocirc;", 244},
    {"&otilde;", 245}, {"&ouml;", 246},   {"&divide;", 247}, {"&oslash;", 248}, {"&ugrave;", 249},
    {"&uacute;", 250}, {"&ucirc;", 251},  {"&uuml;", 252},   {"&yacute;", 253}, {"&thorn;", 254},
    {"&yuml;", 255},
};

std::u16string Latin1ToUTF16(std::string_view s) {
  std::u16string r(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) r[i] = char16_t(uint8_t(s[i]));
  return r;
}

TKavoXMLTag* AddXMLElement(TKavoXMLItem& Parent, std::string_view Name) {
  auto* element = new TKavoXMLTag();
  element->Name = Name;
  Parent.Add(element);
  return element;
}

void SetXMLAttribute(TKavoXMLTag& Element, std::string_view Name, std::string_view Text) {
  Element.AddParameter(Name, Latin1ToUTF16(Text));
}

namespace {

// Reference text to row number (1..101), built once and then only read.
TKavoStringTree& EntityStringTree() {
  static TKavoStringTree* tree = [] {
    auto* t = new TKavoStringTree();
    for (int row = 0; row < 101; ++row) t->Add(EntityChars[row].Reference, uint64_t(row + 1), true);
    return t;
  }();
  return *tree;
}

std::string UTF16ToLatin1(std::u16string_view s) {
  std::string r(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) r[i] = s[i] > 255 ? '?' : char(s[i]);
  return r;
}

bool IsNameBegin(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameContinue(uint8_t c) {
  return IsNameBegin(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}
bool IsBlank(uint8_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Document model

TKavoXMLItem::TKavoXMLItem() : Items(std::make_unique<TKavoXMLItemList>()) {}
TKavoXMLItem::~TKavoXMLItem() = default;
void TKavoXMLItem::Clear() { Items->Clear(); }
int32_t TKavoXMLItem::Add(TKavoXMLItem* Item) { return Items->Add(Item); }

TKavoXMLItemList::TKavoXMLItemList() {
  ClearType = true;
  CapacityMask = 15;
}

TKavoXMLItem* TKavoXMLItemList::NewClass() {
  auto* item = new TKavoXMLItem();
  Add(item);
  return item;
}

void TKavoXMLText::SetText(std::string_view Value) { Text = Latin1ToUTF16(Value); }

TKavoXMLTag::TKavoXMLTag() = default;
TKavoXMLTag::~TKavoXMLTag() = default;

void TKavoXMLTag::Clear() {
  TKavoXMLItem::Clear();
  ParameterTree.Clear();
  Parameters.clear();
  Name.clear();
}

TKavoXMLParameter* TKavoXMLTag::FindParameter(std::string_view ParameterName) {
  uint64_t value = 0;
  if (!ParameterTree.Find(ParameterName, value)) return nullptr;
  return reinterpret_cast<TKavoXMLParameter*>(uintptr_t(value));
}

std::string TKavoXMLTag::GetParameter(std::string_view ParameterName, std::string_view Default) {
  const TKavoXMLParameter* p = FindParameter(ParameterName);
  return p != nullptr ? UTF16ToLatin1(p->Value) : std::string(Default);
}

bool TKavoXMLTag::AddParameter(TKavoXMLParameter* Parameter) {
  try {
    Parameters.emplace_back(Parameter);
    ParameterTree.Add(Parameter->Name, reinterpret_cast<uintptr_t>(Parameter), true);
    return true;
  } catch (...) {
    return false;
  }
}

bool TKavoXMLTag::AddParameter(std::string_view ParameterName, std::u16string_view Value) {
  try {
    auto p = std::make_unique<TKavoXMLParameter>();
    p->Name = ParameterName;
    p->Value = Value;
    return AddParameter(p.release());
  } catch (...) {
    return false;
  }
}

bool TKavoXMLTag::RemoveParameter(TKavoXMLParameter* Parameter) {
  try {
    const auto it = std::find_if(Parameters.begin(), Parameters.end(),
                                 [&](const auto& p) { return p.get() == Parameter && p != nullptr; });
    if (Parameter == nullptr || it == Parameters.end()) return false;
    std::unique_ptr<TKavoXMLParameter> removed = std::move(*it);
    Parameters.erase(it);
    // Rebuilt in order without replacing: of several attributes of one name the first is found.
    ParameterTree.Clear();
    for (const auto& p : Parameters)
      if (p) ParameterTree.Add(p->Name, reinterpret_cast<uintptr_t>(p.get()), false);
    return true;
  } catch (...) {
    return false;
  }
}

bool TKavoXMLTag::RemoveParameter(std::string_view ParameterName) {
  TKavoXMLParameter* p = FindParameter(ParameterName);
  return p != nullptr && RemoveParameter(p);
}

TKavoXML::TKavoXML() : Root(std::make_unique<TKavoXMLItem>()) {}
TKavoXML::~TKavoXML() = default;

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

class TReader {
public:
  TReader(std::string Text, TKavoXMLItem& Root) : Buf(std::move(Text)), Root(Root) {}

  bool Run() {
    Content(&Root, 0);
    return !Errors;
  }

private:
  void NextChar() {
    if (Pos < Buf.size()) {
      Current = uint8_t(Buf[Pos++]);
    } else {
      End = true;
      Current = 0;
    }
  }
  bool AtEnd() const { return End; }
  bool AtEndOrError() const { return End || Errors; }
  void SkipBlank() {
    while (IsBlank(Current) && !AtEndOrError()) NextChar();
  }
  std::string GetName() {
    std::string name;
    if (AtEndOrError() || !IsNameBegin(Current)) return name;
    while (!AtEndOrError() && IsNameContinue(Current)) {
      name += char(Current);
      NextChar();
    }
    return name;
  }
  bool ExpectToken(std::string_view Text) {
    for (char c : Text) {
      if (Current != uint8_t(c)) return false;
      NextChar();
    }
    return true;
  }
  // The bytes before Terminator; Current ends on the terminator's last byte.
  std::string GetUntil(std::string_view Terminator, bool& Found) {
    std::string result;
    Found = false;
    while (!AtEndOrError()) {
      if (Current == uint8_t(Terminator[0]) && Buf.size() - Pos + 1 >= Terminator.size()) {
        const size_t savedPos = Pos;
        const bool savedEnd = End;
        const uint8_t savedCurrent = Current;
        bool match = true;
        for (size_t k = 1; k < Terminator.size() && match; ++k) {
          NextChar();
          match = Current == uint8_t(Terminator[k]);
        }
        if (match) {
          Found = true;
          return result;
        }
        Pos = savedPos;
        End = savedEnd;
        Current = savedCurrent;
      }
      result += char(Current);
      NextChar();
    }
    return result;
  }

  // With Current on "&": a character reference, a known named reference, or the reference text.
  std::u16string GetEntity() {
    NextChar();
    if (AtEnd()) return {};
    if (Current == '#') {
      NextChar();
      if (AtEnd()) {
        Errors = true;
        return {};
      }
      const bool hex = Current == 'x';
      if (hex) NextChar();
      bool negative = false;
      if (Current == '-' || Current == '+') {
        negative = Current == '-';
        NextChar();
      }
      uint32_t value = 0;
      for (;;) {
        int digit;
        if (Current >= '0' && Current <= '9')
          digit = Current - '0';
        else if (hex && Current >= 'A' && Current <= 'F')
          digit = Current - 'A' + 10;
        else if (hex && Current >= 'a' && Current <= 'f')
          digit = Current - 'a' + 10;
        else
          break;
        value = value * (hex ? 16u : 10u) + uint32_t(digit);
        NextChar();
      }
      if (negative) value = 0u - value;
      if (Current != ';') {
        Errors = true;
        return {};
      }
      NextChar();
      // Characters beyond the 16-bit plane come back as their surrogate pair.
      if (value >= 0x10000 && value <= 0x10FFFF) {
        const uint32_t v = value - 0x10000;
        return {char16_t(0xD800 + (v >> 10)), char16_t(0xDC00 + (v & 0x3FF))};
      }
      return std::u16string(1, char16_t(value & 0xFFFF));
    }
    std::string reference = "&";
    while ((Current >= 'A' && Current <= 'Z') || (Current >= 'a' && Current <= 'z') ||
           (Current >= '0' && Current <= '9')) {
      reference += char(Current);
      NextChar();
    }
    if (Current != ';') {
      Errors = true;
      return {};
    }
    reference += ';';
    NextChar();
    uint64_t row = 0;
    if (EntityStringTree().Find(reference, row) && row >= 1 && row <= 101)
      return std::u16string(1, char16_t(EntityChars[row - 1].Character));
    return Latin1ToUTF16(reference);
  }

  void Text(TKavoXMLItem* Parent) {
    SkipBlank();
    if (Current == '<') return;
    std::u16string text;
    while (!AtEndOrError() && Current != '<') {
      if (Current == '&') {
        text += GetEntity();
      } else if (IsBlank(Current)) {
        text += u' ';
        SkipBlank();
      } else {
        text += char16_t(Current);
        NextChar();
      }
    }
    if (!text.empty()) {
      auto* item = new TKavoXMLText();
      item->Text = std::move(text);
      Parent->Add(item);
    }
  }

  void Attributes(TKavoXMLTag* Element) {
    for (;;) {
      SkipBlank();
      if (AtEndOrError() || !IsNameBegin(Current)) return;
      const std::string name = GetName();
      SkipBlank();
      if (Current != '=') {
        Errors = true;
        return;
      }
      NextChar();
      if (AtEnd() || (Current != '"' && Current != '\'')) {
        Errors = true;
        return;
      }
      const uint8_t quote = Current;
      NextChar();
      if (AtEnd()) {
        Errors = true;
        return;
      }
      SkipBlank();
      std::u16string value;
      while (!AtEndOrError() && Current != quote) {
        if (Current == '&') {
          value += GetEntity();
        } else {
          value += char16_t(Current);
          NextChar();
        }
      }
      NextChar();
      if (Errors) return;
      // The value is kept whole (GetParameter gives its Latin-1 form), so that a document read
      // and written again keeps every character that the writer put in.
      Element->AddParameter(name, value);
    }
  }

  // With Current on the byte after "<". Returns true when this was Parent's end tag.
  bool Element(TKavoXMLItem* Parent, int Depth) {
    std::string name;
    if (Current == '/') {
      NextChar();
      if (AtEnd()) {
        Errors = true;
        return false;
      }
      name = "/" + GetName();
    } else {
      name = GetName();
    }
    if (AtEndOrError()) {
      Errors = true;
      return false;
    }
    auto tag = std::make_unique<TKavoXMLTag>();
    tag->Name = name;
    Attributes(tag.get());
    bool empty = false;
    if (Current == '/') {
      empty = true;
      NextChar();
      if (AtEnd()) {
        Errors = true;
        return false;
      }
    }
    if (Errors || Current != '>') {
      Errors = true;
      return false;
    }
    if (Parent != &Root && name == "/" + static_cast<TKavoXMLTag*>(Parent)->Name) return true;
    TKavoXMLTag* element = tag.release();
    Parent->Add(element);
    if (!empty) Content(element, Depth + 1);
    return false;
  }

  void ProcessingInstruction(TKavoXMLItem* Parent) {
    ExpectToken("?");
    const std::string name = GetName();
    if (AtEndOrError()) {
      Errors = true;
      return;
    }
    auto* pi = new TKavoXMLProcessTag();
    pi->Name = name;
    Parent->Add(pi);
    Attributes(pi);
    if (Errors || Current != '?') {
      Errors = true;
      return;
    }
    NextChar();
    if (Current != '>') Errors = true;
  }

  template <class T>
  void Until(TKavoXMLItem* Parent, std::string_view Opening, std::string_view Terminator) {
    if (!ExpectToken(Opening) || AtEndOrError()) {
      Errors = true;
      return;
    }
    auto* item = new T();
    Parent->Add(item);
    bool found = false;
    item->Text = GetUntil(Terminator, found);
    if (!found) Errors = true;
  }

  void Declaration(TKavoXMLItem* Parent) {
    bool found = false;
    const std::string body = GetUntil(">", found);
    if (!found) {
      Errors = true;
      return;
    }
    if (body.compare(0, 7, "DOCTYPE") == 0) {
      auto* item = new TKavoXMLDOCTYPETag();
      item->Text = KavoUtils::TrimLeft(std::string_view(body).substr(7));
      Parent->Add(item);
    } else {
      auto* item = new TKavoXMLExtraTag();
      item->Text = body;
      Parent->Add(item);
    }
  }

  void Content(TKavoXMLItem* Parent, int Depth) {
    if (Depth > TKavoXML::MaxDepth) {
      Errors = true;
      return;
    }
    bool closed = false;
    while (!AtEndOrError() && !closed) {
      NextChar();
      Text(Parent);
      if (Current != '<') continue;
      NextChar();
      if (AtEndOrError()) continue;
      switch (Current) {
        case '/':
          closed = Element(Parent, Depth);
          break;
        case '?':
          ProcessingInstruction(Parent);
          break;
        case '%':
          Until<TKavoXMLScriptTag>(Parent, "%", "%>");
          break;
        case '!':
          NextChar();
          if (AtEndOrError()) break;
          if (Current == '-')
            Until<TKavoXMLCommentTag>(Parent, "--", "-->");
          else if (Current == '[')
            Until<TKavoXMLCDataTag>(Parent, "[CDATA[", "]]>");
          else
            Declaration(Parent);
          break;
        default:
          Element(Parent, Depth);
      }
    }
    if (Parent != &Root && !closed) Errors = true;
  }

  std::string Buf;
  size_t Pos = 0;
  TKavoXMLItem& Root;
  uint8_t Current = 0;
  bool End = false;
  bool Errors = false;
};

}  // namespace

bool TKavoXML::Parse(TKavoStream& Stream) {
  Root->Clear();
  const bool ok = TReader(Stream.GetString(), *Root).Run();
  if (!ok) Root->Clear();
  return ok;
}

void TKavoXML::WriteXMLText(std::string_view Text) {
  TKavoStream stream;
  stream.SetString(Text);
  Parse(stream);
}

// ---------------------------------------------------------------------------------------------
// Writer

std::string ConvertToEntities(std::u16string_view Text, int32_t Indent) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c == 13) {
      if (i + 1 < Text.size() && Text[i + 1] == 10) continue;
      c = 10;
    }
    switch (c) {
      case '"':
        out += "&quot;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
    }
    if (c == 9 || c == 10 || (c >= 32 && c <= 127)) {
      out += char(c);
      if (c == 10 && Indent > 0) out.append(size_t(Indent), ' ');
    } else if (c < 32) {
      out += '?';  // no XML document can carry these, not even as references
    } else if (c < 255) {
      out += "&#" + KavoUtils::IntToStr(c) + ";";
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
               Text[i + 1] <= 0xDFFF) {
      const uint32_t full = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00u);
      out += "&#x" + KavoUtils::DecToHex(full) + ";";
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      out += '?';
    } else {
      out += "&#x" + KavoUtils::DecToHex(c) + ";";
    }
  }
  return out;
}

namespace {

class TWriter {
public:
  TWriter(const TKavoXML& Doc, TKavoStream& Stream, int32_t IndentSize)
      : Doc(Doc), Stream(Stream), IndentSize(IndentSize), IndentLevel(-2 * IndentSize) {}

  bool Run() {
    Process(Doc.Root.get(), Doc.FormatOutput);
    return !Errors;
  }

private:
  std::string Indent() const { return IndentLevel > 0 ? std::string(size_t(IndentLevel), ' ') : std::string(); }

  void WriteLine(std::string Line, bool Formatted) {
    if (Doc.FormatOutput && Formatted) Line += '\n';
    WriteLineEx(Line);
  }
  void WriteLineEx(const std::string& Line) {
    if (Line.empty() || Errors) return;
    if (Stream.Write(Line.data(), int32_t(Line.size())) < int32_t(Line.size())) Errors = true;
  }

  static std::string Attributes(const TKavoXMLTag& Tag) {
    std::string s;
    for (const auto& p : Tag.Parameters)
      if (p) s += " " + p->Name + "=\"" + ConvertToEntities(p->Value, 0) + "\"";
    return s;
  }

  void Children(TKavoXMLItem* Item, bool Formatted) {
    for (int32_t i = 0; i < Item->Items->Count(); ++i) Process(Item->Items->GetItem(i), Formatted);
  }

  void Process(TKavoXMLItem* Item, bool Formatted) {
    if (Errors || Item == nullptr) return;
    IndentLevel += IndentSize;
    std::string line = Doc.FormatOutput && Formatted ? Indent() : std::string();
    if (auto* text = dynamic_cast<TKavoXMLText*>(Item)) {
      if (Doc.FormatTextItems)
        line += ConvertToEntities(text->Text, IndentLevel);
      else
        line = ConvertToEntities(text->Text, 0);
      WriteLine(line, Formatted);
      Children(Item, Formatted);
    } else if (auto* comment = dynamic_cast<TKavoXMLCommentTag*>(Item)) {
      WriteLine(line + "<!--" + comment->Text + "-->", Formatted);
      Children(Item, Formatted);
    } else if (auto* pi = dynamic_cast<TKavoXMLProcessTag*>(Item)) {
      WriteLine(line + "<?" + pi->Name + Attributes(*pi) + "?>", Formatted);
      Children(Item, Formatted);
    } else if (auto* script = dynamic_cast<TKavoXMLScriptTag*>(Item)) {
      WriteLine(line + "<%" + script->Text + "%>", Formatted);
      Children(Item, Formatted);
    } else if (auto* cdata = dynamic_cast<TKavoXMLCDataTag*>(Item)) {
      WriteLine(line + "<![CDATA[" + cdata->Text + "]]>", Formatted);
      Children(Item, Formatted);
    } else if (auto* doctype = dynamic_cast<TKavoXMLDOCTYPETag*>(Item)) {
      WriteLine(line + "<!DOCTYPE " + doctype->Text + ">", Formatted);
      Children(Item, Formatted);
    } else if (auto* extra = dynamic_cast<TKavoXMLExtraTag*>(Item)) {
      WriteLine(line + "<!" + extra->Text + ">", Formatted);
      Children(Item, Formatted);
    } else if (auto* tag = dynamic_cast<TKavoXMLTag*>(Item)) {
      ElementLine(tag, line, Formatted);
    } else {
      Children(Item, Formatted);
    }
    IndentLevel -= IndentSize;
  }

  void ElementLine(TKavoXMLTag* Tag, std::string Line, bool Formatted) {
    TKavoXMLItemList& items = *Tag->Items;
    const int32_t count = items.Count();
    if (Doc.DetectEmptyTags) Tag->IsAloneTag = count == 0;
    Line += "<" + Tag->Name + Attributes(*Tag);
    if (Tag->IsAloneTag) {
      WriteLine(Line + " />", Formatted);
      return;
    }
    auto* only = count == 1 ? dynamic_cast<TKavoXMLText*>(items.GetItem(0)) : nullptr;
    if (only != nullptr && (!Doc.FormatTextItems || only->Text.find_first_of(u"\r\n") == std::u16string::npos)) {
      WriteLine(Line + ">" + ConvertToEntities(only->Text, 0) + "</" + Tag->Name + ">", Formatted);
      return;
    }
    if (count == 0) {
      WriteLine(Line + "></" + Tag->Name + ">", Formatted);
      return;
    }
    Line += ">";
    const bool firstIsText = dynamic_cast<TKavoXMLText*>(items.GetItem(0)) != nullptr;
    if (firstIsText && !Doc.FormatTextItems)
      WriteLineEx(Line);
    else
      WriteLine(Line, Formatted);
    bool anyText = false;
    for (int32_t i = 0; i < count; ++i) anyText = anyText || dynamic_cast<TKavoXMLText*>(items.GetItem(i)) != nullptr;
    const bool inner = Formatted && (!anyText || (Doc.FormatOutput && Doc.FormatTextItems));
    for (int32_t i = 0; i < count; ++i) Process(items.GetItem(i), inner);
    WriteLine((inner ? Indent() : std::string()) + "</" + Tag->Name + ">", Formatted);
  }

  const TKavoXML& Doc;
  TKavoStream& Stream;
  int32_t IndentSize;
  int32_t IndentLevel;
  bool Errors = false;
};

}  // namespace

bool TKavoXML::Write(TKavoStream& Stream, int32_t IndentSize) {
  Stream.Clear();
  return TWriter(*this, Stream, IndentSize).Run();
}

std::string TKavoXML::ReadXMLText() {
  TKavoStream stream;
  Write(stream, 2);
  return stream.GetString();
}
