// MadTracker 2 modules ("MT20"): patterns (plain or packed), eight drum channels with their own
// patterns and order list, per-track and per-pattern automation, track and pattern names, the song
// message, instruments with sample groups, and samples that may live in external files. VST plug-in
// data is read past and dropped.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/EngineLoadBudget.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineUtils.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Engine/Formats/MT2Records.h"

using namespace EngineSampleFile;
using namespace MT2Records;

namespace {

// Taken from the record, so that the drum cells per row, the drum channels set up in LadeMT2 and
// the drum block's arrays agree on one count.
constexpr int32_t MT2DrumChannels = int32_t(TMT2DrumData::Channels);
constexpr int32_t MT2MaxMessage = 32000;
// External sample names longer than this are not file names a song can mean.
constexpr uint32_t MT2MaxExternalName = 4096;

std::string MT2Text(const std::string& field) {
  return EngineFunctions::TrimRight(EngineFunctions::TrimMaybeNull(field));
}

// The count is held against what is left of the stream before anything is read, so a length that
// reaches past the end fails without moving the position or touching the buffer. A count of zero
// succeeds without a read, which lets callers pass the data of an empty vector or string.
bool ReadExact(TKavoStream& stream, void* buffer, int64_t count) {
  return count >= 0 && count <= int64_t(stream.Size()) - stream.Position() &&
         (count == 0 || stream.Read(buffer, int32_t(count)) == count);
}

// A little-endian number read whole; false at the end of the stream.
template <class T>
bool ReadMT2Number(TKavoStream& stream, T& value) {
  // The width picks between U16 and U32 below; a type of another size would silently be taken as
  // 32 bits.
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  std::array<uint8_t, sizeof(T)> bytes{};
  if (!ReadKavoRecord(stream, bytes)) return false;
  TKavoRecordReader in(bytes);
  value = sizeof(T) == 2 ? T(in.U16()) : T(in.U32());
  return true;
}

// Moves forward to Position, never past the end of the stream.
void SeekForward(TKavoStream& stream, int64_t position) {
  // The lower bound is the present position, so a stored length smaller than what was already read
  // cannot send the reader back over the same bytes. At 500 in a stream of 800 bytes, a target of
  // 450 stays at 500 and one of 900 ends at 800.
  stream.Seek(std::clamp<int64_t>(position, stream.Position(), stream.Size()));
}

using TAutomationEnvelopes = std::array<TMT2AutomationEnvelope, 5>;

// One automation block: the envelope mask (with a second word in newer files), then one envelope
// per set bit among bits 0..14. Bit 0 lands in envelope 0 and bits 8..11 in envelopes 1..4; the
// others are read and dropped.
bool ReadMT2Automation(TKavoStream& stream, bool newLayout, TAutomationEnvelopes& envelopes) {
  // Callers reuse one array for block after block, so envelopes left over from the previous track
  // must go before the mask says which are present.
  envelopes.fill({});
  uint32_t mask = 0, second = 0;
  // The second word has no use here, but it has to be consumed or the first envelope would be read
  // four bytes too early.
  if (!ReadMT2Number(stream, mask) || (newLayout && !ReadMT2Number(stream, second))) return false;
  std::array<uint8_t, TMT2AutomationEnvelope::Size> bytes{};
  // Every set bit up to 14 stands for a record in the stream, wanted or not, so the read comes
  // before the choice. A mask of 0x0301 (bits 0, 8 and 9) is followed by three records, which land
  // in envelopes 0, 1 and 2.
  for (int bit = 0; bit < 15; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (!ReadKavoRecord(stream, bytes)) return false;
    if (bit == 0) envelopes[0] = TMT2AutomationEnvelope::Decode(bytes);
    else if (bit >= 8 && bit <= 11) envelopes[size_t(bit - 7)] = TMT2AutomationEnvelope::Decode(bytes);
  }
  return true;
}

// Rescales the stored values from 0..range to 0..scale, rounded and clamped to a byte, after
// emptying the target. With range 65535 and scale 255 a value of 32768 becomes 128; a cut-off of
// 5500 out of 11000 becomes 128 too. An envelope without points leaves the target empty.
void ConvertAutomationEnvelope(const TMT2AutomationEnvelope& source, TEngineAutomationEnvelope& target, int32_t range,
                               int32_t scale) {
  ClearAutomationEnvelope(target);
  // The stored count may exceed the arrays of the record, so it is capped at their size before it
  // is used as an index.
  const uint32_t points = std::min<uint32_t>(source.PointCount, TMT2AutomationEnvelope::Points);
  for (uint32_t i = 0; i < points; ++i) {
    const int32_t position = source.Positions[i];
    const int32_t value = source.Values[i];
    // Stored positions count from 1: position 1 is row 0, and a stored 0 is taken as row 0 as
    // well. The upper cap keeps the row within the byte the node takes it in, so position 300 ends
    // up on row 255.
    const int32_t row = std::min(position > 0 ? position - 1 : 0, 255);
    const auto scaled = uint8_t(std::clamp<long>(std::lround(double(value) * scale / range), 0, 255));
    AddAutomationEnvelopeNode(&target, uint8_t(row), scaled, AutomationKindDefault);
  }
}

// A channel's automation: volume, panning, filter cut-off and resonance.
void ConvertChannelAutomation(const TAutomationEnvelopes& envelopes, TEngineAutomation& automation) {
  // Envelope 0 is left alone here: it is used for the master volume, which
  // ReadMT2PatternAutomation converts itself. The ranges differ because the file stores each kind
  // in its own scale.
  ConvertAutomationEnvelope(envelopes[1], automation.Envelopes[eakVolume], 65535, 255);
  ConvertAutomationEnvelope(envelopes[2], automation.Envelopes[eakPanning], 65535, 255);
  ConvertAutomationEnvelope(envelopes[3], automation.Envelopes[eakCutOff], 11000, 255);
  ConvertAutomationEnvelope(envelopes[4], automation.Envelopes[eakResonance], 128, 255);
}

// Copies one stored envelope into an instrument's. All point slots are copied, used or not; the
// capped PointCount says how many of them count.
void ReadMT2Envelope(TEngineEnvelope& envelope, const TMT2Envelope& stored) {
  envelope.Active = (stored.Flags & 1) != 0;
  envelope.SustainLoop = (stored.Flags & 2) != 0;
  envelope.Loop = (stored.Flags & 4) != 0;
  envelope.PointCount = std::min<uint16_t>(stored.PointCount, TMT2Envelope::Points);
  // The file knows a single sustain point, so the sustain loop starts and ends on it and holds the
  // envelope there.
  envelope.SustainStart = envelope.SustainEnd = stored.Sustain;
  envelope.LoopStart = stored.LoopStart;
  envelope.LoopEnd = stored.LoopEnd;
  for (size_t i = 0; i < TMT2Envelope::Points; ++i) {
    envelope.Positions[i] = stored.Ticks[i];
    envelope.Values[i] = stored.Values[i];
  }
}

// The file a song's external sample names: its base name, as a regular file beside the song or in
// the samples folder. A name never reaches a folder outside these two.
std::string FindExternalSample(const std::string& name, const std::string& songFile) {
  const std::string base = KavoUtils::ExtractFileName(name);
  // An empty name or a dot name would stand for a folder and not for a file in it.
  if (base.empty() || base == "." || base == "..") return {};
  // The order decides: a file beside the song wins over one of the same name in the samples
  // folder.
  for (const std::string& folder : {KavoUtils::ExtractFilePath(songFile), EngineUtils::SamplesDirectory()}) {
    // Joined to an empty folder, the name would be looked up relative to the working directory.
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / base;
    std::error_code error;
    // With the error code passed in, a folder that cannot be read counts as "not found" and does
    // not throw.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

// An instrument's header, kept from ReadMT2Instruments until ReadMT2SampleGroups, which needs its
// group count and note map. It is filled for instruments beyond the song's count too, since their
// groups stand in the stream all the same. HasData stays false for a bare head, which has no
// groups.
struct TMT2InstrumentInfo {
  bool HasData = false;
  TMT2InstrumentHeader Header;
};

// The same for a sample: the groups take frequency and base note from it, and ReadMT2SampleData
// learns from it how many bytes follow and in what form.
struct TMT2SampleInfo {
  bool HasData = false;
  TMT2SampleHeader Header;
};

// The extra data's tagged chunks: track volumes, track and pattern names, the song message, and
// the count of the plug-ins whose automation follows the patterns.
bool ReadMT2Chunks(TEngineTrack& song, TKavoStream& stream, int32_t tracks, uint32_t& plugins) {
  uint32_t extraLength = 0;
  if (!ReadMT2Number(stream, extraLength)) return false;
  const int64_t extraStart = stream.Position();
  const int64_t extraEnd = extraStart + extraLength;
  // A chunk is only begun if its whole header lies within both the extra data and the stream;
  // fewer bytes than that are left to the seek after the loop.
  while (stream.Position() + int64_t(TMT2ChunkHeader::Size) <= std::min<int64_t>(extraEnd, stream.Size())) {
    std::array<uint8_t, TMT2ChunkHeader::Size> headBytes{};
    if (!ReadKavoRecord(stream, headBytes)) return false;
    const TMT2ChunkHeader head = TMT2ChunkHeader::Decode(headBytes);
    const std::string& tag = head.Tag;
    const int64_t length = head.Length;
    // Taken before the copy below, while the position still marks the start of the chunk's data.
    const int64_t chunkEnd = stream.Position() + length;
    TKavoStream chunk;
    // Each chunk is parsed from a copy of its own, so a parser that expects more than the chunk
    // holds fails there and does not run on into the next one. The copy is cut at the end of the
    // stream if the stored length reaches further.
    chunk.AppendFrom(stream, int32_t(std::min<int64_t>(length, stream.Size() - stream.Position())));
    chunk.Seek(0);
    const int64_t chunkSize = chunk.Size();
    if (tag == "TRKS") {
      uint16_t masterVolume = 0;
      if (!ReadMT2Number(chunk, masterVolume)) return false;
      // Brings the 16-bit volume down to 0..127: 32768 becomes 64. The track volumes below are
      // scaled alike.
      song.MixingVolume = masterVolume >> 9;
      std::vector<uint8_t> record(TMT2TrackSettings::Size);
      // The records of the tracks come first and those of the drum channels follow without a gap,
      // so DrumChannelsCount must already be settled by the drum block that LadeMT2 reads before
      // the chunks.
      for (int32_t c = 0; c < tracks + song.DrumChannelsCount; ++c) {
        if (!ReadExact(chunk, record.data(), int64_t(record.size()))) return false;
        TEngineChannelSettings& settings =
            c < tracks ? song.ChannelSettings[size_t(c)] : song.DrumChannelSettings[size_t(c - tracks)];
        settings.Volume = TMT2TrackSettings::Decode(record).Volume >> 9;
      }
    } else if (tag == "TRKL" || tag == "PATN") {
      const bool trackNames = tag == "TRKL";
      const int32_t limit = trackNames ? tracks : TrackSongPatterns;
      std::string name;
      int32_t index = 0;
      // The names are a list of zero-terminated strings, and each terminator moves on to the next
      // slot, even after an empty name. "Bass", an empty name and "Lead" thus go to tracks 0, 1
      // and 2. A last name without its terminator is not stored, and names beyond the limit are
      // ignored.
      for (int64_t i = 0; i < chunkSize && index < limit; ++i) {
        const uint8_t b = chunk.ReadByte();
        if (b != 0) {
          name += char(b);
          continue;
        }
        if (trackNames) song.ChannelSettings[size_t(index)].Name = name;
        else song.Patterns[size_t(index)]->Name = name;
        ++index;
        name.clear();
      }
    } else if (tag == std::string("MSG\0", 4)) {
      // The first byte of the chunk is not text, hence one less than its length. A chunk of length
      // 0 gives -1 here, which the next line turns into an empty message. Text beyond the maximum
      // is passed over at the end of the loop.
      const int64_t count = std::min<int64_t>(length - 1, MT2MaxMessage);
      std::string message(size_t(std::max<int64_t>(count, 0)), '\0');
      chunk.ReadByte();
      if (!ReadExact(chunk, message.data(), int64_t(message.size()))) return false;
      // Of a carriage return and line feed pair only the carriage return stays as the line break.
      message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
      song.Message = message;
    } else if (tag == "VST2") {
      // The plug-ins themselves are dropped; their count says how many automation blocks follow.
      if (!ReadMT2Number(chunk, plugins)) return false;
    }
    SeekForward(stream, chunkEnd);
  }
  // The patterns begin right after the extra data, so what the loop left unread is skipped. If the
  // last chunk ran beyond this end, the position stays where that chunk stopped.
  SeekForward(stream, extraEnd);
  return true;
}

// The track patterns, plain or packed; patterns beyond the song's are read past.
bool ReadMT2Patterns(TEngineTrack& song, TKavoStream& stream, const TMT2FileHeader& h) {
  const int32_t tracks = h.Tracks;
  for (int32_t p = 0; p < int32_t(h.Patterns); ++p) {
    std::array<uint8_t, TMT2PatternHeader::Size> patternBytes{};
    if (!ReadKavoRecord(stream, patternBytes)) return false;
    const TMT2PatternHeader ph = TMT2PatternHeader::Decode(patternBytes);
    const int32_t rows = ph.Rows;
    const int64_t dataLength = ph.PaddedLength();
    // Such a pattern is skipped by its length so that the next header is still found. Zero rows
    // must not get further, because the row count is the divisor that turns a cell's index into
    // row and track.
    if (p >= TrackSongPatterns || rows == 0 || rows > TMT2PatternHeader::MaxRows) {
      SeekForward(stream, stream.Position() + dataLength);
      continue;
    }
    // The buffer is sized by what the stream still holds, so an absurd length does not claim
    // memory for itself; ReadExact then gets the full length and fails on a pattern that is cut
    // short.
    std::vector<uint8_t> data(size_t(std::min<int64_t>(dataLength, stream.Size() - stream.Position())));
    if (!ReadExact(stream, data.data(), dataLength)) return false;
    TEnginePattern& pattern = *song.Patterns[size_t(p)];
    pattern.Vergroessern(rows, tracks);
    pattern.Leeren();
    // The cells run down all rows of one track before the next track starts. With 64 rows, index
    // 70 is row 6 of track 1.
    auto store = [&](int64_t index, const TMT2Command& command) {
      TEnginePatternNote cell = EmptyPatternNote;
      song.KonvertiereMT2Befehl(cell, command);
      pattern.SetzeNote(int32_t(index % rows), int32_t(index / rows), cell);
    };
    const int64_t cells = int64_t(rows) * tracks;
    TKavoRecordReader in(data);
    if (h.Flags & TMT2FileHeader::FlagPackedPatterns) {
      // A flag byte of 255 is followed by a repeat count and the real flag byte.
      for (int64_t index = 0; index < cells && !in.AtEnd();) {
        // Counts the extra cells beyond the first, so a plain flag byte covers one cell. The bytes
        // 255, 3 and a flag byte cover four.
        int32_t repeat = 0;
        uint8_t f = in.U8();
        if (f == 255) {
          if (!in.CanRead(2)) break;
          repeat = in.U8();
          f = in.U8();
        }
        // A flag byte without any command bits has no data behind it: its cells stay as the
        // pattern was emptied, and only the index moves on.
        if ((f & MT2AllCommandBytes) == 0) {
          index += repeat + 1;
          continue;
        }
        const TMT2Command command = DecodeMT2Command(in, f);
        // The command's bytes stand in the stream once, however often it repeats, so it is decoded
        // once and stored repeatedly. The second condition stops a repeat that would run beyond
        // the last cell of the pattern.
        for (int32_t r = 0; r <= repeat && index < cells; ++r) store(index++, command);
      }
    } else {
      // Data that ends early is no error: the cells without a whole command stay empty.
      for (int64_t index = 0; index < cells && in.CanRead(MT2CommandSize); ++index) store(index, DecodeMT2Command(in));
    }
  }
  return true;
}

// The drum patterns: eight channels of drum cells per row.
bool ReadMT2DrumPatterns(TEngineTrack& song, TKavoStream& stream, int32_t drumPatterns) {
  for (int32_t p = 0; p < drumPatterns; ++p) {
    uint16_t rows = 0;
    if (!ReadMT2Number(stream, rows)) return false;
    const int64_t bytes = int64_t(rows) * MT2DrumChannels * int64_t(TMT2DrumCell::Size);
    // Checked before the buffer is made, so that a wrong row count costs no memory.
    if (bytes > int64_t(stream.Size()) - stream.Position()) return false;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    if (!ReadExact(stream, data.data(), bytes)) return false;
    // Left only after its data has been read, so the following pattern is still found in its
    // place.
    if (p > 240) continue;
    TKavoRecordReader in(data);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < MT2DrumChannels; ++c) {
        // Decoding moves the reader on by one cell, so it has to happen before the test for cells
        // that do not play. In the packed value below, a stored panning of 128 becomes 0 and one
        // of 0 becomes 128; volume is halved and capped, so 100 becomes 50 and anything from 128
        // up becomes 64.
        const TMT2DrumCell stored = TMT2DrumCell::Decode(in);
        if (!(stored.Flags & TMT2DrumCell::FlagPlays)) continue;
        // Note 61 without a delay: the drum channel plays its own sample, so the cell's sample bits
        // have no byte of their own.
        const uint32_t cell = 61u | uint32_t(stored.Panning ^ 128) << 16 | uint32_t(std::min(stored.Volume >> 1, 64)) << 24;
        (*song.DrumPatterns[size_t(c)])[size_t(p)][size_t(r % DrumPatternSteps)] = cell;
      }
  }
  return true;
}

// Automation, pattern by pattern: the tracks', the drum channels', the plug-ins' (dropped) and the
// master volume's.
bool ReadMT2PatternAutomation(TEngineTrack& song, TKavoStream& stream, const TMT2FileHeader& h, uint32_t plugins) {
  const bool newLayout = h.NewLayout();
  const uint32_t flags = h.Flags;
  const int32_t tracks = h.Tracks;
  if (flags & TMT2FileHeader::FlagAutomation) {
    TAutomationEnvelopes envelopes;
    // The blocks carry no tags or numbers; only their order and the counts of tracks, drum
    // channels and plug-ins tell whose they are. One block too few or too many would shift all
    // that follows, so each is read even when there is nowhere to put it.
    for (int32_t p = 0; p < int32_t(h.Patterns); ++p) {
      TEnginePattern* pattern = p < TrackSongPatterns ? song.Patterns[size_t(p)].get() : nullptr;
      for (int32_t t = 0; t < tracks; ++t) {
        if (!ReadMT2Automation(stream, newLayout, envelopes)) return false;
        if (!pattern || size_t(t) >= pattern->ChannelAutomations.size()) continue;
        // Changed as a copy and handed back through Set, so the parts of the automation not
        // converted here keep their values.
        TEngineAutomation automation = pattern->ChannelAutomations[size_t(t)];
        ConvertChannelAutomation(envelopes, automation);
        pattern->ChannelAutomations.Set(size_t(t), automation);
      }
      if (flags & TMT2FileHeader::FlagDrumAutomation)
        for (int32_t c = 0; c < song.DrumChannelsCount; ++c) {
          if (!ReadMT2Automation(stream, newLayout, envelopes)) return false;
          if (p >= TrackSongPatterns) continue;
          TEngineAutomation& automation = (*song.DrumPatternAutomations[size_t(c)])[size_t(p)];
          ConvertChannelAutomation(envelopes, automation);
        }
      // The count comes from the VST2 chunk and is 0 without one. Nothing is kept, but the blocks
      // stand between the drum channels' and the master's.
      for (uint32_t i = 0; i < plugins; ++i)
        if (!ReadMT2Automation(stream, newLayout, envelopes)) return false;
      if (flags & TMT2FileHeader::FlagMasterAutomation) {
        if (!ReadMT2Automation(stream, newLayout, envelopes)) return false;
        if (pattern) ConvertAutomationEnvelope(envelopes[0], pattern->MasterVolumeAutomation, 65535, 255);
      }
    }
  }
  return true;
}

// The instrument heads and envelopes; the sample groups come after the samples' heads.
bool ReadMT2Instruments(TEngineTrack& song, TKavoStream& stream, bool newLayout, int32_t instruments,
                        std::array<TMT2InstrumentInfo, 256>& instrumentInfo) {
  const size_t instrumentHeader = TMT2InstrumentHeader::HeaderSize(newLayout);
  // The file has a head for each of the 255 numbers whatever its instrument count, so the loop
  // does not stop at the last one kept.
  for (int32_t i = 1; i <= 255; ++i) {
    const int64_t headAt = stream.Position();
    std::array<uint8_t, TMT2InstrumentHeader::HeadSize> headBytes{};
    if (!ReadKavoRecord(stream, headBytes)) return false;
    const TMT2InstrumentHeader head = TMT2InstrumentHeader::Decode(headBytes);
    const int64_t dataLength = head.DataLength;
    TEngineInstrument* instrument = nullptr;
    // The parameter is the file's count plus one: with 10 instruments it is 11, and numbers 1 to
    // 10 are kept.
    if (i < instruments) {
      auto& slot = song.Instruments[size_t(i)];
      if (!slot) slot = std::make_unique<TEngineInstrument>(i);
      instrument = slot.get();
      instrument->Clear();
      instrument->Name = MT2Text(head.Name);
      instrument->GlobalVolume = 128;
      instrument->Panning = 128;
      instrument->NoteMapper.Clear();
    }
    // Without data the head stands alone, with no tail either, and the next head follows at once.
    if (dataLength == 0) continue;
    // The full header includes the head just read, so it is read again from its start. Its size
    // depends on the layout; in the older one the rest of the buffer stays zero.
    stream.Seek(headAt);
    std::array<uint8_t, TMT2InstrumentHeader::NewSize> headerBytes{};
    if (!ReadExact(stream, headerBytes.data(), int64_t(instrumentHeader))) return false;
    TMT2InstrumentInfo& info = instrumentInfo[size_t(i)];
    info.HasData = true;
    info.Header = TMT2InstrumentHeader::Decode(std::span<const uint8_t>(headerBytes).first(instrumentHeader));
    const TMT2InstrumentHeader& b = info.Header;
    // Volume, panning, pitch and filter; older files always hold the first two.
    std::array<TMT2Envelope, 4> envelopes{};
    const uint16_t mask = newLayout ? b.EnvelopeMask : 0x3;
    if (!newLayout) {
      std::array<uint8_t, TMT2Envelope::OldPairSize> pair{};
      if (!ReadKavoRecord(stream, pair)) return false;
      const auto [volume, panning] = TMT2Envelope::DecodeOldPair(pair);
      envelopes[0] = volume;
      envelopes[1] = panning;
    } else {
      std::array<uint8_t, TMT2Envelope::Size> envelopeBytes{};
      // Only the envelopes whose bit is set are in the stream. The same mask decides below which
      // of them reach the instrument, so one that is absent does not overwrite anything.
      for (size_t k = 0; k < envelopes.size(); ++k)
        if (mask & (1 << k)) {
          if (!ReadKavoRecord(stream, envelopeBytes)) return false;
          envelopes[k] = TMT2Envelope::Decode(envelopeBytes);
        }
    }
    if (instrument) {
      instrument->FadeOut = b.FadeOut;
      // Three two-bit fields share this word, at bits 0, 8 and 12. A value of 0x2103 gives 3, 1
      // and 2.
      const uint16_t action = b.NoteActions;
      instrument->NewNoteAction = uint8_t(action & 3);
      instrument->DuplicateCheckType = uint8_t((action >> 8) & 3);
      instrument->DuplicateNoteAction = uint8_t((action >> 12) & 3);
      TEngineEnvelope* targets[4] = {&instrument->VolumeEnvelope, &instrument->PanningEnvelope,
                                     &instrument->PitchEnvelope, &instrument->FilterCutoffEnvelope};
      for (size_t k = 0; k < envelopes.size(); ++k)
        if (mask & (1 << k)) ReadMT2Envelope(*targets[k], envelopes[k]);
    }
    // The next head is found by the stored length and not by what was read, so data this reader
    // does not know is passed over.
    SeekForward(stream, headAt + dataLength + TMT2InstrumentHeader::Tail(newLayout));
  }
  return true;
}

// One drum instrument per drum channel, after the file's instruments.
void AddMT2DrumInstruments(TEngineTrack& song, int32_t instruments) {
  // Until here DrumInstruments holds sample numbers, set by LadeMT2. Each is spread over the new
  // instrument's note map and only then replaced by the instrument's number, so the two steps must
  // not change places. With 10 instruments in the file, the drum channels get numbers 11 to 18.
  for (int32_t c = 0; c < song.DrumChannelsCount; ++c) {
    const int32_t number = instruments + c;
    // No instrument number is left for this drum channel, so the sample number is replaced by 0
    // and not mistaken for an instrument.
    if (number > 255) {
      song.DrumInstruments[size_t(c)] = 0;
      continue;
    }
    auto& slot = song.Instruments[size_t(number)];
    if (!slot) slot = std::make_unique<TEngineInstrument>(number);
    slot->Clear();
    slot->Name = "Drum " + std::to_string(c + 1);
    for (int32_t n = 0; n < 121 && n < int32_t(slot->NoteMapper.Samples.size()); ++n)
      slot->NoteMapper.Samples[size_t(n)] = song.DrumInstruments[size_t(c)];
    song.DrumInstruments[size_t(c)] = uint16_t(number);
  }
}

// The sample heads: 256 of them, of which those below the count are kept.
bool ReadMT2SampleHeads(TEngineTrack& song, TKavoStream& stream, int32_t samples,
                        std::vector<TMT2SampleInfo>& sampleInfo) {
  for (int32_t s = 1; s <= 256; ++s) {
    const int64_t headAt = stream.Position();
    std::array<uint8_t, TMT2SampleHeader::HeadSize> headBytes{};
    if (!ReadKavoRecord(stream, headBytes)) return false;
    const TMT2SampleHeader head = TMT2SampleHeader::Decode(headBytes);
    const int64_t dataLength = head.DataLength;
    TEngineSample* sample = nullptr;
    // The limit is the file's count plus one, at most 256, so number 256 never gets a sample. Its
    // head is still read and its information kept, as its data may follow.
    if (s < samples) {
      auto& slot = song.Samples[size_t(s)];
      if (!slot) slot = std::make_unique<TEngineSample>(s);
      sample = slot.get();
      sample->Clear();
      sample->Name = MT2Text(head.Name);
    }
    if (dataLength == 0) continue;
    stream.Seek(headAt);
    TMT2SampleInfo& info = sampleInfo[size_t(s)];
    std::array<uint8_t, TMT2SampleHeader::Size> headerBytes{};
    if (!ReadKavoRecord(stream, headerBytes)) return false;
    info.Header = TMT2SampleHeader::Decode(headerBytes);
    info.HasData = true;
    if (sample) {
      const TMT2SampleHeader& b = info.Header;
      const uint32_t bytes = b.Bytes;
      const double frequency = b.Frequency;
      sample->GlobalVolume = 64;
      // Scales the 16-bit volume so that 32768 becomes 256.
      sample->Volume = uint16_t(b.Volume >> 7);
      sample->PanningActive = true;
      // The stored value is an offset from the middle: 0 becomes 128, 64 becomes 192 and 192
      // becomes 64. A stored 128 would turn into 0, the far side, and is taken as the middle.
      sample->Panning = b.Panning == 128 ? 128 : uint16_t(b.Panning ^ 128);
      // The frequency belongs to the sample's own note and is moved to the base note by semitones:
      // 44100 with a note 12 above the base becomes 22050. Groups that use the sample work it out
      // again with their fine tuning.
      sample->BaseFrequency = b.Note == TMT2SampleHeader::BaseNote
                                  ? uint32_t(frequency)
                                  : uint32_t(std::lround(frequency * std::pow(2.0, (TMT2SampleHeader::BaseNote - b.Note) / 12.0)));
      sample->FrequenzZuTranspose();
      sample->LoopStart = b.LoopStart;
      sample->LoopEnd = b.LoopEnd;
      sample->Loop = b.LoopType == TMT2SampleHeader::LoopForward || b.LoopType == TMT2SampleHeader::LoopPingPong;
      sample->PingPongLoop = b.LoopType == TMT2SampleHeader::LoopPingPong;
      const bool wide = b.Wide(), stereo = b.Stereo();
      // The header counts bytes, the engine sample frames: 4000 bytes of 16-bit stereo are 1000
      // frames.
      sample->Length = wide ? (stereo ? bytes / 4 : bytes / 2) : (stereo ? bytes / 2 : bytes);
    }
    SeekForward(stream, headAt + dataLength + TMT2SampleHeader::Tail);
  }
  return true;
}

// Sample groups: each names a sample and its tuning, and the notes of the instrument that play it.
bool ReadMT2SampleGroups(TEngineTrack& song, TKavoStream& stream, int32_t instruments,
                         const std::array<TMT2InstrumentInfo, 256>& instrumentInfo,
                         const std::vector<TMT2SampleInfo>& sampleInfo) {
  for (int32_t i = 1; i <= 255; ++i) {
    const TMT2InstrumentInfo& info = instrumentInfo[size_t(i)];
    if (!info.HasData) continue;
    // Null for an instrument beyond the count. Its groups are still read, because those of the
    // next instrument follow them.
    TEngineInstrument* instrument = i < instruments ? song.Instruments[size_t(i)].get() : nullptr;
    const TMT2InstrumentHeader& ih = info.Header;
    for (int32_t g = 0; g < ih.Groups; ++g) {
      std::array<uint8_t, TMT2SampleGroup::Size> groupBytes{};
      if (!ReadKavoRecord(stream, groupBytes)) return false;
      const TMT2SampleGroup group = TMT2SampleGroup::Decode(groupBytes);
      // Groups count samples from 0, the song from 1, so stored sample 0 is number 1.
      const int32_t number = group.Sample + 1;
      TEngineSample* sample = number <= 256 ? song.Samples[size_t(number)].get() : nullptr;
      if (sample && sampleInfo[size_t(number)].HasData) {
        const TMT2SampleHeader& sh = sampleInfo[size_t(number)].Header;
        const double frequency = sh.Frequency;
        const int32_t note = sh.Note;
        const int8_t fine = group.FineTune;
        // Fine tuning is in 128ths of a semitone and raises the frequency: 44100 at the base note
        // with a fine tune of 64 becomes 45392. It starts from the stored frequency each time, so
        // tunings do not add up; of several groups that name one sample, the last one read wins.
        sample->BaseFrequency =
            note == TMT2SampleHeader::BaseNote && fine == 0
                ? uint32_t(frequency)
                : uint32_t(std::lround(frequency * std::pow(2.0, (note - TMT2SampleHeader::BaseNote - fine / 128.0) / -12.0)));
        sample->FrequenzZuTranspose();
      }
      for (size_t n = 0; n < TMT2InstrumentHeader::MapSize; ++n) {
        if (ih.GroupMap[n] != g) continue;
        // The file's note map starts twelve notes above the engine's, so its entry 0 goes to entry
        // 12.
        if (instrument) instrument->NoteMapper.Samples[n + 12] = uint16_t(number);
        // The file keeps vibrato with the instrument, the engine with the sample. A sample gets it
        // only if some note plays its group, and one shared by several instruments keeps the last
        // one's. The stored rate becomes the speed, and the stored sweep becomes VibratoRate.
        if (sample) {
          sample->VibratoWaveform = ih.VibratoType;
          sample->VibratoSpeed = ih.VibratoRate;
          sample->VibratoDepth = ih.VibratoDepth;
          sample->VibratoRate = ih.VibratoSweep;
        }
      }
    }
  }
  return true;
}

// Sample data in sample order: embedded delta-coded data, or the name of an external file.
bool ReadMT2SampleData(TEngineTrack& song, TKavoStream& stream, int32_t samples,
                       const std::vector<TMT2SampleInfo>& sampleInfo) {
  for (int32_t s = 1; s <= 256; ++s) {
    const TMT2SampleInfo& info = sampleInfo[size_t(s)];
    if (!info.HasData) continue;
    const TMT2SampleHeader& b = info.Header;
    TEngineSample* sample = s < samples ? song.Samples[size_t(s)].get() : nullptr;
    const uint32_t bytes = b.Bytes;
    if (b.Flags & TMT2SampleHeader::FlagExternal) {
      std::array<uint8_t, TMT2ExternalSample::Size> block{};
      if (!ReadKavoRecord(stream, block)) return false;
      const uint32_t nameLength = TMT2ExternalSample::Decode(block).NameLength;
      // Refused before a string of that length is made.
      if (nameLength > MT2MaxExternalName) return false;
      std::string name(nameLength, '\0');
      if (!ReadExact(stream, name.data(), nameLength)) return false;
      // Only after the name has been read, as the next sample's data starts behind it.
      if (!sample) continue;
      const std::string path = FindExternalSample(MT2Text(name), song.LoadFileName);
      // Without its file the sample has no data, so no length either.
      sample->Length = 0;
      if (path.empty()) continue;
      // Loading the file may replace the sample's name; the one from the module is put back
      // afterwards.
      const std::string keptName = sample->Name;
      TKavoFileStream file(path);
      if (file.IsOpen()) {
        // The sample's memory is justified by its own file, not by the module.
        TEngineLoadBudget budget(file.Size());
        try {
          sample->LeseSampleDatei(file);
        } catch (...) {
          // A damaged external file leaves the sample without data.
        }
      }
      sample->Name = keptName;
      sample->FileName = KavoUtils::ExtractFileName(path);
    } else if (bytes != 0) {
      if (!sample) {
        // A sample beyond the count has nowhere to go, but its bytes lie before the next sample's.
        SeekForward(stream, stream.Position() + bytes);
        continue;
      }
      // The same two flags gave the length in ReadMT2SampleHeads. The readers below are given the
      // count in bytes, not in frames.
      const bool wide = b.Wide(), stereo = b.Stereo();
      if (wide && stereo) sample->LeseMT2Sample16BitStereo(stream, bytes);
      else if (wide) sample->LeseMT2Sample16Bit(stream, bytes);
      else if (stereo) sample->LeseMT2Sample8BitStereo(stream, bytes);
      else sample->LeseMT2Sample8Bit(stream, bytes);
    }
  }
  return true;
}

}  // namespace

// Reads the module strictly in stream order: header, drum block, chunks, patterns, drum patterns,
// automation, instruments, sample heads, groups and data. No part stores where it begins, so each
// relies on the one before having stopped at its exact end. A false return can leave the song
// partly filled.
bool TEngineTrack::LadeMT2(TKavoStream& stream) {
  if (stream.Size() < 256) return false;
  std::array<uint8_t, TMT2FileHeader::Size> headerBytes{};
  stream.Seek(0);
  if (!ReadKavoRecord(stream, headerBytes) || !TMT2FileHeader::Test(headerBytes)) return false;
  const TMT2FileHeader h = TMT2FileHeader::Decode(headerBytes);
  const bool newLayout = h.NewLayout();
  const int32_t positions = h.Positions;
  const int32_t patterns = h.Patterns;
  const int32_t tracks = h.Tracks;
  const int32_t samplesPerTick = h.SamplesPerTick;
  const int32_t ticksPerLine = h.TicksPerLine, linesPerBeat = h.LinesPerBeat;
  const int32_t instrumentCount = h.Instruments;
  const int32_t sampleCount = h.Samples;
  // Track channels are 1..256; a count outside them cannot size the song.
  if (tracks < 1 || tracks > MaxTrackChannels) return false;

  Stereo = InstrumentMode = LinearSlides = true;
  Name = MT2Text(h.Title);
  SetTrackChannels(tracks);
  PatternCount = patterns;
  RestartPosition = h.RestartPosition;
  InitialSpeed = ticksPerLine == 0 ? 6 : ticksPerLine;
  MinimalBPM = 1;
  MaximalBPM = 1000;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  int32_t bpm = 125, fraction = 0;
  // The tempo follows from the length of a tick at 44100 Hz, worked out in 16.16 fixed point; the
  // product needs 64 bits. Four lines per beat, 6 ticks per line and 882 samples per tick give
  // exactly 125; 900 samples give 122.5, that is 122 with a fraction of 32768. With a zero factor
  // or a tick length out of range, 125 stays.
  if (samplesPerTick >= 101 && samplesPerTick <= 4999 && ticksPerLine != 0 && linesPerBeat != 0) {
    const int64_t fixed = int64_t(44100) * 60 * 65536 / (int64_t(linesPerBeat) * ticksPerLine * samplesPerTick);
    bpm = int32_t(fixed >> 16);
    fraction = int32_t(fixed & 0xFFFF);
  }
  ClampBPM(bpm, fraction);
  InitialBPM = bpm;
  InitialBPMFraction = fraction;
  InitialTempoRowsPerBeat = linesPerBeat;
  if (linesPerBeat != 0) {
    HighlightBeat = uint8_t(linesPerBeat);
    // Four beats make a measure. From 64 lines per beat on, the product no longer fits the byte
    // and is held at 255.
    HighlightMeasure = uint8_t(std::min(linesPerBeat * 4, 255));
  }
  Speed = InitialSpeed;
  BPM = InitialBPM;
  BPMFraction = InitialBPMFraction;
  TempoRowsPerBeat = InitialTempoRowsPerBeat;

  SetMaxDrumChannels(0);
  PatternOrder.Clear();
  // The stored number of positions may be larger than the order table, so the copy stops at the
  // table's size.
  PatternOrder.KopierenVonByte(h.Orders.data(), uint16_t(std::min(positions, int32_t(h.Orders.size()))));

  if (instrumentCount > 256 || sampleCount > 256) return false;
  uint16_t drumLength = 0;
  if (!ReadMT2Number(stream, drumLength)) return false;
  int32_t drumPatterns = 0;
  // A shorter block means there are no drums: no drum channels are set up, and with drumPatterns
  // at 0 no drum patterns are read.
  if (drumLength >= 2) {
    SetMaxDrumChannels(MT2DrumChannels);
    std::array<uint8_t, TMT2DrumData::Size> drumBytes{};
    if (!ReadKavoRecord(stream, drumBytes)) return false;
    const TMT2DrumData d = TMT2DrumData::Decode(drumBytes);
    drumPatterns = d.Patterns;
    // The file counts samples from 0. These are still sample numbers; AddMT2DrumInstruments turns
    // them into instrument numbers.
    for (size_t c = 0; c < TMT2DrumData::Channels; ++c) DrumInstruments[c] = uint16_t(d.Samples[c] + 1);
    SecondPatternOrder.Clear();
    SecondPatternOrder.KopierenVonByte(d.Orders.data(), uint16_t(d.Orders.size()));
  }

  uint32_t plugins = 0;
  if (!ReadMT2Chunks(*this, stream, tracks, plugins)) return false;
  if (!ReadMT2Patterns(*this, stream, h)) return false;
  if (!ReadMT2DrumPatterns(*this, stream, drumPatterns)) return false;
  if (!ReadMT2PatternAutomation(*this, stream, h, plugins)) return false;

  // Instruments: 255 heads, of which those below the count are kept; samples: 256 heads.
  const int32_t instruments = std::min(instrumentCount + 1, 256);
  std::array<TMT2InstrumentInfo, 256> instrumentInfo{};
  if (!ReadMT2Instruments(*this, stream, newLayout, instruments, instrumentInfo)) return false;
  AddMT2DrumInstruments(*this, instruments);
  const int32_t samples = std::min(sampleCount + 1, 256);
  // One entry more than the 256 sample heads, so that sample numbers, which start at 1, can serve
  // as the index.
  std::vector<TMT2SampleInfo> sampleInfo(257);
  // The groups need the frequencies and notes collected from the heads. The chain stops at the
  // first part that fails, so no later one reads from a wrong position.
  if (!ReadMT2SampleHeads(*this, stream, samples, sampleInfo) ||
      !ReadMT2SampleGroups(*this, stream, instruments, instrumentInfo, sampleInfo) ||
      !ReadMT2SampleData(*this, stream, samples, sampleInfo))
    return false;

  // Has to wait for the sample data, since an external sample whose file is not found only loses
  // its length there.
  FreeEmptyInstrumentsAndSamples();
  MinimalPeriod = 27;
  MaximalPeriod = 54784;
  TrackType = ettMT2;
  SetLoadFileNameToQXT();
  EffectLetterSet = eelsQXT;
  AutomationSeparateVolume = false;
  return true;
}
