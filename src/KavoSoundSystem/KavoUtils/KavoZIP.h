#pragma once
// TKavoZIP: a ZIP archive held in memory, as an ordered list of named entries (each with its
// uncompressed data in a stream of its own) and an index from normalised name to entry.
//
// Reading walks the local headers from the start of the archive (where its end record and
// directory place its first member, else the start of the stream). Members whose
// sizes follow their data in a data descriptor (archives written by streaming zippers) are stepped
// over with the sizes and CRC that the central directory records for them, so the walk goes on
// after them; sizes and offsets kept in ZIP64 extra fields and end records are read. Writing
// produces local headers with member data, the central directory and the end record: no ZIP64,
// data descriptors or encryption. An archive read whole to be written again
// (ReadArchiveWhole) keeps what it says about each member (name, flags, dates, attributes such as
// Unix modes and symbolic links, extra fields, comments) and its own comment: a member whose data
// was not replaced is written again byte for byte.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoStringTree.h"
#include "KavoUtils/KavoZIPCodec.h"

class TKavoZIP;

// The 30-byte local header in front of every member (little-endian in the file).
struct TKavoZIPLocalFileHeader {
  uint32_t Signature = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t CRC32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
};

inline constexpr uint32_t KavoZIPLocalSignature = 0x04034B50;    // "PK\3\4"
inline constexpr uint32_t KavoZIPCentralSignature = 0x02014B50;  // "PK\1\2"
inline constexpr uint32_t KavoZIPEndSignature = 0x06054B50;      // "PK\5\6"
inline constexpr uint32_t KavoZIPDescriptorSignature = 0x08074B50;  // "PK\7\8"
inline constexpr int32_t KavoZIPLocalHeaderSize = 30;
inline constexpr int32_t KavoZIPCentralHeaderSize = 46;
inline constexpr int32_t KavoZIPEndHeaderSize = 22;
// Output cap of a member whose size is not known; no member the system reads comes near it.
inline constexpr int64_t KavoZIPMaxMemberSize = 256 * 1024 * 1024;

void ReadLocalFileHeader(const uint8_t* Bytes, TKavoZIPLocalFileHeader& Header);
void StoreLocalFileHeader(const TKavoZIPLocalFileHeader& Header, uint8_t* Bytes);

// Where the members of the archive in Stream begin: where its end record and directory place its
// first member, so that bytes before it (a self-extracting program, another archive the archive
// was joined to) are passed over; 0 for a stream that begins with a member and has no directory
// that places one; -1 when Stream holds no archive.
int64_t KavoZIPArchiveStart(TKavoStream& Stream);

// Whether the file there is a ZIP archive as far as its first bytes ("PK") or its end record and
// directory show (one behind a self-extracting program too).
bool KavoZIPFileHoldsArchive(const std::string& FileName);

// Dates a local header (Date, Time) with the local time When, as DOS keeps it (1980 to 2107, in
// steps of two seconds).
void KavoZIPStampTime(TKavoZIPLocalFileHeader& Header, std::time_t When);

// Backslashes become slashes; nothing else changes.
std::string CorrectKavoZIPPath(std::string_view Path);
// The index key of a name: CorrectKavoZIPPath, trimmed of bytes 0..32, ASCII lower case.
std::string KavoZIPKey(std::string_view Name);

// CRC-32 over Count bytes from the stream's current position (a missing byte counts as 0).
void UpdateCRC32Stream(uint32_t& CRC, TKavoStream& Stream, int64_t Count);

// What the central directory records about a member.
struct TKavoZIPCentralInfo {
  uint32_t CRC32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
};

// Whether the member of that name is named after the archive whose file is ArchiveFileName: the
// member's name, whole or without its extension, is the archive's file name without its extension,
// case aside (docs.zip: docs.xm, DOCS.XM; tune.mod.zip: tune.mod; tune.xmz: tune.xm). A member in
// a folder is not.
bool KavoZIPNamedAfter(std::string_view Member, std::string_view ArchiveFileName);

// How many archives deep the song loader and the format detector open archives inside archives
// (the outermost counts one); one more is refused, so a self-containing archive is given up.
// Both use this one limit, so that the file browser names every archived song that loads.
inline constexpr int32_t KavoZIPMaxNesting = 4;

// The work that trying the members of an archive as songs may take, across every archive nested
// in it: members offered to the readers and bytes decoded. Derived from the size of the outermost
// archive, so that an archive costs a bounded multiple of what its own bytes can justify however
// its members nest or repeat.
class TKavoZIPTrialBudget {
public:
  TKavoZIPTrialBudget() = default;
  explicit TKavoZIPTrialBudget(int64_t ArchiveSize);
  // Books one member of Bytes decoded bytes; false (and nothing booked) when it would pass the
  // budget, which is then exhausted.
  bool Take(int64_t Bytes);
  // Whether a member of the stated size may still be decoded.
  bool Allows(int64_t Bytes) const { return !Exhausted() && Bytes <= BytesLeft; }
  bool Exhausted() const { return MembersLeft <= 0; }

private:
  int64_t MembersLeft = 0;
  int64_t BytesLeft = 0;
};

class TKavoZIPFile {
public:
  TKavoZIPFile(TKavoZIP* ZIP, std::string_view FileName, TKavoStream& Stream);
  virtual ~TKavoZIPFile();
  TKavoZIPFile(const TKavoZIPFile&) = delete;
  TKavoZIPFile& operator=(const TKavoZIPFile&) = delete;

  void Clear();
  void SetFileName(std::string_view Name);

  TKavoZIP* ZIP;
  std::string FileName;           // as given, backslashes turned into slashes
  std::string LowerCaseFileName;  // the index key
  std::unique_ptr<TKavoStream> Stream;
  int32_t HeaderPosition = 0;
  TKavoZIPLocalFileHeader LocalFileHeader{};
  int32_t CompressionLevel = 10;
  // The central directory's sizes and CRC, kept for a member whose sizes follow its data.
  bool HasCentralInfo = false;
  TKavoZIPCentralInfo CentralInfo{};
  // The member was read with decompression and could not be decoded or failed its CRC: its
  // data is empty and GetFile reports the failure.
  bool Damaged = false;
  // Its local header states other sizes than the central directory (which unzip goes by): the
  // member is decoded as its header says, and fails where that is wrong.
  bool SizesDisagree = false;
  // The size the member unpacks to as the archive states it: the central directory's where its
  // sizes follow its data, else its local header's (4 GiB - 1 for any size from 4 GiB on).
  int64_t StatedSize() const {
    return HasCentralInfo ? int64_t(CentralInfo.UncompressedSize) : int64_t(LocalFileHeader.UncompressedSize);
  }
  // What the archive it was read from (by ReadArchiveWhole) says of the member, kept so that
  // writing the archive again says the same. KeptRecord: the member as it stands there (local
  // header, name, extra field, data, descriptor), written again unchanged while the data is not
  // replaced. KeptCentralRecord: its central directory record (version made by, flags, dates,
  // attributes, name, extra field, comment); a member whose data was replaced keeps all of it but
  // the method, sizes, CRC and offset. KeptLocalExtra: the local header's extra field, which such
  // a member keeps too. All empty for an entry made here.
  std::vector<uint8_t> KeptRecord;
  std::vector<uint8_t> KeptCentralRecord;
  std::vector<uint8_t> KeptLocalExtra;
};

// The owning list of entries. Delete, Remove, SetCount and SetItem do not free; Clear,
// RemoveClass and the destructor do.
class TKavoZIPFileList {
public:
  static constexpr int32_t MaxCount = 268435454;

  explicit TKavoZIPFileList(TKavoZIP* ZIP) : ZIP(ZIP) {}
  virtual ~TKavoZIPFileList();
  TKavoZIPFileList(const TKavoZIPFileList&) = delete;
  TKavoZIPFileList& operator=(const TKavoZIPFileList&) = delete;

  void Clear();
  void SetCapacity(int32_t N);
  void SetCount(int32_t N);
  int32_t Add(TKavoZIPFile* File);
  TKavoZIPFile* NewClass(std::string_view FileName, TKavoStream& Stream);
  void Insert(int32_t Index, TKavoZIPFile* File);
  void Delete(int32_t Index);
  int32_t Remove(TKavoZIPFile* File);
  int32_t RemoveClass(TKavoZIPFile* File);
  int32_t Find(const TKavoZIPFile* File) const;
  int32_t IndexOf(const TKavoZIPFile* File) const { return Find(File); }
  void Exchange(int32_t I, int32_t J);
  TKavoZIPFile* GetItem(int32_t I) const;
  void SetItem(int32_t I, TKavoZIPFile* File);
  TKavoZIPFile** GetItemPointer(int32_t I);

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return int32_t(items_.size()); }

  TKavoZIP* ZIP;

private:
  void Grow();
  std::vector<TKavoZIPFile*> items_;  // size() is the capacity
  int32_t count_ = 0;
};

class TKavoZIP {
public:
  TKavoZIP();
  virtual ~TKavoZIP();
  TKavoZIP(const TKavoZIP&) = delete;
  TKavoZIP& operator=(const TKavoZIP&) = delete;

  void Clear();
  // Reads the members of the archive in Stream into entries (OnlyName empty: every member).
  // True when at least one member was accepted.
  bool ReadArchive(TKavoStream& Stream, std::string_view OnlyName, bool Decompress, bool ClearFirst);
  // Reads every member of the archive with its data, for an archive that is to be written again
  // with one member changed: true only when writing it back loses no member, and keeps what the
  // archive says of each member and its comment (see TKavoZIPFile::KeptRecord). The members must
  // unpack to at most MaxBytes as the archive states their sizes (checked before anything is
  // unpacked), every member the central directory lists must be read and unpacked (its method
  // known, not encrypted, its CRC right) and be told apart from the others by its name; folder
  // entries are kept as empty entries. Otherwise the archive is left empty and Why (when given)
  // says what stands in the way.
  bool ReadArchiveWhole(TKavoStream& Stream, int64_t MaxBytes, std::string* Why = nullptr);
  // Writes the whole archive into Stream (cleared first). False for an empty archive (Stream
  // untouched), a short write, and names or entry counts that the format's 16-bit fields cannot
  // hold.
  bool WriteArchive(TKavoStream& Stream);
  // Copies the data of the entry of that name into Stream. False when there is no such entry or
  // its member could not be decompressed (Stream untouched).
  bool GetFile(std::string_view Name, TKavoStream& Stream);
  // Replaces the data of the entry of that name (which keeps its date), or appends a new entry
  // with Level, dated now.
  bool SetFile(std::string_view Name, TKavoStream& Stream, int32_t Level);
  // The entry of that name, or null.
  TKavoZIPFile* FindFile(std::string_view Name);

  // Decodes the member whose local header is at HeaderPosition in Source into Target (cleared).
  // True only when the member decoded to its end and its CRC-32 matched; otherwise Target is
  // empty.
  bool Decompress(TKavoStream& Source, TKavoStream& Target, uint32_t HeaderPosition);
  // Decodes the member of an entry listed by ReadArchive (without decompression) from the archive
  // it was read from, as ReadArchive with decompression would have; without walking the archive
  // again. False, with Target empty, as Decompress.
  bool DecompressFile(TKavoStream& Source, const TKavoZIPFile& File, TKavoStream& Target);
  // Shrinks Source (whole, from position 0) and appends the result to Target.
  static bool CompressShrink(TKavoStream& Source, TKavoStream& Target);

  TKavoStringTree FileNameTree;
  TKavoZIPFileList Files;
  // The archive's comment, written after the end record (ReadArchiveWhole keeps it).
  std::string Comment;

  using TCentralInfo = TKavoZIPCentralInfo;

  // The entries in the order a song is looked for among them: those named after the archive whose
  // file is ArchiveFileName first (none when it is empty), then the others, each in the archive's
  // order.
  std::vector<const TKavoZIPFile*> TrialOrder(std::string_view ArchiveFileName) const;

private:
  // Decodes one member (Target null: only measures it). CentralInfo, when given, supplies the
  // sizes and CRC of a member with a data descriptor. EndOfMember receives the offset after the
  // member's data and descriptor when the decoder found it.
  bool DecompressMember(TKavoStream& Source, TKavoStream* Target, uint32_t HeaderPosition,
                        const TCentralInfo* CentralInfo, int64_t* EndOfMember);
};
