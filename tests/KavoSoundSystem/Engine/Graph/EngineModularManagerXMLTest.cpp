// The routing graph's XML description for the ZIP+XML song archive: the default graph's exact
// text, the attributes of every operator kind, and the preset members of plug-in operators.

#include <gtest/gtest.h>

#include <string>

#include "Engine/Graph/EngineModularManager.h"
#include "EngineModularTestGraph.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EngineQXP.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoXML.h"
#include "KavoUtils/KavoZIP.h"

// Own scope: the test executables compile their files in batches.
namespace engineModularManagerXMLTestUnit {

using namespace kavotest;

namespace {

// Puts the graph under a "modular" tag and returns the document as text. Saving also fills the zip
// with the preset members of plug-in operators, so callers can check text and archive from one
// call.
std::string Describe(TEngineModularManager& graph, TKavoZIP& zip) {
  TKavoXML doc;
  doc.WriteXMLText("<?xml version=\"1.0\"?>");
  auto* root = new TKavoXMLTag();
  root->Name = "modular";
  doc.Root->Add(root);
  graph.SaveXML(*root, zip);
  return doc.ReadXMLText();
}

// A missing member is reported but does not stop the test, because EXPECT_TRUE is not fatal; the
// caller then compares whatever the stream holds.
Bytes Member(TKavoZIP& zip, const std::string& name) {
  TKavoStream s;
  EXPECT_TRUE(zip.GetFile(name, s)) << name;
  return BytesOf(s);
}

TEST_F(ModularGraph, DefaultGraphDescription) {
  TEngineModularManager graph;
  TKavoZIP zip;
  // A link id is the position of an operator in the graph. The final output is 0 and the master 1,
  // so the input of the final output names 1 and the output of the master names 0.
  EXPECT_EQ(Describe(graph, zip),
            "<?xml version=\"1.0\"?>\n"
            "<modular>\n"
            "  <operator type=\"finalout\" x=\"-120\" y=\"-16\" width=\"96\" height=\"32\" state=\"on\">\n"
            "    <input>\n"
            "      <link id=\"1\" />\n"
            "    </input>\n"
            "  </operator>\n"
            "  <operator type=\"master\" x=\"24\" y=\"-16\" width=\"96\" height=\"32\" state=\"on\">\n"
            "    <output>\n"
            "      <link id=\"0\" />\n"
            "    </output>\n"
            "  </operator>\n"
            "  <connection>\n"
            "    <input>\n"
            "      <link id=\"1\" />\n"
            "    </input>\n"
            "    <output>\n"
            "      <link id=\"0\" />\n"
            "    </output>\n"
            "  </connection>\n"
            "</modular>\n");
  // Neither default operator holds a plug-in, so saving must leave the archive empty.
  EXPECT_EQ(zip.Files.Count(), 0);
}

TEST_F(ModularGraph, OperatorKindsAndPresetMembers) {
  ASSERT_NE(InternalQXPList, nullptr);
  ASSERT_GT(InternalQXPList->Count(), 0);
  TEngineModularManager graph;
  auto* internal = new TEngineModularInternalEffectOperator(nullptr);
  auto* unit = static_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(0));
  ASSERT_TRUE(internal->Plugin->InitInternal(unit->CreateInstance));
  graph.Add(internal);
  // Set after Add, so that a number given by the graph on adding cannot replace the 7 that the
  // preset name below relies on.
  internal->PluginNumber = 7;
  internal->ShowNumber = true;
  TEngineModularEffectOperator* first = AddDelayPlugin(graph);
  TEngineModularEffectOperator* second = AddDelayPlugin(graph);
  first->Plugin->DryAmount = 0.5f;
  auto* amplifier = new TEngineModularAmpiferOperator(nullptr);
  amplifier->Gain = 0.75f;
  // Mode 2 has a name and is written as "mute". The 9 given to the voice further down has none and
  // is written as the bare number.
  amplifier->ActiveMode = 2;
  graph.Add(amplifier);
  auto* device = new TEngineModularMIDIOutDeviceOperator(nullptr);
  // The largest unsigned value shows that the device number is written as 4294967295 and not as
  // -1.
  device->DeviceNumber = 0xFFFFFFFFu;
  graph.Add(device);
  TEngineModularChannelOperator* voice = AddVoice(graph, 5);
  voice->ActiveMode = 9;

  TKavoZIP zip;
  TKavoStream text;
  text.SetString(Describe(graph, zip));
  TKavoXML doc;
  ASSERT_TRUE(doc.Parse(text));
  TKavoXMLTag* modular = nullptr;
  // The root may hold other items than tags, such as the XML declaration, so each item is cast
  // dynamically and matched by name.
  for (int32_t i = 0; i < doc.Root->Items->Count(); ++i) {
    auto* tag = dynamic_cast<TKavoXMLTag*>(doc.Root->Items->GetItem(i));
    if (tag != nullptr && tag->Name == "modular") modular = tag;
  }
  ASSERT_NE(modular, nullptr);
  // This has to hold before element() is used, since it takes the graph index of an operator as
  // the index of its tag.
  ASSERT_EQ(modular->Items->Count(), graph.Count());
  const auto element = [&](TEngineModularOperator* op) {
    return static_cast<TKavoXMLTag*>(modular->Items->GetItem(graph.IndexOf(op)));
  };
  // Joins the attributes in document order, so one comparison also catches a changed order or an
  // additional attribute.
  const auto attributes = [](TKavoXMLTag* e) {
    std::string s;
    for (const auto& p : e->Parameters) s += p->Name + "=" + e->GetParameter(p->Name, "") + " ";
    return s;
  };

  // A preset name is the plug-in number, " - ", the plug-in file name without its extension, and
  // ".qxp". An internal unit has no file, which leaves the middle part empty.
  const std::string internalPreset = "7 - .qxp";
  EXPECT_EQ(attributes(element(internal)),
            "type=unknown x=0 y=0 width=96 height=32 state=on pluginnumber=7 pluginshownumber=true pluginfile= "
            "presetfile=" + internalPreset + " wetdryratio=0 ");
  TKavoStream config;
  internal->Plugin->QXPHost->SaveConfig(&config);
  EXPECT_EQ(Member(zip, "data/pluginpresets/" + internalPreset), BytesOf(config));
  // Guards the comparison above against passing on two nearly empty streams.
  EXPECT_GT(config.Size(), 4);

  const std::string firstPreset = std::to_string(first->PluginNumber) + " - Delay.qxp";
  const std::string secondPreset = std::to_string(second->PluginNumber) + " - Delay.qxp";
  // Both operators load the same plug-in file, so the number alone keeps their members from
  // overwriting each other.
  EXPECT_NE(firstPreset, secondPreset);
  EXPECT_EQ(element(first)->GetParameter("type", ""), "effect");
  EXPECT_EQ(element(first)->GetParameter("pluginshownumber", ""), "FALSE");
  EXPECT_EQ(element(first)->GetParameter("pluginfile", ""), "Delay.vst3");
  EXPECT_EQ(element(first)->GetParameter("presetfile", ""), firstPreset);
  // Fractions in the form of KavoUtils::FloatToStr.
  EXPECT_EQ(element(first)->GetParameter("wetdryratio", ""), "5.0000000000000000E-001");
  // Member also checks that the entry exists: a plug-in without preset data still gets a member,
  // of length zero.
  EXPECT_TRUE(Member(zip, "data/pluginpresets/" + firstPreset).empty());
  EXPECT_TRUE(Member(zip, "data/pluginpresets/" + secondPreset).empty());
  EXPECT_EQ(zip.Files.Count(), 3);

  EXPECT_EQ(attributes(element(amplifier)),
            "type=ampifer x=0 y=0 width=96 height=32 state=mute gain=7.5000000000000000E-001 ");
  EXPECT_EQ(element(device)->GetParameter("type", ""), "midiout");
  EXPECT_EQ(element(device)->GetParameter("device", ""), "4294967295");
  // Getting the fallback back proves that the attribute is absent, not merely empty.
  EXPECT_EQ(element(device)->GetParameter("presetfile", "none"), "none");
  EXPECT_EQ(attributes(element(voice)),
            "type=channel x=0 y=0 width=96 height=32 state=9 channeltype=fmvoice channel=5 ");
}

}  // namespace

}  // namespace engineModularManagerXMLTestUnit
