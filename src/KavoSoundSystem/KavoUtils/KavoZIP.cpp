#include "KavoUtils/KavoZIP.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoZLIB.h"

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}

// Reads Count bytes at Where without letting a growable stream grow; false on a short read.
bool ReadExactly(TKavoStream& S, int64_t Where, void* Buffer, int32_t Count) {
  if (Where < 0 || Where + Count > S.Size()) return false;
  return S.ReadAt(Where, Buffer, Count) == Count;
}

// The member's compressed bytes, read from the stream in order, up to a known size or to the end
// of the stream.
class TStreamInput final : public KavoZIPCodec::TInput {
public:
  TStreamInput(TKavoStream& S, int64_t Remaining) : S(S), Remaining(Remaining) {}
  int32_t Read(uint8_t* Buffer, int32_t Count) override {
    const int32_t n = int32_t(std::min<int64_t>(Count, Remaining));
    if (n <= 0) return 0;
    const int32_t got = S.Read(Buffer, n);
    if (got > 0) Remaining -= got;
    return std::max(got, 0);
  }

private:
  TKavoStream& S;
  int64_t Remaining;
};

// Sends decoded bytes to the target (or nowhere), keeping the CRC and refusing to pass Limit.
class TStreamOutput final : public KavoZIPCodec::TOutput {
public:
  TStreamOutput(TKavoStream* Target, int64_t Limit) : Target(Target), Limit(Limit) { InitCRC32(CRC); }
  bool Write(const uint8_t* Data, size_t Count) override {
    if (int64_t(Count) > Limit - Written) return false;
    UpdateCRC32(CRC, Data, int64_t(Count));
    Written += int64_t(Count);
    return Target == nullptr || Target->Write(Data, int32_t(Count)) == int32_t(Count);
  }
  uint32_t CRC;

private:
  TKavoStream* Target;
  int64_t Limit;
  int64_t Written = 0;
};

// Central directory entries by the offset of their local header in the stream.
using TCentralDirectory = std::unordered_map<int64_t, TKavoZIP::TCentralInfo>;

// One entry of the central directory: where its member's local header is in the stream, its sizes
// and CRC, and its name as stored.
struct TCentralEntry {
  int64_t Offset = 0;
  TKavoZIP::TCentralInfo Info;
  std::string Name;
  std::vector<uint8_t> Record;  // the whole record: header, name, extra field, comment
};

// The central directory: the entries its end record states, those that could be read, where the
// directory starts in the stream and the archive's comment; ZIP64: the end records of the ZIP64
// extension stated the directory.
struct TCentralListing {
  uint32_t Stated = 0;
  std::vector<TCentralEntry> Entries;
  int64_t Start = -1;
  std::string Comment;
  bool ZIP64 = false;
};

constexpr uint32_t ZIP64EndSignature = 0x06064B50;         // "PK\6\6"
constexpr uint32_t ZIP64LocatorSignature = 0x07064B50;     // "PK\6\7"
constexpr int32_t ZIP64EndHeaderSize = 56;
constexpr int32_t ZIP64LocatorSize = 20;
constexpr uint16_t ZIP64ExtraID = 1;
constexpr uint32_t ZIP64Marker = 0xFFFFFFFF;  // a 32-bit field whose value is in the ZIP64 extra field

// The values of the ZIP64 extra field (header ID 1) in Extra for the fields that hold the marker,
// in the order the format gives them: the uncompressed size, the compressed size, the offset of the
// local header. A field whose value is not there keeps the marker.
void ApplyZIP64Extra(const uint8_t* Extra, size_t Length, std::initializer_list<uint64_t*> Fields) {
  for (size_t at = 0; at + 4 <= Length;) {
    const size_t size = Get16(Extra + at + 2);
    if (at + 4 + size > Length) return;
    if (Get16(Extra + at) == ZIP64ExtraID) {
      size_t value = at + 4;
      for (uint64_t* field : Fields) {
        if (*field != ZIP64Marker) continue;
        if (value + 8 > at + 4 + size) return;
        *field = Get64(Extra + value);
        value += 8;
      }
      return;
    }
    at += 4 + size;
  }
}

// A 64-bit size as the 32-bit fields keep it: one that does not fit is no member the program reads.
uint32_t Narrow(uint64_t Value) { return uint32_t(std::min<uint64_t>(Value, ZIP64Marker)); }

// A local header's sizes from its ZIP64 extra field, where its own fields hold the marker.
void ReadZIP64Sizes(TKavoStream& S, int64_t Position, TKavoZIPLocalFileHeader& H) {
  if (H.CompressedSize != ZIP64Marker && H.UncompressedSize != ZIP64Marker) return;
  std::vector<uint8_t> extra(H.ExtraFieldLength);
  if (extra.empty() ||
      !ReadExactly(S, Position + KavoZIPLocalHeaderSize + H.FileNameLength, extra.data(), int32_t(extra.size())))
    return;
  uint64_t uncompressed = H.UncompressedSize, compressed = H.CompressedSize;
  ApplyZIP64Extra(extra.data(), extra.size(), {&uncompressed, &compressed});
  H.UncompressedSize = Narrow(uncompressed);
  H.CompressedSize = Narrow(compressed);
}

// Finds the end record (scanning back over a possible archive comment), and the ZIP64 end record
// where the end record defers to it, and reads the central directory that they state. The
// directory ends where the end record (or the ZIP64 one) begins; where it lies further into the
// stream than the archive states, the bytes before the archive account for the difference, and
// every offset the archive states is moved by them. Damaged or missing directories give what could
// be read.
TCentralListing ReadCentralListing(TKavoStream& S) {
  TCentralListing listing;
  const int64_t size = S.Size();
  if (size < KavoZIPEndHeaderSize) return listing;
  const int64_t tail = std::min<int64_t>(size, KavoZIPEndHeaderSize + 65535);
  std::vector<uint8_t> buf(size_t(tail), 0);
  if (!ReadExactly(S, size - tail, buf.data(), int32_t(tail))) return listing;
  int64_t at = -1;
  for (int64_t i = tail - KavoZIPEndHeaderSize; i >= 0; --i) {
    if (Get32(&buf[size_t(i)]) == KavoZIPEndSignature) {
      at = i;
      break;
    }
  }
  if (at < 0) return listing;
  const uint8_t* end = &buf[size_t(at)];
  // The comment runs to the end of the file at most.
  const size_t commentLength = std::min<size_t>(Get16(end + 20), size_t(tail - at - KavoZIPEndHeaderSize));
  listing.Comment.assign(reinterpret_cast<const char*>(end + KavoZIPEndHeaderSize), commentLength);
  uint64_t stated = Get16(end + 10), directorySize = Get32(end + 12), directoryStart = Get32(end + 16);
  int64_t directoryEnd = size - tail + at;
  if (stated == 0xFFFF || directorySize == ZIP64Marker || directoryStart == ZIP64Marker) {
    // The locator right before the end record names the ZIP64 end record, which usually stands
    // right before the locator (its stated place leaves out the bytes before the archive).
    uint8_t locator[ZIP64LocatorSize];
    uint8_t record[ZIP64EndHeaderSize];
    if (ReadExactly(S, directoryEnd - ZIP64LocatorSize, locator, ZIP64LocatorSize) &&
        Get32(locator) == ZIP64LocatorSignature) {
      const int64_t named = int64_t(std::min<uint64_t>(Get64(locator + 8), uint64_t(size)));
      const int64_t before = directoryEnd - ZIP64LocatorSize - ZIP64EndHeaderSize;
      for (const int64_t place : {before, named}) {
        if (!ReadExactly(S, place, record, ZIP64EndHeaderSize) || Get32(record) != ZIP64EndSignature) continue;
        stated = Get64(record + 32);
        directorySize = Get64(record + 40);
        directoryStart = Get64(record + 48);
        directoryEnd = place;
        listing.ZIP64 = true;
        break;
      }
    }
  }
  listing.Stated = uint32_t(std::min<uint64_t>(stated, 0xFFFFFFFF));
  if (directorySize > uint64_t(directoryEnd) || directoryStart > uint64_t(size)) return listing;
  const int64_t found = directoryEnd - int64_t(directorySize);
  // The bytes before the archive (a self-extracting program), which its stated offsets leave out.
  const int64_t prefix = found > int64_t(directoryStart) ? found - int64_t(directoryStart) : 0;
  int64_t pos = int64_t(directoryStart) + prefix;
  listing.Start = pos;
  const int64_t dirEnd = std::min<int64_t>(pos + int64_t(directorySize), size);
  uint8_t h[KavoZIPCentralHeaderSize];
  for (uint32_t i = 0; i < listing.Stated && pos + KavoZIPCentralHeaderSize <= dirEnd; ++i) {
    if (!ReadExactly(S, pos, h, KavoZIPCentralHeaderSize) || Get32(h) != KavoZIPCentralSignature) break;
    TCentralEntry entry;
    const int64_t length = KavoZIPCentralHeaderSize + int64_t(Get16(h + 28)) + Get16(h + 30) + Get16(h + 32);
    entry.Record.resize(size_t(length));
    if (!ReadExactly(S, pos, entry.Record.data(), int32_t(length))) break;
    const size_t nameLength = Get16(h + 28), extraLength = Get16(h + 30);
    uint64_t uncompressed = Get32(h + 24), compressed = Get32(h + 20), offset = Get32(h + 42);
    ApplyZIP64Extra(entry.Record.data() + KavoZIPCentralHeaderSize + nameLength, extraLength,
                    {&uncompressed, &compressed, &offset});
    entry.Info.CRC32 = Get32(h + 16);
    entry.Info.CompressedSize = Narrow(compressed);
    entry.Info.UncompressedSize = Narrow(uncompressed);
    entry.Offset = int64_t(std::min<uint64_t>(offset, uint64_t(size))) + prefix;
    entry.Name.assign(entry.Record.begin() + KavoZIPCentralHeaderSize,
                      entry.Record.begin() + KavoZIPCentralHeaderSize + long(nameLength));
    listing.Entries.push_back(std::move(entry));
    pos += length;
  }
  return listing;
}

TCentralDirectory ReadCentralDirectory(TKavoStream& S) {
  TCentralDirectory dir;
  for (const TCentralEntry& entry : ReadCentralListing(S).Entries) dir.emplace(entry.Offset, entry.Info);
  return dir;
}

// Length of the data descriptor at Where: with or without its signature, with 32- or 64-bit
// sizes; the form after which the next record begins wins.
int64_t DescriptorLength(TKavoStream& S, int64_t Where) {
  uint8_t sig[4];
  const bool signature = ReadExactly(S, Where, sig, 4) && Get32(sig) == KavoZIPDescriptorSignature;
  const int64_t forms[2] = {signature ? 16 : 12, signature ? 24 : 20};
  for (int64_t length : forms) {
    uint8_t next[2];
    if (ReadExactly(S, Where + length, next, 2) && next[0] == 'P' && next[1] == 'K') return length;
  }
  return forms[0];
}

// An extra field without its ZIP64 blocks (header ID 1), whose sizes and offset would no longer
// hold for data written anew (and which a member under 4 GiB does not need).
std::vector<uint8_t> WithoutZIP64(const std::vector<uint8_t>& Extra) {
  std::vector<uint8_t> kept;
  size_t at = 0;
  while (at + 4 <= Extra.size()) {
    const size_t length = 4 + Get16(&Extra[at + 2]);
    if (at + length > Extra.size()) break;
    if (Get16(&Extra[at]) != 1) kept.insert(kept.end(), Extra.begin() + long(at), Extra.begin() + long(at + length));
    at += length;
  }
  // Bytes that form no whole block stay as they were.
  kept.insert(kept.end(), Extra.begin() + long(at), Extra.end());
  return kept;
}

// The name of an entry as the archive it was read from stores it (its FileName has backslashes
// turned into slashes), else its FileName.
std::string_view StoredName(const TKavoZIPFile& File) {
  const std::vector<uint8_t>& kept = File.KeptCentralRecord;
  if (kept.size() < size_t(KavoZIPCentralHeaderSize)) return File.FileName;
  const size_t length = std::min<size_t>(Get16(&kept[28]), kept.size() - KavoZIPCentralHeaderSize);
  return {reinterpret_cast<const char*>(kept.data()) + KavoZIPCentralHeaderSize, length};
}

// The central directory record of an entry as last written (its LocalFileHeader copy and
// HeaderPosition). A member read from an archive keeps its record: written unchanged, only its
// offset (and the disk, a single one) is set anew; written anew, also what the data written now
// changed (version needed, flags, method, CRC, sizes) and its extra field without ZIP64 blocks.
std::vector<uint8_t> CentralRecordOf(const TKavoZIPFile& File) {
  const TKavoZIPLocalFileHeader& h = File.LocalFileHeader;
  const std::vector<uint8_t>& kept = File.KeptCentralRecord;
  std::vector<uint8_t> record(KavoZIPCentralHeaderSize, 0);
  std::vector<uint8_t> extra, comment;
  const std::string_view name = StoredName(File);
  if (kept.size() >= size_t(KavoZIPCentralHeaderSize)) {
    std::copy(kept.begin(), kept.begin() + KavoZIPCentralHeaderSize, record.begin());
    const size_t nameLength = Get16(&kept[28]), extraLength = Get16(&kept[30]);
    const auto extraStart = kept.begin() + long(std::min(kept.size(), KavoZIPCentralHeaderSize + nameLength));
    const auto commentStart = extraStart + long(std::min<size_t>(extraLength, size_t(kept.end() - extraStart)));
    extra.assign(extraStart, commentStart);
    comment.assign(commentStart, kept.end());
    if (File.KeptRecord.empty()) extra = WithoutZIP64(extra);
  } else {
    Put16(&record[4], h.VersionNeeded);
    Put32(&record[38], 0x20);
  }
  Put32(&record[0], KavoZIPCentralSignature);
  if (File.KeptRecord.empty()) {
    Put16(&record[6], h.VersionNeeded);
    Put16(&record[8], h.Flags);
    Put16(&record[10], h.Method);
    Put16(&record[12], h.Time);
    Put16(&record[14], h.Date);
    Put32(&record[16], h.CRC32);
    Put32(&record[20], h.CompressedSize);
    Put32(&record[24], h.UncompressedSize);
  }
  Put16(&record[28], uint16_t(name.size()));
  Put16(&record[30], uint16_t(extra.size()));
  Put16(&record[32], uint16_t(comment.size()));
  Put16(&record[34], 0);
  Put32(&record[42], uint32_t(File.HeaderPosition));
  record.insert(record.end(), name.begin(), name.end());
  record.insert(record.end(), extra.begin(), extra.end());
  record.insert(record.end(), comment.begin(), comment.end());
  return record;
}

}  // namespace

void ReadLocalFileHeader(const uint8_t* b, TKavoZIPLocalFileHeader& h) {
  h.Signature = Get32(b);
  h.VersionNeeded = Get16(b + 4);
  h.Flags = Get16(b + 6);
  h.Method = Get16(b + 8);
  h.Time = Get16(b + 10);
  h.Date = Get16(b + 12);
  h.CRC32 = Get32(b + 14);
  h.CompressedSize = Get32(b + 18);
  h.UncompressedSize = Get32(b + 22);
  h.FileNameLength = Get16(b + 26);
  h.ExtraFieldLength = Get16(b + 28);
}

void StoreLocalFileHeader(const TKavoZIPLocalFileHeader& h, uint8_t* b) {
  Put32(b, h.Signature);
  Put16(b + 4, h.VersionNeeded);
  Put16(b + 6, h.Flags);
  Put16(b + 8, h.Method);
  Put16(b + 10, h.Time);
  Put16(b + 12, h.Date);
  Put32(b + 14, h.CRC32);
  Put32(b + 18, h.CompressedSize);
  Put32(b + 22, h.UncompressedSize);
  Put16(b + 26, h.FileNameLength);
  Put16(b + 28, h.ExtraFieldLength);
}

std::string CorrectKavoZIPPath(std::string_view Path) {
  std::string s(Path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string KavoZIPKey(std::string_view Name) {
  return KavoUtils::LowerCase(KavoUtils::Trim(CorrectKavoZIPPath(Name)));
}

bool KavoZIPNamedAfter(std::string_view Member, std::string_view ArchiveFileName) {
  std::string archive = KavoUtils::ExtractFileName(std::string(ArchiveFileName));
  archive.resize(archive.size() - KavoUtils::ExtractFileExt(archive).size());
  const std::string key = KavoZIPKey(Member), stem = KavoUtils::LowerCase(archive);
  if (stem.empty() || key.find('/') != std::string::npos) return false;
  return key == stem || key.substr(0, key.size() - KavoUtils::ExtractFileExt(key).size()) == stem;
}

void UpdateCRC32Stream(uint32_t& CRC, TKavoStream& Stream, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i) {
    const uint8_t b = Stream.ReadByte();
    UpdateCRC32(CRC, &b, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// TKavoZIPFile

TKavoZIPFile::TKavoZIPFile(TKavoZIP* ZIP, std::string_view FileName, TKavoStream& Stream)
    : ZIP(ZIP), Stream(std::make_unique<TKavoStream>()) {
  this->FileName = CorrectKavoZIPPath(FileName);
  LowerCaseFileName = KavoZIPKey(FileName);
  this->Stream->Assign(Stream);
  if (ZIP != nullptr) ZIP->FileNameTree.Add(LowerCaseFileName, reinterpret_cast<uintptr_t>(this), false);
}

TKavoZIPFile::~TKavoZIPFile() { Clear(); }

void TKavoZIPFile::Clear() {
  LocalFileHeader = {};
  HeaderPosition = 0;
  if (ZIP != nullptr && !LowerCaseFileName.empty()) {
    // Only this entry's own registration goes: another entry may hold the key.
    uint64_t value = 0;
    if (ZIP->FileNameTree.Find(LowerCaseFileName, value) && value == reinterpret_cast<uintptr_t>(this))
      ZIP->FileNameTree.Delete(LowerCaseFileName);
  }
  FileName.clear();
  LowerCaseFileName.clear();
  Stream->Clear();
  CompressionLevel = 10;
  Damaged = false;
  SizesDisagree = false;
  KeptRecord.clear();
  KeptCentralRecord.clear();
  KeptLocalExtra.clear();
}

void TKavoZIPFile::SetFileName(std::string_view Name) {
  if (ZIP != nullptr && !LowerCaseFileName.empty()) {
    uint64_t value = 0;
    if (ZIP->FileNameTree.Find(LowerCaseFileName, value) && value == reinterpret_cast<uintptr_t>(this))
      ZIP->FileNameTree.Delete(LowerCaseFileName);
  }
  FileName = CorrectKavoZIPPath(Name);
  LowerCaseFileName = KavoZIPKey(Name);
  if (ZIP != nullptr && !LowerCaseFileName.empty())
    ZIP->FileNameTree.Add(LowerCaseFileName, reinterpret_cast<uintptr_t>(this), false);
}

// ---------------------------------------------------------------------------------------------
// TKavoZIPFileList

TKavoZIPFileList::~TKavoZIPFileList() { Clear(); }

void TKavoZIPFileList::Clear() {
  for (int32_t i = 0; i < count_; ++i) delete items_[size_t(i)];
  count_ = 0;
  items_.clear();
  items_.shrink_to_fit();
}

void TKavoZIPFileList::SetCapacity(int32_t N) {
  if (N < 0 || N > MaxCount) return;
  items_.resize(size_t(N), nullptr);
  count_ = std::min(count_, N);
}

void TKavoZIPFileList::SetCount(int32_t N) {
  if (N < 0 || N > MaxCount) return;
  if (N > Capacity()) SetCapacity(N);
  for (int32_t i = count_; i < N; ++i) items_[size_t(i)] = nullptr;
  count_ = N;
}

void TKavoZIPFileList::Grow() {
  const int32_t cap = Capacity();
  const int32_t step = cap <= 8 ? 4 : cap <= 64 ? 16 : cap / 4;
  SetCapacity(std::min(cap + step, MaxCount));
}

int32_t TKavoZIPFileList::Add(TKavoZIPFile* File) {
  if (count_ >= MaxCount) return -1;
  if (count_ == Capacity()) Grow();
  items_[size_t(count_)] = File;
  return count_++;
}

TKavoZIPFile* TKavoZIPFileList::NewClass(std::string_view FileName, TKavoStream& Stream) {
  auto file = std::make_unique<TKavoZIPFile>(ZIP, FileName, Stream);
  if (Add(file.get()) < 0) return nullptr;
  return file.release();
}

void TKavoZIPFileList::Insert(int32_t Index, TKavoZIPFile* File) {
  if (Index < 0) return;
  if (Index >= count_) {
    if (Index > count_) SetCount(Index);
    Add(File);
    return;
  }
  Add(nullptr);
  std::move_backward(items_.begin() + Index, items_.begin() + count_ - 1, items_.begin() + count_);
  items_[size_t(Index)] = File;
}

void TKavoZIPFileList::Delete(int32_t Index) {
  if (Index < 0 || Index >= count_) return;
  std::move(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
  --count_;
}

int32_t TKavoZIPFileList::Remove(TKavoZIPFile* File) {
  const int32_t i = Find(File);
  if (i >= 0) Delete(i);
  return i;
}

int32_t TKavoZIPFileList::RemoveClass(TKavoZIPFile* File) {
  const int32_t i = Remove(File);
  if (i >= 0) delete File;
  return i;
}

int32_t TKavoZIPFileList::Find(const TKavoZIPFile* File) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[size_t(i)] == File) return i;
  return -1;
}

void TKavoZIPFileList::Exchange(int32_t I, int32_t J) {
  if (I < 0 || J < 0 || I >= count_ || J >= count_) return;
  std::swap(items_[size_t(I)], items_[size_t(J)]);
}

TKavoZIPFile* TKavoZIPFileList::GetItem(int32_t I) const {
  return I >= 0 && I < count_ ? items_[size_t(I)] : nullptr;
}

void TKavoZIPFileList::SetItem(int32_t I, TKavoZIPFile* File) {
  if (I >= 0 && I < count_) items_[size_t(I)] = File;
}

TKavoZIPFile** TKavoZIPFileList::GetItemPointer(int32_t I) {
  return I >= 0 && I < count_ ? &items_[size_t(I)] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TKavoZIP

TKavoZIP::TKavoZIP() : Files(this) {}

TKavoZIP::~TKavoZIP() { Files.Clear(); }

void TKavoZIP::Clear() {
  Files.Clear();
  FileNameTree.Clear();
  Comment.clear();
}

std::vector<const TKavoZIPFile*> TKavoZIP::TrialOrder(std::string_view ArchiveFileName) const {
  std::vector<const TKavoZIPFile*> order;
  for (int32_t i = 0; i < Files.Count(); ++i)
    if (const TKavoZIPFile* file = Files.GetItem(i)) order.push_back(file);
  std::stable_partition(order.begin(), order.end(), [ArchiveFileName](const TKavoZIPFile* File) {
    return !ArchiveFileName.empty() && KavoZIPNamedAfter(File->FileName, ArchiveFileName);
  });
  return order;
}

TKavoZIPFile* TKavoZIP::FindFile(std::string_view Name) {
  uint64_t value = 0;
  if (!FileNameTree.Find(KavoZIPKey(Name), value)) return nullptr;
  return reinterpret_cast<TKavoZIPFile*>(uintptr_t(value));
}

bool TKavoZIP::GetFile(std::string_view Name, TKavoStream& Stream) {
  TKavoZIPFile* file = FindFile(Name);
  if (file == nullptr || file->Damaged) return false;
  Stream.Assign(*file->Stream);
  return true;
}

bool TKavoZIP::SetFile(std::string_view Name, TKavoStream& Stream, int32_t Level) {
  if (TKavoZIPFile* file = FindFile(Name)) {
    file->Stream->Assign(Stream);
    file->Damaged = false;
    file->KeptRecord.clear();
    return true;
  }
  if (TKavoZIPFile* file = Files.NewClass(Name, Stream)) {
    file->CompressionLevel = Level;
    KavoZIPStampTime(file->LocalFileHeader, std::time(nullptr));
  }
  return true;
}

// Trying a member costs the readers' fixed work (about a millisecond) plus time in proportion to
// its bytes. An archive may have its members tried a fixed number of times plus once per 4 KiB of
// its own, and have a fixed amount plus 64 times its own size decoded: a fan-out of tiny nested
// archives stops within a fraction of a second, while a real archive (members of kilobytes or
// more, a song among a few dozen other files) is searched whole.
namespace {
constexpr int64_t TrialBaseMembers = 128;
constexpr int64_t TrialArchiveBytesPerMember = 4096;
constexpr int64_t TrialBaseBytes = 256 * 1024 * 1024;
constexpr int64_t TrialBytesPerArchiveByte = 64;
}  // namespace

TKavoZIPTrialBudget::TKavoZIPTrialBudget(int64_t ArchiveSize) {
  ArchiveSize = std::clamp<int64_t>(ArchiveSize, 0, TKavoStream::MaxSize);
  MembersLeft = TrialBaseMembers + ArchiveSize / TrialArchiveBytesPerMember;
  BytesLeft = TrialBaseBytes + ArchiveSize * TrialBytesPerArchiveByte;
}

bool TKavoZIPTrialBudget::Take(int64_t Bytes) {
  if (!Allows(Bytes)) {
    MembersLeft = 0;
    return false;
  }
  --MembersLeft;
  BytesLeft -= std::max<int64_t>(Bytes, 0);
  return true;
}

bool TKavoZIP::Decompress(TKavoStream& Source, TKavoStream& Target, uint32_t HeaderPosition) {
  return DecompressMember(Source, &Target, HeaderPosition, nullptr, nullptr);
}

bool TKavoZIP::DecompressFile(TKavoStream& Source, const TKavoZIPFile& File, TKavoStream& Target) {
  return DecompressMember(Source, &Target, uint32_t(File.HeaderPosition), File.HasCentralInfo ? &File.CentralInfo : nullptr,
                          nullptr);
}

bool TKavoZIP::DecompressMember(TKavoStream& Source, TKavoStream* Target, uint32_t HeaderPosition,
                                const TCentralInfo* CentralInfo, int64_t* EndOfMember) {
  if (Source.Size() == 0) return false;
  uint8_t raw[KavoZIPLocalHeaderSize];
  if (!ReadExactly(Source, HeaderPosition, raw, KavoZIPLocalHeaderSize)) return false;
  TKavoZIPLocalFileHeader h;
  ReadLocalFileHeader(raw, h);
  if (h.Signature != KavoZIPLocalSignature) return false;
  ReadZIP64Sizes(Source, HeaderPosition, h);
  if (h.Method != 0 && h.Method != 1 && h.Method != 6 && h.Method != 8) return false;
  if (h.Flags & 1) return false;

  const int64_t dataStart = int64_t(HeaderPosition) + KavoZIPLocalHeaderSize + h.FileNameLength +
                            h.ExtraFieldLength;
  const bool descriptor = (h.Flags & 8) != 0;
  // Behind a data descriptor the sizes and CRC come from the central directory when it has the
  // member. Otherwise the CRC is read after the data, and the sizes are the local header's when it
  // gives a compressed size (streaming zippers do for stored members); failing that the data runs
  // to the end of the stream and the output to the cap.
  bool sizesKnown = true;
  bool crcAfterData = false;
  int64_t compressedSize = h.CompressedSize, uncompressedSize = h.UncompressedSize;
  uint32_t expectedCRC = h.CRC32;
  if (descriptor) {
    if (CentralInfo != nullptr) {
      compressedSize = CentralInfo->CompressedSize;
      uncompressedSize = CentralInfo->UncompressedSize;
      expectedCRC = CentralInfo->CRC32;
    } else {
      crcAfterData = true;
      if (h.CompressedSize == 0) {
        sizesKnown = false;
        compressedSize = Source.Size() - dataStart;
        uncompressedSize = KavoZIPMaxMemberSize;
      }
    }
  }
  // Methods that need the member's sizes cannot run without them.
  if (!sizesKnown && h.Method != 8) return false;
  if (dataStart > Source.Size() || Source.Seek(dataStart) != dataStart) return false;
  if (Target != nullptr) {
    Target->Clear();
    Target->Seek(0);
  }

  TStreamInput input(Source, compressedSize);
  KavoZIPCodec::TBitInput bits(input);
  TStreamOutput output(Target, std::min<int64_t>(uncompressedSize, KavoZIPMaxMemberSize));
  bool ok = false;
  switch (h.Method) {
    case 0:
      ok = KavoZIPCodec::CopyStored(bits, output, compressedSize);
      break;
    case 1:
      ok = KavoZIPCodec::Unshrink(bits, output, compressedSize);
      break;
    case 6:
      ok = KavoZIPCodec::Explode(bits, output, h.Flags, compressedSize, uncompressedSize);
      break;
    case 8:
      ok = KavoZIPCodec::Inflate(bits, output);
      break;
  }
  int64_t end = dataStart + compressedSize;
  if (ok && crcAfterData) {
    // The CRC follows the member's data, optionally behind the descriptor's signature.
    bits.AlignToByte();
    const int64_t at = dataStart + (sizesKnown ? compressedSize : bits.ConsumedBytes());
    uint8_t d[8] = {};
    ok = ReadExactly(Source, at, d, 4);
    expectedCRC = Get32(d);
    uint32_t crc = output.CRC;
    DoneCRC32(crc);
    if (ok && expectedCRC == KavoZIPDescriptorSignature && crc != expectedCRC) {
      ok = ReadExactly(Source, at + 4, d + 4, 4);
      expectedCRC = Get32(d + 4);
    }
    end = at;
  }
  if (ok && descriptor) end += DescriptorLength(Source, end);
  uint32_t crc = output.CRC;
  DoneCRC32(crc);
  if (ok && crc != expectedCRC) ok = false;
  if (!ok && Target != nullptr) Target->Clear();
  if (ok && EndOfMember != nullptr) *EndOfMember = end;
  return ok;
}

int64_t KavoZIPArchiveStart(TKavoStream& Stream) {
  uint8_t head[4];
  // The first member the directory names, where a local header stands there: what comes before it
  // is no part of the archive, even where it begins like one (two archives joined end to end are
  // the second, as unzip reads them). Without a directory to say so, a stream that begins with a
  // member begins the archive.
  int64_t first = -1;
  for (const TCentralEntry& entry : ReadCentralListing(Stream).Entries)
    if (first < 0 || entry.Offset < first) first = entry.Offset;
  if (first >= 0 && ReadExactly(Stream, first, head, 4) && Get32(head) == KavoZIPLocalSignature) return first;
  return ReadExactly(Stream, 0, head, 4) && Get32(head) == KavoZIPLocalSignature ? 0 : -1;
}

bool KavoZIPFileHoldsArchive(const std::string& FileName) {
  TKavoFileStream file(FileName);
  uint8_t signature[2] = {};
  if (!file.IsOpen()) return false;
  return (file.Read(signature, 2) == 2 && signature[0] == 'P' && signature[1] == 'K') || KavoZIPArchiveStart(file) >= 0;
}

void KavoZIPStampTime(TKavoZIPLocalFileHeader& Header, std::time_t When) {
  std::tm t{};
  if (localtime_r(&When, &t) == nullptr) return;
  // The format counts years from 1980 in seven bits and seconds in steps of two; a time it cannot
  // hold becomes its first or last moment.
  if (t.tm_year < 80) {
    Header.Date = 1 << 5 | 1;
    Header.Time = 0;
  } else if (t.tm_year > 207) {
    Header.Date = 127 << 9 | 12 << 5 | 31;
    Header.Time = 23 << 11 | 59 << 5 | 29;
  } else {
    Header.Date = uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    Header.Time = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
  }
}

bool TKavoZIP::ReadArchive(TKavoStream& Stream, std::string_view OnlyName, bool Decompress,
                           bool ClearFirst) {
  bool result = false;
  try {
    if (ClearFirst) Clear();
    const std::string only = KavoZIPKey(OnlyName);
    TCentralDirectory central;
    bool centralRead = false;
    int64_t position = KavoZIPArchiveStart(Stream);
    if (position < 0) return false;
    std::vector<uint8_t> nameBytes;
    for (;;) {
      uint8_t raw[KavoZIPLocalHeaderSize];
      if (!ReadExactly(Stream, position, raw, KavoZIPLocalHeaderSize)) break;
      TKavoZIPLocalFileHeader h;
      ReadLocalFileHeader(raw, h);
      if (h.Signature != KavoZIPLocalSignature) break;
      ReadZIP64Sizes(Stream, position, h);
      nameBytes.resize(h.FileNameLength);
      if (h.FileNameLength > 0 &&
          !ReadExactly(Stream, position + KavoZIPLocalHeaderSize, nameBytes.data(), h.FileNameLength))
        break;
      const std::string name(nameBytes.begin(), nameBytes.end());
      const int64_t dataStart = position + KavoZIPLocalHeaderSize + h.FileNameLength + h.ExtraFieldLength;

      // Where the next header starts. Behind a data descriptor the sizes come from the central
      // directory; failing that, a deflated member is decoded to find its end. A member whose
      // header states other sizes than the directory is stepped over as the directory says.
      int64_t next = dataStart + h.CompressedSize;
      const TCentralInfo* info = nullptr;
      if (!centralRead) {
        central = ReadCentralDirectory(Stream);
        centralRead = true;
      }
      const auto listed = central.find(position);
      const bool disagrees = (h.Flags & 8) == 0 && listed != central.end() &&
                             (listed->second.CompressedSize != h.CompressedSize ||
                              listed->second.UncompressedSize != h.UncompressedSize);
      if (disagrees) next = dataStart + listed->second.CompressedSize;
      if (h.Flags & 8) {
        const auto it = listed;
        if (it != central.end()) {
          info = &it->second;
          next = dataStart + info->CompressedSize;
          next += DescriptorLength(Stream, next);
        } else if (h.CompressedSize != 0) {
          next += DescriptorLength(Stream, next);
        } else {
          next = -1;
        }
      }

      const std::string key = KavoZIPKey(name);
      const bool skip = name.empty() || name.back() == '/' || (!only.empty() && only != key);
      if (!skip) {
        TKavoStream data;
        bool damaged = false;
        if (Decompress) {
          int64_t end = -1;
          damaged = !DecompressMember(Stream, &data, uint32_t(position), info, &end);
          if (next < 0) next = end;
        }
        TKavoZIPFile* file = FindFile(key);
        if (file != nullptr) {
          file->Stream->Assign(data);
          file->KeptRecord.clear();
          file->KeptCentralRecord.clear();
          file->KeptLocalExtra.clear();
        } else
          file = Files.NewClass(name, data);
        if (file != nullptr) {
          file->HeaderPosition = int32_t(position);
          file->LocalFileHeader = h;
          file->Damaged = damaged;
          file->SizesDisagree = disagrees;
          file->HasCentralInfo = info != nullptr;
          if (info != nullptr) file->CentralInfo = *info;
        }
        result = true;
      }
      if (next < 0 && h.Method == 8) {
        int64_t end = -1;
        if (DecompressMember(Stream, nullptr, uint32_t(position), info, &end)) next = end;
      }
      if (next <= position || next > TKavoStream::MaxSize) break;
      position = next;
    }
  } catch (...) {
    return false;
  }
  return result;
}

bool TKavoZIP::ReadArchiveWhole(TKavoStream& Stream, int64_t MaxBytes, std::string* Why) {
  const auto refuse = [&](const std::string& Text) {
    Clear();
    if (Why != nullptr) *Why = Text;
    return false;
  };
  if (!ReadArchive(Stream, "", false, true)) return refuse("no member can be read");
  const TCentralListing central = ReadCentralListing(Stream);
  if (central.Stated == 0 || central.Entries.size() != central.Stated)
    return refuse("its directory of members cannot be read whole");
  // Written again, the archive would lose what stands before its first member and the ZIP64 end
  // records.
  const auto first = std::min_element(central.Entries.begin(), central.Entries.end(),
                                      [](const TCentralEntry& a, const TCentralEntry& b) { return a.Offset < b.Offset; });
  if (first->Offset > 0)
    return refuse("it holds " + std::to_string(first->Offset) +
                  " bytes before its members (a self-extracting program), which a save would not keep");
  if (central.ZIP64) return refuse("it has the end records of ZIP64, which a save does not write");
  // What unpacking every member takes, as the archive states it, before anything is unpacked.
  int64_t total = 0;
  for (int32_t i = 0; i < Files.Count(); ++i) {
    const TKavoZIPFile& file = *Files.GetItem(i);
    const TKavoZIPLocalFileHeader& h = file.LocalFileHeader;
    const bool sizeUnknown = (h.Flags & 8) != 0 && !file.HasCentralInfo && h.CompressedSize == 0;
    total += file.HasCentralInfo ? int64_t(file.CentralInfo.UncompressedSize)
             : sizeUnknown       ? KavoZIPMaxMemberSize
                                 : int64_t(h.UncompressedSize);
    if (total > MaxBytes)
      return refuse("its members unpack to more than " + (MaxBytes >= 1 << 20 ? std::to_string(MaxBytes >> 20) + " MB"
                                                                               : std::to_string(MaxBytes) + " bytes"));
  }
  // Every member the directory lists is one read here, or a folder (which holds nothing), and the
  // walk read no member the directory does not list: two members whose names differ only in case
  // would be read as one.
  int32_t listed = 0;
  // Each folder with its place among the members and its place in the directory.
  struct TFolder {
    int32_t Place;
    size_t Listed;
  };
  std::vector<TFolder> folders;
  std::vector<TKavoZIPFile*> entryOf(central.Entries.size(), nullptr);  // by place in the directory
  for (size_t i = 0; i < central.Entries.size(); ++i) {
    const TCentralEntry& entry = central.Entries[i];
    TKavoZIPFile* file = FindFile(entry.Name);
    if (file != nullptr && int64_t(file->HeaderPosition) == entry.Offset &&
        file->FileName == CorrectKavoZIPPath(entry.Name)) {
      ++listed;
      entryOf[i] = file;
    } else if (!entry.Name.empty() && entry.Name.back() == '/' && entry.Info.UncompressedSize == 0 && file == nullptr) {
      folders.push_back({listed + int32_t(folders.size()), i});
    } else {
      return refuse("member \"" + entry.Name +
                    "\" is there twice (names that differ only in case count as one) or not where the directory says");
    }
  }
  if (listed != Files.Count()) return refuse("it holds members that its directory does not list");
  for (int32_t i = 0; i < Files.Count(); ++i) {
    TKavoZIPFile& file = *Files.GetItem(i);
    if (!DecompressFile(Stream, file, *file.Stream))
      return refuse("member \"" + file.FileName + "\" cannot be unpacked (its method, encryption or data)");
  }
  for (const TFolder& folder : folders) {
    const std::string& name = central.Entries[folder.Listed].Name;
    TKavoStream none;
    TKavoZIPFile* entry = Files.NewClass(name, none);
    if (entry == nullptr) return refuse("its folder \"" + name + "\" cannot be kept");
    Files.Delete(Files.Count() - 1);
    Files.Insert(folder.Place, entry);
    entryOf[folder.Listed] = entry;
  }

  // What the archive says of each member, kept for writing it again: the member's record runs
  // from its local header to the next member's (or the directory), and its local header names it
  // as the directory does.
  std::vector<int64_t> offsets;
  for (const TCentralEntry& entry : central.Entries) offsets.push_back(entry.Offset);
  std::sort(offsets.begin(), offsets.end());
  if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end() || central.Start < 0 ||
      offsets.back() >= central.Start || central.Start > Stream.Size())
    return refuse("its directory of members does not match the members");
  for (size_t i = 0; i < central.Entries.size(); ++i) {
    const TCentralEntry& entry = central.Entries[i];
    TKavoZIPFile* file = entryOf[i];
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.Offset);
    const int64_t end = next != offsets.end() ? *next : central.Start;
    uint8_t raw[KavoZIPLocalHeaderSize];
    TKavoZIPLocalFileHeader h;
    if (file != nullptr && ReadExactly(Stream, entry.Offset, raw, KavoZIPLocalHeaderSize))
      ReadLocalFileHeader(raw, h);
    const int64_t extraAt = entry.Offset + KavoZIPLocalHeaderSize + h.FileNameLength;
    std::string localName(h.FileNameLength, '\0');
    if (file == nullptr || h.Signature != KavoZIPLocalSignature || extraAt + h.ExtraFieldLength > end ||
        (h.FileNameLength > 0 &&
         !ReadExactly(Stream, extraAt - h.FileNameLength, localName.data(), h.FileNameLength)) ||
        localName != entry.Name)
      return refuse("member \"" + entry.Name + "\" is not where the directory says");
    file->HeaderPosition = int32_t(entry.Offset);
    file->LocalFileHeader = h;
    file->KeptCentralRecord = entry.Record;
    file->KeptLocalExtra.resize(h.ExtraFieldLength);
    file->KeptRecord.resize(size_t(end - entry.Offset));
    if ((h.ExtraFieldLength > 0 && !ReadExactly(Stream, extraAt, file->KeptLocalExtra.data(), h.ExtraFieldLength)) ||
        !ReadExactly(Stream, entry.Offset, file->KeptRecord.data(), int32_t(file->KeptRecord.size())))
      return refuse("member \"" + entry.Name + "\" cannot be read");
  }
  Comment = central.Comment;
  return true;
}

bool TKavoZIP::WriteArchive(TKavoStream& Stream) {
  try {
    int32_t entries = 0;
    for (int32_t i = 0; i < Files.Count(); ++i) {
      const TKavoZIPFile* f = Files.GetItem(i);
      if (f == nullptr) continue;
      // The 16-bit fields of the format cannot hold these: refuse instead of writing a damaged
      // archive.
      if (f->FileName.size() > 0xFFFF) return false;
      ++entries;
    }
    if (entries == 0 || entries > 0xFFFF || Comment.size() > 0xFFFF) return false;
    Stream.Clear();
    Stream.Seek(0);
    const auto write = [&Stream](const void* Data, size_t Count) {
      return Count == 0 || Stream.Write(Data, int32_t(Count)) == int32_t(Count);
    };
    TKavoStream temp;
    for (int32_t i = 0; i < Files.Count(); ++i) {
      TKavoZIPFile* f = Files.GetItem(i);
      if (f == nullptr) continue;
      if (!f->KeptRecord.empty()) {
        // Not replaced since it was read: the member goes out as it came in.
        f->HeaderPosition = Stream.Position();
        if (!write(f->KeptRecord.data(), f->KeptRecord.size())) return false;
        continue;
      }
      temp.Clear();
      TKavoZIPLocalFileHeader h{};
      h.Signature = KavoZIPLocalSignature;
      h.VersionNeeded = 10;
      h.Flags = 0;
      TKavoStream& data = *f->Stream;
      if (data.Size() == 0) {
        h.Method = 0;
      } else {
        bool compressed = false;
        if (f->CompressionLevel > 1 && KavoZLIB::ZCompressStream(data, temp, f->CompressionLevel - 1)) {
          h.Method = 8;
          h.Flags = 2;
          compressed = true;
        }
        if (!compressed && f->CompressionLevel == 1) {
          temp.Clear();
          if (CompressShrink(data, temp)) {
            h.Method = 1;
            compressed = true;
          }
        }
        if (!compressed) {
          h.Method = 0;
          temp.Assign(data);
        }
      }
      temp.Seek(0);
      h.Time = f->LocalFileHeader.Time;
      h.Date = f->LocalFileHeader.Date;
      // A member read from an archive keeps what the archive said of it, but for the flags that
      // describe data no longer there (encryption, a data descriptor, patched or enhanced data) and,
      // where the method changed, the method's own options (bits 1 and 2).
      std::vector<uint8_t> extra;
      if (!f->KeptCentralRecord.empty()) {
        const TKavoZIPLocalFileHeader& was = f->LocalFileHeader;
        constexpr uint16_t dataFlags = 0x0001 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x2000, methodFlags = 0x0006;
        h.VersionNeeded = was.VersionNeeded;
        h.Flags = uint16_t((was.Flags & ~(dataFlags | methodFlags)) |
                           (was.Method == h.Method ? was.Flags & methodFlags : h.Flags));
        extra = WithoutZIP64(f->KeptLocalExtra);
      }
      const std::string_view name = StoredName(*f);
      h.FileNameLength = uint16_t(name.size());
      h.ExtraFieldLength = uint16_t(extra.size());
      int64_t compressedSize = temp.Size();
      if (h.Method == 8) compressedSize = compressedSize >= 6 ? compressedSize - 6 : 0;
      h.CompressedSize = uint32_t(compressedSize);
      uint32_t crc;
      InitCRC32(crc);
      data.Seek(0);
      if (data.Size() > 0) {
        std::vector<uint8_t> bytes(size_t(data.Size()));
        data.Read(bytes.data(), int32_t(bytes.size()));
        UpdateCRC32(crc, bytes.data(), int64_t(bytes.size()));
      }
      DoneCRC32(crc);
      h.CRC32 = crc;
      h.UncompressedSize = uint32_t(data.Size());
      f->HeaderPosition = Stream.Position();
      f->LocalFileHeader = h;

      uint8_t raw[KavoZIPLocalHeaderSize];
      StoreLocalFileHeader(h, raw);
      const uint8_t* member = temp.Data() + (h.Method == 8 ? 2 : 0);
      if (!write(raw, KavoZIPLocalHeaderSize) || !write(name.data(), name.size()) ||
          !write(extra.data(), extra.size()) || (compressedSize > 0 && !write(member, size_t(compressedSize))))
        return false;
    }

    const int64_t centralStart = Stream.Position();
    for (int32_t i = 0; i < Files.Count(); ++i) {
      const TKavoZIPFile* f = Files.GetItem(i);
      if (f == nullptr) continue;
      std::vector<uint8_t> record = CentralRecordOf(*f);
      if (!write(record.data(), record.size())) return false;
    }
    const int64_t centralSize = Stream.Position() - centralStart;
    uint8_t e[KavoZIPEndHeaderSize] = {};
    Put32(e, KavoZIPEndSignature);
    Put16(e + 8, uint16_t(entries));
    Put16(e + 10, uint16_t(entries));
    Put32(e + 12, uint32_t(centralSize));
    Put32(e + 16, uint32_t(centralStart));
    Put16(e + 20, uint16_t(Comment.size()));
    return write(e, KavoZIPEndHeaderSize) && write(Comment.data(), Comment.size());
  } catch (...) {
    return false;
  }
}

bool TKavoZIP::CompressShrink(TKavoStream& Source, TKavoStream& Target) {
  try {
    std::vector<uint8_t> input(size_t(std::max<int32_t>(Source.Size(), 0)));
    Source.Seek(0);
    if (!input.empty()) input.resize(size_t(std::max<int32_t>(Source.Read(input.data(), int32_t(input.size())), 0)));
    std::vector<uint8_t> packed;
    KavoZIPCodec::Shrink(input, packed);
    return packed.empty() || Target.Write(packed.data(), int32_t(packed.size())) == int32_t(packed.size());
  } catch (...) {
    return false;
  }
}
