#include "Engine/Plugins/EngineVST3Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EngineVST3HostObjects.h"
#include "KavoUtils/KavoStream.h"
#include "PluginBlocks.h"
#include "TestSupport.h"
#include "TestVST3Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace EngineVST3HostTestUnit {

using namespace VST3;
using kavotest::TestVST3Library;

using EngineVST3Host::VST3PresetClassID;

TEST(EngineVST3HostInterfaces, IdentifiersReadInTextOrderAndRecordsHaveTheirPublishedSizes) {
  // The published identifiers as their texts read, most significant digit first.
  struct TCase {
    TInterface Which;
    const char* Hex;
  };
  for (const TCase& test : {TCase{iFUnknown, "0000000000000000C000000000000046"},
                            TCase{iComponentHandler, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
                            TCase{iComponent, "E831FF31F2D54301928EBBEE25697802"},
                            TCase{iAudioProcessor, "42043F99B7DA453CA569E79D9AAEC33D"},
                            TCase{iEditController, "DCD7BBE37742448DA874AACC979C759E"},
                            TCase{iPluginFactory, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
                            TCase{iBStream, "C3BF6EA2309947529B6BF9901EE33E9B"},
                            TCase{iPlugView, "5BC32507D06049EAA6151B522B755B29"},
                            TCase{iHostApplication, "58E595CCDB2D49698B6AAF8C36A664E5"},
                            TCase{iMessage, "936F033BC6C047DBBB0882F813C1E613"},
                            TCase{iAttributeList, "1E5F0AEBCC7F4533A254401138AD5EE4"}}) {
    SCOPED_TRACE(InterfaceTable[test.Which].Name);
    EXPECT_EQ(VST3PresetClassID(EngineVST3Host::IID(test.Which)), test.Hex);
  }
  // Every identifier is distinct, so no request is answered with the wrong interface.
  for (int a = 0; a < InterfaceCount; ++a)
    for (int b = a + 1; b < InterfaceCount; ++b)
      EXPECT_FALSE(EngineVST3Host::SameUID(EngineVST3Host::IID(TInterface(a)), EngineVST3Host::IID(TInterface(b))))
          << InterfaceTable[a].Name << " " << InterfaceTable[b].Name;

  // The swap turns a record's bytes into text order and back.
  uint8_t id[16] = {0xA3, 0xBE, 0xA0, 0x93, 0xD0, 0x0B, 0xDB, 0x45, 0x8E, 0x89, 0x0B, 0x0C, 0xC1, 0xE4, 0x6A, 0xC6};
  EngineVST3Host::SwapVST3UID(id);
  EXPECT_EQ(VST3PresetClassID(id), "93A0BEA30BD045DB8E890B0CC1E46AC6");

  struct TSize {
    const char* Name;
    size_t Actual, Published;
  };
  for (const TSize& size : {TSize{"PFactoryInfo", sizeof(PFactoryInfo), 452}, TSize{"PClassInfo", sizeof(PClassInfo), 116},
                            TSize{"PClassInfo2", sizeof(PClassInfo2), 440}, TSize{"PClassInfoW", sizeof(PClassInfoW), 696},
                            TSize{"Event", sizeof(Event), 48}, TSize{"ProcessContext", sizeof(ProcessContext), 112},
                            TSize{"ParameterInfo", sizeof(ParameterInfo), 792}, TSize{"BusInfo", sizeof(BusInfo), 276},
                            TSize{"AudioBusBuffers", sizeof(AudioBusBuffers), 24},
                            TSize{"ProcessSetup", sizeof(ProcessSetup), 24}, TSize{"ViewRect", sizeof(ViewRect), 16},
                            TSize{"EditParameter", sizeof(TEngineVST3Host::THostContext::TEditParameter), 24},
                            TSize{"ValuePoint", sizeof(TEngineVST3Host::TParamValueQueue::TPoint), 16}})
    EXPECT_EQ(size.Actual, size.Published) << size.Name;
}

TEST(EngineVST3HostInterfaces, ClassIdentifierTexts) {
  const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(EngineVST3Host::VST3ClassIdent(id), "{04030201-0605-0807-090A-0B0C0D0E0F10}");
  EXPECT_EQ(EngineVST3Host::VST3PresetClassID(id), "0102030405060708090A0B0C0D0E0F10");
}

// --- Host-side objects -------------------------------------------------------------------------

TEST(EngineVST3HostObjects, EventsAreSortedByOffsetKeepingTheOrderOfEqualOnes) {
  EngineVST3Host::TRef<TEngineVST3Host::TEventList> list(new TEngineVST3Host::TEventList());
  int16_t pitch = 60;
  for (int32_t offset : {10, 5, 5, 0}) {
    Event e{};
    e.sampleOffset = offset;
    e.noteOn.pitch = pitch++;
    EXPECT_EQ(list->addEvent(e), kResultOk);
  }
  ASSERT_EQ(list->getEventCount(), 4);
  const int32_t offsets[4] = {0, 5, 5, 10};
  const int16_t pitches[4] = {63, 61, 62, 60};
  for (int32_t i = 0; i < 4; ++i) {
    Event e{};
    ASSERT_EQ(list->getEvent(i, e), kResultOk);
    EXPECT_EQ(e.sampleOffset, offsets[i]);
    EXPECT_EQ(e.noteOn.pitch, pitches[i]);
  }
  Event e{};
  EXPECT_EQ(list->getEvent(4, e), kResultFalse);
  EXPECT_EQ(list->getEvent(-1, e), kResultFalse);
  // Growing past the first capacity keeps the order.
  for (int32_t i = 0; i < 200; ++i) {
    e.sampleOffset = (i * 37) % 101;
    list->addEvent(e);
  }
  for (int32_t i = 1; i < list->getEventCount(); ++i) {
    Event a{}, b{};
    list->getEvent(i - 1, a);
    list->getEvent(i, b);
    EXPECT_LE(a.sampleOffset, b.sampleOffset);
  }
}

TEST(EngineVST3HostObjects, ParameterPointsAndQueues) {
  EngineVST3Host::TRef<TEngineVST3Host::TParameterChanges> changes(new TEngineVST3Host::TParameterChanges());
  int32_t index = -1;
  IParamValueQueue* queue = changes->addParameterData(7, index);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(index, 0);
  queue->addPoint(0, 0.1, index);
  queue->addPoint(64, 0.2, index);
  queue->addPoint(64, 0.3, index);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(queue->getPointCount(), 2);
  queue->addPoint(32, 0.4, index);
  EXPECT_EQ(index, 1);
  int32_t offset = 0;
  double value = 0;
  const double expected[3][2] = {{0, 0.1}, {32, 0.4}, {64, 0.3}};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(queue->getPoint(i, offset, value), kResultOk);
    EXPECT_EQ(offset, expected[i][0]);
    EXPECT_DOUBLE_EQ(value, expected[i][1]);
  }
  EXPECT_EQ(queue->getPoint(3, offset, value), kResultFalse);

  // The same ID finds the same queue; IDs beyond the index table are searched; negative ones refused.
  EXPECT_EQ(changes->addParameterData(7, index), queue);
  IParamValueQueue* far = changes->addParameterData(2000, index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(changes->addParameterData(2000, index), far);
  EXPECT_EQ(changes->addParameterData(static_cast<ParamID>(-5), index), nullptr);
  EXPECT_EQ(changes->getParameterCount(), 2);
  EXPECT_EQ(changes->getParameterData(2), nullptr);

  // After a clear the second entry of the last block comes back as entry 0, empty.
  changes->Clear();
  EXPECT_EQ(changes->getParameterCount(), 0);
  IParamValueQueue* again = changes->addParameterData(2000, index);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(again->getPointCount(), 0);
  EXPECT_EQ(again->getParameterId(), 2000u);
  // A stale index slot of the old generation is not believed.
  changes->addParameterData(7, index);
  EXPECT_EQ(index, 1);
}

TEST(EngineVST3HostObjects, StreamWrapperAnswers) {
  EngineVST3Host::TRef<TEngineVST3Host::TBStreamWrapper> stream(new TEngineVST3Host::TBStreamWrapper());
  int32_t count = -1;
  char bytes[4] = {'a', 'b', 'c', 'd'};
  // Nothing to write and the end of the stream are no errors: the call succeeds with no bytes
  // (plug-ins read their state in pieces until a read gives none). A missing buffer is one.
  EXPECT_EQ(stream->write(bytes, 0, &count), kResultOk);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream->write(nullptr, 4, &count), kInvalidArgument);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream->write(bytes, 4, &count), kResultOk);
  EXPECT_EQ(count, 4);
  count = -1;
  EXPECT_EQ(stream->read(bytes, 4, &count), kResultOk);  // at the end
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream->read(nullptr, 4, &count), kInvalidArgument);
  int64_t position = -1;
  EXPECT_EQ(stream->seek(-3, kIBSeekEnd, &position), kResultOk);
  EXPECT_EQ(position, 1);
  char got[8] = {};
  EXPECT_EQ(stream->read(got, 8, &count), kResultOk);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(got, "bcd");
  EXPECT_EQ(stream->tell(nullptr), kResultFalse);
}

struct TCountingTimer final : ITimerHandler {
  tresult queryInterface(const TUID, void**) override { return kNoInterface; }
  uint32_t addRef() override { return ++References; }
  uint32_t release() override { return --References; }
  void onTimer() override { ++Fired; }
  int32_t References = 1;
  int32_t Fired = 0;
};

TEST(EngineVST3HostObjects, HostContextRunLoopAndRestartRequests) {
  TEngineVST3Host host;
  TEngineVST3Host::THostContext& context = *host.HostContext;
  TCountingTimer timer;
  EXPECT_EQ(context.registerTimer(nullptr, 5), kResultFalse);
  EXPECT_EQ(context.registerTimer(&timer, 0), kResultOk);
  EXPECT_EQ(context.registerTimer(&timer, 50), kResultOk);  // keeps its interval of 1 ms
  EXPECT_EQ(timer.References, 2);
  context.RunLoopIdle(1000);  // the first pass only sets the base tick
  EXPECT_EQ(timer.Fired, 0);
  context.RunLoopIdle(1001);
  context.RunLoopIdle(1005);
  EXPECT_EQ(timer.Fired, 2);
  context.RunLoopIdle(1005);  // no time passed
  context.RunLoopIdle(71005);  // a pause of 70 s does not advance the timers
  EXPECT_EQ(timer.Fired, 2);
  EXPECT_EQ(context.unregisterTimer(&timer), kResultOk);
  EXPECT_EQ(context.unregisterTimer(&timer), kResultFalse);
  EXPECT_EQ(timer.References, 1);

  EXPECT_EQ(context.restartComponent(kReloadComponent), kResultFalse);
  EXPECT_FALSE(host.CheckNewIOConfiguration());
  EXPECT_EQ(context.restartComponent(kParamTitlesChanged), kResultOk);
  EXPECT_EQ(context.restartComponent(kIoChanged | kLatencyChanged), kResultOk);
  EXPECT_TRUE(host.CheckNewIOConfiguration());
  EXPECT_TRUE(host.CheckNewLatency());
  host.UpdateLatency();
  EXPECT_FALSE(host.CheckNewLatency());
  // Plug-ins find the component handler and the run loop through the context.
  void* found = nullptr;
  ASSERT_EQ(context.queryInterface(EngineVST3Host::IID(iRunLoop), &found), kResultOk);
  EXPECT_EQ(found, static_cast<IRunLoop*>(&context));
  static_cast<IRunLoop*>(found)->release();
  EXPECT_EQ(context.queryInterface(EngineVST3Host::IID(iEditController), &found), kNoInterface);
}

// --- Scan and open -----------------------------------------------------------------------------

TEST(EngineVST3HostScan, TheTestBundleScansToItsAudioClasses) {
  kavotest::TVST3ProbeHolder probe;
  ASSERT_NE(probe.Probe, nullptr);
  const TEngineVST3Host::TPluginClasses classes = TEngineVST3Host::Scan(TestVST3Library("Kavo"));
  ASSERT_EQ(classes.size(), 2u);  // the controller class is not an audio class
  EXPECT_EQ(EngineVST3Host::VST3ClassIdent(classes[0].ClassID), kavotest::TestVST3GainIdent);
  EXPECT_EQ(classes[0].Name, "Kavo Gain");
  EXPECT_EQ(classes[0].Vendor, "Kavo Test Works");
  EXPECT_EQ(classes[0].Version, "1.2.3");
  EXPECT_EQ(classes[0].Category, "Audio Module Class");
  EXPECT_EQ(classes[0].SubCategories, (std::vector<std::string>{"Fx", "Delay"}));
  EXPECT_EQ(classes[0].CountAudioInChannels, 4);  // main and side chain
  EXPECT_EQ(classes[0].CountAudioOutChannels, 2);
  EXPECT_FALSE(classes[0].CanReceiveEvents);
  EXPECT_EQ(EngineVST3Host::VST3ClassIdent(classes[1].ClassID), kavotest::TestVST3SynthIdent);
  EXPECT_EQ(classes[1].SubCategories, (std::vector<std::string>{"Fx", "Instrument"}));
  EXPECT_EQ(classes[1].CountAudioInChannels, 0);
  EXPECT_TRUE(classes[1].CanReceiveEvents);
  // Nothing holds the library after the scan: it was let go, with its exit called once.
  EXPECT_EQ(TEngineVST3Host::LoadedLibraryCount(), 0);
  EXPECT_EQ(probe->ModuleEntries, 1);
  EXPECT_EQ(probe->ModuleExits, 1);
  EXPECT_EQ(probe->LiveObjects, 0);
}

TEST(EngineVST3HostScan, HostileBundlesAreRefused) {
  for (const char* kind : {"NoFactory", "NoClasses", "BadClassInfo", "EntryRefuses", "Missing"}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(TEngineVST3Host::Scan(TestVST3Library(kind)).empty());
    TEngineVST3Host host;
    EXPECT_FALSE(host.Open(TestVST3Library(kind), kavotest::TestVST3GainCID));
    EXPECT_EQ(TEngineVST3Host::LoadedLibraryCount(), 0);
  }
  // Absurd counts are bounded: the class opens with its buses cut to what a bus can carry.
  kavotest::TVST3ProbeHolder probe("WrongSizes");
  TEngineVST3Host host;
  ASSERT_TRUE(host.Open(TestVST3Library("WrongSizes"), kavotest::TestVST3GainCID));
  EXPECT_EQ(host.CountAudioOutChannels, 64);
  EXPECT_EQ(host.CountParameters, 2);
  kavotest::TChannelBlock in(2, 64), out(2, 64, 0.0f);
  host.PrepareBuffer32(in.Pointers.data(), 2, out.Pointers.data(), 2);
  host.FillProcessData(64);
  EXPECT_EQ(probe->Violations, 0);
}

// The end of the library list (engine shut-down) frees only the libraries no open plug-in holds:
// a held one stays loaded for its instance, which frees it with its last release.
TEST(EngineVST3HostScan, EndOfTheLibraryListLeavesHeldLibrariesToTheirInstances) {
  kavotest::TVST3ProbeHolder probe;
  TEngineVST3Host host;
  ASSERT_TRUE(host.Open(TestVST3Library("Kavo"), kavotest::TestVST3GainCID));
  EngineVST3Host::FinalizePluginLibraryManagement();
  EXPECT_EQ(TEngineVST3Host::LoadedLibraryCount(), 0);
  EXPECT_EQ(host.Library->RefCount, 1);
  EXPECT_EQ(probe->ModuleExits, 0) << "the library of an open plug-in was let go";
  host.Close();  // frees the library; no list to leave
  EXPECT_EQ(probe->ModuleExits, 1);
  EXPECT_EQ(probe->LiveObjects, 0);
  EngineVST3Host::InitializePluginLibraryManagement();
  EXPECT_EQ(TEngineVST3Host::Scan(TestVST3Library("Kavo")).size(), 2u);
}

class EngineVST3HostOpen : public ::testing::Test {
protected:
  void Open(const unsigned char* ClassID) {
    ASSERT_NE(Probe.Probe, nullptr);
    ASSERT_TRUE(Host.Open(TestVST3Library("Kavo"), ClassID));
  }
  void Block(int32_t Frames = 256) {
    In = std::make_unique<kavotest::TChannelBlock>(2, Frames);
    Out = std::make_unique<kavotest::TChannelBlock>(2, Frames, 0.0f);
    Host.SetTransport(140.0, true);
    Host.PrepareBuffer32(In->Pointers.data(), 2, Out->Pointers.data(), 2);
    Host.FillProcessData(Frames);
  }
  void MIDI(uint8_t Status, uint8_t Data1, uint8_t Data2, int32_t Time) {
    const kavotest::TMIDIMessage message(Status, Data1, Data2, Time);
    Host.AddMIDIEvent(&message.Event);
  }
  kavotest::TVST3ProbeHolder Probe;
  TEngineVST3Host Host;
  std::unique_ptr<kavotest::TChannelBlock> In, Out;
};

// The set-up follows the standard's order: the component is initialised before anything else is
// asked of it (its I/O mode included), the controller is initialised and connected, takes the
// component's state (read in pieces to the end of the stream, whose end is no error), and only
// then come the bus arrangements, setupProcessing, setActive and setProcessing.
TEST_F(EngineVST3HostOpen, SetsUpInTheStandardsOrder) {
  Open(kavotest::TestVST3GainCID);
  EXPECT_STREQ(Probe->SetupLog, "imncSbpar");
  EXPECT_EQ(Probe->StateReadRefusals, 0);
  EXPECT_DOUBLE_EQ(Host.GetParameter(10), 0.5);
}

TEST_F(EngineVST3HostOpen, OpenAndCloseBalanceInitialisation) {
  Open(kavotest::TestVST3GainCID);
  EXPECT_TRUE(Host.Active);
  EXPECT_FALSE(Host.SingleComponent);
  EXPECT_EQ(Probe->ComponentInitializes, 1);
  EXPECT_EQ(Probe->ControllerInitializes, 1);
  EXPECT_EQ(Probe->Connects, 2);
  EXPECT_EQ(Probe->Activations, 1);
  EXPECT_EQ(Probe->ProcessingStarts, 1);
  EXPECT_EQ(Probe->IoMode, kAdvanced);
  EXPECT_TRUE(Probe->ContextAnswersComponentHandler);
  EXPECT_STREQ(Probe->HostName, "KavoTracker");
  // The processor's message, made by the host, reached the controller with its attributes; a text
  // read into a short buffer is cut and terminated.
  EXPECT_EQ(Probe->MessagesReceived, 1);
  EXPECT_STREQ(Probe->MessageID, "kavo.hello");
  EXPECT_DOUBLE_EQ(Probe->MessageGain, 0.5);
  EXPECT_STREQ(Probe->MessageWho, "process");
  EXPECT_EQ(Probe->MessageBlobSize, 5);
  EXPECT_EQ(Probe->StateLog, std::string("S"));  // the component's state went to the controller
  EXPECT_EQ(Host.ProductName, "Kavo Gain");
  EXPECT_EQ(Host.VendorName, "Kavo Test Works");
  EXPECT_EQ(Host.SampleRate, EngineCLAPHost::CLAPPluginInitializationSampleRate);
  EXPECT_EQ(Probe->SetupMaxSamples, 512);
  EXPECT_EQ(Host.GetLatencySamples(), 16);
  EXPECT_TRUE(Host.HasEditor);
  EXPECT_EQ(Probe->ViewsAlive, 0);  // the probe's view was released again
  Host.Close();
  EXPECT_FALSE(Host.Active);
  EXPECT_EQ(Probe->ComponentTerminates, 1);
  EXPECT_EQ(Probe->ControllerTerminates, 1);
  EXPECT_EQ(Probe->Disconnects, 2);
  EXPECT_EQ(Probe->Deactivations, 1);
  EXPECT_EQ(Probe->ProcessingStops, 1);
  EXPECT_EQ(Probe->LiveObjects, 0);
  EXPECT_EQ(Probe->ModuleExits, 1);
  EXPECT_EQ(TEngineVST3Host::LoadedLibraryCount(), 0);
  Host.Close();  // a second close calls nothing
  EXPECT_EQ(Probe->ComponentTerminates, 1);
}

TEST(EngineVST3HostOpenAdvisory, APluginThatRefusesEveryIoModeStillOpensAndProcesses) {
  kavotest::TVST3ProbeHolder probe("IoModeRefused");
  ASSERT_NE(probe.Probe, nullptr);
  {
    TEngineVST3Host host;
    ASSERT_TRUE(host.Open(TestVST3Library("IoModeRefused"), kavotest::TestVST3GainCID));
    EXPECT_EQ(probe->IoMode, kSimple);  // asked for advanced, then simple; both refused
    EXPECT_TRUE(host.Active);
    kavotest::TChannelBlock in(2, 64), out(2, 64, 0.0f);
    host.PrepareBuffer32(in.Pointers.data(), 2, out.Pointers.data(), 2);
    host.FillProcessData(64);
    EXPECT_EQ(probe->ProcessCalls, 1);
    EXPECT_FLOAT_EQ(out.Data[1][kavotest::TestVST3GainLatency + 10], 0.5f);
  }
  EXPECT_EQ(probe->ComponentTerminates, 1);
  EXPECT_EQ(probe->LiveObjects, 0);
  EXPECT_EQ(TEngineVST3Host::Scan(TestVST3Library("IoModeRefused")).size(), 2u);
}

TEST(EngineVST3HostObjects, HostMadeMessagesAndAttributeLists) {
  TEngineVST3Host host;
  IHostApplication* application = nullptr;
  ASSERT_EQ(host.HostContextRef->queryInterface(EngineVST3Host::IID(iHostApplication),
                                                reinterpret_cast<void**>(&application)),
            kResultOk);
  TUID messageID, listID, componentID;
  std::memcpy(messageID, EngineVST3Host::IID(iMessage), 16);
  std::memcpy(listID, EngineVST3Host::IID(iAttributeList), 16);
  std::memcpy(componentID, EngineVST3Host::IID(iComponent), 16);
  void* made = reinterpret_cast<void*>(1);
  // Only messages and attribute lists are made, and only as what they are.
  EXPECT_EQ(application->createInstance(componentID, componentID, &made), kResultFalse);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(application->createInstance(messageID, listID, &made), kNoInterface);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(application->createInstance(listID, listID, &made), kResultOk);
  EngineVST3Host::TRef<IAttributeList> list(static_cast<IAttributeList*>(made));
  int64_t number = 0;
  double real = 0.0;
  EXPECT_EQ(list->getInt("n", number), kResultFalse);
  EXPECT_EQ(list->setInt("n", -7), kResultOk);
  EXPECT_EQ(list->getFloat("n", real), kResultFalse);  // a name holds one kind
  EXPECT_EQ(list->getInt("n", number), kResultOk);
  EXPECT_EQ(number, -7);
  EXPECT_EQ(list->setFloat("n", 2.5), kResultOk);  // set again: the new kind replaces the old
  EXPECT_EQ(list->getInt("n", number), kResultFalse);
  EXPECT_EQ(list->getFloat("n", real), kResultOk);
  EXPECT_DOUBLE_EQ(real, 2.5);
  EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);
  char16 text[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(list->setString("t", u"abcdef"), kResultOk);
  EXPECT_EQ(list->getString("t", text, 0), kResultFalse);
  EXPECT_EQ(list->getString("t", text, sizeof text), kResultOk);
  EXPECT_EQ(std::u16string(text), u"abc");
  const uint8_t bytes[3] = {9, 8, 7};
  const void* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(list->setBinary("b", bytes, 3), kResultOk);
  EXPECT_EQ(list->setBinary("z", nullptr, 4), kInvalidArgument);
  ASSERT_EQ(list->getBinary("b", data, size), kResultOk);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, bytes, 3), 0);

  ASSERT_EQ(application->createInstance(messageID, messageID, &made), kResultOk);
  EngineVST3Host::TRef<IMessage> message(static_cast<IMessage*>(made));
  EXPECT_EQ(message->getMessageID(), nullptr);
  message->setMessageID("hello");
  EXPECT_STREQ(message->getMessageID(), "hello");
  ASSERT_NE(message->getAttributes(), nullptr);
  EXPECT_EQ(message->getAttributes()->setInt("k", 1), kResultOk);
  String128 name{};
  EXPECT_EQ(application->getName(name), kResultOk);
  EXPECT_EQ(EngineVST3Host::VST3Text16(name, 128), "KavoTracker");
  application->release();
}

TEST_F(EngineVST3HostOpen, ASingleObjectPluginIsInitialisedAndTerminatedOnce) {
  Open(kavotest::TestVST3SynthCID);
  EXPECT_TRUE(Host.SingleComponent);
  EXPECT_EQ(Probe->ComponentInitializes, 1);
  Host.Close();
  EXPECT_EQ(Probe->ComponentTerminates, 1);
  EXPECT_EQ(Probe->LiveObjects, 0);
}

TEST_F(EngineVST3HostOpen, AHostNeverOpenedClosesWithoutCalls) {
  TEngineVST3Host never;
  never.Close();
  EXPECT_FALSE(never.Open(TestVST3Library("Kavo"), std::vector<unsigned char>(16, 0x55).data()));
  EXPECT_EQ(Probe->ComponentInitializes, 0);
  EXPECT_EQ(TEngineVST3Host::LoadedLibraryCount(), 0);
}

TEST_F(EngineVST3HostOpen, BusesMapTheHostChannelsToTheMainBusAndSilenceTheSideChain) {
  Open(kavotest::TestVST3GainCID);
  EXPECT_EQ(Host.InputChannelMap, (std::vector<uint64_t>{0, 1, uint64_t{1} << 32, (uint64_t{1} << 32) | 1}));
  EXPECT_EQ(Host.CountAudioInChannels, 4);
  Block();
  EXPECT_EQ(Probe->ProcessCalls, 1);
  EXPECT_EQ(Probe->Violations, 0);  // every bus channel had a buffer
  // Frame 10, as late as the plug-in reports: 0.25 x 2 x 0.5.
  EXPECT_FLOAT_EQ(Out->Data[0][kavotest::TestVST3GainLatency + 10], 0.25f);
  EXPECT_FLOAT_EQ(Out->Data[1][kavotest::TestVST3GainLatency + 10], 0.5f);
  EXPECT_DOUBLE_EQ(Probe->LastTempo, 140.0);
  EXPECT_EQ(Probe->LastState, kTempoValid | kPlaying);
}

TEST_F(EngineVST3HostOpen, AParameterSetOnTheHostIsHeardInTheNextBlock) {
  Open(kavotest::TestVST3GainCID);
  // Gain, Switch; the bypass is kept apart, the read-only and the blank one are left out.
  ASSERT_EQ(Host.CountParameters, 2);
  EXPECT_EQ(Host.Parameters[0].Name, "Gain");
  EXPECT_EQ(Host.Parameters[0].Units, "dB");
  EXPECT_EQ(Host.Parameters[0].Max, 65536);
  EXPECT_EQ(Host.Parameters[0].LargeStep, 4096);
  EXPECT_EQ(Host.Parameters[1].Max, 1);
  EXPECT_EQ(Host.Parameters[1].Type, TEngineVST3HostParameter::Bool);
  EXPECT_TRUE(Host.BypassParameter.Used);
  EXPECT_EQ(Host.BypassParameter.ID, 30);

  Host.SetParameter(10, 0.8);
  EXPECT_DOUBLE_EQ(Host.GetParameter(10), 0.8);  // the controller has it
  EXPECT_DOUBLE_EQ(Host.GetParameter(40), 0.0);  // not listed
  Block();
  EXPECT_DOUBLE_EQ(Probe->ProcessorGain, 0.8);  // and the separate processor heard it
  EXPECT_EQ(Probe->LastPointOffset, 0);
  EXPECT_FLOAT_EQ(Out->Data[0][kavotest::TestVST3GainLatency], 0.25f * 2 * 0.8f);  // the block's first frame
  const int32_t points = Probe->PointsReceived;
  Block();
  EXPECT_EQ(Probe->PointsReceived, points);  // delivered once
  // The plug-in's own editor edits reach the processor the same way.
  Host.HostContext->performEdit(10, 0.25);
  Block();
  EXPECT_DOUBLE_EQ(Probe->ProcessorGain, 0.25);
}

TEST_F(EngineVST3HostOpen, MIDIBecomesEventsAndMappedParameterPoints) {
  Open(kavotest::TestVST3SynthCID);
  ASSERT_TRUE(Host.CanReceiveEvents);
  MIDI(0x90, 60, 127, 100);
  MIDI(0x91, 62, 0, 30);  // note-on of velocity 0: a note-off
  MIDI(0x80, 64, 64, -5);  // before the block: offset 0
  MIDI(0x90, 65, 64, 30);
  MIDI(0xF0, 0, 0, 10);  // system exclusive without data
  Host.AddMIDIEvent(nullptr);
  MIDI(0xB0, 7, 127, 12);  // mapped to parameter 1
  Block();
  ASSERT_EQ(Probe->LastEventCount, 4);
  const int32_t offsets[4] = {0, 30, 30, 100};
  const uint16_t types[4] = {kNoteOffEvent, kNoteOffEvent, kNoteOnEvent, kNoteOnEvent};
  const int16_t pitches[4] = {64, 62, 65, 60};
  const float velocities[4] = {64.0f / 127, 0.0f, 64.0f / 127, 1.0f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Probe->EventOffsets[i], offsets[i]);
    EXPECT_EQ(Probe->EventTypes[i], types[i]);
    EXPECT_EQ(Probe->EventPitches[i], pitches[i]);
    EXPECT_FLOAT_EQ(Probe->EventVelocities[i], velocities[i]);
  }
  EXPECT_EQ(Probe->LastPointID, 1u);
  EXPECT_DOUBLE_EQ(Probe->LastPointValue, 1.0);
  EXPECT_EQ(Probe->LastPointOffset, 12);

  MIDI(0xE3, 0, 64, 5);  // pitch bend, the middle
  Block();
  EXPECT_EQ(Probe->LastPointID, 2u);
  EXPECT_DOUBLE_EQ(Probe->LastPointValue, 8192.0 / 16383.0);
  const int32_t points = Probe->PointsReceived;
  MIDI(0xD0, 100, 0, 0);  // channel pressure: not mapped
  Block();
  EXPECT_EQ(Probe->PointsReceived, points);

  Host.Reset();
  Block();
  EXPECT_EQ(Probe->LastEventCount, 2048);
  EXPECT_EQ(Probe->EventTypes[0], kNoteOffEvent);
}

TEST_F(EngineVST3HostOpen, UnitPathsAndPrograms) {
  Open(kavotest::TestVST3SynthCID);
  ASSERT_EQ(Host.CountParameters, 2);  // the program-change parameter is kept apart
  EXPECT_EQ(Host.Parameters[0].UnitName, "Synth - Filter");  // the root unit is left out
  EXPECT_EQ(Host.Parameters[0].UnitIndex, 2);
  EXPECT_EQ(Host.Parameters[1].UnitName, "Synth");
  ASSERT_TRUE(Host.ProgramChangeParameter.Used);
  EXPECT_EQ(Host.ProgramChangeParameter.Max, 2);
  EXPECT_EQ(Host.CountPresets, 3);
  EXPECT_EQ(Host.GetPresetNames(1), "Bass");
  EXPECT_EQ(Host.GetPresetNames(7), "");
  Host.SetPresetIndex(2);
  Host.SetPresetIndex(2);  // the same index touches the plug-in once
  EXPECT_EQ(Probe->ProgramParameterSets, 1);
  EXPECT_DOUBLE_EQ(Probe->ProgramParameterValue, 1.0);
  EXPECT_EQ(Host.GetPresetName(), "Lead");
  // The plug-in's own program change is followed.
  Host.HostContext->performEdit(3, 0.5);
  EXPECT_EQ(Host.PresetIndex, 1);
}

TEST_F(EngineVST3HostOpen, ALongBlockGoesInPiecesWithTheirEvents) {
  Open(kavotest::TestVST3SynthCID);
  MIDI(0x90, 60, 100, 700);
  Block(1200);  // set up for 512
  EXPECT_EQ(Probe->ProcessCalls, 3);
  EXPECT_EQ(Probe->Violations, 0);
  EXPECT_EQ(Probe->LastEventCount, 1);
  EXPECT_EQ(Probe->EventOffsets[0], 700 - 512);
}

TEST_F(EngineVST3HostOpen, RateAndBlockChangesReconfigureTheProcessor) {
  Open(kavotest::TestVST3GainCID);
  const int32_t setups = Probe->Setups;
  Host.SetBlockSizeAndSampleRate(Host.BlockSize, Host.SampleRate);
  EXPECT_EQ(Probe->Setups, setups);
  Host.SetBlockSizeAndSampleRate(Host.BlockSize, 96000);
  EXPECT_EQ(Probe->Setups, setups + 1);
  EXPECT_DOUBLE_EQ(Probe->SetupRate, 96000.0);
  Host.SetBlockSize(2048);
  EXPECT_EQ(Probe->SetupMaxSamples, 2048);
  EXPECT_EQ(Probe->ProcessingStops, Probe->ProcessingStarts - 1);
}

// --- State -------------------------------------------------------------------------------------

// Reads a VST 3 preset image by the published layout, independently of the program, and prints
// the class identifier and each chunk as "ID offset size hex-bytes".
constexpr const char* PresetReaderScript =
    "import struct, sys\n"
    "d = open(sys.argv[1], 'rb').read()\n"
    "assert d[0:4] == b'VST3', 'magic'\n"
    "version, = struct.unpack_from('<i', d, 4)\n"
    "assert version == 1, 'version'\n"
    "cid = d[8:40].decode('ascii')\n"
    "list_offset, = struct.unpack_from('<q', d, 40)\n"
    "assert d[list_offset:list_offset + 4] == b'List', 'list'\n"
    "count, = struct.unpack_from('<i', d, list_offset + 4)\n"
    "assert list_offset + 8 + 20 * count == len(d), 'length'\n"
    "print(cid)\n"
    "for i in range(count):\n"
    "    cid_, off, size = struct.unpack_from('<4sqq', d, list_offset + 8 + 20 * i)\n"
    "    print(cid_.decode('ascii'), off, size, d[off:off + size].hex())\n";

TEST_F(EngineVST3HostOpen, APresetParsesWithAnIndependentReaderAndReloads) {
  KAVO_REQUIRE_PROGRAM("python3");
  Open(kavotest::TestVST3GainCID);
  Host.SetParameter(10, 0.75);  // the component hears it with the next block
  Host.SetParameter(20, 1.0);
  Block();
  TKavoStream image;
  Host.SaveState(image);
  kavotest::TempDir folder;
  const std::string text = image.GetString();
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  kavotest::WriteFileBytes(folder / "gain.vstpreset", bytes);
  std::string report;
  ASSERT_EQ(kavotest::RunCommand("python3 -c \"" + std::string(PresetReaderScript) + "\" " +
                                     (folder / "gain.vstpreset").string(),
                                 &report),
            0);
  // 0.75 and 1.0 as little-endian doubles; the controller's state starts with "ctl".
  EXPECT_EQ(report,
            "0102030405060708090A0B0C0D0E0F10\n"
            "Comp 48 8 000000000000e83f\n"
            "Cont 56 11 63746c000000000000f03f\n");

  // Twice gives the same bytes.
  TKavoStream second;
  Host.SaveState(second);
  EXPECT_EQ(second.GetString(), image.GetString());

  // Reloaded into a fresh instance: the component, then the controller from the component state,
  // then the controller's own.
  Host.Close();
  kavotest::TVST3ProbeHolder fresh;
  TEngineVST3Host other;
  ASSERT_TRUE(other.Open(TestVST3Library("Kavo"), kavotest::TestVST3GainCID));
  fresh->StateLogLength = 0;
  std::memset(fresh->StateLog, 0, sizeof fresh->StateLog);
  other.LoadState(image);
  EXPECT_EQ(std::string(fresh->StateLog), "CST");
  EXPECT_DOUBLE_EQ(other.GetParameter(10), 0.75);
  EXPECT_DOUBLE_EQ(other.GetParameter(20), 1.0);
  kavotest::TChannelBlock in(2, 32), out(2, 32, 0.0f);
  other.PrepareBuffer32(in.Pointers.data(), 2, out.Pointers.data(), 2);
  other.FillProcessData(32);
  EXPECT_FLOAT_EQ(out.Data[0][kavotest::TestVST3GainLatency], 0.25f * 2 * 0.75f);
}

TEST_F(EngineVST3HostOpen, ForeignAndDamagedImages) {
  Open(kavotest::TestVST3GainCID);
  Host.SetParameter(10, 0.75);
  Block();
  TKavoStream image;
  Host.SaveState(image);
  const std::string good = image.GetString();
  const auto load = [&](std::string Bytes) {
    TKavoStream stream;
    stream.SetString(Bytes);
    Probe->StateLogLength = 0;
    std::memset(Probe->StateLog, 0, sizeof Probe->StateLog);
    Host.LoadState(stream);
    return std::string(Probe->StateLog);
  };
  std::string lower = good;
  for (size_t i = 8; i < 40; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
  EXPECT_EQ(load(lower), "CST");  // a lower-case class identifier is the same class
  std::string other = good;
  other[9] = '9';
  EXPECT_EQ(load(other), "");  // another class: nothing loaded, nothing raised
  std::string version = good;
  version[4] = 2;
  EXPECT_EQ(load(version), "");
  // A chunk that points past the end, a size beyond the image, a short header, an absurd count.
  std::string past = good;
  const size_t list = static_cast<size_t>(good.size() - 8 - 2 * 20);
  past[list + 8 + 4] = static_cast<char>(0xF0);
  EXPECT_THROW(load(past), std::runtime_error);
  std::string huge = good;
  huge[list + 8 + 12 + 6] = 0x7F;
  EXPECT_THROW(load(huge), std::runtime_error);
  EXPECT_THROW(load(good.substr(0, 20)), std::runtime_error);
  std::string count = good;
  count[list + 4 + 3] = 0x7F;
  EXPECT_THROW(load(count), std::runtime_error);
  EXPECT_EQ(Host.StateBusy, 0);
  // Entries in the order Cont, Comp are loaded in that order.
  std::string swapped = good;
  std::memcpy(&swapped[list + 8], good.data() + list + 8 + 20, 20);
  std::memcpy(&swapped[list + 8 + 20], good.data() + list + 8, 20);
  EXPECT_EQ(load(swapped), "TCS");
}

// A component that writes no state (here one zero byte, the end mark of an empty text, as Debian's
// ZamAutoSat does) has none to hand its controller when it opens, none to store in a preset image,
// and an image that holds such a state (written before) hands it to neither side; a component
// with a state hands it over and stores it.
TEST(EngineVST3HostState, AComponentWithoutAStateIsHandedNone) {
  const struct {
    const char* Kind;
    const char* Opened;  // the state log after the open
    const char* Reloaded;  // after its own image is loaded back
  } cases[] = {{"EmptyState", "", "T"}, {"Kavo", "S", "CST"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Kind);
    kavotest::TVST3ProbeHolder probe(test.Kind);
    ASSERT_NE(probe.Probe, nullptr);
    TEngineVST3Host host;
    probe->StateLogLength = 0;
    std::memset(probe->StateLog, 0, sizeof probe->StateLog);
    ASSERT_TRUE(host.Open(TestVST3Library(test.Kind), kavotest::TestVST3GainCID));
    EXPECT_EQ(std::string(probe->StateLog), test.Opened);
    EXPECT_EQ(probe->StateReadRefusals, 0);
    TKavoStream image;
    host.SaveState(image);
    probe->StateLogLength = 0;
    std::memset(probe->StateLog, 0, sizeof probe->StateLog);
    host.LoadState(image);
    EXPECT_EQ(std::string(probe->StateLog), test.Reloaded);
  }
}

TEST(EngineVST3HostState, AHostNotOpenSavesNothing) {
  TEngineVST3Host closed;
  TKavoStream nothing;
  closed.SaveState(nothing);
  EXPECT_EQ(nothing.Size(), 0);
}

}  // namespace EngineVST3HostTestUnit
