// The binary form of a tree: a pre-order walk, one tag byte per item, little-endian 32-bit
// counts and lengths, doubles as their 8 bytes. Saving and loading use explicit work stacks.

#include <cstring>

#include "Dovel.h"
#include "Tarn.h"

namespace {

// Turns a tree of items into a flat run of bytes and back. Saving pops pending items off a stack
// and sends each tag and payload through TWriter; loading pulls the same sequence through TReader
// and hands each new item to the container on top of its own stack. Both sides rely on one order:
// a container's tag and count come before its children, and an object's key comes before its
// value's tag. The tag numbers are part of the stored format, so changing one makes existing data
// unreadable. Short reads and writes end in EInOutError.
enum TBinaryTag : uint8_t { TagNull = 0, TagArray = 1, TagObject = 2, TagBoolean = 3, TagNumber = 4, TagString = 5 };

class TWriter {
public:
  explicit TWriter(Platform::TByteStream& s) : s_(s) {}
  void Bytes(const void* p, int64_t n) {
    // A short write throws at once; whatever part of the tree went out earlier stays in the
    // stream.
    if (n > 0 && s_.Write(p, n) != n) throw Platform::EInOutError("Stream write error");
  }
  void Byte(uint8_t b) { Bytes(&b, 1); }
  void Int32(int32_t v) {
    const uint32_t u = uint32_t(v);
    // Shifting fixes the byte order whatever the host uses: 258 goes out as 02 01 00 00.
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    Bytes(b, 4);
  }
  void Text(const std::string& t) {
    Int32(int32_t(uint32_t(t.size())));
    Bytes(t.data(), int64_t(t.size()));
  }

private:
  Platform::TByteStream& s_;
};

class TReader {
public:
  explicit TReader(Platform::TByteStream& s) : s_(s) {}
  void Bytes(void* p, int64_t n) {
    if (n > 0 && s_.Read(p, n) != n) Fail();
  }
  [[noreturn]] static void Fail() { throw Platform::EInOutError("Stream read error"); }
  uint8_t Byte() {
    uint8_t b;
    Bytes(&b, 1);
    return b;
  }
  int32_t Int32() {
    uint8_t b[4];
    Bytes(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  // A length-prefixed byte string; the length is checked against what the stream still holds
  // before anything is allocated.
  std::string Text() {
    const int32_t length = Int32();
    // A zero or negative length gives an empty string and consumes nothing after the four length
    // bytes.
    if (length <= 0) return std::string();
    if (length > s_.Size() - s_.Position()) Fail();
    std::string t(size_t(length), '\0');
    Bytes(t.data(), length);
    return t;
  }

private:
  Platform::TByteStream& s_;
};

// One item's tag and payload; containers come back empty with their element count.
std::unique_ptr<TTarnItem> ReadItemHeader(TReader& r, int32_t& count) {
  count = 0;
  switch (r.Byte()) {
    case TagNull: return std::make_unique<TTarnItemNull>();
    // The count is passed on as stored; the loader treats zero or less as an empty container.
    case TagArray: count = r.Int32(); return std::make_unique<TTarnItemArray>();
    case TagObject: count = r.Int32(); return std::make_unique<TTarnItemObject>();
    case TagBoolean: return std::make_unique<TTarnItemBoolean>(r.Byte() != 0);
    case TagNumber: {
      uint8_t b[8];
      r.Bytes(b, 8);
      uint64_t bits = 0;
      // Runs from the last byte down so that b[0] lands in the lowest bits: 00 00 00 00 00 00 F0
      // 3F becomes 0x3FF0000000000000, which is 1.0.
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
      return std::make_unique<TTarnItemNumber>(Dovel::DoubleFromBits(bits));
    }
    case TagString: return std::make_unique<TTarnItemString>(r.Text());
    default: TReader::Fail();
  }
}

}  // namespace

void TTarn::SaveBinaryToStream(Platform::TByteStream* stream, const TTarnItem* item) {
  // A null root writes nothing, while a null child further down is written as TagNull.
  if (!stream || !item) return;
  TWriter w(*stream);
  // Pending items in pre-order: a stack of (item, key to write first, has key).
  struct TPending {
    const TTarnItem* Item;
    // Points into the tree being saved, so the tree must not change until the loop ends.
    const std::string* Key;
  };
  std::vector<TPending> work{{item, nullptr}};
  while (!work.empty()) {
    const TPending p = work.back();
    work.pop_back();
    if (p.Key) w.Text(*p.Key);
    const TTarnItem* v = p.Item;
    switch (v ? v->ItemType() : TTarnItemType::Null) {
      case TTarnItemType::Array_: {
        const auto* a = static_cast<const TTarnItemArray*>(v);
        w.Byte(TagArray);
        w.Int32(a->Count());
        // Pushed last to first, because the stack returns the newest entry first and element 0
        // must be written next. An array holding only true comes out as 01 01 00 00 00 03 FF.
        for (int32_t i = a->Count() - 1; i >= 0; --i) work.push_back({a->GetValue(i), nullptr});
        break;
      }
      case TTarnItemType::Object_: {
        const auto* o = static_cast<const TTarnItemObject*>(v);
        w.Byte(TagObject);
        w.Int32(int32_t(uint32_t(uint64_t(o->Count()))));
        for (int64_t i = o->Count() - 1; i >= 0; --i) {
          const TTarnItemObjectProperty* prop = o->GetProperty(i);
          work.push_back({prop->Value.get(), &prop->Key});
        }
        break;
      }
      case TTarnItemType::Boolean_:
        w.Byte(TagBoolean);
        w.Byte(static_cast<const TTarnItemBoolean*>(v)->Value ? 0xFF : 0x00);
        break;
      case TTarnItemType::Number: {
        const uint64_t bits = Dovel::DoubleBits(static_cast<const TTarnItemNumber*>(v)->Value);
        uint8_t b[9] = {TagNumber};
        for (int i = 0; i < 8; ++i) b[1 + i] = uint8_t(bits >> (8 * i));
        w.Bytes(b, 9);
        break;
      }
      case TTarnItemType::String_:
        w.Byte(TagString);
        w.Text(static_cast<const TTarnItemString*>(v)->Value);
        break;
      // Null pointers, null items and items of type Unknown share this tag, so all of them load as
      // TTarnItemNull.
      default: w.Byte(TagNull); break;
    }
  }
}

std::unique_ptr<TTarnItem> TTarn::LoadBinaryFromStream(Platform::TByteStream* stream) {
  // A stream with nothing left gives a null result, not an exception. Loading stops right after
  // one tree, so trees stored back to back can be read by repeated calls.
  if (!stream || stream->Position() >= stream->Size()) return nullptr;
  TReader r(*stream);
  int32_t count;
  std::unique_ptr<TTarnItem> root = ReadItemHeader(r, count);
  struct TFrame {
    TTarnItem* Container;
    int32_t Remaining;
  };
  std::vector<TFrame> stack;
  if (count > 0) stack.push_back({root.get(), count});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Remaining <= 0) {
      stack.pop_back();
      continue;
    }
    // Counted down before the child is read, and the container pointer is copied out next, because
    // the push_back below may move the frames and leave `top` dangling.
    --top.Remaining;
    TTarnItem* container = top.Container;
    std::unique_ptr<TTarnItem> child;
    if (container->ItemType() == TTarnItemType::Object_) {
      const std::string key = r.Text();
      child = ReadItemHeader(r, count);
      // Add takes the ownership, so the address is kept here; it stays valid while the container's
      // list grows, since each item is its own heap object.
      TTarnItem* raw = child.get();
      static_cast<TTarnItemObject*>(container)->Add(key, std::move(child));
      if (count > 0) stack.push_back({raw, count});
    } else {
      child = ReadItemHeader(r, count);
      TTarnItem* raw = child.get();
      static_cast<TTarnItemArray*>(container)->Add(std::move(child));
      if (count > 0) stack.push_back({raw, count});
    }
  }
  return root;
}
