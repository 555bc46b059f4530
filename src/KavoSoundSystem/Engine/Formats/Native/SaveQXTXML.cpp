// Writes the song as the ZIP+XML native archive (".qxtxml"): a ZIP of small XML documents, one per
// channel, pattern, sample, instrument and plug-in binding, each kind listed by an index document,
// every sample as a WAV member, and the message and MIDI macros as raw members. The archive is
// an export: nothing reads it back, so it carries only what the documents below describe.
//
// The song is first made a native song (unused empty patterns dropped, type native, counts
// redone), as for the chunked format. Every member is built in memory; the result is true only
// when every document, every WAV member and the archive itself were written whole, so a caller
// that saves through SaveFileReplacing never puts a partial archive in place of a file.

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Engine/EngineConstants.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoXML.h"
#include "KavoUtils/KavoZIP.h"
#include "Engine/Formats/Native/SaveQXTXML.h"

namespace QXTXML {

// The cast keeps only the low 16 bits, so 26 gives "001A" but 65536 gives "0000", the same text as
// 0. The name alone therefore does not prove that items differ; Numberable and the lookup in
// AddMember guard against a repeat.
std::string MemberNumber(int32_t number) { return KavoUtils::WordToHex(uint16_t(number)); }

// A value outside the table is still written instead of failing the save: with WaveformNames, 2
// gives "rampup" while 5 gives "5" and -1 gives "-1". The bounds test on the signed value comes
// before the cast to size_t, which would turn a negative value into a huge index.
std::string EnumText(std::span<const char* const> names, int64_t value) {
  if (value >= 0 && value < int64_t(names.size())) return names[size_t(value)];
  return KavoUtils::IntToStr(value);
}

// The type codes have gaps (0 to 2, 16 to 19, 128), so the table is searched by code rather than
// indexed. A code without a row, such as 3, comes out as its decimal number.
std::string FilterTypeText(uint8_t type) {
  for (const TFilterTypeName& row : FilterTypeNames)
    if (row.Type == type) return row.Name;
  return KavoUtils::IntToStr(type);
}

// The flags are not exclusive, so the order of the tests decides: with on and pingPong both set
// the result is "pingpong", and on by itself gives "forward".
std::string LoopTypeText(bool on, bool pingPong, bool backward) {
  if (backward) return "backward";
  if (pingPong) return "pingpong";
  return on ? "forward" : "none";
}

// The two markers are values of the same uint16_t range as pattern numbers, so they must be caught
// before the number is printed. Otherwise they would read like references to patterns.
std::string OrderEntryText(uint16_t entry) {
  if (entry == PatternOrderSkip) return "skip";
  if (entry == PatternOrderEnd) return "END";
  return KavoUtils::IntToStr(entry);
}

}  // namespace QXTXML

using namespace QXTXML;
using EngineConstants::EffectXMLName;
using EngineConstants::VolCmdXMLName;
using EngineFunctions::XMLNote;

namespace {

constexpr int32_t MemberLevel = 10;
constexpr const char* Declaration = "<?xml version=\"1.0\"?>";

const char* Bool(bool value) { return value ? "true" : "false"; }

void SetAttribute(TKavoXMLTag& element, std::string_view name, std::string_view text) {
  SetXMLAttribute(element, name, text);
}
void SetAttribute(TKavoXMLTag& element, std::string_view name, int64_t value) {
  SetXMLAttribute(element, name, KavoUtils::IntToStr(value));
}
void SetAttribute(TKavoXMLTag& element, std::string_view name, const char* text) {
  SetXMLAttribute(element, name, text);
}

// The value elements: an element named after the datum whose one attribute "value" holds it.
void SetXMLStringValue(TKavoXMLItem& parent, std::string_view name, std::string_view text) {
  SetAttribute(*AddXMLElement(parent, name), "value", text);
}
void SetXMLIntegerValue(TKavoXMLItem& parent, std::string_view name, int32_t value) {
  SetAttribute(*AddXMLElement(parent, name), "value", int64_t(value));
}
void SetXMLBooleanValue(TKavoXMLItem& parent, std::string_view name, bool value) {
  SetAttribute(*AddXMLElement(parent, name), "value", Bool(value));
}

// Decides which cells WritePatterns leaves out: a cell equal to EmptyPatternNote gets no "row"
// element, so equality here has to mean that nothing in the cell is worth saving.
bool IsEqualNote(const TEnginePatternNote& a, const TEnginePatternNote& b) { return a == b; }

// One XML document: the declaration, then exactly one root element.
class TDocument {
public:
  // The declaration goes in before the root element because XML allows it only at the very start
  // of a document.
  explicit TDocument(std::string_view rootName) {
    XML.WriteXMLText(Declaration);
    Root = AddXMLElement(*XML.Root, rootName);
  }
  TKavoXML XML;
  // Points into the tree held by XML and does not own it, so it is usable only while this document
  // lives.
  TKavoXMLTag* Root;
};

// Builds the archive in one pass. Each section method turns a part of the song into members of
// Archive through AddMember or AddDocument, and failures gather in Ok instead of stopping the run.
// Song and stream are held by reference and must outlive the writer.
class TQXTXMLWriter {
public:
  TQXTXMLWriter(TEngineTrack& song, TKavoStream& output) : Song(song), Output(output) {}

  bool Write();

private:
  void WriteMimeType();
  void WriteGeneral();
  void WriteMessage();
  void WriteMIDIConfiguation();
  void WriteChannels();
  void WriteDrumChannels();
  void WritePatterns();
  void WritePatternOrder();
  void WriteSamples();
  void WriteInstruments();
  void WriteModular();
  void WritePluginAutomations();
  void WritePluginEffects();

  void WriteAutomation(TEngineAutomationEnvelope& envelope, TKavoXMLItem& parent);
  void WriteInstrumentEnvelope(const TEngineEnvelope& envelope, TKavoXMLTag& element);
  void WriteChannelDocuments(std::string_view kind, std::string_view item,
                             const std::vector<TEngineChannelSettings>& settings, int32_t count, bool drums);

  // Each name goes in once: a second member of a name (item numbers beyond 16 bits repeat their
  // member names) would replace the first, so it fails the save instead.
  void AddMember(const std::string& name, TKavoStream& data) {
    if (Archive.FindFile(name) != nullptr) {
      Ok = false;
      return;
    }
    // The callers have just filled the stream, so it is put back to its start before the archive
    // gets it.
    data.Seek(0);
    // Ok stands last so that the member is still stored after an earlier failure, while the old
    // false is kept. The second lookup confirms that the archive really holds the member under
    // this name.
    Ok = Archive.SetFile(name, data, MemberLevel) && Archive.FindFile(name) != nullptr && Ok;
  }
  // Serialises the finished tree and stores the bytes, so everything must have been added to the
  // document before this call. If the XML cannot be written, Ok turns false but the member is
  // still handed on, and Write reports the failure at the end.
  void AddDocument(const std::string& name, TDocument& document) {
    TKavoStream data;
    Ok = document.XML.Write(data, 2) && Ok;
    AddMember(name, data);
  }
  // The index of a kind: the plural root, one singular entry with "id" and "path" per item.
  TKavoXMLTag* AddIndexEntry(TDocument& index, std::string_view item, std::string_view kind, int32_t number) {
    TKavoXMLTag* entry = AddXMLElement(*index.Root, item);
    SetAttribute(*entry, "id", int64_t(number));
    SetAttribute(*entry, "path", ItemPath(kind, number, ".xml"));
    return entry;
  }
  // ItemPath("samples", 26, ".wav") gives "data/samples/001A.wav". Index entries and the members
  // themselves both take their path from here, which keeps the two in step; a path built by hand
  // elsewhere could point to nothing.
  static std::string ItemPath(std::string_view kind, int32_t number, std::string_view extension) {
    return "data/" + std::string(kind) + "/" + MemberNumber(number) + std::string(extension);
  }

  // Member names number items with four hexadecimal digits: a list longer than that cannot be
  // written (its names would repeat), which fails the save before anything of it is built.
  bool Numberable(int64_t count) {
    // Counts items numbered from 0: 65536 items use 0000 to FFFF and still fit, while one more
    // would get 0000 again. Callers must return at once on false, since Ok is already cleared.
    if (count <= 0x10000) return true;
    Ok = false;
    return false;
  }

  // Limits the stored count to the settings that exist, because the result is used to index the
  // vector. A count of 64 with 32 settings writes 32 channels, and a negative count writes none.
  int32_t Channels() const { return std::clamp(Song.TrackChannelsCount, 0, int32_t(Song.ChannelSettings.size())); }
  int32_t DrumChannels() const {
    return std::clamp(Song.DrumChannelsCount, 0, int32_t(Song.DrumChannelSettings.size()));
  }
  // The index loop and the document loop in WritePatterns both ask this method, so an index entry
  // exists exactly for the patterns that get a document. The number p must be a valid slot; an
  // empty slot counts as not written.
  bool PatternWritten(int32_t p) const {
    const TEnginePattern* pattern = Song.Patterns[size_t(p)].get();
    return pattern != nullptr && pattern->Rows > 0 && !pattern->IstLeer();
  }

  // Not const, because WriteAutomation may lower a node count in the song's own envelopes while
  // writing them.
  TEngineTrack& Song;
  TKavoStream& Output;
  TKavoZIP Archive;
  // Starts true and can only fall to false: every assignment either clears it or combines the new
  // result with the old value. Keep that form in new code, or a later success would hide an
  // earlier failure.
  bool Ok = true;
};

// The section methods only fill Archive; Output stays empty until WriteArchive near the end. A new
// section has to be called before that point to be part of the result.
bool TQXTXMLWriter::Write() {
  Output.Clear();
  WriteMimeType();
  WriteGeneral();
  WriteMessage();
  WriteMIDIConfiguation();
  WriteChannels();
  WriteDrumChannels();
  WritePatterns();
  WritePatternOrder();
  WriteSamples();
  WriteInstruments();
  WriteModular();
  WritePluginAutomations();
  WritePluginEffects();
  try {
    // WriteArchive stands on the left and so runs even when a member has already failed. The
    // stream can then hold an archive although the result is false, so callers must go by the
    // return value and not by the stream's content.
    Ok = Archive.WriteArchive(Output) && Ok;
    // Leaves the stream positioned behind the last byte, so whatever the caller appends does not
    // overwrite the archive.
    Output.Seek(Output.Size());
  } catch (...) {
    // An exception while the archive is written or the stream positioned counts as a failed save
    // and does not reach the caller.
    return false;
  }
  return Ok;
}

void TQXTXMLWriter::WriteMimeType() {
  TKavoStream data;
  data.SetString(MimeType);
  AddMember("mimetype", data);
}

void TQXTXMLWriter::WriteGeneral() {
  TDocument document("general");
  TKavoXMLTag& root = *document.Root;
  SetXMLStringValue(root, "name", Song.Name);
  SetXMLStringValue(root, "author", Song.Author);
  SetXMLStringValue(root, "copyright", Song.RightsNotice);
  // The speed sits one level deeper than the names above: a speed of 6 becomes a "tempo" element
  // holding a "speed" element whose value attribute is 6.
  SetXMLIntegerValue(*AddXMLElement(root, "tempo"), "speed", Song.InitialSpeed);
  // Each tempo is kept as a whole part and a separate fraction, written as two child elements.
  // With 125 and 0, "bpm" holds a child "value" with value 125 and a child "fractionalvalue" with
  // value 0; the two are not joined into one decimal number.
  const std::pair<const char*, std::pair<int32_t, int32_t>> tempos[] = {
      {"bpm", {Song.InitialBPM, Song.InitialBPMFraction}},
      {"minimalbpm", {Song.MinimalBPM, Song.MinimalBPMFraction}},
      {"maximalbpm", {Song.MaximalBPM, Song.MaximalBPMFraction}}};
  for (const auto& [name, tempo] : tempos) {
    TKavoXMLTag& element = *AddXMLElement(root, name);
    SetXMLIntegerValue(element, "value", tempo.first);
    SetXMLIntegerValue(element, "fractionalvalue", tempo.second);
  }
  TKavoXMLTag& settings = *AddXMLElement(root, "settings");
  SetXMLIntegerValue(settings, "stereoseparation", Song.StereoSeparation);
  SetXMLIntegerValue(settings, "globalvolume", Song.InitialGlobalVolume);
  SetXMLIntegerValue(settings, "mixingvolume", Song.MixingVolume);
  TKavoXMLTag& flags = *AddXMLElement(root, "flags");
  // Each row carries a pointer to a bool member of the song, so a new flag needs only a row in
  // SongFlagNames and no code here.
  for (const TSongFlagName& flag : SongFlagNames) SetXMLBooleanValue(flags, flag.Name, Song.*flag.Field);
  AddDocument("general.xml", document);
}

void TQXTXMLWriter::WriteMessage() {
  TKavoStream data;
  data.SetString(Song.Message);
  AddMember("data/message.txt", data);
}

void TQXTXMLWriter::WriteMIDIConfiguation() {
  TKavoStream data;
  // Generic, so the same code serves all three macro tables whatever their array type. Each macro
  // contributes size() characters with no separator or length in between, and a short write clears
  // Ok.
  const auto put = [&](const auto& macros) {
    for (const TMIDIString& macro : macros)
      Ok = data.Write(macro.data(), int32_t(macro.size())) == int32_t(macro.size()) && Ok;
  };
  // Since nothing in the member marks where a table starts, the order Global, SFx, Zxx is itself
  // the layout; swapping these calls would change the meaning of the bytes.
  put(Song.MIDIConfig.Global);
  put(Song.MIDIConfig.SFx);
  put(Song.MIDIConfig.Zxx);
  AddMember("data/midi.cfg", data);
}

// Serves both channel kinds: kind is the plural used for the index root and the folder, item the
// singular used for entries and document roots. Numbers start at 0, and count must not exceed
// settings.size(), which Channels and DrumChannels ensure.
void TQXTXMLWriter::WriteChannelDocuments(std::string_view kind, std::string_view item,
                                          const std::vector<TEngineChannelSettings>& settings, int32_t count,
                                          bool drums) {
  TDocument index(kind);
  SetAttribute(*index.Root, "count", int64_t(count));
  for (int32_t c = 0; c < count; ++c) AddIndexEntry(index, item, kind, c);
  AddDocument("Index/" + std::string(kind) + ".xml", index);

  for (int32_t c = 0; c < count; ++c) {
    const TEngineChannelSettings& channel = settings[size_t(c)];
    TDocument document(item);
    TKavoXMLTag& root = *document.Root;
    SetAttribute(root, "id", int64_t(c));
    SetXMLStringValue(root, "name", channel.Name);
    TKavoXMLTag& flags = *AddXMLElement(root, "flags");
    SetXMLBooleanValue(flags, "surround", channel.Surround);
    SetXMLBooleanValue(flags, "mute", channel.Mute);
    SetXMLBooleanValue(flags, "disable", channel.Disable);
    TKavoXMLTag& values = *AddXMLElement(root, "settings");
    SetXMLIntegerValue(values, "panning", int32_t(channel.Panning));
    SetXMLIntegerValue(values, "volume", int32_t(channel.Volume));
    // Drum instruments live in a list of their own that can be shorter than the drum channel
    // settings. A channel beyond its end gets instrument 0 instead of a read past the list.
    if (drums)
      SetXMLIntegerValue(values, "instrument",
                         size_t(c) < Song.DrumInstruments.size() ? Song.DrumInstruments[size_t(c)] : 0);
    AddDocument(ItemPath(kind, c, ".xml"), document);
  }
}

void TQXTXMLWriter::WriteChannels() {
  WriteChannelDocuments("channels", "channel", Song.ChannelSettings, Channels(), false);
}

void TQXTXMLWriter::WriteDrumChannels() {
  WriteChannelDocuments("drumchannels", "drumchannel", Song.DrumChannelSettings, DrumChannels(), true);
}

void TQXTXMLWriter::WriteAutomation(TEngineAutomationEnvelope& envelope, TKavoXMLItem& parent) {
  // The limit is stored back into the caller's envelope, so the "count" attribute matches the
  // points written and the loop stays within the node arrays. A caller that passes an envelope of
  // the song has that song corrected for good.
  if (envelope.Count > AutomationEnvelopeMaxNodes) envelope.Count = AutomationEnvelopeMaxNodes;
  TKavoXMLTag& points = *AddXMLElement(parent, "points");
  SetAttribute(points, "count", int64_t(envelope.Count));
  SetAttribute(points, "interpolation", EnumText(AutomationInterpolationNames, envelope.DefaultKind));
  for (int32_t i = 0; i < envelope.Count; ++i) {
    TKavoXMLTag& point = *AddXMLElement(points, "point");
    SetAttribute(point, "x", int64_t(envelope.Positions[i]));
    SetAttribute(point, "y", int64_t(envelope.Values[i]));
  }
}

void TQXTXMLWriter::WritePatterns() {
  const int32_t patterns = std::clamp(Song.PatternCount, 0, TrackSongPatterns);
  TDocument index("patterns");
  // Entries keep the pattern's own number, leaving gaps: if pattern 1 is empty, the ids are 0 and
  // 2. Renumbering would break the order list, which refers to patterns by these numbers.
  for (int32_t p = 0; p < patterns; ++p)
    if (PatternWritten(p)) AddIndexEntry(index, "pattern", "patterns", p);
  AddDocument("Index/patterns.xml", index);

  for (int32_t p = 0; p < patterns; ++p) {
    if (!PatternWritten(p)) continue;
    TEnginePattern& pattern = *Song.Patterns[size_t(p)];
    TDocument document("pattern");
    TKavoXMLTag& root = *document.Root;
    SetAttribute(root, "id", int64_t(p));
    SetAttribute(root, "name", pattern.Name);
    SetAttribute(root, "rows", int64_t(pattern.Rows));
    SetAttribute(root, "channels", int64_t(pattern.Channels));
    for (int32_t c = 0; c < pattern.Channels; ++c) {
      // Built detached from the root, because only after all rows have been seen is it known
      // whether the channel holds anything.
      auto channel = std::make_unique<TKavoXMLTag>();
      channel->Name = "channel";
      SetAttribute(*channel, "id", int64_t(c));
      for (int32_t r = 0; r < pattern.Rows; ++r) {
        // HoleNote takes the row first and the channel second, the reverse of the loop nesting
        // here.
        const TEnginePatternNote cell = pattern.HoleNote(r, c);
        if (IsEqualNote(cell, EmptyPatternNote)) continue;
        TKavoXMLTag& row = *AddXMLElement(*channel, "row");
        SetAttribute(row, "id", int64_t(r));
        // From here on a field is written only when it differs from its blank value, so a missing
        // attribute means blank. A cell with just a note yields a row with "id" and "note".
        if (cell.Note != 0) SetAttribute(row, "note", XMLNote(cell.Note));
        if (cell.Instrument != 0) SetAttribute(row, "inst", int64_t(cell.Instrument));
        if (cell.VolumeCommand != evcNone)
          if (const std::string name = VolCmdXMLName(cell.VolumeCommand); !name.empty())
            SetAttribute(row, "volcmd", name);
        if (cell.Volume != 0) SetAttribute(row, "vol", int64_t(cell.Volume));
        // Panning and filter have blank markers of their own, so they are compared with these and
        // not with a literal 0.
        if (cell.Panning != NoCellPanning) SetAttribute(row, "pan", int64_t(cell.Panning));
        if (cell.Filter != NoCellFilter) SetAttribute(row, "filter", int64_t(cell.Filter));
        // An effect for which EffectXMLName gives no name loses only this attribute; the row
        // stays, and a parameter other than 0 is still written below.
        if (cell.Effect != 0)
          if (const std::string name = EffectXMLName(cell.Effect); !name.empty()) SetAttribute(row, "effect", name);
        if (cell.EffectParameter != 0) SetAttribute(row, "effectparam", int64_t(cell.EffectParameter));
      }
      // release hands the element over to the root. A channel without rows stays with the
      // unique_ptr and is freed, so the document lists only channels that have content.
      if (channel->Items->Count() > 0) root.Add(channel.release());
    }

    auto automations = std::make_unique<TKavoXMLTag>();
    automations->Name = "automations";
    if (pattern.MasterVolumeAutomation.Count > 0)
      WriteAutomation(pattern.MasterVolumeAutomation, *AddXMLElement(*automations, "mastervolume"));
    // Stops at the shorter of the two: the pattern may have more channels than automation entries,
    // and the channels beyond them get no element.
    for (int32_t c = 0; c < pattern.Channels && size_t(c) < pattern.ChannelAutomations.size(); ++c) {
      auto channel = std::make_unique<TKavoXMLTag>();
      channel->Name = "channel";
      SetAttribute(*channel, "id", int64_t(c));
      // A kept automation is written from the song (which takes the corrected node count); a
      // channel without one is written as the empty automation.
      TEngineAutomation none{};
      TEngineAutomation& automation =
          pattern.ChannelAutomations.Kept(size_t(c)) ? pattern.ChannelAutomations.Edit(size_t(c)) : none;
      // The kind also indexes AutomationKindNames, so AutomationEnvelopesPerChannel must not
      // exceed the number of names there. Envelopes without nodes are left out, which can leave
      // the whole channel element empty and so dropped.
      for (int kind = 0; kind < AutomationEnvelopesPerChannel; ++kind)
        if (automation.Envelopes[kind].Count > 0)
          WriteAutomation(automation.Envelopes[kind], *AddXMLElement(*channel, AutomationKindNames[size_t(kind)]));
      if (channel->Items->Count() > 0) automations->Add(channel.release());
    }
    if (automations->Items->Count() > 0) root.Add(automations.release());
    AddDocument(ItemPath("patterns", p, ".xml"), document);
  }
}

void TQXTXMLWriter::WritePatternOrder() {
  TDocument document("patternorder");
  SetAttribute(*document.Root, "restartposition", int64_t(Song.RestartPosition));
  // TrackLength is used as the last index, not as a count, hence the limit of PatternOrderEntries
  // - 1 and the inclusive loop. A length of 3 writes the ids 0 to 3, and a length of 0 still
  // writes one entry.
  const int32_t length = std::clamp(Song.TrackLength, 0, PatternOrderEntries - 1);
  for (int32_t i = 0; i <= length; ++i) {
    TKavoXMLTag& entry = *AddXMLElement(*document.Root, "pattern");
    SetAttribute(entry, "id", int64_t(i));
    SetAttribute(entry, "pattern", OrderEntryText(Song.PatternOrder.HolePatternOrderWert(uint16_t(i))));
  }
  AddDocument("data/patternorder.xml", document);
}

void TQXTXMLWriter::WriteSamples() {
  // Slots are numbered from 1 and slot 0 is never visited, so the count is also the last number to
  // look at. The clamp keeps that number inside the slot array.
  const int32_t last = std::clamp(Song.SampleCount, 0, TrackSlotCount - 1);
  TDocument index("samples");
  // Each entry points to two members: sample 5 has "path" data/samples/0005.xml and "sample"
  // data/samples/0005.wav. Empty slots are skipped here and in the loop below by the same test, so
  // numbers keep their gaps.
  for (int32_t s = 1; s <= last; ++s)
    if (Song.Samples[size_t(s)])
      SetAttribute(*AddIndexEntry(index, "sample", "samples", s), "sample", ItemPath("samples", s, ".wav"));
  AddDocument("Index/samples.xml", index);

  for (int32_t s = 1; s <= last; ++s) {
    TEngineSample* sample = Song.Samples[size_t(s)].get();
    if (!sample) continue;
    TDocument document("sample");
    TKavoXMLTag& root = *document.Root;
    SetAttribute(root, "id", int64_t(s));
    SetAttribute(root, "name", sample->Name);
    SetAttribute(root, "filename", sample->FileName);
    SetAttribute(root, "speed", int64_t(sample->BaseFrequency));
    SetAttribute(root, "length", int64_t(sample->Length));
    SetAttribute(root, "panningactive", Bool(sample->PanningActive));
    SetAttribute(root, "panning", int64_t(sample->Panning));
    SetAttribute(root, "volume", int64_t(sample->Volume));
    SetAttribute(root, "globalvolume", int64_t(sample->GlobalVolume));
    SetAttribute(root, "resamplingmethod", EnumText(ResamplingMethodNames, sample->ResamplingMethod));
    TKavoXMLTag& loop = *AddXMLElement(root, "loop");
    SetAttribute(loop, "type", LoopTypeText(sample->Loop, sample->PingPongLoop, sample->BackwardLoop));
    SetAttribute(loop, "start", int64_t(sample->LoopStart));
    // XML attribute names are case-sensitive, so the capitals are part of the format, here and in
    // the other loop elements.
    SetAttribute(loop, "END", int64_t(sample->LoopEnd));
    TKavoXMLTag& sustain = *AddXMLElement(root, "sustainloop");
    SetAttribute(sustain, "type",
                 LoopTypeText(sample->SustainLoop, sample->PingPongSustainLoop, sample->BackwardSustainLoop));
    SetAttribute(sustain, "start", int64_t(sample->SustainLoopStart));
    SetAttribute(sustain, "END", int64_t(sample->SustainLoopEnd));
    TKavoXMLTag& vibrato = *AddXMLElement(root, "vibrato");
    SetAttribute(vibrato, "waveform", EnumText(WaveformNames, sample->VibratoWaveform));
    SetAttribute(vibrato, "speed", int64_t(sample->VibratoSpeed));
    SetAttribute(vibrato, "depth", int64_t(sample->VibratoDepth));
    SetAttribute(vibrato, "rate", int64_t(sample->VibratoRate));
    AddDocument(ItemPath("samples", s, ".xml"), document);

    TKavoStream wave;
    // The WAV data is produced even after an earlier failure, and a failed conversion clears Ok
    // while the loop goes on to the next sample.
    Ok = sample->SchreibeWAVSample(wave) && Ok;
    AddMember(ItemPath("samples", s, ".wav"), wave);
  }
}

// Fills an element the caller has already created and named. Unlike WriteAutomation it takes the
// envelope as const and corrects nothing in the song.
void TQXTXMLWriter::WriteInstrumentEnvelope(const TEngineEnvelope& envelope, TKavoXMLTag& element) {
  SetAttribute(element, "active", Bool(envelope.Active));
  SetAttribute(element, "carry", Bool(envelope.Carry));
  SetAttribute(element, "swing", int64_t(envelope.Swing));
  TKavoXMLTag& pitch = *AddXMLElement(element, "pitch");
  SetAttribute(pitch, "center", int64_t(envelope.Center));
  SetAttribute(pitch, "separation", int64_t(envelope.Separation));
  TKavoXMLTag& loop = *AddXMLElement(element, "loop");
  SetAttribute(loop, "active", Bool(envelope.Loop));
  SetAttribute(loop, "start", int64_t(envelope.LoopStart));
  SetAttribute(loop, "END", int64_t(envelope.LoopEnd));
  TKavoXMLTag& sustain = *AddXMLElement(element, "sustainloop");
  SetAttribute(sustain, "active", Bool(envelope.SustainLoop));
  SetAttribute(sustain, "start", int64_t(envelope.SustainStart));
  SetAttribute(sustain, "END", int64_t(envelope.SustainEnd));
  TKavoXMLTag& lfo = *AddXMLElement(element, "lfo");
  SetAttribute(lfo, "waveform", EnumText(WaveformNames, envelope.LFOWaveform));
  SetAttribute(lfo, "speed", int64_t(envelope.LFOSpeed));
  SetAttribute(lfo, "depth", int64_t(envelope.LFODepth));
  SetAttribute(lfo, "rate", int64_t(envelope.LFORate));
  SetAttribute(lfo, "middle", int64_t(envelope.LFOMiddle));
  TKavoXMLTag& points = *AddXMLElement(element, "points");
  // The attribute and the loop below both ask UsablePoints(), so the stated count always equals
  // the number of "point" elements.
  SetAttribute(points, "count", int64_t(envelope.UsablePoints()));
  SetAttribute(points, "interpolation", EnumText(EnvelopeInterpolationNames, envelope.Interpolation));
  for (int i = 0; i < envelope.UsablePoints(); ++i) {
    TKavoXMLTag& point = *AddXMLElement(points, "point");
    SetAttribute(point, "x", int64_t(envelope.Positions[size_t(i)]));
    SetAttribute(point, "y", int64_t(envelope.Values[size_t(i)]));
  }
}

void TQXTXMLWriter::WriteInstruments() {
  const int32_t last = std::clamp(Song.InstrumentCount, 0, TrackSlotCount - 1);
  TDocument index("instruments");
  for (int32_t i = 1; i <= last; ++i)
    if (Song.Instruments[size_t(i)]) AddIndexEntry(index, "instrument", "instruments", i);
  AddDocument("Index/instruments.xml", index);

  for (int32_t i = 1; i <= last; ++i) {
    const TEngineInstrument* instrument = Song.Instruments[size_t(i)].get();
    if (!instrument) continue;
    TDocument document("instrument");
    TKavoXMLTag& root = *document.Root;
    SetAttribute(root, "id", int64_t(i));
    SetAttribute(root, "name", instrument->Name);
    SetAttribute(root, "filename", instrument->FileName);
    SetAttribute(root, "globalvolume", int64_t(instrument->GlobalVolume));
    // Going through uint32_t first writes the value as unsigned: a stored -1 would come out as
    // 4294967295, not as a negative number.
    SetAttribute(root, "fadeout", int64_t(uint32_t(instrument->FadeOut)));
    SetAttribute(root, "panningactive", Bool(instrument->PanningActive));
    SetAttribute(root, "panning", int64_t(instrument->Panning));

    TKavoXMLTag& actions = *AddXMLElement(root, "newnoteaction");
    SetAttribute(actions, "newnoteaction", EnumText(NewNoteActionNames, instrument->NewNoteAction));
    SetAttribute(actions, "duplicatechecktype", EnumText(DuplicateCheckTypeNames, instrument->DuplicateCheckType));
    SetAttribute(actions, "duplicatenoteaction", EnumText(DuplicateNoteActionNames, instrument->DuplicateNoteAction));

    TKavoXMLTag& midi = *AddXMLElement(root, "midi");
    SetAttribute(midi, "channel", int64_t(instrument->MIDIChannel));
    SetAttribute(midi, "program", int64_t(instrument->MIDIProgram));
    SetAttribute(midi, "bank", int64_t(instrument->MIDIBank));
    SetAttribute(midi, "drumkey", int64_t(instrument->MIDIDrumKey));
    SetAttribute(midi, "pitchrangesemitones", int64_t(instrument->PitchRangeSemitones));
    SetAttribute(midi, "pitchrangecents", int64_t(instrument->PitchRangeCents));

    TKavoXMLTag& filter = *AddXMLElement(root, "filter");
    SetAttribute(filter, "type", FilterTypeText(instrument->FilterType));
    // Both bytes pack a switch and a value: bit 7 says whether the setting is active, the low
    // seven bits hold it. 0xC0 gives active "true" and value 64. The value is written even when
    // the switch is off, so it is not lost.
    for (const auto& [name, value] : {std::pair{"cutoff", instrument->FilterCutoff},
                                      std::pair{"resonance", instrument->FilterResonance}}) {
      TKavoXMLTag& element = *AddXMLElement(filter, name);
      SetAttribute(element, "active", Bool((value & 0x80) != 0));
      SetAttribute(element, "value", int64_t(value & 0x7F));
    }

    TKavoXMLTag& plugin = *AddXMLElement(root, "plugin");
    // Plug-in 0 is a valid number, so only negative values become "none".
    if (instrument->Plugin >= 0)
      SetAttribute(plugin, "id", int64_t(instrument->Plugin));
    else
      SetAttribute(plugin, "id", "none");

    TKavoXMLTag& noteMap = *AddXMLElement(root, "notemap");
    // All 120 links are written, including those that map a note to itself. Counting starts at 1
    // because note 0 stands for no note, as in the pattern cells.
    for (int n = 1; n <= 120; ++n) {
      TKavoXMLTag& link = *AddXMLElement(noteMap, "link");
      SetAttribute(link, "id", XMLNote(uint8_t(n)));
      SetAttribute(link, "note", XMLNote(instrument->NoteMapper.HoleNote(uint8_t(n))));
      SetAttribute(link, "sample", int64_t(instrument->NoteMapper.HoleSample(uint8_t(n))));
    }

    TKavoXMLTag& envelopes = *AddXMLElement(root, "envelopes");
    // The kind picks both the element name and the envelope, so AutomationKindNames and Envelope()
    // have to keep the same order.
    for (int kind = 0; kind < 5; ++kind) {
      TKavoXMLTag& element = *AddXMLElement(envelopes, AutomationKindNames[size_t(kind)]);
      if (kind == 1) SetAttribute(element, "filtercutoffenvelope", Bool(instrument->PitchEnvelopeAsFilter));
      WriteInstrumentEnvelope(instrument->Envelope(kind), element);
    }
    AddDocument(ItemPath("instruments", i, ".xml"), document);
  }
}

void TQXTXMLWriter::WriteModular() {
  TDocument document("modular");
  // The manager gets the root to fill and also the archive itself. It has to run before
  // AddDocument, which turns the tree into bytes.
  Song.ModularManager->SaveXML(*document.Root, Archive);
  AddDocument("data/modular.xml", document);
}

void TQXTXMLWriter::WritePluginAutomations() {
  TEnginePluginAutomations& list = *Song.PluginAutomations;
  // Returns before the index is built, so a list that is too long leaves neither index nor
  // documents behind, only the cleared Ok.
  if (!Numberable(list.Count())) return;
  TDocument index("pluginautomations");
  for (int32_t i = 0; i < list.Count(); ++i) AddIndexEntry(index, "pluginautomation", "pluginautomations", i);
  AddDocument("Index/pluginautomations.xml", index);

  for (int32_t i = 0; i < list.Count(); ++i) {
    TEnginePluginAutomation* automation = list.GetItem(i);
    TDocument document("pluginautomation");
    TKavoXMLTag& root = *document.Root;
    SetAttribute(root, "id", int64_t(i));
    // A list entry without an automation still gets its document, because the index above already
    // names it; plug-in -1, parameter 0 and empty envelopes then fill it.
    SetAttribute(root, "plugin", int64_t(automation ? Song.ModularManager->FindPluginNumber(automation->Plugin) : -1));
    SetAttribute(root, "parameter", int64_t(automation ? automation->Parameter : 0));
    // Every possible pattern gets an element, with or without nodes, unlike the channel
    // automations in WritePatterns. The elements therefore do not depend on which patterns the
    // song uses.
    for (int32_t p = 0; p < TrackSongPatterns; ++p) {
      TKavoXMLTag& element = *AddXMLElement(root, "automation");
      SetAttribute(element, "pattern", int64_t(p));
      TEngineAutomationEnvelope empty{};
      WriteAutomation(automation ? automation->Envelopes[size_t(p)] : empty, element);
    }
    AddDocument(ItemPath("pluginautomations", i, ".xml"), document);
  }
}

void TQXTXMLWriter::WritePluginEffects() {
  // The song keeps its plug-in effects per effect code; the documents number them in code order.
  const TEnginePluginEffects& effects = *Song.PluginEffects;
  std::vector<std::pair<int32_t, const TEnginePluginEffect*>> items;
  // Flattens the lists into one: with two effects under code 5 and one under code 9, the documents
  // are numbered 0, 1 and 2. Null entries are dropped before numbering, so the numbers have no
  // gaps. The pointers still belong to the song.
  for (int32_t code = 0; code < PluginEffectCodes; ++code)
    for (int32_t k = 0; k < effects.Count(code); ++k)
      if (const TEnginePluginEffect* effect = effects.GetItem(code, k)) items.emplace_back(code, effect);

  if (!Numberable(int64_t(items.size()))) return;
  TDocument index("plugineffects");
  for (size_t i = 0; i < items.size(); ++i) AddIndexEntry(index, "plugineffect", "plugineffects", int32_t(i));
  AddDocument("Index/plugineffects.xml", index);

  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [code, effect] = items[i];
    TDocument document("plugineffect");
    TKavoXMLTag& root = *document.Root;
    SetAttribute(root, "id", int64_t(i));
    SetAttribute(root, "plugin", int64_t(Song.ModularManager->FindPluginNumber(effect->Plugin)));
    SetAttribute(root, "parameter", int64_t(effect->ParameterIndex));
    // The code is written as a number, whereas pattern cells give their effect by name. It has to
    // be stored because the document number does not reveal it.
    SetAttribute(root, "effect", int64_t(code));
    SetAttribute(root, "smooth", Bool(effect->Slide));
    AddDocument(ItemPath("plugineffects", int32_t(i), ".xml"), document);
  }
}

}  // namespace

// Works on this song and not on a copy, so the dropped patterns, the new type and the new counts
// remain after the save, even when it returns false.
bool TEngineTrack::SpeichereQXT(TKavoStream& stream) {
  DeleteUnusedEmptyPatterns();
  ChangeType(ettQXT);
  // Must follow the deletion and come before the writer, whose loops over patterns, samples and
  // instruments take their limits from the song's counts.
  AktualisiereAnzahlVariablen();
  return TQXTXMLWriter(*this, stream).Write();
}
