// TEngineTrack::Load: the one entry through which a song file of any supported kind becomes the
// song. The stream is offered to the ZIP wrapper and then to every reader in a fixed order; the
// first reader that answers true has filled the song, which is then brought into the shape that
// playback and the editors expect.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Formats/FormatChecker.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Formats/Native/EngineQXTMChunks.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/EngineLoadBudget.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"

namespace {

// Members larger than this are not offered to the readers (no module comes near it).
constexpr int64_t MaxZIPMemberSize = 64 * 1024 * 1024;

// The readers in the order they are tried: the format table's rows that have one.
std::span<const TFormatRow* const> LoadReaders() {
  static const std::vector<const TFormatRow*> readers = [] {
    std::vector<const TFormatRow*> rows;
    for (const TFormatRow& row : FormatTable())
      if (row.Reader != nullptr) rows.push_back(&row);
    return rows;
  }();
  return readers;
}

// The signatures that name a format for certain, in the table's order: a file that starts like one
// of them and that no reader took is a damaged file of that format, not an unknown one.
using TFormatSignature = TEngineFormatSignature;

std::span<const TFormatSignature> FormatSignatures() {
  static const std::vector<TFormatSignature> signatures = [] {
    std::vector<TFormatSignature> listed;
    for (const TFormatRow& row : FormatTable())
      if (row.Signature.Format != nullptr) listed.push_back(row.Signature);
    return listed;
  }();
  return signatures;
}

// Formats known by their signature that no reader takes: a file of one is refused as that format,
// not as an unknown file.
constexpr TFormatSignature UnreadFormatSignatures[] = {
    {"an XMI file (Miles Sound System's extended MIDI)", 8, "XDIR"},
    {"an XMI file (Miles Sound System's extended MIDI)", 0, "CAT "},
    {"a file packed with Pack-Ice", 0, "Ice!"},
    {"a file packed with Pack-Ice", 0, "ICE!"},
    {"a gzip-compressed file", 0, "\x1F\x8B\x08"},
    {"an xz-compressed file", 0, "\xFD" "7zXZ"},
};

// The format of the first of the signatures that the stream carries, or null.
const char* FormatBySignature(TKavoStream& stream, std::span<const TFormatSignature> signatures) {
  std::array<uint8_t, 1100> head{};
  stream.Seek(0);
  const int32_t got = std::max(stream.Read(head.data(), int32_t(head.size())), 0);
  const TKavoRecordReader in(std::span<const uint8_t>(head.data(), size_t(got)));
  for (const TFormatSignature& signature : signatures)
    if (in.TextAt(signature.Offset, signature.Text)) return signature.Format;
  return nullptr;
}

// Whether one of the members is a song as the file browser's detector finds it, within what trying
// the archive's members may still take.
bool HoldsAnotherSong(TKavoStream& stream, TKavoZIP& directory, std::span<const TKavoZIPFile* const> members,
                      TKavoZIPTrialBudget& budget) {
  for (const TKavoZIPFile* entry : members) {
    const int64_t stated = entry->StatedSize();
    if (entry->SizesDisagree || stated > MaxZIPMemberSize || !budget.Allows(stated)) continue;
    TKavoStream member;
    if (!directory.DecompressFile(stream, *entry, member) || member.Size() == 0 || !budget.Take(member.Size()))
      continue;
    member.SetGrowOnSeek(false);
    TEngineTrackType type = ettNone;
    std::string tracker, title;
    FormatChecker::CheckModule(member, type, tracker, title, entry->FileName);
    if (type != ettNone) return true;
  }
  return false;
}

// The clamp of the settings volume and panning (compared unsigned, so negative counts as too large).
void ClampChannelSettings(TEngineChannelSettings& settings) {
  if (settings.Volume > 64) settings.Volume = 64;
  if (settings.Panning > 256) settings.Panning = 128;
}

}  // namespace

void TEngineTrack::SetLoadTempo(int32_t speed, int32_t bpm, int32_t rowsPerBeat) {
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  InitialSpeed = Speed = speed;
  InitialBPM = BPM = bpm;
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = rowsPerBeat;
}

void TEngineTrack::SetLoadFileNameToQXT() {
  if (!LoadFileName.empty()) LoadFileName = KavoUtils::ChangeFileExt(LoadFileName, ".qxt");
}

bool TEngineTrack::LadeZIP(TKavoStream& stream) {
  // An archive begins where its end record and directory place its first member (bytes before it
  // are a self-extracting program, or another archive it was joined to), or with a member.
  if (KavoZIPArchiveStart(stream) < 0) return false;
  if (ZIPDepth >= KavoZIPMaxNesting) {
    if (LoadFailureKind == TEngineLoadFailureKind::None) {
      LoadFailureKind = TEngineLoadFailureKind::TooLarge;
      LoadFailure = "a ZIP archive with archives inside archives more than " + std::to_string(KavoZIPMaxNesting) +
                    " deep, deeper than this program opens them";
    }
    return false;
  }

  std::string mimeType;
  {
    TKavoZIP archive;
    stream.Seek(0);
    archive.ReadArchive(stream, "mimetype", true, true);
    TKavoStream member;
    if (archive.GetFile("mimetype", member)) mimeType = member.GetString();
  }
  // The native song's ZIP-of-XML generation is written, not read.
  if (mimeType == "audio/qxt") return RefuseVersion("QXT", "ZIP/XML");

  // The outermost archive sets the budget that every archive nested in it draws on.
  if (ZIPDepth == 0) ZIPBudget = TKavoZIPTrialBudget(stream.Size());
  TKavoZIP directory;
  stream.Seek(0);
  directory.ReadArchive(stream, "", false, true);
  // The outermost archive's member named after it is its song (a save puts the song there), where
  // it holds one; else the first member that loads.
  const std::string archiveName = ZIPDepth == 0 ? LoadFileName : std::string();
  const std::vector<const TKavoZIPFile*> order = directory.TrialOrder(archiveName);
  bool result = false;
  // The first member that could not be unpacked, whose stated size is beyond what is unpacked
  // here, whose header and directory disagree on its sizes.
  std::string unpackable, oversized, disagreeing;
  size_t taken = order.size();
  ++ZIPDepth;
  for (size_t i = 0; i < order.size() && !result && !ZIPBudget.Exhausted(); ++i) {
    const TKavoZIPFile* entry = order[i];
    if (entry->SizesDisagree) {
      if (disagreeing.empty()) disagreeing = entry->FileName;
      continue;
    }
    const int64_t stated = entry->StatedSize();
    if (stated > MaxZIPMemberSize) {
      if (oversized.empty())
        oversized = "member \"" + entry->FileName + "\" unpacks to " +
                    (stated >= 0xFFFFFFFF ? std::string("4 GiB or more") : ByteCountText(stated)) +
                    " as the archive states it, more than the " + std::to_string(MaxZIPMemberSize >> 20) +
                    " MB this program unpacks of a member";
      continue;
    }
    if (!ZIPBudget.Allows(stated)) continue;
    TKavoStream member;
    if (!directory.DecompressFile(stream, *entry, member)) {
      if (unpackable.empty()) unpackable = entry->FileName;
      continue;
    }
    // An empty member is no song: it is passed over at no cost.
    if (member.Size() == 0) continue;
    // Held as a file the program reads (TKavoStream::Assign): a position from the member that lies
    // past its end stops there instead of growing the member to reach it.
    member.SetGrowOnSeek(false);
    if (!ZIPBudget.Take(member.Size())) break;
    if (member.Size() > MaxZIPMemberSize) continue;
    result = Load(member);
    if (result) taken = i;
    if (result && ZIPDepth == 1) {
      // The outermost archive's member that holds the song: a save writes the song back there. A
      // song from an archive inside it is out of a save's reach, so a quick save asks for a name.
      uint8_t signature[4] = {};
      member.Seek(0);
      const bool nested = member.Read(signature, 4) == 4 && signature[0] == 0x50 && signature[1] == 0x4B &&
                          signature[2] == 0x03 && signature[3] == 0x04;
      ZIPMember = nested ? std::string() : entry->FileName;
      LoadNested = nested;
      if (nested) OwnFile = false;
    }
  }
  --ZIPDepth;
  if (result && ZIPDepth == 0 && !KavoZIPNamedAfter(order[taken]->FileName, archiveName) &&
      HoldsAnotherSong(stream, directory, std::span(order).subspan(taken + 1), ZIPBudget))
    AddLoadNotice(std::string(SeveralSongsNotice) + ": the song is its member \"" + order[taken]->FileName + "\"");
  // No member said why it was not taken: the archive itself does.
  if (!result && LoadFailureKind == TEngineLoadFailureKind::None) {
    if (directory.Files.Count() == 0) {
      RefuseDamaged("ZIP", "no member can be read (its member headers are cut short or corrupt)");
    } else if (!oversized.empty()) {
      LoadFailureKind = TEngineLoadFailureKind::TooLarge;
      LoadFailure = "a ZIP archive whose " + oversized;
    } else if (!disagreeing.empty()) {
      RefuseDamaged("ZIP", "member \"" + disagreeing +
                               "\" has other sizes in its header than in the archive's directory of members");
    } else if (!unpackable.empty()) {
      RefuseDamaged("ZIP", "member \"" + unpackable + "\" cannot be unpacked (cut short or corrupt)");
    } else {
      LoadFailureKind = TEngineLoadFailureKind::Unknown;
      LoadFailure = "a ZIP archive of " + std::to_string(directory.Files.Count()) +
                    (directory.Files.Count() == 1 ? " member" : " members") + ", none a song this program reads";
    }
  }
  return result;
}

bool TEngineTrack::LadeAdlibFormat(int32_t index, TKavoStream& stream) {
  // The AdLib readers: from SAT's to the one before MOD's.
  const auto readers = LoadReaders();
  const auto first = std::find_if(readers.begin(), readers.end(), [](const TFormatRow* row) { return std::string_view(row->Format) == "SAT"; });
  const auto adlib = std::span<const TFormatRow* const>(first, readers.end() - 1);
  return index >= 0 && size_t(index) < adlib.size() && (this->*adlib[size_t(index)]->Reader)(stream);
}

std::span<const TEngineFormatSignature> TEngineTrack::LoadSignatures() { return FormatSignatures(); }

size_t TEngineTrack::LoadReaderCount() { return LoadReaders().size(); }

const char* TEngineTrack::LoadReaderFormat(size_t index) {
  return index < LoadReaders().size() ? LoadReaders()[index]->Format : "";
}

bool TEngineTrack::LadeWithReader(size_t index, TKavoStream& stream) {
  return index < LoadReaders().size() && (this->*LoadReaders()[index]->Reader)(stream);
}

void TEngineTrack::FreeEmptyInstrumentsAndSamples() {
  for (size_t i = 1; i <= 255; ++i) {
    if (Instruments[i] && Instruments[i]->IstLeer(*this)) Instruments[i].reset();
    // An FM instrument's slot keeps its sample however bare: a song whose cells name samples (an
    // S3M's AdLib instruments) finds the voice's loudness there, and without it the note is silent.
    const bool fmSlot = Instruments[i] && Instruments[i]->OPL3Instrument;
    if (Samples[i] && Samples[i]->IstLeer() && !fmSlot) Samples[i].reset();
  }
}

bool TEngineTrack::RefuseVersion(const char* format, const std::string& version) {
  if (LoadFailureKind == TEngineLoadFailureKind::None) {
    LoadFailureKind = TEngineLoadFailureKind::Version;
    LoadFailure = std::string(format) + " file of version " + version + ", a version this program does not read";
  }
  return false;
}

const char* TEngineTrack::FormatSignedAtStart(TKavoStream& stream) {
  const int64_t position = stream.Position();
  std::array<uint8_t, 32> head{};
  stream.Seek(0);
  const int32_t got = std::max(stream.Read(head.data(), int32_t(head.size())), 0);
  stream.Seek(position);
  const TKavoRecordReader in(std::span<const uint8_t>(head.data(), size_t(got)));
  for (const TFormatSignature& signature : FormatSignatures())
    if (signature.Offset == 0 && in.TextAt(0, signature.Text)) return signature.Format;
  return nullptr;
}

bool TEngineTrack::RefuseDamaged(const char* format, const std::string& damage) {
  if (LoadFailureKind == TEngineLoadFailureKind::None) {
    LoadFailureKind = TEngineLoadFailureKind::BrokenHeader;
    LoadFailure = "damaged " + std::string(format) + " file: " + damage;
  }
  return false;
}

bool TEngineTrack::RefuseCompanion(const char* format, const std::string& companion, const std::string& problem) {
  if (LoadFailureKind == TEngineLoadFailureKind::None) {
    LoadFailureKind = TEngineLoadFailureKind::Companion;
    LoadFailure = std::string(format) + " song without its instruments: " + KavoUtils::ExtractFileName(companion) +
                  " " + problem;
  }
  return false;
}

void TEngineTrack::AddLoadNotice(const std::string& notice) {
  if (LoadNotice.empty()) LoadNotice = notice;
}

std::string TEngineTrack::GroupedCount(int64_t count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return (count < 0 ? "-" : "") + digits;
}

std::string TEngineTrack::ByteCountText(int64_t bytes) { return GroupedCount(bytes) + (bytes == 1 ? " byte" : " bytes"); }

int64_t TEngineTrack::BytesPastEnd(int64_t at, int64_t count, int64_t size) {
  return std::clamp<int64_t>(at + count - size, 0, std::max<int64_t>(count, 0));
}

namespace {

std::string MegabytesText(int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

TEngineLoadFailureKind TEngineTrack::RefusedUnread(const std::string& fileName, std::string& why) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      why = "no such file";
      return TEngineLoadFailureKind::Missing;
    }
    why = std::string("cannot be read: ") + std::strerror(error);
    return TEngineLoadFailureKind::Unreadable;
  }
  if (S_ISDIR(status.st_mode)) {
    why = "a folder, not a song file";
    return TEngineLoadFailureKind::Folder;
  }
  if (S_ISREG(status.st_mode) && status.st_size > MaxLoadFileSize) {
    why = LargerThanAnyReaderTakes();
    return TEngineLoadFailureKind::TooLarge;
  }
  return TEngineLoadFailureKind::None;
}

std::string TEngineTrack::LargerThanAnyReaderTakes() {
  return "larger than " + MegabytesText(MaxLoadFileSize) + ", the largest file any reader takes";
}

bool TEngineTrack::ProbeFile(const std::string& fileName, bool trial, TEngineLoadFailureKind& kind, std::string& why) {
  why.clear();
  kind = RefusedUnread(fileName, why);
  if (kind != TEngineLoadFailureKind::None) return false;
  errno = 0;
  TKavoFileStream file(fileName);
  if (!file.IsOpen()) {
    kind = TEngineLoadFailureKind::Unreadable;
    why = std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  // A pipe or a device is read once, by the load itself.
  if (!file.IsRegular()) return true;
  TEngineTrackType type = ettNone;
  std::string tracker, title;
  FormatChecker::CheckModule(file, type, tracker, title, fileName);
  if (type != ettNone && !trial) return true;
  // A native song may open plug-ins as it loads: only its own load does that.
  std::array<char, 4> head{};
  file.Seek(0);
  const bool native = type != ettNone && file.Read(head.data(), int32_t(head.size())) == int32_t(head.size()) &&
                      (head == EngineQXT::SongSignature || head == EngineQXTM::SongSignature);
  if (native) return true;
  // A trial load says whether a reader takes the file, and why not.
  TEngineTrack song;
  if (song.LoadFromFile(fileName)) return true;
  kind = song.LoadFailureKind;
  why = song.LoadFailure;
  return false;
}

bool TEngineTrack::LoadFromFile(const std::string& fileName) {
  // Refusals that need no reader: the song becomes the empty one an unknown file leaves.
  auto refuse = [&](TEngineLoadFailureKind kind, std::string why) {
    Clear();
    TKavoStream nothing;
    LoadWithinBudget(nothing);
    LoadFailureKind = kind;
    LoadFailure = std::move(why);
    return false;
  };
  std::string why;
  if (const TEngineLoadFailureKind kind = RefusedUnread(fileName, why); kind != TEngineLoadFailureKind::None)
    return refuse(kind, why);
  const std::string tooLarge = LargerThanAnyReaderTakes();
  errno = 0;
  TKavoFileStream file(fileName);
  if (!file.IsOpen())
    return refuse(TEngineLoadFailureKind::Unreadable,
                  std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO));
  TKavoStream memory;
  if (file.IsRegular()) {
    memory.Assign(file);
  } else {
    // A pipe or a device has no size: it is read to its end, up to the largest file a reader takes
    // (an endless source such as /dev/zero stops there).
    if (!file.ReadToEnd(memory, MaxLoadFileSize)) {
      if (file.Failed())
        return refuse(TEngineLoadFailureKind::Unreadable, std::string("cannot be read: ") + std::strerror(EIO));
      return refuse(TEngineLoadFailureKind::TooLarge, tooLarge);
    }
    memory.SetGrowOnSeek(false);
  }
  if (file.Failed())
    return refuse(TEngineLoadFailureKind::Unreadable, std::string("cannot be read: ") + std::strerror(EIO));
  memory.Seek(0);
  Clear();
  LoadFileName = SourceFileName = fileName;
  return Load(memory);
}

bool TEngineTrack::Load(TKavoStream& stream) {
  if (ZIPDepth == 0) {
    LoadFailure.clear();
    LoadFailureKind = TEngineLoadFailureKind::None;
    LoadNotice.clear();
    LoadCut = false;
    LoadNested = false;
  }
  const int32_t depth = ZIPDepth;
  try {
    TEngineLoadBudget budget(stream.Size());
    const bool loaded = LoadWithinBudget(stream);
    if (loaded) {
      LoadFailure.clear();
      LoadFailureKind = TEngineLoadFailureKind::None;
    } else if (depth == 0 && LoadFailureKind == TEngineLoadFailureKind::None) {
      // No reader said why: the signature tells a damaged file of a known format from an unknown one.
      const char* format = stream.Size() > 0 ? FormatBySignature(stream, FormatSignatures()) : nullptr;
      const char* unread = stream.Size() > 0 && format == nullptr ? FormatBySignature(stream, UnreadFormatSignatures) : nullptr;
      LoadFailureKind = format != nullptr ? TEngineLoadFailureKind::BrokenHeader : TEngineLoadFailureKind::Unknown;
      LoadFailure = format != nullptr   ? "damaged " + std::string(format) + " file: its header or data are cut short or out of range"
                    : unread != nullptr ? std::string(unread) + ", a format this program does not read"
                    : stream.Size() == 0 ? "an empty file"
                                         : "not a song this program reads (no reader knows its format)";
    }
    if (!loaded && depth == 0) {
      LoadNotice.clear();
      LoadCut = false;
    }
    return loaded;
  } catch (const EEngineLoadBudgetExceeded& refusal) {
    ZIPDepth = depth;
    LoadFailure = refusal.what();
    LoadFailureKind = TEngineLoadFailureKind::TooLarge;
  }
  // Refused: the song becomes the empty one that an unknown file leaves.
  TKavoStream nothing;
  return LoadWithinBudget(nothing);
}

bool TEngineTrack::LoadWithinBudget(TKavoStream& stream) {
  Clear();
  bool result = false;
  if (stream.Size() > 0) {
    if (LadeZIP(stream)) return true;
    for (const TFormatRow* row : LoadReaders())
      if ((result = (this->*row->Reader)(stream))) break;
    if (!result) {
      Clear();
      TrackType = ettNone;
      EffectLetterSet = eelsS3MIT;
    }
  }

  // Normalisation.
  if (!PlayBehaviourLoaded) {
    SetPlayBehaviourFromFormat();
  } else if (!PlayBehaviourKindsLoaded) {
    SetPlayBehaviourKindsFromFormat();
  }
  ApplyPingPongTurn();
  // An order naming a pattern the file holds without rows plays an empty 64-row pattern. One
  // naming a pattern past the file's count becomes a skip order (in the last order the song ends
  // there) in the formats whose players skip it; Fast Tracker 2 and the native song have every
  // pattern, an unsaved one empty with 64 rows.
  const bool skipsMissingPatterns = TrackType == ettMOD || TrackType == ettS3M || TrackType == ettIT ||
                                    TrackType == ettMTM || TrackType == ettSTM || TrackType == ett669;
  for (int32_t i = 0; i < TrackLength && i < PatternOrderEntries; ++i) {
    const uint16_t pattern = PatternOrder.HolePatternOrderWert(uint16_t(i));
    if (skipsMissingPatterns && pattern < 240 && pattern >= PatternCount) {
      PatternOrder.SetzePatternOrderWert(uint16_t(i), PatternOrderSkip);
      continue;
    }
    if (pattern < 240 && Patterns[pattern] && Patterns[pattern]->Rows == 0)
      Patterns[pattern]->Vergroessern(64, TrackChannelsCount);
  }
  for (int32_t i = 0; i < TrackChannelsCount && size_t(i) < ChannelSettings.size(); ++i) {
    ClampChannelSettings(ChannelSettings[size_t(i)]);
    if (size_t(i) < TrackChannels.size() && TrackChannels[size_t(i)])
      TrackChannels[size_t(i)]->SetSettings(ChannelSettings[size_t(i)]);
  }
  for (int32_t i = 0; i < DrumChannelsCount && size_t(i) < DrumChannelSettings.size(); ++i) {
    ClampChannelSettings(DrumChannelSettings[size_t(i)]);
    if (size_t(i) < DrumChannels.size() && DrumChannels[size_t(i)])
      DrumChannels[size_t(i)]->SetSettings(DrumChannelSettings[size_t(i)]);
  }
  for (auto& channel : TrackChannels) {
    if (!channel) continue;
    channel->Volume = 256;
    channel->TargetCutoff = 127.0f;
  }
  for (int32_t i = 0; i < 512; ++i)
    if (Samples[size_t(i)]) Samples[size_t(i)]->Berichtigen(true);
  MixingVolume = std::clamp(MixingVolume, 0, 128);
  if (InitialBPM < 1) {
    InitialBPM = 1;
  } else if (InitialSpeed == 0) {
    InitialSpeed = 6;
  }
  Speed = InitialSpeed;
  BPM = InitialBPM;
  BPMFraction = InitialBPMFraction;
  ClampBPM(BPM, BPMFraction);
  GlobalVolume = InitialGlobalVolume;
  TempoTicks = Speed;
  TickCounter = Speed;
  FourTickPhase = ((Speed + 3) % 4 + 4) % 4;
  RowTick = 0;
  RoundOfThreeCounter = 0;
  EveryFourthTick = false;
  if (RestartPosition < 0 || RestartPosition >= 256 ||
      PatternOrder.HolePatternOrderWert(uint16_t(RestartPosition)) >= 240)
    RestartPosition = 0;
  if (TrackType == ettNone) return false;

  // A song cut at load is not written back over its file without a question.
  OwnFile = !LoadCut;
  Message.erase(std::remove(Message.begin(), Message.end(), '\n'), Message.end());
  if (TrackType != ettQXT) AktualisiereDaten();
  if (ModplugChunks) ImportModplugPlugins();
  if (EditorSong && !(TrackType >= ettMOD && TrackType <= ettZMM)) ConvertToType(ettQXT);
  UpdateType();
  Modified = false;
  return result;
}
