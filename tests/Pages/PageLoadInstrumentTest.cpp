// The instrument library page: an SF2 bank (the General MIDI bank of the timgm6mb-soundfont
// package) opened and one of its instruments built with its samples in the current slot; a song
// opened as a library and an instrument copied with its samples; a damaged instrument file that
// leaves the slot whole; an AdLib bank; the previews; and the page drawn into a PNG.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "Internal/State/DirCache.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineGMBank.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageLoadInstrument.h"
#include "Pages/PageSampleList.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "Internal/Controls/CustomInstrumentListBox.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageLoadInstrumentTestUnit {

namespace {

using namespace PageLoadInstrument;

const std::filesystem::path SoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

bool PressKey(uint32_t Sym, uint32_t Unicode = 0, uint32_t Mods = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Unicode = Unicode;
  k.Modifiers = Mods;
  return PageLoadInstrumentHandleKeyPress(&k);
}

// The slots of the samples an instrument's note map names.
std::set<uint16_t> MappedSamples(const TEngineInstrument& Instrument) {
  std::set<uint16_t> slots;
  for (uint16_t s : Instrument.NoteMapper.Samples)
    if (s != 0) slots.insert(s);
  return slots;
}

void WaitForThread() {
  ASSERT_TRUE(kavotest::WaitUntil([] { return !Browser()->Active; })) << "the check thread did not finish the folder";
}

class PageLoadInstrumentTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
    Globals::Track->Playing = false;
    Globals::PlayChannel = 0;
    Globals::MultiChannelPlayback = false;
    Globals::EditorPosition.Octave = 4;
    Globals::CurrentPage = pnLoadInstrument;
    DirCache::ClearDirCache();
    Globals::InstrumentsPath = Folder.Path().string() + "/";
    PageInstrumentList::InitPageInstrumentList();
    PageInstrumentList::PageInstrumentListInstrumentListBox->ItemIndex = 2;  // the current slot: 3
    InitPageLoadInstrument();
  }
  void TearDown() override {
    DonePageLoadInstrument();
    PageInstrumentList::DonePageInstrumentList();
    Globals::Track = std::move(SavedTrack);
    DirCache::ClearDirCache();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    EditorHarness::TearDown();
  }
  void ListFolder() {
    ReinitPageLoadInstrument(true);
    WaitForThread();
  }
  int32_t IndexOf(const std::string& Name) const {
    const auto& items = PageLoadInstrumentFileListBox->Items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == Name) return int32_t(i);
    return -1;
  }
  FileBrowser::TFileBrowserEntry EntryAt(int32_t Index) const {
    Browser()->Enter();
    FileBrowser::TFileBrowserEntry e = Browser()->Entries[size_t(Index)];
    Browser()->Leave();
    return e;
  }
  void Select(int32_t Index) {
    PageLoadInstrumentFileListBox->ItemIndex = Index;
    PageLoadInstrumentProc(PageLoadInstrumentFileListBox);
  }
  void EnterOn(int32_t Index) {
    Globals::CurrentPage = pnLoadInstrument;
    PageLoadInstrumentFileListBox->ItemIndex = Index;
    PressKey(CPAL::ksReturn);
  }

  kavotest::TempDir Folder;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageLoadInstrumentTest, AnSF2BankEntryBuildsTheInstrumentWithItsSamples) {
  KAVO_REQUIRE_FILE(SoundFont);
  std::filesystem::copy_file(SoundFont, Folder / "gm.sf2");
  ListFolder();
  const int32_t at = IndexOf("gm.sf2");
  ASSERT_GE(at, 0);
  EXPECT_EQ(EntryAt(at).Type, DirCache::ftSOUNDBANK);
  EnterOn(at);
  ASSERT_TRUE(InBank());
  const TEngineInstrumentBank& bank = *PageLoadInstrumentBank();
  ASSERT_GT(bank.Instruments.size(), 100u) << "a General MIDI bank";
  ASSERT_EQ(PageLoadInstrumentFileListBox->Items.size(), bank.Instruments.size() + 1);
  // The first bank instrument with regions.
  int32_t entry = 1;
  while (size_t(entry) <= bank.Instruments.size() && bank.Instruments[size_t(entry - 1)].RegionCount == 0) ++entry;
  ASSERT_LE(size_t(entry), bank.Instruments.size());
  const FileBrowser::TFileBrowserEntry listed = EntryAt(entry);
  EXPECT_EQ(listed.Type, DirCache::ftINSTRUMENT);
  EXPECT_EQ(listed.Title, bank.Instruments[size_t(entry - 1)].Name);
  const uint32_t regionSamples = uint32_t(std::stoul(listed.KindText));

  // Selecting builds the preview instrument 260 with its samples from slot 260 up.
  Select(entry);
  const TEngineInstrument* preview = Globals::Track->Instruments[PreviewInstrument].get();
  ASSERT_NE(preview, nullptr);
  ASSERT_FALSE(MappedSamples(*preview).empty());
  for (uint16_t s : MappedSamples(*preview)) EXPECT_GE(s, PreviewInstrument);
  EXPECT_EQ(PageLoadInstrumentTrack()->Instruments[PreviewInstrument], nullptr)
      << "the library song does not keep what it built for the preview";

  EnterOn(entry);
  EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
  const TEngineInstrument* built = Globals::Track->Instruments[3].get();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->Name, bank.Instruments[size_t(entry - 1)].Name);
  const std::set<uint16_t> samples = MappedSamples(*built);
  EXPECT_EQ(samples.size(), size_t(regionSamples)) << "the kind column counted the bank's samples";
  for (uint16_t s : samples) {
    EXPECT_GE(s, 1);
    EXPECT_LE(s, 255);
    const TEngineSample* sample = Globals::Track->Samples[s].get();
    ASSERT_NE(sample, nullptr) << "slot " << s;
    EXPECT_GT(sample->Length, 0u);
    EXPECT_NE(sample->Data(), nullptr);
  }
}

// Alt-B makes a sound bank the song's own (from the folder listing or from inside the bank), a
// file that only looks like a bank or a row that is no bank leaves the song's bank as it was, and
// Alt-C drops it. The song file does not hold the bank: the song stays unmodified.
TEST_F(PageLoadInstrumentTest, AltBSetsTheSongsOwnSoundBankAndAltCClearsIt) {
  KAVO_REQUIRE_FILE(SoundFont);
  std::filesystem::copy_file(SoundFont, Folder / "gm.sf2");
  {
    // A RIFF "sfbk" form with a bank's size but no instrument in it.
    std::vector<uint8_t> fake = {'R', 'I', 'F', 'F', 0x00, 0x04, 0, 0, 's', 'f', 'b', 'k'};
    fake.resize(1024 + 8, 0);
    std::FILE* f = std::fopen((Folder / "fake.sf2").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(fake.data(), 1, fake.size(), f);
    std::fclose(f);
  }
  std::filesystem::create_directory(Folder / "Pianos");
  ListFolder();
  const int32_t gm = IndexOf("gm.sf2"), fake = IndexOf("fake.sf2"), folder = IndexOf("Pianos");
  ASSERT_GE(gm, 0);
  ASSERT_GE(fake, 0);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(EntryAt(fake).Type, DirCache::ftSOUNDBANK) << "the fixture looks like a bank";
  TEngineTrack& song = *Globals::Track;
  song.Modified = false;
  const uint32_t AltKey = CPAL::kmLeftAlt;

  PageLoadInstrumentFileListBox->ItemIndex = gm;
  EXPECT_TRUE(PressKey('b', 'b', AltKey));
  ASSERT_NE(song.InstrumentBank, nullptr);
  EXPECT_GT(song.InstrumentBank->Instruments.size(), 100u) << "the General MIDI bank itself";
  EXPECT_FALSE(song.InstrumentBank->Name.empty());
  const TEngineInstrumentBank* taken = song.InstrumentBank.get();

  const struct {
    int32_t Row;
    const char* What;
  } refused[] = {{fake, "a damaged bank"}, {folder, "a folder"}, {0, "the root row"}};
  for (const auto& r : refused) {
    PageLoadInstrumentFileListBox->ItemIndex = r.Row;
    EXPECT_TRUE(PressKey('b', 'b', AltKey)) << r.What;
    EXPECT_EQ(song.InstrumentBank.get(), taken) << r.What << " leaves the bank";
  }

  EXPECT_TRUE(PressKey('c', 'c', AltKey));
  EXPECT_EQ(song.InstrumentBank, nullptr);
  EXPECT_TRUE(PressKey('c', 'c', AltKey)) << "clearing twice is harmless";
  EXPECT_EQ(song.InstrumentBank, nullptr);

  // From inside the bank: the bank walked into.
  EnterOn(gm);
  ASSERT_TRUE(InBank());
  PageLoadInstrumentFileListBox->ItemIndex = 3;
  EXPECT_TRUE(PressKey('b', 'b', AltKey));
  ASSERT_NE(song.InstrumentBank, nullptr);
  EXPECT_EQ(song.InstrumentBank->Instruments.size(), PageLoadInstrumentBank()->Instruments.size());
  EXPECT_NE(song.InstrumentBank.get(), PageLoadInstrumentBank()) << "the song owns a bank of its own";
  EXPECT_FALSE(song.Modified);
  EXPECT_EQ(Globals::Track->Instruments[3], nullptr) << "the current slot is not touched";

  // A MIDI file loaded into the song with the full convert takes its instrument from that bank.
  std::unique_ptr<TEngineInstrumentBank> startUp = std::move(EngineUtils::GlobalInstrumentBank);
  const std::vector<uint8_t> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                     'M', 'T', 'r', 'k', 0, 0, 0, 15, 0, 0xC0, 0, 0, 0x90, 60, 100,
                                     0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  TKavoStream stream;
  stream.Write(midi.data(), int32_t(midi.size()));
  song.MIDIFullModConvert = true;
  const bool loaded = song.LadeMIDI(stream, nullptr);
  EngineUtils::GlobalInstrumentBank = std::move(startUp);
  ASSERT_TRUE(loaded);
  ASSERT_NE(song.InstrumentBank, nullptr) << "a load keeps the song's own bank";
  ASSERT_NE(song.Instruments[1], nullptr);
  EXPECT_NE(song.Instruments[1]->NoteMapper.Samples[60], 0) << "the piano was built from the song's bank";
}

TEST_F(PageLoadInstrumentTest, ASongLibraryInstrumentCopiesWithItsSamplesAndABrokenFileKeepsTheSlot) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm";
  std::filesystem::copy_file(song, Folder / "rhino.xm");
  std::vector<uint8_t> broken(80, 0);
  std::memcpy(broken.data(), "Extended Instrument: ", 21);
  kavotest::WriteFileBytes(Folder / "broken.xi", broken);
  ListFolder();
  const int32_t xm = IndexOf("rhino.xm"), bad = IndexOf("broken.xi");
  ASSERT_GE(xm, 0);
  ASSERT_GE(bad, 0);
  EXPECT_EQ(EntryAt(xm).Type, DirCache::ftLIBRARY);
  EXPECT_EQ(EntryAt(bad).Type, DirCache::ftINSTRUMENT);

  // An independent load of the same song to compare with.
  TEngineTrack reference;
  reference.ModularDataLoadable = false;
  TKavoFileStream file((Folder / "rhino.xm").string());
  ASSERT_TRUE(reference.Load(file));
  int32_t source = 1;
  while (source <= 255 && (!reference.Instruments[size_t(source)] || MappedSamples(*reference.Instruments[size_t(source)]).empty()))
    ++source;
  ASSERT_LE(source, 255);

  EnterOn(xm);
  ASSERT_TRUE(InLibrary());
  ASSERT_EQ(PageLoadInstrumentFileListBox->Items.size(), 256u);
  EXPECT_EQ(EntryAt(source).Title, reference.Instruments[size_t(source)]->Name);
  EnterOn(source);
  EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
  const TEngineInstrument* copied = Globals::Track->Instruments[3].get();
  ASSERT_NE(copied, nullptr);
  const TEngineInstrument& original = *reference.Instruments[size_t(source)];
  EXPECT_EQ(copied->Name, original.Name);
  // Note by note, the copied instrument plays the same sample data as the original.
  for (uint8_t note = 1; note <= 120; ++note) {
    const uint16_t a = copied->NoteMapper.HoleSample(note), b = original.NoteMapper.HoleSample(note);
    ASSERT_EQ(a == 0, b == 0) << int(note);
    if (a == 0) continue;
    const TEngineSample &sa = *Globals::Track->Samples[a], &sb = *reference.Samples[b];
    ASSERT_EQ(sa.Length, sb.Length);
    ASSERT_EQ(sa.DataSize, sb.DataSize);
    EXPECT_EQ(std::memcmp(sa.Data(), sb.Data(), sb.DataSize), 0) << int(note);
  }
  const size_t samplesBefore = MappedSamples(*copied).size();

  // Back to the folder; the damaged instrument file loads nothing and slot 3 stays whole.
  EnterOn(0);
  EXPECT_FALSE(InLibrary());
  EnterOn(IndexOf("broken.xi"));
  EXPECT_EQ(Globals::CurrentPage, pnLoadInstrument);
  ASSERT_NE(Globals::Track->Instruments[3], nullptr);
  EXPECT_EQ(Globals::Track->Instruments[3]->Name, original.Name);
  EXPECT_EQ(MappedSamples(*Globals::Track->Instruments[3]).size(), samplesBefore);
}

TEST_F(PageLoadInstrumentTest, AnAdLibBankOpensAsALibraryAndFlashesItsCount) {
  KAVO_REQUIRE_CORPUS();
  std::filesystem::copy_file(kavotest::CorpusDir() / "adlib" / "standard.bnk", Folder / "standard.bnk");
  ListFolder();
  const int32_t at = IndexOf("standard.bnk");
  ASSERT_GE(at, 0);
  const FileBrowser::TFileBrowserEntry e = EntryAt(at);
  EXPECT_EQ(e.Type, DirCache::ftADLIBBANK);
  EXPECT_FALSE(e.KindText.empty());
  EnterOn(at);
  ASSERT_TRUE(InLibrary());
  int32_t count = 0;
  for (size_t i = 1; i < PageLoadInstrumentTrack()->Instruments.size() && i <= 511; ++i)
    count += PageLoadInstrumentTrack()->Instruments[i] != nullptr;
  ASSERT_GT(count, 0);
  EXPECT_EQ(Globals::FlashText, std::to_string(count) + (count >= 511 ? " instruments, which is as many as there is room for"
                                                                     : " instruments"));
  EXPECT_EQ(PageLoadInstrumentFileListBox->Items.size(), size_t(std::max(255, count) + 1));
  // Its first instrument previews and plays as instrument 260, not as a sample.
  Select(1);
  ASSERT_NE(Globals::Track->Instruments[PreviewInstrument], nullptr);
  Globals::Track->TickCounter = 0;
  PressKey('z', 'z');  // the list does not take it: the keyboard preview plays it
  const TEngineChannel& voice = *Globals::Track->TrackChannels[0];
  const TEnginePlayNote note = voice.LiveCell;
  EXPECT_TRUE(voice.LiveCellPending);
  EXPECT_FALSE(voice.NoInstrumentMode);
  EXPECT_EQ(note.Note, 49);
  EXPECT_EQ(int(note.Instrument), PreviewInstrument);
  EXPECT_EQ(Globals::Track->TickCounter, Globals::Track->Speed);
  // Delete is not taken in a library.
  EXPECT_FALSE(PressKey(CPAL::ksDelete));
  EXPECT_EQ(Dialog::DialogCount, 0);
}

TEST_F(PageLoadInstrumentTest, BrokenFilesPreviewOrFailWithoutTouchingTheSong) {
  KAVO_REQUIRE_CORPUS();
  for (const auto& f : kavotest::CorpusFiles("broken")) std::filesystem::copy_file(f, Folder / f.filename());
  ListFolder();
  // After the pass every selected entry is tried as an instrument file (AdLib banks included).
  for (int32_t i = 2; i < int32_t(PageLoadInstrumentFileListBox->Items.size()); ++i) Select(i);
  Select(0);
  EXPECT_EQ(PageLoadInstrumentTrack()->Instruments[PreviewInstrument], nullptr);
  ASSERT_NE(Globals::Track->Instruments[PreviewInstrument], nullptr);
  EXPECT_TRUE(MappedSamples(*Globals::Track->Instruments[PreviewInstrument]).empty()) << "the folder entry empties it";
  for (int32_t s = 1; s <= 255; ++s) EXPECT_EQ(Globals::Track->Samples[size_t(s)], nullptr) << s;
}

// ---- the page on the screen

class PageLoadInstrumentScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
    Globals::InstrumentsPath = Folder.Path().string() + "/";
    Globals::CurrentPage = pnLoadInstrument;
    DirCache::ClearDirCache();
    InitPageLoadInstrument();
  }
  void TearDown() override {
    DonePageLoadInstrument();
    Globals::Track = std::move(SavedTrack);
    DirCache::ClearDirCache();
    ToolkitScreen::TearDown();
  }
  kavotest::TempDir Folder;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageLoadInstrumentScreenTest, ThePageListsKindsAndSizes) {
  KAVO_REQUIRE_CORPUS();
  std::filesystem::copy_file(kavotest::CorpusDir() / "adlib" / "standard.bnk", Folder / "standard.bnk");
  std::filesystem::copy_file(kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm", Folder / "rhino.xm");
  std::filesystem::create_directory(Folder / "Pianos");
  ReinitPageLoadInstrument(true);
  WaitForThread();
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageLoadInstrument();
  });
  const std::string path = kavotest::TestOutputPath("PageLoadInstrument.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  EXPECT_EQ(Globals::ActivePage, "Instrument Library (Ctrl-F4)");
  // "/", "..", "Pianos", then the files in name order.
  EXPECT_EQ(Text(31, 15, 6), "Pianos");
  EXPECT_EQ(Text(13, 15, 9), "Directory");
  EXPECT_EQ(Text(31, 16, 8), "rhino.xm");
  EXPECT_EQ(Text(14, 16, 7), "Library");
  EXPECT_EQ(Text(47, 16, 6), "Module");
  EXPECT_EQ(Text(31, 17, 12), "standard.bnk");
  EXPECT_EQ(Text(13, 17, 9), "SoundBank");
  ExpectCell(30, 16, {168, 2, 0}, "the column divider");
  EXPECT_EQ(Text(64, 13, 9), "Available");
  EXPECT_EQ(Text(64, 14, 12), "Samples: 255");
  // The drive list starts with the root and the home folder.
  EXPECT_EQ(Text(64, 16, 1), "/");
  EXPECT_EQ(Text(64, 17, 4), "Home");
  EXPECT_EQ(Text(4, 49, 27), "Song's own sound bank: none");

  // The song's own bank is named under the list; a long name stops before the screen's edge.
  Globals::Track->InstrumentBank = std::make_unique<TEngineInstrumentBank>();
  Globals::Track->InstrumentBank->Name = "General MIDI " + std::string(80, 'x');
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageLoadInstrument();
  });
  EXPECT_TRUE(ScreenCapture::SavePNG(kavotest::TestOutputPath("PageLoadInstrumentSongBank.png"), Picture));
  EXPECT_EQ(Text(4, 49, 35), "Song's own sound bank: General MIDI");
  EXPECT_EQ(Text(78, 49, 1), "x");
  EXPECT_NE(Text(79, 49, 1), "x") << "the line ends before the screen's last column";
}

}  // namespace

}  // namespace PageLoadInstrumentTestUnit
