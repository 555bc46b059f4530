#pragma once
// The XML document model, a small recursive-descent reader and an indenting writer.
//
// A TKavoXML document owns a tree of items (text, comment, element, processing instruction,
// script block, CDATA section, DOCTYPE and other declarations). Elements and processing
// instructions carry attributes, indexed by name. Byte strings and UTF-16 strings convert into
// each other as Latin-1: a byte is the code unit of the same value, a code unit above 255
// becomes "?".
//
// The writer produces plain ASCII XML that standard XML parsers accept: the only named references
// it writes are &quot; &amp; &lt; &gt;, every other character beyond ASCII becomes one numeric
// reference of its full code point, and characters XML cannot carry at all (C0 controls other
// than tab and line feed, lone surrogates, U+FFFE, U+FFFF) become "?". The reader also decodes
// the HTML Latin-1 named references and &euro; (as U+0080) of older documents.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KavoUtils/KavoClass.h"
#include "KavoUtils/KavoStringTree.h"

class TKavoStream;
class TKavoXMLItemList;

class TKavoXMLItem : public TKavoClass {
public:
  TKavoXMLItem();
  ~TKavoXMLItem() override;
  // Frees every child; the item itself stays.
  virtual void Clear();
  // Appends Item (which then belongs to this item); returns its index.
  int32_t Add(TKavoXMLItem* Item);

  std::unique_ptr<TKavoXMLItemList> Items;
};

// The owning child list of an item (capacity in steps of 16).
class TKavoXMLItemList : public TKavoClassList {
public:
  TKavoXMLItemList();
  // Creates a plain item, appends it and returns it.
  TKavoXMLItem* NewClass();
  TKavoXMLItem* GetItem(int32_t Index) const { return static_cast<TKavoXMLItem*>(TKavoClassList::GetItem(Index)); }
};

class TKavoXMLText : public TKavoXMLItem {
public:
  // Stores the Latin-1 conversion of the byte string.
  void SetText(std::string_view Value);
  std::u16string Text;  // character data, references already decoded
};

// Items whose text is a byte string kept as it stands.
class TKavoXMLCommentTag : public TKavoXMLItem {
public:
  void SetText(std::string_view Value) { Text = Value; }
  std::string Text;  // between "<!--" and "-->"
};
class TKavoXMLScriptTag : public TKavoXMLItem {
public:
  void SetText(std::string_view Value) { Text = Value; }
  std::string Text;  // between "<%" and "%>"
};
class TKavoXMLCDataTag : public TKavoXMLItem {
public:
  void SetText(std::string_view Value) { Text = Value; }
  std::string Text;
};
class TKavoXMLDOCTYPETag : public TKavoXMLItem {
public:
  void SetText(std::string_view Value) { Text = Value; }
  std::string Text;  // after "DOCTYPE" up to the closing bracket, leading blanks removed
};
class TKavoXMLExtraTag : public TKavoXMLItem {
public:
  void SetText(std::string_view Value) { Text = Value; }
  std::string Text;  // the whole body of another "<!" declaration
};

class TKavoXMLParameter : public TKavoClass {
public:
  std::string Name;
  std::u16string Value;
};

class TKavoXMLTag : public TKavoXMLItem {
public:
  TKavoXMLTag();
  ~TKavoXMLTag() override;
  // Frees children and attributes and empties the name; IsAloneTag keeps its value.
  void Clear() override;

  // The attribute that the index holds for Name, or null.
  TKavoXMLParameter* FindParameter(std::string_view Name);
  // The Latin-1 form of the attribute's value, or Default.
  std::string GetParameter(std::string_view Name, std::string_view Default);
  // Appends the attribute (which then belongs to the element) and indexes it under its name,
  // replacing an earlier attribute of that name in the index (both stay and are written).
  bool AddParameter(TKavoXMLParameter* Parameter);
  bool AddParameter(std::string_view Name, std::u16string_view Value);
  // Removes and frees the attribute; the index then finds the first remaining attribute of each
  // name. False when it is not an attribute of this element.
  bool RemoveParameter(TKavoXMLParameter* Parameter);
  bool RemoveParameter(std::string_view Name);

  TKavoStringTree ParameterTree;
  std::string Name;
  std::vector<std::unique_ptr<TKavoXMLParameter>> Parameters;
  bool IsAloneTag = false;  // written as an empty-element tag
};

// A processing instruction: its target in Name, its pseudo-attributes in Parameters.
class TKavoXMLProcessTag : public TKavoXMLTag {};

class TKavoXML : public TKavoClass {
public:
  // Nesting deeper than this is refused by the reader (it recurses per element).
  static constexpr int MaxDepth = 1000;

  TKavoXML();
  ~TKavoXML() override;

  // Reads XML text from the stream (from position 0) into the document, replacing its items.
  // False, with an empty document, when the text is not well formed as far as this reader checks.
  bool Parse(TKavoStream& Stream);
  bool Read(TKavoStream& Stream) { return Parse(Stream); }
  // Parses a byte string into the document.
  void WriteXMLText(std::string_view Text);
  // Writes the document into the stream (cleared first): one line per item, IndentSize blanks
  // per nesting level. False when a write fell short.
  bool Write(TKavoStream& Stream, int32_t IndentSize);
  // The document as written with indent size 2.
  std::string ReadXMLText();

  std::unique_ptr<TKavoXMLItem> Root;
  bool DetectEmptyTags = true;
  bool FormatOutput = true;
  bool FormatTextItems = false;
};

// Escapes UTF-16 text into ASCII XML character data; Indent blanks follow every line feed.
std::string ConvertToEntities(std::u16string_view Text, int32_t Indent);
// A byte string as UTF-16, each byte the code unit of the same value (Latin-1).
std::u16string Latin1ToUTF16(std::string_view s);
// Appends a new element named Name to Parent, which owns it, and answers it.
TKavoXMLTag* AddXMLElement(TKavoXMLItem& Parent, std::string_view Name);
// Adds the attribute Name with Latin-1 text to the element.
void SetXMLAttribute(TKavoXMLTag& Element, std::string_view Name, std::string_view Text);

// The named references the reader decodes: reference text (with "&" and ";") and character.
struct TKavoXMLEntity {
  const char* Reference;
  uint8_t Character;
};
extern const TKavoXMLEntity EntityChars[101];
