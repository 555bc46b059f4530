/*
 * Builds, stores and searches the list of plug-in files on this machine. A scan splits folder
 * lists at ";", walks each folder recursively and adds matching entries to Items, of which only
 * the first Count are in use; when an identification program is set, IdentifyAll then replaces the
 * walked items. The list goes to and from a binary cache whose reader and writer must agree on
 * field order. Lookups try Items first and only on a miss run the postponed walk into Unlisted, so
 * a cache must be loaded before that walk is queued, because loading clears it.
 */
#include "Engine/Plugins/EnginePluginScanner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "Platform/DirectorySearch.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

std::unique_ptr<TPluginScanner> PluginScanner;

namespace {

const char CacheSignature[4] = {'Q', 'X', 'T', 'P'};

// Compares byte by byte without regard to case. The size test comes first because std::equal takes
// its length from A alone, and the casts matter because tolower is undefined for negative char
// values.
bool SameText(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool StartsWithText(const std::string& Text, const std::string& Prefix) {
  return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool FolderExists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reading the cache: every field reports whether it was there in full.
struct TCacheReader {
  TKavoStream& Stream;

  bool Int32(int32_t& Value) {
    uint8_t bytes[4];
    if (Stream.Read(bytes, 4) != 4) return false;
    // The low byte comes first whatever the host's byte order. Each byte is widened to unsigned
    // before shifting, so a top byte of 0x80 or more does not shift into a sign bit.
    Value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
  }
  bool Int64(int64_t& Value) {
    int32_t low = 0;
    int32_t high = 0;
    if (!Int32(low) || !Int32(high)) return false;
    // The low half passes through uint32_t so that it is not sign-extended: low = -1 with high = 0
    // gives 4294967295, not -1.
    Value = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low));
    return true;
  }
  // A length beyond the bytes left is damage, never an allocation.
  bool Text(std::string& Value) {
    int32_t length = 0;
    if (!Int32(length) || length < 0 || length > Stream.Size() - Stream.Position()) return false;
    Value.assign(static_cast<size_t>(length), '\0');
    return length == 0 || Stream.Read(Value.data(), length) == length;
  }
};

// Ok is sticky: after the first short write the later calls write nothing, so a caller may issue a
// whole record and test Ok once.
struct TCacheWriter {
  TKavoStream& Stream;
  bool Ok = true;

  void Int32(int32_t Value) { Ok = Ok && Stream.WriteLongInt(Value) == 4; }
  void Int64(int64_t Value) { Ok = Ok && Stream.WriteInt64(Value) == 8; }
  void Text(const std::string& Value) {
    Int32(static_cast<int32_t>(Value.size()));
    if (Ok && !Value.empty())
      Ok = Stream.Write(Value.data(), static_cast<int32_t>(Value.size())) == static_cast<int32_t>(Value.size());
  }
};

// Runs of characters other than ";", empty runs left out.
std::vector<std::string> PathListEntries(const std::string& List) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= List.size()) {
    // A missing ";" makes the end of the text the end of the entry. For "a;;b" the start moves 0,
    // 2, 3, 5: it yields "a", skips the empty run at 2, yields "b", then passes the size of 4 and
    // stops.
    const size_t end = std::min(List.find(';', start), List.size());
    if (end > start) entries.push_back(List.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// The list first, then the files walked but not listed.
template <typename TMatch>
std::string FindFirst(TMatch Match) {
  if (!PluginScanner) return std::string();
  for (int32_t i = 0; i < PluginScanner->Count; ++i) {
    const TPluginScanItem& item = PluginScanner->Items[static_cast<size_t>(i)];
    if (Match(item)) return item.Path;
  }
  // Reached only when no list item matches, so a lookup that the list answers never pays for the
  // folder walk.
  PluginScanner->FinishWalk();
  for (const TPluginScanItem& item : PluginScanner->Unlisted)
    if (Match(item)) return item.Path;
  return std::string();
}

}  // namespace

// --- Scanner -----------------------------------------------------------------------------------

void TPluginScanner::Clear() {
  // The postponed walk is dropped along with the results, so WalkUnlistedWhenNeeded has to be
  // called again after a Scan or LoadCacheFile on the same scanner. Progress values and Cancelled
  // keep their state.
  Items.clear();
  Count = 0;
  Rejected.clear();
  Unlisted.clear();
  PendingWalk.clear();
}

// Stops at Count because the spare slots behind it are blank items with Format 0, which would
// otherwise be counted as VST2.
int32_t TPluginScanner::CountOfFormat(int32_t Format) const {
  return static_cast<int32_t>(std::count_if(Items.begin(), Items.begin() + Count,
                                            [Format](const TPluginScanItem& item) { return item.Format == Format; }));
}

int32_t TPluginScanner::CountOfKind(int32_t Kind) const {
  return static_cast<int32_t>(std::count_if(Items.begin(), Items.begin() + Count,
                                            [Kind](const TPluginScanItem& item) { return item.Kind == Kind; }));
}

// Paths that differ only in case count as the same item.
bool TPluginScanner::IsKnown(const std::string& Path) const {
  return std::any_of(Items.begin(), Items.begin() + Count,
                     [&](const TPluginScanItem& item) { return SameText(item.Path, Path); });
}

bool TPluginScanner::Matches(const std::string& Name, int32_t Format) {
  if (Format < 0 || Format > 2) return false;
  const auto endsWith = [&Name](const std::string& extension) {
    // The name must be longer than the extension, so an entry called just ".vst" does not match.
    // The whole ending is compared, so "a.vst3" is not taken for VST2.
    return Name.size() > extension.size() && SameText(Name.substr(Name.size() - extension.size()), extension);
  };
  // On Linux a VST2 plug-in is a plain shared object; ".vst" names its bundle folders.
  return endsWith(PluginScanExtensions[Format]) || (Format == PluginScanFormatVST2 && endsWith(".so"));
}

void TPluginScanner::AddItem(const std::string& Path, const std::string& Root, const Platform::TDirectoryEntry& Entry,
                             int32_t Format) {
  // With overlapping folders the first find wins and keeps its Root.
  if (IsKnown(Path)) return;
  // Grows by more than one slot at a time: the size goes 0, 2, 6, 14 as Count reaches 0, 2 and 6.
  // Items.size() is therefore not the number of plug-ins.
  if (Count >= static_cast<int32_t>(Items.size())) Items.resize(static_cast<size_t>(Count + 1) * 2);
  TPluginScanItem& item = Items[static_cast<size_t>(Count)];
  item = TPluginScanItem{};
  item.Path = Path;
  // Only the last extension is cut: "Reverb.2.vst3" becomes "Reverb.2".
  const size_t dot = Entry.Name.rfind('.');
  item.Name = dot == std::string::npos ? Entry.Name : Entry.Name.substr(0, dot);
  item.Root = Root;
  item.Format = Format;
  item.Size = Entry.Size;
  item.Time = PluginScanPackTime(Entry.ModificationTime);
  ++Count;
}

void TPluginScanner::ScanDirectory(std::string Dir, const std::string& Root, int32_t Format, int32_t Depth) {
  // The configured folder itself is depth 0. The limit bounds the recursion, and each level keeps
  // its own search open while its subfolders are walked.
  if (Depth > MaxDepth) return;
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  Platform::TDirectorySearch search;
  if (search.Open(Dir) != 0) return;
  Platform::TDirectoryEntry entry;
  while (search.Next(entry)) {
    if (entry.Name == "." || entry.Name == "..") continue;
    if (entry.IsDirectory) {
      if (Matches(entry.Name, Format))
        AddItem(Dir + entry.Name, Root, entry, Format);  // a bundle: its inside is not walked
      else
        ScanDirectory(Dir + entry.Name, Root, Format, Depth + 1);
    } else if (Matches(entry.Name, Format)) {
      AddItem(Dir + entry.Name, Root, entry, Format);
    }
  }
}

void TPluginScanner::ScanPathList(const std::string& List, int32_t Format) {
  for (const std::string& raw : PathListEntries(List)) {
    const std::string entry = KavoUtils::Trim(raw);
    // The trimmed entry serves as both start folder and Root, so every Path found begins with its
    // Root, which PluginScanSubPathOfItem depends on. Folders that do not exist are skipped
    // silently.
    if (!entry.empty() && FolderExists(entry)) ScanDirectory(entry, entry, Format, 0);
  }
}

void TPluginScanner::Scan(const std::string& VST2Paths, const std::string& VST3Paths, const std::string& CLAPPaths) {
  Clear();
  ScanPathList(VST2Paths, PluginScanFormatVST2);
  ScanPathList(VST3Paths, PluginScanFormatVST3);
  ScanPathList(CLAPPaths, PluginScanFormatCLAP);
  // The total is known only once all three walks are done.
  ProgressIndex = 0;
  ProgressTotal = Count;
  if (!IdentifyProgram.empty()) IdentifyAll();
}

bool TPluginScanner::SaveCacheFile(const std::string& FileName) const {
  return SaveFileReplacing(FileName, [this](TKavoStream& file) {
    TCacheWriter out{file};
    out.Ok = file.Write(CacheSignature, 4) == 4;
    out.Int32(CacheVersion);
    out.Int32(Count);
    for (int32_t i = 0; i < Count && out.Ok; ++i) {
      const TPluginScanItem& item = Items[static_cast<size_t>(i)];
      // This order is the file format and must match LoadCacheFile field by field; a changed field
      // needs a new version number there and here.
      out.Text(item.Path);
      out.Text(item.Name);
      out.Text(item.Vendor);
      out.Text(item.Ident);
      out.Text(item.Version);
      out.Text(item.Root);
      out.Int32(item.ClassIndex);
      out.Int32(item.Kind);
      out.Int32(item.Format);
      out.Int64(item.Size);
      out.Int32(item.Time);
    }
    return out.Ok;
  });
}

bool TPluginScanner::LoadCacheFile(const std::string& FileName) {
  Clear();
  TKavoFileStream file(FileName);
  if (!file.IsOpen()) return false;
  TKavoStream stream;
  stream.Assign(file);
  stream.Seek(0);
  TCacheReader in{stream};
  char signature[4] = {};
  int32_t version = 0;
  int32_t count = 0;
  if (stream.Read(signature, 4) != 4 || std::memcmp(signature, CacheSignature, 4) != 0 || !in.Int32(version) ||
      (version != 1 && version != 2) || !in.Int32(count))
    return false;
  // A count of zero or less is a valid empty list, not damage.
  if (count <= 0) return true;
  int32_t read = 0;
  // read counts the records consumed, Count the ones kept. With 3 records of which one has an
  // unknown format, read ends at 3 and Count at 2, and the load still succeeds.
  for (; read < count && stream.Position() < stream.Size(); ++read) {
    TPluginScanItem item;
    bool ok = in.Text(item.Path) && in.Text(item.Name) && in.Text(item.Vendor) && in.Text(item.Ident);
    // Version 1 records lack these three fields, so their items keep an empty Version and Root and
    // ClassIndex 0; without a Root they have no sub-path to be found by.
    if (ok && version == 2) ok = in.Text(item.Version) && in.Text(item.Root) && in.Int32(item.ClassIndex);
    ok = ok && in.Int32(item.Kind) && in.Int32(item.Format) && in.Int64(item.Size) && in.Int32(item.Time);
    if (!ok) break;
    if (item.Format < 0 || item.Format > 2) continue;
    // Grown as items arrive, never from the count alone.
    if (Count >= static_cast<int32_t>(Items.size())) Items.resize(static_cast<size_t>(Count + 1) * 2);
    Items[static_cast<size_t>(Count++)] = std::move(item);
  }
  // The stream ended early or a field was cut short, so the items already read are dropped too.
  if (read < count) {
    Clear();
    return false;
  }
  return true;
}

// --- Unit routines ---------------------------------------------------------------------------------

void InitPluginScanner() {
  if (!PluginScanner) PluginScanner = std::make_unique<TPluginScanner>();
}

void DonePluginScanner() {
  // Joins a background scan still running and discards its result, so no scan thread outlives this
  // call.
  PluginScanStop();
  PluginScanner.reset();
}

std::string PluginScanSubPathOfItem(const TPluginScanItem& Item) {
  // Root "/p/vst3" with Path "/p/vst3/Synths/A.vst3" leaves "/Synths/A.vst3", and dropping the
  // leading separators gives "Synths/A.vst3". This works whether or not Root ends in a slash.
  if (Item.Root.empty() || Item.Root.size() >= Item.Path.size() || !StartsWithText(Item.Path, Item.Root))
    return std::string();
  std::string rest = Item.Path.substr(Item.Root.size());
  const size_t first = rest.find_first_not_of("/\\");
  rest = first == std::string::npos ? std::string() : rest.substr(first);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return rest;
}

std::string PluginScanFindByIdent(const std::string& Ident) {
  // Unidentified items have an empty Ident, so an empty argument would match the first of them.
  if (Ident.empty()) return std::string();
  return FindFirst([&](const TPluginScanItem& item) { return SameText(item.Ident, Ident); });
}

std::string PluginScanFindByBareName(const std::string& FileName) {
  if (FileName.empty()) return std::string();
  return FindFirst([&](const TPluginScanItem& item) { return SameText(KavoUtils::ExtractFileName(item.Path), FileName); });
}

std::string PluginScanFindBySubPath(const std::string& SubPath) {
  // Items without a usable Root have an empty sub-path and would match an empty argument.
  if (SubPath.empty()) return std::string();
  std::string wanted = SubPath;
  // Sub-paths of items use "/", so a wanted "Synths\A.vst3" has to be converted before comparing.
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  return FindFirst([&](const TPluginScanItem& item) { return SameText(PluginScanSubPathOfItem(item), wanted); });
}

std::string PluginScanFindByNameAndVendor(const std::string& Name, const std::string& Vendor) {
  if (Name.empty()) return std::string();
  const std::string name = KavoUtils::Trim(Name);
  const std::string vendor = KavoUtils::Trim(Vendor);
  return FindFirst([&](const TPluginScanItem& item) {
    // An empty Vendor accepts any vendor. Files from the postponed walk have no vendor, so they
    // can match only by name, when none is asked for.
    return SameText(KavoUtils::Trim(item.Name), name) && (Vendor.empty() || SameText(KavoUtils::Trim(item.Vendor), vendor));
  });
}

std::string PluginScanSubPathOf(const std::string& Path) {
  if (!PluginScanner || Path.empty()) return std::string();
  for (int32_t i = 0; i < PluginScanner->Count; ++i) {
    const TPluginScanItem& item = PluginScanner->Items[static_cast<size_t>(i)];
    // A listed path is answered here even if its sub-path is empty; the walk runs only for paths
    // the list lacks.
    if (SameText(item.Path, Path)) return PluginScanSubPathOfItem(item);
  }
  PluginScanner->FinishWalk();
  for (const TPluginScanItem& item : PluginScanner->Unlisted)
    if (SameText(item.Path, Path)) return PluginScanSubPathOfItem(item);
  return std::string();
}

int32_t PluginScanPathListCount(const std::string& List) {
  // Entries are not trimmed here, so "a; ;b" counts 3 although ScanPathList skips the blank one.
  return static_cast<int32_t>(PathListEntries(List).size());
}

std::string PluginScanPathListItem(const std::string& List, int32_t Index) {
  const std::vector<std::string> entries = PathListEntries(List);
  if (Index < 0 || Index >= static_cast<int32_t>(entries.size())) return std::string();
  return entries[static_cast<size_t>(Index)];
}

std::string PluginScanDefaultPaths(int32_t Format) {
  static const char* const Own[3] = {"/.vst", "/.vst3", "/.clap"};
  static const char* const System[3] = {"/usr/lib/vst;/usr/local/lib/vst;/usr/lib/lxvst",
                                        "/usr/lib/vst3;/usr/local/lib/vst3", "/usr/lib/clap;/usr/local/lib/clap"};
  if (Format < 0 || Format > 2) return std::string();
  std::string list;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') list = std::string(home) + Own[Format] + ";";
  list += System[Format];
  const char* extra = std::getenv(Format == PluginScanFormatCLAP ? "CLAP_PATH" : "VST_PATH");
  if (extra != nullptr) {
    for (const char* p = extra; *p != '\0';) {
      const char* end = std::strchr(p, ':');
      const std::string entry = end ? std::string(p, end) : std::string(p);
      // An entry containing ";" is left out because it would split into two folders in the result.
      // "/a::/b" adds ";/a;/b", the empty part being skipped.
      if (!entry.empty() && entry.find(';') == std::string::npos) list += ";" + entry;
      if (!end) break;
      p = end + 1;
    }
  }
  return list;
}

std::string PluginScanCacheFile(const std::string& DataFolder) {
  // Without a data folder the name is relative to the current directory.
  if (DataFolder.empty()) return "pluginscan.dat";
  return DataFolder + (DataFolder.back() == '/' ? "" : "/") + "pluginscan.dat";
}

void TPluginScanner::WalkUnlisted(const TPluginScanFolderLists& Lists) {
  WalkUnlistedWhenNeeded(Lists);
  FinishWalk();
}

void TPluginScanner::WalkUnlistedWhenNeeded(const TPluginScanFolderLists& Lists) {
  Unlisted.clear();
  PendingWalk.clear();
  // Queues two lists per format, six in all. FinishWalk derives the format from the position, so
  // both this order and the pairing must stay.
  for (int32_t format = 0; format < 3; ++format) {
    PendingWalk.push_back(Lists[static_cast<size_t>(format)]);
    PendingWalk.push_back(PluginScanDefaultPaths(format));
  }
}

void TPluginScanner::FinishWalk() {
  if (PendingWalk.empty()) return;
  // Walked only, never identified: that would start a child process for every file.
  TPluginScanner walked;
  // k / 2 turns positions 0 and 1 into VST2, 2 and 3 into VST3, 4 and 5 into CLAP. The temporary
  // scanner also removes duplicates between the user's and the default folders.
  for (size_t k = 0; k < PendingWalk.size(); ++k) walked.ScanPathList(PendingWalk[k], static_cast<int32_t>(k / 2));
  PendingWalk.clear();
  Unlisted.clear();
  for (int32_t i = 0; i < walked.Count; ++i) {
    TPluginScanItem& item = walked.Items[static_cast<size_t>(i)];
    if (!IsKnown(item.Path)) Unlisted.push_back(std::move(item));
  }
}

void PluginScanLoadList(const std::string& DataFolder) {
  InitPluginScanner();
  // The result is ignored on purpose of the flow: a missing or damaged cache leaves an empty list,
  // and the walk queued next then supplies every file as unlisted. Loading must come first, since
  // it clears any queued walk.
  PluginScanner->LoadCacheFile(PluginScanCacheFile(DataFolder));
  PluginScanner->WalkUnlistedWhenNeeded(PluginScanUserFolders);
}

int32_t PluginScanPackTime(int64_t Seconds) {
  const std::time_t t = static_cast<std::time_t>(Seconds);
  std::tm parts{};
  // The year has 7 bits, so only 1980 to 2107 fit; anything else gives 0.
  if (gmtime_r(&t, &parts) == nullptr || parts.tm_year < 80 || parts.tm_year > 80 + 127) return 0;
  // 315532800 seconds, the first moment of 1980, has year 0, month 1 and day 1 and packs to 1 <<
  // 21 | 1 << 16 = 2162688. Seconds are halved to fit 5 bits, so times one second apart can pack
  // alike. From 2044 on the top bit is set and the result is negative.
  const uint32_t packed = static_cast<uint32_t>(parts.tm_year - 80) << 25 | static_cast<uint32_t>(parts.tm_mon + 1) << 21 |
                          static_cast<uint32_t>(parts.tm_mday) << 16 | static_cast<uint32_t>(parts.tm_hour) << 11 |
                          static_cast<uint32_t>(parts.tm_min) << 5 | static_cast<uint32_t>(parts.tm_sec / 2);
  return static_cast<int32_t>(packed);
}
