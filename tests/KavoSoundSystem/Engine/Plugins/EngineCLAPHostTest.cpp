/*
 * Drives TEngineCLAPHost with plug-ins from small test libraries and reads what reached them from
 * a probe record the plug-in fills. The usual path is to open a plug-in by library and ID, set
 * block size and rate, resume to activate it, connect channel buffers, queue parameters or MIDI,
 * and process a block; Idle then does the work bound to the main thread. Loaded libraries are
 * shared between instances through one list, so the library tests check that its count returns to
 * 0. The editor tests replace the window functions with hooks.
 */
#include "Engine/Plugins/EngineCLAPHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "Platform/DynamicLibrary.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "FakePluginWindows.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace EngineCLAPHostTestUnit {

using kavotest::TestCLAPPlugin;
using kavotest::TestCLAPProbe;

// A stereo block: the inputs hold constant values, the outputs start at zero.
struct TStereoBlock {
  // The two inputs hold different values, so exchanged channels would show in the outputs.
  explicit TStereoBlock(int32_t Frames)
      : Left(static_cast<size_t>(Frames), 0.25f), Right(static_cast<size_t>(Frames), 0.5f),
        OutLeft(static_cast<size_t>(Frames), 0.0f), OutRight(static_cast<size_t>(Frames), 0.0f) {}
  // The host is given plain pointers that it uses in later process calls, so the block must
  // outlive them and its vectors must not be resized.
  void Connect(TEngineCLAPHost& Host) {
    Host.ConnectInputChannel(0, 0, Left.data());
    Host.ConnectInputChannel(0, 1, Right.data());
    Host.ConnectOutputChannel(0, 0, OutLeft.data());
    Host.ConnectOutputChannel(0, 1, OutRight.data());
  }
  std::vector<float> Left, Right, OutLeft, OutRight;
};

using MIDI = kavotest::TMIDIMessage;

// A host with one plug-in of the test library open and (unless asked otherwise) activated.
class EngineCLAPHostOpen : public ::testing::Test {
protected:
  // A failed ASSERT leaves this helper, not the test that called it. Tests that inspect the queued
  // events or the state right after opening pass false for Activate, so that no activation comes
  // in between.
  void OpenPlugin(const char* ID, bool Activate = true, int32_t BlockSize = 256, int32_t Rate = 48000) {
    ASSERT_TRUE(Host.Open(TestCLAPPlugin("Kavo"), ID));
    Probe = TestCLAPProbe(Host.Instance());
    ASSERT_NE(Probe, nullptr);
    if (!Activate) return;
    // Size and rate come before Resume, because the plug-in is told both when it is activated.
    Host.SetBlockSizeAndSampleRate(BlockSize, Rate);
    Host.Resume();
    ASSERT_TRUE(Host.IsActivated());
  }
  template <class T>
  const T* HostTable(const char* ID) {
    // Asks the way a plug-in does, through the host record it was given. The cast is unchecked, so
    // T must be the table type that belongs to the ID.
    return static_cast<const T*>(Probe->Host->GetExtension(Probe->Host, ID));
  }

  TEngineCLAPHost Host;
  TKavoCLAPProbe* Probe = nullptr;
};

// --- Libraries and scan --------------------------------------------------------------------------

TEST(EngineCLAPHostScan, ListsThePluginsOfAFileWithTheirFeatures) {
  const TEngineCLAPHost::TPluginClasses classes = TEngineCLAPHost::Scan(TestCLAPPlugin("Kavo"));
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0].ID, "org.kavo.test.effect");
  EXPECT_EQ(classes[0].Name, "Kavo Effect");
  EXPECT_EQ(classes[0].Vendor, "Kavo Test");
  EXPECT_EQ(classes[0].Version, "1.2.3");
  EXPECT_EQ(classes[0].URL, "https://kavo.test/effect");
  EXPECT_EQ(classes[0].Description, "Gain with latency");
  EXPECT_EQ(classes[0].Features, (std::vector<std::string>{"audio-effect", "stereo"}));
  EXPECT_EQ(classes[1].ID, "org.kavo.test.synth");
  // The feature texts come through exactly as the descriptor has them, with spaces and capitals
  // kept.
  EXPECT_EQ(classes[1].Features, (std::vector<std::string>{" Instrument ", "synthesizer"}));
  // Texts the descriptor leaves null read as empty.
  EXPECT_EQ(classes[2].ID, "org.kavo.test.midisynth");
  EXPECT_EQ(classes[2].Version, "");
  EXPECT_EQ(classes[2].Description, "");
  EXPECT_EQ(classes[2].Features, (std::vector<std::string>{"instrument"}));
  // No instance holds the library: the scan unloaded it again.
  EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 0);
}

TEST(EngineCLAPHostScan, BundleFolderResolvesToItsBinary) {
  kavotest::TempDir dir;
  const std::filesystem::path bundle = dir / "Synth.clap";
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  const std::string binary = (bundle / "Contents" / "MacOS" / "Synth").string();
  // The binary is looked for under the folder's name without its extension. Until it exists the
  // path comes back unchanged.
  EXPECT_EQ(CLAPLibraryOfBundle(bundle.string()), bundle.string());  // no binary inside yet
  std::filesystem::copy_file(TestCLAPPlugin("Kavo"), binary);
  EXPECT_EQ(CLAPLibraryOfBundle(bundle.string()), binary);
  EXPECT_EQ(CLAPLibraryOfBundle(bundle.string() + "/"), bundle.string() + "/Contents/MacOS/Synth");
  EXPECT_EQ(CLAPLibraryOfBundle(binary), binary);  // a plain file is itself
  EXPECT_EQ(TEngineCLAPHost::Scan(bundle.string() + "/").size(), 3u);
}

TEST(EngineCLAPHostScan, HostileLibrariesAreRefused) {
  kavotest::TempDir dir;
  kavotest::WriteFileBytes(dir / "Text.clap", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
  struct TCase {
    std::string Path;
    size_t Classes;  // what the scan lists
  };
  const TCase cases[] = {
      {TestCLAPPlugin("NullEntry"), 0},  {TestCLAPPlugin("WrongVersion"), 0},
      {TestCLAPPlugin("BadDescriptors"), 0}, {TestCLAPPlugin("NoPlugins"), 0},
      {TestCLAPPlugin("NoEntry"), 0},    {TestCLAPPlugin("Incomplete"), 1},
      {(dir / "Text.clap").string(), 0}, {(dir / "Missing.clap").string(), 0},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Path);
    EXPECT_EQ(TEngineCLAPHost::Scan(test.Path).size(), test.Classes);
    TEngineCLAPHost host;
    // A library can list a class and still be refused on opening, as Incomplete does. After a
    // refusal the host must hold neither instance nor library, and the library must be unloaded
    // again.
    for (const char* id : {"", "org.kavo.test.effect", "org.kavo.test.draft"}) {
      EXPECT_FALSE(host.Open(test.Path, id));
      EXPECT_EQ(host.Instance(), nullptr);
      EXPECT_EQ(host.Library, nullptr);
    }
    EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 0);
  }
}

TEST(EngineCLAPHostScan, TwoInstancesShareOneLoadedLibrary) {
  TEngineCLAPHost first;
  TEngineCLAPHost second;
  ASSERT_TRUE(first.Open(TestCLAPPlugin("Kavo"), "org.kavo.test.effect"));
  ASSERT_TRUE(second.Open(TestCLAPPlugin("Kavo"), "org.kavo.test.synth"));
  EXPECT_EQ(first.Library, second.Library);
  // Both hosts point to one library record with a count of 2, and the library was initialised
  // once. It stays loaded after the first Close and goes with the second.
  EXPECT_EQ(first.Library->RefCount, 2);
  EXPECT_EQ(TestCLAPProbe(second.Instance())->LibraryInits, 1);
  EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 1);
  first.Close();
  EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 1);
  EXPECT_FALSE(second.Open(TestCLAPPlugin("Kavo"), "org.kavo.test.effect"));  // already holds one
  second.Close();
  EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 0);
}

TEST(EngineCLAPHostScan, EndOfTheLibraryListLeavesHeldLibrariesToTheirInstances) {
  TEngineCLAPHost host;
  ASSERT_TRUE(host.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPEffectID));
  FinalizePluginLibraryManagement();
  // The list is empty now, but the record lives on through the reference the instance holds, so
  // Close can still release it.
  EXPECT_EQ(TEngineCLAPHost::LoadedLibraryCount(), 0);
  EXPECT_EQ(host.Library->RefCount, 1);
  host.Close();  // frees the library; no list to leave
  // Sets the list up again, since other tests in the same process use it too; the scan shows that
  // it works after the restart.
  InitializePluginLibraryManagement();
  EXPECT_EQ(TEngineCLAPHost::Scan(TestCLAPPlugin("Kavo")).size(), 3u);
}

TEST(EngineCLAPHostScan, CountsBeyondBeliefAreCutShort) {
  TEngineCLAPHost host;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.Open(TestCLAPPlugin("Huge"), kavotest::TestCLAPEffectID));
  // The library reports enormous counts. The time limit catches a loop that follows them to the
  // end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The port of 2^31 - 1 channels is left out; 255 ports of 2 channels stay.
  EXPECT_EQ(host.InputBuffers.size(), 255u);
  EXPECT_EQ(host.CountAudioInChannels, 510);
  EXPECT_EQ(host.CountAudioOutChannels, 510);
  EXPECT_TRUE(host.ParameterInformations.empty());
  EXPECT_FALSE(host.CanReceiveMIDI);
  host.SetBlockSize(64);
  host.Resume();
  host.FillProcessData(64);  // every channel has a buffer
  EXPECT_EQ(TestCLAPProbe(host.Instance())->ProcessCalls, 1);
}

// --- Opening -------------------------------------------------------------------------------------

TEST_F(EngineCLAPHostOpen, EffectReadsPortsParametersAndDescriptor) {
  OpenPlugin(kavotest::TestCLAPEffectID, false);
  // Open alone makes the host active but does not activate the plug-in; these are two separate
  // states.
  EXPECT_TRUE(Host.Active);
  EXPECT_FALSE(Host.IsActivated());  // the wrapper activates
  EXPECT_EQ(Host.Name, "Kavo Effect");
  EXPECT_EQ(Host.Vendor, "Kavo Test");
  EXPECT_EQ(Host.Version, "1.2.3");
  EXPECT_EQ(Host.CountAudioInChannels, 2);
  EXPECT_EQ(Host.CountAudioOutChannels, 2);
  EXPECT_FALSE(Host.CanHandle64BitSamples);
  EXPECT_FALSE(Host.CanReceiveMIDI);
  EXPECT_TRUE(Host.CanReceiveAutomation);
  // The parameter whose information cannot be read is left out.
  ASSERT_EQ(Host.ParameterInformations.size(), 2u);
  EXPECT_EQ(Host.ParameterInformations[0].Name, "Gain");
  EXPECT_EQ(Host.ParameterInformations[0].Module, "Main");
  EXPECT_DOUBLE_EQ(Host.ParameterInformations[0].MaxValue, 2.0);
  EXPECT_EQ(Host.ParameterInformations[1].ID, 30u);
  // IDs are not indexes: 30 is found at index 1, and an ID without an entry gives -1.
  EXPECT_EQ(Host.ParameterIndexOfID(30), 1);
  EXPECT_EQ(Host.ParameterIndexOfID(20), -1);
  EXPECT_NE(Host.ParameterInformations[0].Cookie, Host.ParameterInformations[1].Cookie);
  EXPECT_EQ(Host.ParameterValueText(10, 1.5), "1.50 x");
  EXPECT_EQ(Host.ParameterValueText(30, 0.5), "");
}

TEST_F(EngineCLAPHostOpen, NotePortDialectsDecideHowMIDIIsSent) {
  OpenPlugin(kavotest::TestCLAPSynthID, false);
  EXPECT_TRUE(Host.CanReceiveMIDI);
  // This flag chooses the form of the events: false turns MIDI into CLAP note events, true passes
  // the MIDI bytes on.
  EXPECT_FALSE(Host.InputNotePortMIDI);  // speaks the CLAP dialect
  EXPECT_EQ(Host.CountAudioInChannels, 0);
  EXPECT_EQ(Host.CountAudioOutChannels, 2);
  TEngineCLAPHost midi;
  ASSERT_TRUE(midi.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPMIDISynthID));
  EXPECT_TRUE(midi.CanReceiveMIDI);
  EXPECT_TRUE(midi.InputNotePortMIDI);
}

TEST_F(EngineCLAPHostOpen, HostAnswersItsExtensions) {
  OpenPlugin(kavotest::TestCLAPEffectID, false);
  for (const char* id : {CLAPExtAudioPorts, CLAPExtAudioPortsConfig, CLAPExtEventRegistry, CLAPExtGUI, CLAPExtLatency,
                         CLAPExtLog, CLAPExtNoteName, CLAPExtNotePorts, CLAPExtParams, CLAPExtState,
                         CLAPExtThreadCheck, CLAPExtThreadPool, CLAPExtTimerSupport})
    EXPECT_NE(HostTable<void>(id), nullptr) << id;
  EXPECT_EQ(HostTable<void>(""), nullptr);
  EXPECT_EQ(HostTable<void>("clap.voice-info"), nullptr);
  EXPECT_EQ(Probe->Host->ClapVersion.Major, 1u);
  EXPECT_EQ(Probe->Host->ClapVersion.Minor, 1u);
  EXPECT_EQ(Probe->Host->ClapVersion.Revision, 3u);
  EXPECT_STREQ(Probe->Host->Name, "KavoTracker");
  EXPECT_EQ(HostTable<TCLAPHostNotePorts>(CLAPExtNotePorts)->SupportedDialects(Probe->Host), 6u);
  // Starts at a value other than the expected one, so the refused query has to write UINT16_MAX
  // itself.
  uint16_t space = 7;
  EXPECT_FALSE(HostTable<TCLAPHostEventRegistry>(CLAPExtEventRegistry)->Query(Probe->Host, "x", &space));
  EXPECT_EQ(space, UINT16_MAX);
  EXPECT_FALSE(HostTable<TCLAPHostThreadPool>(CLAPExtThreadPool)->RequestExec(Probe->Host, 4));
  const auto* check = HostTable<TCLAPHostThreadCheck>(CLAPExtThreadCheck);
  EXPECT_TRUE(check->IsMainThread(Probe->Host));
  EXPECT_FALSE(check->IsAudioThread(Probe->Host));
  // A rescan request is kept until the host consumes it.
  EXPECT_FALSE(Host.CheckNewIOConfiguration());
  // The plug-in's request only raises a flag; the parameters are read again in UpdateIOInfos,
  // which also clears it. The list must still have two entries afterwards, so it is rebuilt and
  // not appended to.
  HostTable<TCLAPHostParams>(CLAPExtParams)->Rescan(Probe->Host, 1);
  EXPECT_TRUE(Host.CheckNewIOConfiguration());
  Host.UpdateIOInfos(false);
  EXPECT_FALSE(Host.CheckNewIOConfiguration());
  EXPECT_EQ(Host.ParameterInformations.size(), 2u);
}

// --- Activation and processing -------------------------------------------------------------------

TEST_F(EngineCLAPHostOpen, ActivationStartsProcessingOnAnAudioThread) {
  OpenPlugin(kavotest::TestCLAPEffectID, true, 300, 48000);
  EXPECT_EQ(Probe->ActivatedMaxFrames, 300u);
  EXPECT_DOUBLE_EQ(Probe->ActivatedRate, 48000.0);
  EXPECT_EQ(Probe->StartProcessingCalls, 1);
  EXPECT_TRUE(Probe->StartedOnAudioThread);
  Host.Resume();  // already activated: nothing
  EXPECT_EQ(Probe->Activations, 1);
  // A change passes through suspended; an equal one does nothing.
  Host.SetBlockSizeAndSampleRate(300, 48000);
  EXPECT_EQ(Probe->Activations, 1);
  // A new rate takes the active plug-in through stop, deactivate and activate, since CLAP fixes
  // the rate at activation. The block size of 300 has to survive that.
  Host.SetSampleRate(44100);
  EXPECT_EQ(Probe->StopProcessingCalls, 1);
  EXPECT_EQ(Probe->Deactivations, 1);
  EXPECT_EQ(Probe->Activations, 2);
  EXPECT_DOUBLE_EQ(Probe->ActivatedRate, 44100.0);
  EXPECT_EQ(Probe->ActivatedMaxFrames, 300u);
  // The second call finds the plug-in already suspended, so the total rises by one, from 1 to 2.
  Host.Suspend();
  Host.Suspend();
  EXPECT_EQ(Probe->Deactivations, 2);
  EXPECT_FALSE(Host.IsActivated());
}

TEST_F(EngineCLAPHostOpen, ParameterSetOnTheHostArrivesInTheNextBlock) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  TStereoBlock block(128);
  block.Connect(Host);
  Host.SetParameter(10, 1.5);
  // Setting a parameter queues an event; the plug-in sees it when the next block is processed.
  EXPECT_EQ(Probe->ParamEvents, 0);
  Host.SendEvents();
  Host.FillProcessData(128);
  EXPECT_EQ(Probe->ParamEvents, 1);
  EXPECT_EQ(Probe->LastParamID, 10u);
  // The cookie is the plug-in's own pointer for the parameter and must come back with the matching
  // ID.
  EXPECT_EQ(Probe->LastParamCookie, Host.ParameterInformations[0].Cookie);
  EXPECT_DOUBLE_EQ(Probe->LastParamValue, 1.5);
  EXPECT_EQ(Probe->LastEventTimes[0], 0u);
  // The gain of 1.5 turns 0.25 into 0.375 on the left and 0.5 into 0.75 on the right. The output
  // comes later by the plug-in's latency, so the first frame is looked for at that offset.
  EXPECT_FLOAT_EQ(block.OutLeft[kavotest::TestCLAPEffectLatency], 0.375f);  // the first frame, as late as reported
  EXPECT_FLOAT_EQ(block.OutRight[127], 0.75f);
  EXPECT_DOUBLE_EQ(Host.GetParameter(10), 1.5);
  // The parameter after the unreadable one keeps its own cookie.
  Host.SetParameter(30, 0.5);
  Host.FillProcessData(128);
  EXPECT_EQ(Probe->LastParamCookie, Host.ParameterInformations[1].Cookie);
  // Delivered once: the next block has no events.
  Host.FillProcessData(128);
  EXPECT_EQ(Probe->ParamEvents, 2);
  // The last call that carried events is still the second, although a third block has been
  // processed.
  EXPECT_EQ(Probe->LastEventCall, 2);
  EXPECT_EQ(Host.InputEvents().Count, 0);
}

TEST_F(EngineCLAPHostOpen, MIDIBecomesCLAPNoteEvents) {
  OpenPlugin(kavotest::TestCLAPSynthID, false);
  Host.AddMIDIEvent(MIDI(0x93, 60, 0), 0);      // note-on of velocity 0: note-off
  Host.AddMIDIEvent(MIDI(0x82, 0xC1, 64), 1);   // key masked to 7 bits
  Host.AddMIDIEvent(MIDI(0x91, 62, 1), 2);
  Host.AddMIDIEvent(MIDI(0xA1, 62, 127), 3);    // pressure
  Host.AddMIDIEvent(MIDI(0xB1, 7, 100), 4);     // controllers are dropped
  Host.AddMIDIEvent(MIDI(0xE1, 0, 64), 4);
  Host.AddMIDIEvent(MIDI(0x70, 1, 1), 4);       // no status byte
  // The plug-in is not activated, so no block consumes the queue and it can be read here. Four of
  // the seven messages remain.
  const TEngineCLAPHost::TEventList& events = Host.InputEvents();
  ASSERT_EQ(events.Count, 4);
  TCLAPEventNote note{};
  ASSERT_TRUE(events.GetEvent(0, &note));
  EXPECT_EQ(note.Header.Type, CLAPEventNoteOff);
  // CLAP events are read by their stated size: a 16-byte header, 10 bytes of id, port, channel and
  // key, 6 bytes of padding and an 8-byte velocity make 40.
  EXPECT_EQ(note.Header.Size, 40u);
  EXPECT_EQ(note.Channel, 3);
  EXPECT_EQ(note.Key, 60);
  EXPECT_EQ(note.NoteID, -1);
  ASSERT_TRUE(events.GetEvent(1, &note));
  EXPECT_EQ(note.Header.Type, CLAPEventNoteOff);
  EXPECT_EQ(note.Key, 0x41);
  ASSERT_TRUE(events.GetEvent(2, &note));
  EXPECT_EQ(note.Header.Type, CLAPEventNoteOn);
  EXPECT_EQ(note.Header.Time, 2u);
  // Velocity 1 becomes 1 / 127, divided in double precision; a float would miss this exact
  // comparison.
  EXPECT_EQ(note.Velocity, 0.007874015748031496);
  TCLAPEventNoteExpression expression{};
  ASSERT_TRUE(events.GetEvent(3, &expression));
  EXPECT_EQ(expression.Header.Type, CLAPEventNoteExpression);
  EXPECT_EQ(expression.ExpressionID, CLAPNoteExpressionPressure);
  EXPECT_DOUBLE_EQ(expression.Value, 1.0);
  EXPECT_FALSE(events.GetEvent(4, &note));
}

TEST_F(EngineCLAPHostOpen, MIDIDialectPortGetsMIDIEventsAsTheyAre) {
  ASSERT_TRUE(Host.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPMIDISynthID));
  // A time of -1 takes the time stored in the message. The note-on with velocity 0 keeps its
  // status byte here, unlike in the CLAP dialect, where it becomes a note-off.
  Host.AddMIDIEvent(MIDI(0x93, 60, 0), -1);
  Host.AddMIDIEvent(MIDI(0xB1, 7, 100, 9), -1);  // the event's own time
  MIDI sysex(0xF0, 0, 0);
  sysex.Event.SysExData = {0xF0, 0x7E, 0xF7};
  Host.AddMIDIEvent(sysex, 12);
  Host.AddMIDIEvent(MIDI(0xF0, 0, 0), 13);  // no system-exclusive bytes: dropped
  const TEngineCLAPHost::TEventList& events = Host.InputEvents();
  ASSERT_EQ(events.Count, 3);
  TCLAPEventMIDI midi{};
  ASSERT_TRUE(events.GetEvent(0, &midi));
  EXPECT_EQ(midi.Header.Type, CLAPEventMIDI);
  EXPECT_EQ(midi.Header.Size, 24u);
  EXPECT_EQ(midi.Data[0], 0x93);
  EXPECT_EQ(midi.Data[2], 0);
  ASSERT_TRUE(events.GetEvent(1, &midi));
  EXPECT_EQ(midi.Header.Time, 9u);
  EXPECT_EQ(midi.Data[0], 0xB1);
  TCLAPEventMIDISysEx event{};
  ASSERT_TRUE(events.GetEvent(2, &event));
  EXPECT_EQ(event.Header.Type, CLAPEventMIDISysEx);
  ASSERT_EQ(event.Size, 3u);
  EXPECT_EQ(event.Buffer[1], 0x7E);
  EXPECT_NE(event.Buffer, sysex.Event.SysExData.data());  // a copy: the caller may drop its event
}

TEST_F(EngineCLAPHostOpen, EventsAreOrderedAndKeptInsideTheBlock) {
  OpenPlugin(kavotest::TestCLAPMIDISynthID);
  std::vector<float> left(64), right(64);
  Host.ConnectOutputChannel(0, 0, left.data());
  Host.ConnectOutputChannel(0, 1, right.data());
  Host.AddMIDIEvent(MIDI(0x90, 1, 1), 5);
  Host.AddMIDIEvent(MIDI(0x90, 2, 1), 3);
  Host.AddMIDIEvent(MIDI(0x90, 3, 1), 3);   // same time: after the one added before
  Host.AddMIDIEvent(MIDI(0x90, 4, 1), 1000);  // beyond the block: its last frame
  Host.SendEvents();
  Host.FillProcessData(64);
  ASSERT_EQ(Probe->LastEventCount, 4u);
  EXPECT_EQ(std::vector<uint32_t>(Probe->LastEventTimes, Probe->LastEventTimes + 4),
            (std::vector<uint32_t>{3, 3, 5, 63}));
  // The last event delivered is key 4, the one moved from time 1000 to frame 63, so it is kept and
  // not dropped.
  EXPECT_EQ(Probe->LastMIDI[1], 4);
  // The list grows past its first slots and keeps the order of equal times.
  TEngineCLAPHost::TEventList list;
  EXPECT_FALSE(list.AddEvent(nullptr));
  for (uint32_t i = 0; i < 300; ++i) {
    // Times repeat 0, 1, 2 while the key follows i. After sorting, the first two events of time 0
    // must be those of i = 0 and i = 3, which fails if the sort does not keep equal times in
    // order.
    TCLAPEventMIDI midi{{sizeof(TCLAPEventMIDI), i % 3, 0, CLAPEventMIDI, 0}, 0, {0x90, static_cast<uint8_t>(i % 128), 1}};
    ASSERT_TRUE(list.AddEvent(&midi.Header));
  }
  list.Sort();
  ASSERT_EQ(list.Count, 300);
  EXPECT_EQ(list.At(0)->Time, 0u);
  EXPECT_EQ(list.At(299)->Time, 2u);
  TCLAPEventMIDI first{}, second{};
  list.GetEvent(0, &first);
  list.GetEvent(1, &second);
  EXPECT_EQ(first.Data[1], 0);
  EXPECT_EQ(second.Data[1], 3);
}

TEST_F(EngineCLAPHostOpen, BlockLongerThanTheActivatedMaximumGoesInPieces) {
  OpenPlugin(kavotest::TestCLAPEffectID, true, 256);
  TStereoBlock block(1000);
  block.Connect(Host);
  Host.SetParameter(10, 2.0);
  Host.SendEvents();
  Host.FillProcessData(1000);
  // 1000 frames at a maximum of 256 make three full pieces and one of 232.
  EXPECT_EQ(Probe->ProcessCalls, 4);
  EXPECT_EQ(Probe->LargestFrames, 256u);
  EXPECT_EQ(Probe->LastFrames, 1000u - 3 * 256u);
  EXPECT_EQ(Probe->LastEventCall, 1);  // the parameter, at frame 0, in the first piece
  // Every frame was processed, each piece into its own part of the buffers (as late as the
  // plug-in reports).
  constexpr size_t late = kavotest::TestCLAPEffectLatency;
  // These frames lie at the start, on both sides of the piece borders at 256 and 768, and at the
  // very end, where a wrong buffer offset would show. The gain of 2 turns 0.25 into 0.5.
  for (size_t f : {size_t{0}, size_t{255}, size_t{256}, size_t{767}, size_t{768}, 999 - late})
    EXPECT_FLOAT_EQ(block.OutLeft[f + late], 0.5f) << f;
  // An event in a later piece arrives there at its offset within the piece.
  TEngineCLAPHost synth;
  ASSERT_TRUE(synth.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPSynthID));
  TKavoCLAPProbe* probe = TestCLAPProbe(synth.Instance());
  synth.SetBlockSize(256);
  synth.Resume();
  std::vector<float> left(1000), right(1000);
  synth.ConnectOutputChannel(0, 0, left.data());
  synth.AddMIDIEvent(MIDI(0x90, 69, 127), 600);
  synth.FillProcessData(1000);
  EXPECT_EQ(probe->LastEventCall, 3);
  // Frame 600 falls into the third piece, which covers 512 to 767, so the plug-in sees the note at
  // 88. The output must be silent up to frame 599.
  EXPECT_EQ(probe->LastEventTimes[0], 600u - 512u);
  EXPECT_EQ(left[599], 0.0f);
  EXPECT_GT(*std::max_element(left.begin() + 600, left.end()), 0.5f);
}

TEST_F(EngineCLAPHostOpen, TransportCarriesTempoAndPlaying) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  // A tempo of 0 is replaced by 125, and the tempo flag is still set. Playing adds 16 to the
  // flags, which gives the 17 below.
  Host.SetTransport(0.0, false);
  EXPECT_EQ(Host.TransportEvent().Header.Type, CLAPEventTransport);
  EXPECT_EQ(Host.TransportEvent().Header.Size, 104u);
  EXPECT_DOUBLE_EQ(Host.TransportEvent().Tempo, 125.0);
  EXPECT_EQ(Host.TransportEvent().Flags, 1u);
  Host.SetTransport(140.5, true);
  TStereoBlock block(32);
  block.Connect(Host);
  Host.FillProcessData(32);
  EXPECT_EQ(Probe->LastTransportFlags, 17u);
  EXPECT_DOUBLE_EQ(Probe->LastTempo, 140.5);
}

TEST_F(EngineCLAPHostOpen, UnconnectedChannelsGetSilenceAndScratch) {
  OpenPlugin(kavotest::TestCLAPEffectID, true, 64);
  std::vector<float> left(64, 1.0f), out(64, 9.0f);
  // Only the left input and output are connected. The plug-in still has to be processed, and the
  // connected channel must come through at its default gain of 1; the 9.0 it starts with shows
  // that it was written.
  Host.ConnectInputChannel(0, 0, left.data());
  Host.ConnectOutputChannel(0, 0, out.data());
  Host.FillProcessData(64);
  EXPECT_EQ(Probe->ProcessCalls, 1);
  EXPECT_FLOAT_EQ(out[63], 1.0f);
}

// --- State, latency, timers, main-thread requests ------------------------------------------------

TEST_F(EngineCLAPHostOpen, StateSavedLoadedAndSavedAgainIsIdentical) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  TStereoBlock block(16);
  block.Connect(Host);
  Host.SetParameter(10, 0.75);
  // The parameter reaches the plug-in with a block, so one is processed before its state is saved.
  Host.FillProcessData(16);
  TKavoStream saved;
  Host.SaveState(saved);
  EXPECT_EQ(saved.GetString(), "gain=0.750000");  // the plug-in's own bytes, no header
  TEngineCLAPHost other;
  ASSERT_TRUE(other.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPEffectID));
  saved.Seek(7);  // loading starts at the stream's start wherever it stands
  other.LoadState(saved);
  EXPECT_DOUBLE_EQ(other.GetParameter(10), 0.75);
  TKavoStream again;
  other.SaveState(again);
  EXPECT_EQ(again.GetString(), saved.GetString());
  // Asked for on another thread, the load waits for the main thread's next idle pass.
  TKavoStream changed;
  changed.SetString("gain=0.250000");
  // Written by the loader thread and polled by this one, so it must be atomic.
  std::atomic<bool> loaded{false};
  std::thread loader([&] {
    other.LoadState(changed);
    loaded = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The load is carried out on this thread, so Idle has to be called before the join; joining
  // first would leave no one to run it. The deadline ends the polling if the load does not finish.
  while (!loaded && std::chrono::steady_clock::now() < deadline) {
    other.Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  loader.join();
  EXPECT_DOUBLE_EQ(other.GetParameter(10), 0.25);
}

TEST_F(EngineCLAPHostOpen, LatencyIsReadAgainWhenThePluginSaysItChanged) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  // The latency read at activation already counts as new, and the flag is down again once it has
  // been taken.
  EXPECT_TRUE(Host.CheckNewLatency());
  EXPECT_EQ(Host.GetLatencySamples(), 32);
  EXPECT_FALSE(Host.CheckNewLatency());
  Probe->Latency = 48;  // without telling the host
  // The host answers with the value it holds and does not ask the plug-in each time; the plug-in
  // has to report a change before 48 or 64 can appear.
  EXPECT_EQ(Host.GetLatencySamples(), 32);
  Probe->ReportLatency(Probe, 64);
  EXPECT_TRUE(Host.CheckNewLatency());
  EXPECT_EQ(Host.GetLatencySamples(), 64);
}

TEST_F(EngineCLAPHostOpen, TimersFireOncePerIdlePass) {
  uint64_t now = 1000;
  // Replaces the clock before the plug-in is opened, so timer passes depend on the value set here
  // and not on real time.
  Host.Tick = [&now] { return now; };
  OpenPlugin(kavotest::TestCLAPEffectID);  // activation registers a 10 ms timer
  ASSERT_EQ(Host.TimerCount, 1);
  const auto* timers = HostTable<TCLAPHostTimerSupport>(CLAPExtTimerSupport);
  uint32_t id = 0;
  // A period of 0 and a missing place for the ID are both refused.
  EXPECT_FALSE(timers->RegisterTimer(Probe->Host, 0, &id));
  EXPECT_FALSE(timers->RegisterTimer(Probe->Host, 10, nullptr));
  Host.Idle();  // the first pass only notes the time
  EXPECT_EQ(Probe->TimerFires, 0);
  struct TPass {
    uint64_t Now;
    int32_t Fires;  // in total after the pass
  };
  // The period is 10 ms. The pass at 1040 comes 30 ms after the last firing and still fires once;
  // 1045 is too early and 1050 is due again. After the long gap to 80000 nothing fires: the pass
  // notes the time afresh, and the next firing comes at 80010.
  for (const TPass pass : {TPass{1010, 1}, TPass{1040, 2}, TPass{1045, 2}, TPass{1050, 3}, TPass{1050, 3},
                           TPass{80000, 3}, TPass{80009, 3}, TPass{80010, 4}}) {
    now = pass.Now;
    Host.Idle();
    EXPECT_EQ(Probe->TimerFires, pass.Fires) << pass.Now;
  }
  EXPECT_EQ(Probe->LastTimerID, 1u);
  Host.Suspend();  // the plug-in unregisters its timer
  EXPECT_EQ(Host.TimerCount, 0);
  now += 100;
  Host.Idle();
  EXPECT_EQ(Probe->TimerFires, 4);
}

TEST_F(EngineCLAPHostOpen, MainThreadCallbackAskedForElsewhereRunsAtTheNextIdle) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  // The request comes from another thread, so it may only be noted there; the plug-in's callback
  // belongs to the main thread and runs in Idle. The second Idle shows that a request is used up
  // by one call.
  Probe->RequestCallbackFromThread(Probe);
  EXPECT_EQ(Probe->MainThreadCallbacks, 0);
  Host.Idle();
  EXPECT_EQ(Probe->MainThreadCallbacks, 1);
  Host.Idle();
  EXPECT_EQ(Probe->MainThreadCallbacks, 1);
  Probe->Host->RequestCallback(Probe->Host);  // on the main thread: at once
  EXPECT_EQ(Probe->MainThreadCallbacks, 2);
}

// --- Editor window ------------------------------------------------------------------------------

namespace FakeWindows {
// Kept outside the fixture so that hooks without captures can reach it. SetUp resets the counters
// and CloseAsked; title and size hold the last values written.
int32_t Opened = 0;
int32_t Closed = 0;
bool CloseAsked = false;
std::string Title;
int32_t Width = 0, Height = 0;
}  // namespace FakeWindows

class EngineCLAPHostEditor : public EngineCLAPHostOpen {
protected:
  void SetUp() override {
    using namespace EnginePluginWindow;
    FakeWindows::Opened = FakeWindows::Closed = 0;
    FakeWindows::CloseAsked = false;
    // The hooks are in place before a test opens its plug-in, because whether there is an editor
    // is decided during Open from the window kind.
    KindHook = [] { return pwkX11; };
    OpenHook = [](const std::string& Title, int32_t Width, int32_t Height) {
      FakeWindows::Title = Title;
      FakeWindows::Width = Width;
      FakeWindows::Height = Height;
      ++FakeWindows::Opened;
      return int32_t{7};
    };
    // Counts only closes of window 7, the one OpenHook hands out, so closing a wrong window would
    // leave the count too low.
    CloseHook = [](int32_t Window) { FakeWindows::Closed += Window == 7; };
    NativeHandleHook = [](int32_t) { return uint64_t{0x1234567890ABCDEF}; };
    IsClosedHook = [](int32_t) { return FakeWindows::CloseAsked; };
    SetSizeHook = [](int32_t, int32_t Width, int32_t Height) {
      FakeWindows::Width = Width;
      FakeWindows::Height = Height;
    };
  }
  void TearDown() override {
    // Closes the host while the hooks are still set, so an editor left open ends in the fake
    // window functions.
    Host.Close();
    kavotest::ClearPluginWindowHooks();
  }
};

TEST_F(EngineCLAPHostEditor, OpensInAWindowAndClosesWhenTheUserAsks) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  ASSERT_TRUE(Host.HasEditor);
  ASSERT_TRUE(Host.EditOpen());
  EXPECT_EQ(Host.Window, 7);
  EXPECT_EQ(FakeWindows::Title, "CLAP - Kavo Test - Kavo Effect 1.2.3");
  EXPECT_EQ(FakeWindows::Width, 300);
  EXPECT_EQ(FakeWindows::Height, 200);
  EXPECT_EQ(Probe->GUIParentX11, 0x90ABCDEFul);  // X11 windows are 32-bit ids
  EXPECT_TRUE(Probe->GUIShown);
  // Opening again succeeds and keeps the window that is there.
  EXPECT_TRUE(Host.EditOpen());  // no second window
  EXPECT_EQ(FakeWindows::Opened, 1);
  Host.Idle();
  EXPECT_EQ(Host.Window, 7);
  // Closing by the user is polled: the next Idle sees the flag, destroys the plug-in's editor and
  // closes the window.
  FakeWindows::CloseAsked = true;
  Host.Idle();
  EXPECT_EQ(Host.Window, 0);
  EXPECT_EQ(FakeWindows::Closed, 1);
  EXPECT_EQ(Probe->GUIDestroys, 1);
}

TEST_F(EngineCLAPHostEditor, PluginResizesAndClosesItsOwnEditor) {
  OpenPlugin(kavotest::TestCLAPEffectID);
  const auto* gui = HostTable<TCLAPHostGUI>(CLAPExtGUI);
  EXPECT_FALSE(gui->RequestResize(Probe->Host, 640, 480));  // no window yet
  ASSERT_TRUE(Host.EditOpen());
  EXPECT_TRUE(gui->RequestResize(Probe->Host, 640, 480));
  EXPECT_EQ(FakeWindows::Width, 640);
  EXPECT_EQ(FakeWindows::Height, 480);
  EXPECT_FALSE(gui->RequestShow(Probe->Host));
  gui->Closed(Probe->Host, false);  // only hidden: stays
  EXPECT_EQ(Host.Window, 7);
  // When the plug-in reports its editor as destroyed, the host finishes the job: it calls the
  // plug-in's destroy once and closes its own window.
  gui->Closed(Probe->Host, true);
  EXPECT_EQ(Host.Window, 0);
  EXPECT_EQ(FakeWindows::Closed, 1);
  EXPECT_EQ(Probe->GUIDestroys, 1);
}

TEST_F(EngineCLAPHostEditor, NoEditorWithoutAWindowKind) {
  EnginePluginWindow::KindHook = [] { return EnginePluginWindow::pwkNone; };
  OpenPlugin(kavotest::TestCLAPEffectID);
  EXPECT_FALSE(Host.HasEditor);
  EXPECT_FALSE(Host.EditOpen());
  EXPECT_EQ(FakeWindows::Opened, 0);
  // Without a window kind the plug-in's editor is not created even for a trial.
  EXPECT_EQ(Probe->GUICreates, 0);
}

TEST(EngineCLAPHostEditorTitle, JoinsTheDescriptorTexts) {
  // A text of spaces counts as empty, and without vendor and name the title falls back to Unknown.
  // The version follows the name, so it is left out when the name is missing.
  EXPECT_EQ(CLAPEditorTitle("", " ", "1.0"), "CLAP - Unknown");
  EXPECT_EQ(CLAPEditorTitle("Vendor", "Name", ""), "CLAP - Vendor - Name");
  EXPECT_EQ(CLAPEditorTitle("Vendor", "", "2"), "CLAP - Vendor");
  EXPECT_EQ(CLAPEditorTitle("", "Name", "2"), "CLAP - Name 2");
}

TEST(EngineCLAPHostClose, ActivatedPluginIsStoppedAndDeactivatedBeforeItIsDestroyed) {
  // A second instance keeps the library loaded, so its record of the destroyed plug-in stays.
  TEngineCLAPHost keeper;
  ASSERT_TRUE(keeper.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPSynthID));
  // A handle of the test's own, used to look up the function that returns the record of the last
  // destroyed plug-in; it is closed at the end.
  const uintptr_t library = Platform::DynamicLibraryOpen(TestCLAPPlugin("Kavo"));
  ASSERT_NE(library, 0u);
  const auto lastDestroyed = reinterpret_cast<const TKavoCLAPProbe* (*)()>(
      Platform::DynamicLibrarySymbol(library, "kavo_test_clap_last_destroyed"));
  ASSERT_NE(lastDestroyed, nullptr);
  TEngineCLAPHost host;
  ASSERT_TRUE(host.Open(TestCLAPPlugin("Kavo"), kavotest::TestCLAPEffectID));
  host.Resume();
  host.Close();
  EXPECT_FALSE(host.Active);
  EXPECT_EQ(host.Instance(), nullptr);
  EXPECT_EQ(host.ParameterInformations.size(), 0u);
  // CLAP asks for processing to stop and the plug-in to be deactivated before it is destroyed.
  // Close has to do both itself, as the test does not suspend first.
  EXPECT_EQ(lastDestroyed()->StopProcessingCalls, 1);
  EXPECT_EQ(lastDestroyed()->Deactivations, 1);
  Platform::DynamicLibraryClose(library);
}

}  // namespace EngineCLAPHostTestUnit
