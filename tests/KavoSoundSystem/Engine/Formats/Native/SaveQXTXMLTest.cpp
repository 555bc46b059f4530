// The ZIP+XML native archive writer: a real IT song saved as ".qxtxml" passes unzip, xmllint and
// soxi; the members stand in the archive's order; the documents carry the song as tabulated
// (text form, escaping, indexes, patterns, automations, plug-in bindings, samples, instruments);
// a save that cannot be written whole reports failure and leaves an existing file alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoXML.h"
#include "KavoUtils/KavoZIP.h"
#include "Engine/Formats/Native/SaveQXTXML.h"
#include "FadeCutOffSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveQXTXMLTestUnit {

using namespace kavotest;
using namespace QXTXML;
using EngineFunctions::XMLNote;

namespace {

// One archive member as the checks see it. The listing taken from unzip fills in names alone and
// leaves Data empty, so a check on order must not look at the bytes.
struct TMember {
  std::string Name;
  Bytes Data;
  std::string Text() const { return std::string(Data.begin(), Data.end()); }
};

// Writes the song into memory and hands back the raw archive. The save works on the song itself:
// other tests here see its TrackType become ettQXT and an oversized envelope count corrected, so a
// song is not the same object state afterwards.
Bytes Save(TEngineTrack& song) {
  TKavoStream out;
  EXPECT_TRUE(song.SpeichereQXT(out));
  // A writer that seeks back to fill in an earlier field has to return to the end; otherwise
  // whatever the caller writes next would land inside the archive.
  EXPECT_EQ(out.Position(), out.Size());
  return BytesOf(out);
}

// Reads the archive back with the program's own ZIP reader and keeps the members in stored order,
// which ExpectMemberOrder depends on. The bytes are copied out because the reader and its streams
// end with this function.
std::vector<TMember> Members(const Bytes& archive) {
  TKavoStream in;
  Fill(in, archive);
  TKavoZIP zip;
  EXPECT_TRUE(zip.ReadArchive(in, "", true, true));
  std::vector<TMember> members;
  for (int32_t i = 0; i < zip.Files.Count(); ++i) {
    TKavoZIPFile* file = zip.Files.GetItem(i);
    // A non-fatal check, so one damaged member is reported by name and the remaining ones are
    // still collected.
    EXPECT_FALSE(file->Damaged) << file->FileName;
    members.push_back({file->FileName, BytesOf(*file->Stream)});
  }
  return members;
}

// Gives access by name at the price of the order: the map sorts its keys. Tests that care about
// the archive's order run ExpectMemberOrder on the vector instead.
std::map<std::string, TMember> ByName(const std::vector<TMember>& members) {
  std::map<std::string, TMember> map;
  // emplace refuses a key that is already there and returns false in second, so a name stored
  // twice fails here, and the first copy stays in the map.
  for (const TMember& m : members) EXPECT_TRUE(map.emplace(m.Name, m).second) << "twice: " << m.Name;
  return map;
}

// A parsed document and its root element.
struct TDoc {
  TKavoXML XML;
  // Points into the tree held by XML, so it is valid only as long as the TDoc lives. Callers keep
  // the returned pointer in a local for that reason.
  TKavoXMLTag* Root = nullptr;
};

// Parses the text and finds the document element. The parser's own Root is a container above it,
// holding the XML declaration and the element side by side, so the element has to be picked out of
// its items.
std::unique_ptr<TDoc> Parse(const std::string& text) {
  auto doc = std::make_unique<TDoc>();
  TKavoStream s;
  s.SetString(text);
  EXPECT_TRUE(doc->XML.Parse(s)) << text;
  for (int32_t i = 0; i < doc->XML.Root->Items->Count(); ++i) {
    auto* tag = dynamic_cast<TKavoXMLTag*>(doc->XML.Root->Items->GetItem(i));
    // The declaration also passes the cast to TKavoXMLTag, so it is excluded by its own type.
    // Without the second cast, a document with no element would yield the declaration as its root.
    if (tag != nullptr && dynamic_cast<TKavoXMLProcessTag*>(tag) == nullptr) doc->Root = tag;
  }
  EXPECT_NE(doc->Root, nullptr);
  return doc;
}

// Direct children only, in document order. Items that are not tags fail the cast and are left out;
// an empty name selects every tag.
std::vector<TKavoXMLTag*> Children(const TKavoXMLTag& element, const std::string& name = "") {
  std::vector<TKavoXMLTag*> out;
  for (int32_t i = 0; i < element.Items->Count(); ++i)
    if (auto* tag = dynamic_cast<TKavoXMLTag*>(element.Items->GetItem(i)); tag && (name.empty() || tag->Name == name))
      out.push_back(tag);
  return out;
}

// Returns the first match, or nullptr when there is none. Attr accepts that null, but code that
// dereferences the result relies on the element being present.
TKavoXMLTag* Child(const TKavoXMLTag& element, const std::string& name) {
  const auto all = Children(element, name);
  return all.empty() ? nullptr : all.front();
}

// Turns both kinds of absence into distinct texts that no expectation here uses, so a comparison
// fails with a readable message instead of a crash on a null element.
std::string Attr(TKavoXMLTag* element, const std::string& name) {
  return element ? element->GetParameter(name, "<missing>") : "<no element>";
}

// The attribute names of an element, in order.
std::string AttributeNames(const TKavoXMLTag& element) {
  // Callers compare the joined string, for example "id name rows channels", so an added, dropped
  // or moved attribute fails as surely as a renamed one.
  std::string names;
  for (const auto& p : element.Parameters) names += (names.empty() ? "" : " ") + p->Name;
  return names;
}

// The row of a member in the archive's member table.
int MemberRow(const std::string& name) {
  // rfind with start position 0 can match only at the beginning of the name, which makes it a
  // prefix test.
  const auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  // The row numbers interleave with those of the prefix table below: Index/channels.xml is row 5
  // and its documents are row 6. A new kind of member needs its place in this common numbering,
  // and the later rows move up.
  static const std::pair<const char*, int> exact[] = {
      {"mimetype", 1},           {"general.xml", 2},           {"data/message.txt", 3},
      {"data/midi.cfg", 4},      {"Index/channels.xml", 5},    {"Index/drumchannels.xml", 7},
      {"Index/patterns.xml", 9}, {"data/patternorder.xml", 11}, {"Index/samples.xml", 12},
      {"Index/instruments.xml", 14}, {"data/modular.xml", 17},  {"Index/pluginautomations.xml", 18},
      {"Index/plugineffects.xml", 20}};
  for (const auto& [member, row] : exact)
    if (name == member) return row;
  // Each prefix ends in a slash and none begins another, so the order of this table does not
  // affect the result.
  static const std::pair<const char*, int> prefixes[] = {
      {"data/channels/", 6},    {"data/drumchannels/", 8},       {"data/patterns/", 10},
      {"data/samples/", 13},    {"data/instruments/", 15},       {"data/pluginpresets/", 16},
      {"data/pluginautomations/", 19}, {"data/plugineffects/", 21}};
  for (const auto& [prefix, row] : prefixes)
    if (starts(prefix)) return row;
  // An unknown name gets a value below every row, which ExpectMemberOrder rejects. A new kind of
  // member therefore cannot slip into the archive without a row here.
  return -1;
}

// Walks the members once and compares each with the one before. The function returns void because
// the ASSERT macros need that; a failed one leaves only this function, and the calling test goes
// on.
void ExpectMemberOrder(const std::vector<TMember>& members) {
  int last = 0;
  std::string lastName;
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& name = members[i].Name;
    const int row = MemberRow(name);
    ASSERT_GT(row, 0) << name;
    // Equality is allowed because all items of one kind share a row. A single document stored
    // twice would pass here as well; ByName is what catches it.
    EXPECT_GE(row, last) << name << " after " << lastName;
    // Items of one kind ascend by number; a sample's document comes right before its data.
    const auto stem = [](const std::string& n) { return n.substr(0, n.rfind('.')); };
    // Plain string comparison equals numeric order because the numbers are four padded hexadecimal
    // digits and '9' sorts before 'A': 0009 comes before 000A. The strict comparison also rejects
    // repeats. Plug-in presets, row 16, are left out, so no order is asked of them.
    if (row == last && (row == 6 || row == 8 || row == 10 || row == 15 || row == 19 || row == 21)) {
      EXPECT_LT(lastName, name);
    }
    // Whole names would compare wrongly here, as "0001.wav" sorts before "0001.xml" although it
    // follows it in the archive. Without the extension the pair is equal, hence the comparison
    // that allows equality.
    if (row == last && row == 13) {
      EXPECT_LE(stem(lastName), stem(name));
    }
    if (row == 13 && name.ends_with(".xml")) {
      // A sample document at the very end has no partner, and reading element i + 1 would run past
      // the vector, so this check has to stop the function.
      ASSERT_LT(i + 1, members.size());
      EXPECT_EQ(members[i + 1].Name, name.substr(0, name.size() - 4) + ".wav");
    }
    last = row;
    lastName = name;
  }
  // An empty list passes the loop without a single comparison, and front() on an empty vector is
  // undefined.
  ASSERT_FALSE(members.empty());
  // The loop alone would accept an archive that starts at a later row, so the first name is
  // checked on its own.
  EXPECT_EQ(members.front().Name, "mimetype");
}

// A failed load is reported, but the song is still returned. Callers run KAVO_REQUIRE_CORPUS
// first, as the file comes from the corpus directory.
std::unique_ptr<TEngineTrack> LoadCorpusSong(const std::string& name) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  Fill(in, ReadFileBytes(CorpusDir() / "tracker-songs" / name));
  EXPECT_TRUE(song->Load(in)) << name;
  return song;
}

// A small native song: one 4-row pattern on two channels, orders 0, 0.
std::unique_ptr<TEngineTrack> SmallSong() {
  auto song = std::make_unique<TEngineTrack>();
  song->New(ettQXT);
  song->SetTrackChannels(2);
  song->Patterns[0]->Vergroessern(4, 2);
  // The arguments are row, channel and cell. Note 1 is C-0 and an octave has twelve notes, so 49
  // is C-4. The two 255 values mean no panning and no filter; the pattern test shows that such
  // cells get neither attribute.
  song->Patterns[0]->SetzeNote(1, 0, {49, 1, 0, 0, 255, 255, 0, 0});
  // The arguments are position and pattern. Several tests overwrite position 1 or append to it, so
  // they depend on the list being exactly two entries long.
  song->PatternOrder.SetzePatternOrderWert(0, 0);
  song->PatternOrder.SetzePatternOrderWert(1, 0);
  return song;
}

TEST(SaveQXTXML, ITSongPassesUnzipXmllintAndSoxi) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("unzip");
  KAVO_REQUIRE_PROGRAM("xmllint");
  KAVO_REQUIRE_PROGRAM("soxi");
  auto song = LoadCorpusSong("Fight2.it");
  // Makes the check after the save meaningful: only a song that starts as ettIT can show that the
  // save converts it.
  ASSERT_EQ(song->TrackType, ettIT);
  TempDir dir;
  const std::string file = (dir / "song.qxtxml").string();
  ASSERT_TRUE(SaveFileReplacing(file, [&](TKavoStream& s) { return song->SpeichereQXT(s); }));
  // The conversion happens in the song object itself, so the sample values compared with soxi
  // further down are those of the converted song.
  EXPECT_EQ(song->TrackType, ettQXT);

  std::string output;
  const auto run = [&output](const std::string& command) {
    output.clear();
    return RunCommand(command, &output);
  };
  EXPECT_EQ(run("unzip -t '" + file + "'"), 0) << output;
  ASSERT_EQ(run("unzip -Z1 '" + file + "'"), 0);
  std::vector<TMember> listed;
  // unzip -Z1 prints one name per line. Each newline closes a name and the next starts right after
  // it; the loop ends when no newline is left.
  for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
    listed.push_back({output.substr(at, end - at), {}});
  ExpectMemberOrder(listed);
  const auto members = Members(ReadFileBytes(file));
  // Two independent readers have to agree on the number of members before the contents are
  // compared.
  ASSERT_EQ(members.size(), listed.size());

  const auto extracted = dir / "x";
  ASSERT_EQ(run("unzip -q '" + file + "' -d '" + extracted.string() + "'"), 0) << output;
  // The value soxi reports after "Label :" (for the duration: the sample count after "=").
  const auto soxiField = [&output](const std::string& label) -> unsigned long {
    const size_t at = output.find(label);
    // No sample has this value as its rate, channel count or length, so a missing label fails the
    // comparison instead of reading some unrelated number.
    if (at == std::string::npos) return ~0ul;
    // The duration line has the form "00:00:01.00 = 44100 samples", where a search for the colon
    // would lead to the hours. stoul skips the blanks and stops at the first character that is no
    // digit, so the rest of the output does not matter.
    const size_t colon = output.find(label == "Duration" ? '=' : ':', at);
    return std::stoul(output.substr(colon + 1));
  };
  int documents = 0, waves = 0;
  std::string xmlFiles;
  for (const TMember& member : members) {
    const std::string path = (extracted / member.Name).string();
    SCOPED_TRACE(member.Name);
    if (member.Name.ends_with(".xml")) {
      xmlFiles += " '" + path + "'";
      ++documents;
    } else if (member.Name.ends_with(".wav")) {
      // "data/samples/" is 13 characters long and four hexadecimal digits follow, so
      // "data/samples/000A.wav" gives sample 10.
      const int number = std::stoi(member.Name.substr(13, 4), nullptr, 16);
      const TEngineSample& sample = *song->Samples[size_t(number)];
      if (sample.Length == 0) continue;  // no frames: nothing for a WAV reader to check
      ASSERT_EQ(run("soxi '" + path + "'"), 0);
      EXPECT_EQ(soxiField("Sample Rate"), sample.BaseFrequency) << output;
      EXPECT_EQ(soxiField("Channels"), sample.Channels) << output;
      EXPECT_EQ(soxiField("Duration"), sample.Length) << output;
      ++waves;
    }
  }
  // xmllint reports errors on standard error; the redirection brings them into the captured
  // output, so a failure shows which document is malformed. One call takes the whole list of
  // files.
  EXPECT_EQ(run("xmllint --noout" + xmlFiles + " 2>&1"), 0) << output;
  // These two counts keep the test from passing emptily: had no name matched an extension, none of
  // the checks in the loop would have run.
  EXPECT_GT(documents, 10);
  EXPECT_GT(waves, 0);
}

TEST(SaveQXTXML, EveryCorpusSongGivesAWholeArchiveOfWellFormedDocuments) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("xmllint");
  int songs = 0;
  for (const auto& path : CorpusFiles("tracker-songs")) {
    auto song = std::make_unique<TEngineTrack>();
    TKavoStream in;
    Fill(in, ReadFileBytes(path));
    // Files the loader refuses are skipped without a failure. The count after the loop is what
    // notices if too many of them drop out.
    if (!song->Load(in)) continue;
    SCOPED_TRACE(path.string());
    const auto members = Members(Save(*song));
    ExpectMemberOrder(members);
    TempDir dir;
    std::string files;
    for (const TMember& member : members) {
      if (!member.Name.ends_with(".xml")) continue;
      // Member names contain slashes and would need subdirectories, so flat names are made from
      // the length of the argument string. It grows with each file added, which keeps the names
      // distinct.
      const auto file = dir / (std::to_string(files.size()) + ".xml");
      WriteFileBytes(file, member.Data);
      files += " '" + file.string() + "'";
    }
    std::string output;
    EXPECT_EQ(RunCommand("xmllint --noout" + files + " 2>&1", &output), 0) << output;
    ++songs;
  }
  EXPECT_GT(songs, 15);
}

TEST(SaveQXTXML, DocumentsAreTheWriterTextFormWithEscapedNames) {
  auto song = SmallSong();
  // The length is given so that exactly these nine bytes form the name. They cover each escaping
  // case: markup characters become entities, the control byte 1, which XML 1.0 cannot hold,
  // becomes a question mark, and byte E9 becomes the reference &#233;.
  song->ChannelSettings[1].Name = std::string("a<b&\"c\"\x01\xE9", 9);
  song->ChannelSettings[1].Panning = 32;
  song->ChannelSettings[1].Surround = true;
  const auto members = ByName(Members(Save(*song)));
  // Compared byte for byte, not parsed, so indentation, line ends, the blank before "/>" and the
  // order of the elements are fixed too. The volume of 64 is not set here; it is the channel's
  // default.
  EXPECT_EQ(members.at("data/channels/0001.xml").Text(),
            "<?xml version=\"1.0\"?>\n"
            "<channel id=\"1\">\n"
            "  <name value=\"a&lt;b&amp;&quot;c&quot;?&#233;\" />\n"
            "  <flags>\n"
            "    <surround value=\"true\" />\n"
            "    <mute value=\"false\" />\n"
            "    <disable value=\"false\" />\n"
            "  </flags>\n"
            "  <settings>\n"
            "    <panning value=\"32\" />\n"
            "    <volume value=\"64\" />\n"
            "  </settings>\n"
            "</channel>\n");
  EXPECT_EQ(members.at("Index/channels.xml").Text(),
            "<?xml version=\"1.0\"?>\n"
            "<channels count=\"2\">\n"
            "  <channel id=\"0\" path=\"data/channels/0000.xml\" />\n"
            "  <channel id=\"1\" path=\"data/channels/0001.xml\" />\n"
            "</channels>\n");
}

TEST(SaveQXTXML, SongWideMembers) {
  auto song = SmallSong();
  song->Name = "Tune & <co>";
  song->InitialBPM = 140;
  song->InitialBPMFraction = 32768;
  song->LinearSlides = true;
  song->AutomationSeparateVolume = false;
  // The last entry of Zxx, chosen because its place in the written file shows that everything
  // before it has the right size.
  song->MIDIConfig.Zxx[127][0] = 'Z';
  song->Modified = true;
  const auto members = Members(Save(*song));
  // The archive is an export that nothing reads back: the song is not marked saved by it.
  EXPECT_TRUE(song->Modified);
  ExpectMemberOrder(members);
  const auto byName = ByName(members);

  EXPECT_EQ(byName.at("mimetype").Text(), "audio/qxt");
  EXPECT_EQ(byName.at("data/message.txt").Data.size(), 0u);  // an empty message
  const Bytes& midi = byName.at("data/midi.cfg").Data;
  ASSERT_EQ(midi.size(), 4896u);
  // The file is 4896 bytes, or 153 times 32. The last macro fills the final 32 bytes, so its first
  // character stands at 4864; one field of the wrong length ahead of it would move the Z.
  EXPECT_EQ(midi[4896 - 32], 'Z');

  auto general = Parse(byName.at("general.xml").Text());
  EXPECT_EQ(Attr(Child(*general->Root, "name"), "value"), "Tune & <co>");
  EXPECT_EQ(Attr(Child(*Child(*general->Root, "bpm"), "value"), "value"), "140");
  EXPECT_EQ(Attr(Child(*Child(*general->Root, "bpm"), "fractionalvalue"), "value"), "32768");
  const auto flags = Children(*Child(*general->Root, "flags"));
  // The same table supplies the expected names, order and count, so a flag added to it is covered
  // here without a change to the test.
  ASSERT_EQ(flags.size(), SongFlagNames.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    EXPECT_EQ(flags[i]->Name, SongFlagNames[i].Name);
    // Field is a pointer to a member, applied to the saved song, so each element is compared with
    // the flag it stands for.
    EXPECT_EQ(Attr(flags[i], "value"), (*song).*SongFlagNames[i].Field ? "true" : "false") << flags[i]->Name;
  }
  std::string children;
  for (TKavoXMLTag* c : Children(*general->Root)) children += c->Name + " ";
  EXPECT_EQ(children, "name author copyright tempo bpm minimalbpm maximalbpm settings flags ");

  // No drum channels: an index with count 0 and no drum channel documents.
  auto drums = Parse(byName.at("Index/drumchannels.xml").Text());
  EXPECT_EQ(Attr(drums->Root, "count"), "0");
  EXPECT_TRUE(Children(*drums->Root).empty());
  // No samples, instruments, automations or effects: empty indexes and no item members.
  for (const char* index : {"Index/samples.xml", "Index/instruments.xml", "Index/pluginautomations.xml",
                            "Index/plugineffects.xml"}) {
    // at() throws when the index member is absent, so an empty index document and a missing one
    // are told apart.
    auto doc = Parse(byName.at(index).Text());
    EXPECT_TRUE(doc->Root->Parameters.empty() && Children(*doc->Root).empty()) << index;
  }
  for (const TMember& m : members)
    EXPECT_FALSE(m.Name.starts_with("data/samples/") || m.Name.starts_with("data/drumchannels/")) << m.Name;
}

TEST(SaveQXTXML, TextRules) {
  struct TRow {
    std::string Got, Expected;
  };
  // Numbers become four upper-case hexadecimal digits: 300 is 012C. A value without a name is
  // written in decimal, as with 13 and 3. For loops the arguments are loop, ping-pong and
  // backward, and backward wins even without the loop flag. Orders 254 and 255 are markers, while
  // 256 is a pattern number again.
  const TRow rows[] = {
      {MemberNumber(0), "0000"},          {MemberNumber(10), "000A"},
      {MemberNumber(300), "012C"},        {MemberNumber(255), "00FF"},
      {EnumText(ResamplingMethodNames, 13), "13"},
      {EnumText(ResamplingMethodNames, 4), "polyphasefirfir"},
      {EnumText(DuplicateNoteActionNames, 3), "3"},
      {FilterTypeText(19), "biquadnotch"}, {FilterTypeText(3), "3"},
      {LoopTypeText(true, true, false), "pingpong"},
      {LoopTypeText(false, true, true), "backward"},
      {LoopTypeText(true, false, false), "forward"},
      {LoopTypeText(false, false, false), "none"},
      {OrderEntryText(12), "12"},         {OrderEntryText(254), "skip"},
      {OrderEntryText(255), "END"},       {OrderEntryText(256), "256"},
  };
  for (const TRow& row : rows) EXPECT_EQ(row.Got, row.Expected);
}

TEST(SaveQXTXML, OrderListHasOneEntryBeyondTheSong) {
  auto song = SmallSong();
  song->Patterns[12]->Vergroessern(64, 2);
  song->Patterns[12]->SetzeNote(0, 0, {1, 0, 0, 0, 255, 255, 0, 0});
  // Positions 0 to 2 now hold 0, skip and 12. Position 3 is never set and yet appears as END,
  // which is the fourth entry expected below.
  song->PatternOrder.SetzePatternOrderWert(1, PatternOrderSkip);
  song->PatternOrder.SetzePatternOrderWert(2, 12);
  song->RestartPosition = 2;
  const auto byName = ByName(Members(Save(*song)));
  auto order = Parse(byName.at("data/patternorder.xml").Text());
  EXPECT_EQ(Attr(order->Root, "restartposition"), "2");
  const auto entries = Children(*order->Root, "pattern");
  ASSERT_EQ(entries.size(), 4u);
  const char* expected[] = {"0", "skip", "12", "END"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Attr(entries[i], "id"), std::to_string(i));
    EXPECT_EQ(Attr(entries[i], "pattern"), expected[i]);
  }
}

TEST(SaveQXTXML, PatternsWriteTheirNonEmptyCellsAndUsedAutomations) {
  auto song = SmallSong();
  TEnginePattern& p0 = *song->Patterns[0];
  p0.Name = "intro";
  p0.SetzeNote(1, 0, {255, 0, 0, 0, 255, 255, 0, 0});               // note off, no panning
  p0.SetzeNote(2, 0, {0, 0, 0xFFF0, 0, 255, 255, 0, 0});             // only a volume command without a name
  p0.SetzeNote(3, 0, {1, 200, 0, 64, 32, 10, 0, 0x1234});            // every number
  // Pattern 1: empty and used by no order; pattern 2: empty cells but an automation.
  song->Patterns[1]->Vergroessern(64, 2);
  song->Patterns[2]->Vergroessern(16, 2);
  song->PatternOrder.SetzePatternOrderWert(1, 2);
  TEnginePattern& p2 = *song->Patterns[2];
  p2.ChannelAutomations.resize(2);
  // The reference is read again after the save to see the count corrected in place, so the
  // automations must not be resized in between.
  TEngineAutomationEnvelope& big = p2.ChannelAutomations.Edit(1).Envelopes[eakPitch];
  big.Count = 300;  // more nodes than an envelope holds
  big.DefaultKind = 3;
  // Positions rise from 0 to 255 while values fall from 255 to 0, so the last node that fits has x
  // 255 and y 0. A list cut short or shifted shows up in that pair.
  for (int i = 0; i < AutomationEnvelopeMaxNodes; ++i) {
    big.Positions[i] = uint8_t(i);
    big.Values[i] = uint8_t(255 - i);
  }
  const auto members = Members(Save(*song));
  const auto byName = ByName(members);
  EXPECT_EQ(big.Count, 256);  // corrected in the song

  auto index = Parse(byName.at("Index/patterns.xml").Text());
  const auto entries = Children(*index->Root, "pattern");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(Attr(entries[1], "path"), "data/patterns/0002.xml");
  // count() is used because at() would throw for the very absence that is expected.
  EXPECT_EQ(byName.count("data/patterns/0001.xml"), 0u);

  auto pattern = Parse(byName.at("data/patterns/0000.xml").Text());
  EXPECT_EQ(AttributeNames(*pattern->Root), "id name rows channels");
  EXPECT_EQ(Attr(pattern->Root, "name"), "intro");
  const auto channels = Children(*pattern->Root, "channel");
  ASSERT_EQ(channels.size(), 1u);  // channel 1 holds no cell
  EXPECT_EQ(Child(*pattern->Root, "automations"), nullptr);
  const auto rows = Children(*channels[0], "row");
  // Rows 1, 2 and 3 were filled; row 0 is empty and gets no element, so a row must be found by its
  // id and not by its place in the list.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(AttributeNames(*rows[0]), "id note");
  EXPECT_EQ(Attr(rows[0], "note"), "off");
  // The cell counts as used because of its command, but a command without a name gives no
  // attribute, so the id stands alone.
  EXPECT_EQ(AttributeNames(*rows[1]), "id");
  // The volume and effect commands are 0 and are left out, while the effect parameter is still
  // written: a parameter does not depend on its command being present.
  EXPECT_EQ(AttributeNames(*rows[2]), "id note inst vol pan filter effectparam");
  EXPECT_EQ(Attr(rows[2], "note"), "C-0");
  EXPECT_EQ(Attr(rows[2], "effectparam"), std::to_string(0x1234));

  auto automated = Parse(byName.at("data/patterns/0002.xml").Text());
  EXPECT_TRUE(Children(*automated->Root, "channel").empty());
  TKavoXMLTag* automations = Child(*automated->Root, "automations");
  ASSERT_NE(automations, nullptr);
  EXPECT_EQ(Child(*automations, "mastervolume"), nullptr);
  const auto automatedChannels = Children(*automations, "channel");
  ASSERT_EQ(automatedChannels.size(), 1u);
  EXPECT_EQ(Attr(automatedChannels[0], "id"), "1");
  ASSERT_EQ(Children(*automatedChannels[0]).size(), 1u);
  TKavoXMLTag* points = Child(*Child(*automatedChannels[0], "pitch"), "points");
  EXPECT_EQ(Attr(points, "count"), "256");
  EXPECT_EQ(Attr(points, "interpolation"), "cubic");
  const auto nodes = Children(*points, "point");
  // The stated count and the number of point elements agree at 256, although the envelope asked
  // for 300.
  ASSERT_EQ(nodes.size(), 256u);
  EXPECT_EQ(Attr(nodes[255], "x"), "255");
  EXPECT_EQ(Attr(nodes[255], "y"), "0");
}

// The archive names each special note by its kind, every fade value as "fade". The program reads
// no such archive, so the documents are the read-back.
TEST(SaveQXTXML, SpecialNotesAreNamedByTheirKind) {
  auto song = kavotest::SpecialNoteSong(ettIT);
  const auto byName = ByName(Members(Save(*song)));
  auto pattern = Parse(byName.at("data/patterns/0000.xml").Text());
  // Each entry pairs the channel with its note, so a mismatch shows where it happened. Reading a
  // single row keeps other notes of the song out of the comparison.
  std::vector<std::string> notes;
  for (TKavoXMLTag* channel : Children(*pattern->Root, "channel"))
    for (TKavoXMLTag* row : Children(*channel, "row"))
      if (Attr(row, "id") == std::to_string(kavotest::SpecialNoteRow))
        notes.push_back(Attr(channel, "id") + ": " + Attr(row, "note"));
  EXPECT_EQ(notes, (std::vector<std::string>{"0: fade", "1: cut", "2: off", "3: fade", "4: cut"}));
}

TEST(SaveQXTXML, PluginAutomationsAndEffects) {
  auto song = SmallSong();
  TEnginePlugin orphan;  // in no operator of the graph
  for (int i = 0; i < 5; ++i) {
    TEnginePluginAutomation* automation = song->PluginAutomations->NewClass();
    automation->Plugin = &orphan;
    automation->Parameter = i;
  }
  song->PluginAutomations->GetItem(0)->Envelopes[7].Count = 1;
  song->PluginAutomations->GetItem(0)->Envelopes[7].Values[0] = 99;
  // The effect with code 20 is added before the one with code 5, so the numbering checked below
  // can only come from the codes and not from the order of adding.
  TEnginePluginEffect* slow = song->PluginEffects->Add(20);
  slow->ParameterIndex = 3;
  slow->Slide = true;
  song->PluginEffects->Add(5)->ParameterIndex = 1;
  const auto members = Members(Save(*song));
  ExpectMemberOrder(members);
  const auto byName = ByName(members);

  const auto count = [&](const std::string& prefix) {
    return std::count_if(members.begin(), members.end(), [&](const TMember& m) { return m.Name.starts_with(prefix); });
  };
  EXPECT_EQ(count("data/pluginautomations/"), 5);
  EXPECT_EQ(count("data/plugineffects/"), 2);

  auto automation = Parse(byName.at("data/pluginautomations/0000.xml").Text());
  // No operator of the graph holds this plug-in, so there is no index to write and -1 takes its
  // place.
  EXPECT_EQ(Attr(automation->Root, "plugin"), "-1");
  const auto patterns = Children(*automation->Root, "automation");
  // An automation lists all 240 patterns, empty ones with a point count of 0, unlike the pattern
  // documents, which are left out when unused. The envelope with index 7 therefore sits at entry
  // 7.
  ASSERT_EQ(patterns.size(), 240u);
  EXPECT_EQ(Attr(patterns[239], "pattern"), "239");
  EXPECT_EQ(Attr(Child(*patterns[0], "points"), "count"), "0");
  EXPECT_EQ(Attr(Child(*Child(*patterns[7], "points"), "point"), "y"), "99");

  // Numbered in effect-code order.
  auto first = Parse(byName.at("data/plugineffects/0000.xml").Text());
  EXPECT_EQ(AttributeNames(*first->Root), "id plugin parameter effect smooth");
  EXPECT_EQ(Attr(first->Root, "effect"), "5");
  EXPECT_EQ(Attr(first->Root, "smooth"), "false");
  auto second = Parse(byName.at("data/plugineffects/0001.xml").Text());
  EXPECT_EQ(Attr(second->Root, "effect"), "20");
  EXPECT_EQ(Attr(second->Root, "parameter"), "3");
  EXPECT_EQ(Attr(second->Root, "smooth"), "true");
}

TEST(SaveQXTXML, SamplesKeepTheirNumbersAndLoopTypes) {
  struct TRow {
    int Number;
    bool Loop, PingPong, Backward;
    uint32_t Length;
    const char* Type;
  };
  // Number 3 is missing on purpose, to show that samples keep their numbers and are not closed up.
  // Sample 5 has no frames but still gets a document and a .wav member.
  const TRow rows[] = {{1, true, true, false, 100, "pingpong"},
                       {2, true, true, true, 100, "backward"},
                       {4, false, false, false, 100, "none"},
                       {5, true, false, false, 0, "forward"}};
  auto song = SmallSong();
  for (const TRow& row : rows) {
    auto sample = std::make_unique<TEngineSample>(row.Number);
    sample->Bits = 16;
    sample->Channels = 1;
    // The size is in bytes: 16-bit mono takes two bytes per frame, so 100 frames need 200.
    sample->Vergroessern(row.Length * 2);
    sample->Length = row.Length;
    sample->Loop = row.Loop;
    sample->PingPongLoop = row.PingPong;
    sample->BackwardLoop = row.Backward;
    // The same loop points go into each sample, also the unlooped one and the one with no frames.
    // The check for an end of 50 thus shows that they are written as stored, neither cleared nor
    // cut to the length.
    sample->LoopStart = 10;
    sample->LoopEnd = 50;
    sample->ResamplingMethod = 13;
    sample->Name = "s" + std::to_string(row.Number);
    song->Samples[size_t(row.Number)] = std::move(sample);
  }
  // Instrument 1 plays the samples so that the song counts them.
  auto instrument = std::make_unique<TEngineInstrument>(1);
  for (int n = 0; n < 4; ++n) instrument->NoteMapper.Samples[size_t(n)] = uint16_t(rows[n].Number);
  song->Instruments[1] = std::move(instrument);
  const auto members = Members(Save(*song));
  ExpectMemberOrder(members);
  const auto byName = ByName(members);

  auto index = Parse(byName.at("Index/samples.xml").Text());
  const auto entries = Children(*index->Root, "sample");
  ASSERT_EQ(entries.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const TRow& row = rows[i];
    // Three fixed zeros are enough only because the numbers in the table have one digit.
    const std::string base = "data/samples/000" + std::to_string(row.Number);
    SCOPED_TRACE(base);
    EXPECT_EQ(Attr(entries[i], "path"), base + ".xml");
    EXPECT_EQ(Attr(entries[i], "sample"), base + ".wav");
    ASSERT_EQ(byName.count(base + ".wav"), 1u);
    auto doc = Parse(byName.at(base + ".xml").Text());
    EXPECT_EQ(AttributeNames(*doc->Root),
              "id name filename speed length panningactive panning volume globalvolume resamplingmethod");
    EXPECT_EQ(Attr(doc->Root, "length"), std::to_string(row.Length));
    EXPECT_EQ(Attr(doc->Root, "resamplingmethod"), "13");
    EXPECT_EQ(Attr(Child(*doc->Root, "loop"), "type"), row.Type);
    EXPECT_EQ(Attr(Child(*doc->Root, "loop"), "END"), "50");
    EXPECT_EQ(Attr(Child(*doc->Root, "sustainloop"), "type"), "none");
    EXPECT_EQ(Attr(Child(*doc->Root, "vibrato"), "waveform"), "sine");
  }
  EXPECT_EQ(byName.count("data/samples/0003.xml"), 0u);
}

TEST(SaveQXTXML, InstrumentDocuments) {
  auto song = SmallSong();
  auto instrument = std::make_unique<TEngineInstrument>(2);
  instrument->Name = "lead";
  // The top bit of cutoff and resonance says whether the value is active and the lower seven bits
  // hold it. 0x7F is inactive with value 127; 0xC0 is 0x80 plus 0x40, so active with value 64.
  instrument->FilterCutoff = 0x7F;
  instrument->FilterResonance = 0xC0;
  instrument->FilterType = 17;
  instrument->NewNoteAction = 3;
  instrument->DuplicateNoteAction = 7;
  instrument->Plugin = -1;
  instrument->PitchEnvelopeAsFilter = true;
  instrument->NoteMapper.Samples[0] = 0;
  instrument->NoteMapper.Notes[0] = 0;    // note 1 plays no note
  instrument->NoteMapper.Notes[1] = 61;   // note 2 plays C-5
  instrument->NoteMapper.Samples[1] = 1;
  instrument->PanningEnvelope.LFOMiddle = -5;
  instrument->PanningEnvelope.Interpolation = 0;
  song->Instruments[2] = std::move(instrument);
  auto sample = std::make_unique<TEngineSample>(1);
  sample->Bits = 8;
  sample->Channels = 1;
  sample->Vergroessern(10);
  sample->Length = 10;
  song->Samples[1] = std::move(sample);
  const auto byName = ByName(Members(Save(*song)));

  auto index = Parse(byName.at("Index/instruments.xml").Text());
  ASSERT_EQ(Children(*index->Root).size(), 1u);
  EXPECT_EQ(Attr(Children(*index->Root)[0], "path"), "data/instruments/0002.xml");
  auto doc = Parse(byName.at("data/instruments/0002.xml").Text());
  TKavoXMLTag& root = *doc->Root;
  EXPECT_EQ(AttributeNames(root), "id name filename globalvolume fadeout panningactive panning");
  std::string children;
  for (TKavoXMLTag* c : Children(root)) children += c->Name + " ";
  EXPECT_EQ(children, "newnoteaction midi filter plugin notemap envelopes ");
  EXPECT_EQ(Attr(Child(root, "newnoteaction"), "newnoteaction"), "notefade");
  EXPECT_EQ(Attr(Child(root, "newnoteaction"), "duplicatenoteaction"), "7");
  TKavoXMLTag& filter = *Child(root, "filter");
  EXPECT_EQ(Attr(&filter, "type"), "biquadhighpass");
  EXPECT_EQ(Attr(Child(filter, "cutoff"), "active"), "false");
  EXPECT_EQ(Attr(Child(filter, "cutoff"), "value"), "127");
  EXPECT_EQ(Attr(Child(filter, "resonance"), "active"), "true");
  EXPECT_EQ(Attr(Child(filter, "resonance"), "value"), "64");
  EXPECT_EQ(Attr(Child(root, "plugin"), "id"), "none");
  const auto links = Children(*Child(root, "notemap"), "link");
  // Ten octaves of twelve notes, C-0 to B-9. Each note has a link even if nothing was mapped for
  // it, and the links start at note 1, so link 0 is C-0.
  ASSERT_EQ(links.size(), 120u);
  EXPECT_EQ(Attr(links[0], "id"), "C-0");
  EXPECT_EQ(Attr(links[0], "note"), "...");
  EXPECT_EQ(Attr(links[0], "sample"), "0");
  // The expected text comes from the program's own note formatter, so this checks which note is
  // written, not how notes are spelled.
  EXPECT_EQ(Attr(links[1], "note"), XMLNote(61));
  EXPECT_EQ(Attr(links[1], "sample"), "1");
  EXPECT_EQ(Attr(links[119], "id"), "B-9");
  const auto envelopes = Children(*Child(root, "envelopes"));
  ASSERT_EQ(envelopes.size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(envelopes[k]->Name, AutomationKindNames[k]);
  // The second envelope element carries the data of PanningEnvelope, as the LFO middle of -5
  // shows, and also the attribute that reflects PitchEnvelopeAsFilter.
  EXPECT_EQ(AttributeNames(*envelopes[1]), "filtercutoffenvelope active carry swing");
  EXPECT_EQ(Attr(envelopes[1], "filtercutoffenvelope"), "true");
  EXPECT_EQ(Attr(Child(*envelopes[1], "lfo"), "middle"), "-5");
  EXPECT_EQ(Attr(Child(*envelopes[1], "points"), "interpolation"), "nearest");
  // No points were set above, so the two found here are the ones a new instrument starts with.
  EXPECT_EQ(Attr(Child(*envelopes[1], "points"), "count"), "2");
  EXPECT_EQ(Children(*Child(*envelopes[1], "points"), "point").size(), 2u);
  std::string parts;
  for (TKavoXMLTag* c : Children(*envelopes[0])) parts += c->Name + " ";
  EXPECT_EQ(parts, "pitch loop sustainloop lfo points ");
}

TEST(SaveQXTXML, AFailedSaveLeavesTheFileAndReportsFailure) {
  TempDir dir;
  const std::string file = (dir / "song.qxtxml").string();
  auto song = SmallSong();
  // A first save that works provides the existing file. Without it there would be nothing for the
  // failing saves to damage.
  ASSERT_TRUE(SaveFileReplacing(file, [&](TKavoStream& s) { return song->SpeichereQXT(s); }));
  const Bytes first = ReadFileBytes(file);
  // A plug-in whose stored file name is longer than a member name can be: its preset member
  // cannot be written, so the archive cannot be either.
  auto* effect = new TEngineModularEffectOperator(nullptr);
  // ZIP stores the length of a member name in 16 bits, which allows 65535 bytes. The preset
  // member's name includes this file name, and 70000 characters go past the limit.
  effect->Plugin->FileName = std::string(70000, 'p') + ".vst3";
  song->ModularManager->Add(effect);
  EXPECT_FALSE(SaveFileReplacing(file, [&](TKavoStream& s) { return song->SpeichereQXT(s); }));
  EXPECT_EQ(ReadFileBytes(file), first);
  // More plug-in effects than four hexadecimal digits can number: their member names would repeat.
  song->ModularManager->RemoveClass(effect);
  // Saving has to work again once the plug-in is gone. That ties the first failure to the plug-in
  // and leaves the effects as the only cause of the next one.
  ASSERT_TRUE(SaveFileReplacing(file, [&](TKavoStream& s) { return song->SpeichereQXT(s); }));
  const Bytes second = ReadFileBytes(file);
  // The bound is inclusive, so 65537 effects are added, while 0000 to FFFF provide 65536 numbers:
  // one too few.
  for (int i = 0; i <= 0x10000; ++i) song->PluginEffects->Add(1);
  EXPECT_FALSE(SaveFileReplacing(file, [&](TKavoStream& s) { return song->SpeichereQXT(s); }));
  EXPECT_EQ(ReadFileBytes(file), second);
  // Counts the entries of the directory. Only the song itself may remain, so a temporary file left
  // over from a failed save would be noticed here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
            1);
}

}  // namespace

}  // namespace saveQXTXMLTestUnit
