// The routing graph as an XML description inside the ZIP+XML song archive: one element per
// operator in list order (so "id" attributes are list indexes), with its box, state, links and
// plug-in settings, and for every plug-in operator a preset member in the same archive. Nothing
// reads this description back; songs keep their graph in the binary stream as well.

#include <string>
#include <string_view>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoXML.h"
#include "KavoUtils/KavoZIP.h"

namespace {

// Writes the manager's operators as XML elements and stores a preset stream in the archive for the
// plug-in kinds that take one. SaveXML walks Items once: the small helpers turn kind, state and
// channel type into words, and the operator's class, found by dynamic_cast, decides which
// attributes follow the common ones. Wire nodes get their links and nothing else. LoadXML does
// nothing.
const char* OperatorTypeName(TEngineModularKind kind) {
  switch (kind) {
    case emkFinalOut: return "finalout";
    case emkMaster: return "master";
    case emkChannel: return "channel";
    case emkEffect: return "effect";
    case emkInstrument: return "instrument";
    case emkAmplifier: return "ampifer";
    case emkMIDIOutDevice: return "midiout";
    default: return "unknown";
  }
}

// A mode outside 0 to 2 is written as its number, so 5 comes out as "5" and the value is still
// readable.
std::string StateText(int32_t mode) {
  switch (mode) {
    case 0: return "off";
    case 1: return "on";
    case 2: return "mute";
    default: return KavoUtils::IntToStr(mode);
  }
}

std::string ChannelTypeText(int32_t type) {
  switch (type) {
    case 0: return "channel";
    case 1: return "drumchannel";
    case 2: return "fmvoice";
    default: return "unknown";
  }
}

// The internal kinds take the preset branch too. The MIDI out device is not listed, although its
// class derives from the plug-in operator.
bool HasPresetFile(TEngineModularKind kind) {
  return kind == emkEffect || kind == emkInstrument || kind == emkInternalEffect || kind == emkInternalInstrument;
}

}  // namespace

void TEngineModularManager::SaveXML(TKavoXMLTag& Tag, TKavoZIP& Zip) {
  for (TEngineModularOperator* op : Items) {
    if (op == nullptr) continue;
    const TEngineModularKind kind = op->Kind();
    TKavoXMLTag& element = *AddXMLElement(Tag, op->IsWireNode() ? "connection" : "operator");
    if (!op->IsWireNode()) {
      SetXMLAttribute(element, "type", OperatorTypeName(kind));
      SetXMLAttribute(element, "x", KavoUtils::FloatToStr(op->X));
      SetXMLAttribute(element, "y", KavoUtils::FloatToStr(op->Y));
      SetXMLAttribute(element, "width", KavoUtils::FloatToStr(op->Width));
      SetXMLAttribute(element, "height", KavoUtils::FloatToStr(op->Height));
      SetXMLAttribute(element, "state", StateText(op->ActiveMode));
    }
    // Both directions share one loop; an empty list writes no "input" or "output" element at all.
    for (const auto& [list, name] : {std::pair{&op->Inputs, "input"}, std::pair{&op->Outputs, "output"}}) {
      if (list->Count() == 0) continue;
      TKavoXMLTag& links = *AddXMLElement(element, name);
      for (int32_t i = 0; i < list->Count(); ++i) {
        const TEngineModularOperatorConnection* entry = list->GetItem(i);
        TKavoXMLTag& link = *AddXMLElement(links, "link");
        // A null entry still writes a link, with id -1, so the position of the other links in the
        // list is kept.
        SetXMLAttribute(link, "id", KavoUtils::IntToStr(entry != nullptr ? IndexOf(entry->Operator) : -1));
      }
    }
    if (op->IsWireNode()) continue;

    if (auto* plugin = dynamic_cast<TEngineModularPluginOperator*>(op)) {
      SetXMLAttribute(element, "pluginnumber", KavoUtils::IntToStr(plugin->PluginNumber));
      SetXMLAttribute(element, "pluginshownumber", plugin->ShowNumber ? "true" : "FALSE");
    }
    if (auto* channel = dynamic_cast<TEngineModularChannelOperator*>(op)) {
      // Work on copies: FindChannel may replace the locals without touching the operator's stored
      // fields. An FM voice (type 2) skips the lookup and keeps its own number.
      int32_t number = channel->ChannelNumber;
      int32_t type = channel->ChannelType;
      if (type != 2 && channel->Channel != nullptr && FindChannel) FindChannel(channel->Channel, number, type);
      SetXMLAttribute(element, "channeltype", ChannelTypeText(type));
      SetXMLAttribute(element, "channel", KavoUtils::IntToStr(number));
    } else if (auto* device = dynamic_cast<TEngineModularMIDIOutDeviceOperator*>(op)) {
      // This class derives from the plug-in operator, so it has to be tested before the plug-in
      // branch below.
      SetXMLAttribute(element, "device", KavoUtils::IntToStr(device->DeviceNumber));
    } else if (auto* amplifier = dynamic_cast<TEngineModularAmpiferOperator*>(op)) {
      SetXMLAttribute(element, "gain", KavoUtils::FloatToStr(amplifier->Gain));
    } else if (auto* plugin = dynamic_cast<TEngineModularPluginOperator*>(op); plugin && HasPresetFile(kind)) {
      TEnginePlugin* slot = plugin->Plugin.get();
      const std::string path = slot != nullptr ? slot->FileName : std::string();
      const std::string fileName = KavoUtils::ExtractFileName(path);
      const bool legacyVST = slot != nullptr && slot->Kind == eptVST;
      // Plug-in number 3 with the file Reverb.dll gives "3 - Reverb.qxp", or "3 - Reverb.fxb" for
      // a VST slot. The number keeps two operators that use the same plug-in file from sharing one
      // archive member.
      const std::string presetName = KavoUtils::IntToStr(plugin->PluginNumber) + " - " +
                                     KavoUtils::ChangeFileExt(fileName, legacyVST ? ".fxb" : ".qxp");
      TKavoStream preset;
      // Only a QXP plug-in with a host fills the stream. For the others it stays empty but is
      // stored all the same, so "presetfile" names a member that was written.
      if (slot != nullptr && slot->Kind == eptQXP && slot->QXPHost) slot->QXPHost->SaveConfig(&preset);
      Zip.SetFile("data/pluginpresets/" + presetName, preset, 10);
      SetXMLAttribute(element, "pluginfile", fileName);
      SetXMLAttribute(element, "presetfile", presetName);
      SetXMLAttribute(element, "wetdryratio", KavoUtils::FloatToStr(slot != nullptr ? slot->DryAmount : 0.0f));
    }
  }
}

void TEngineModularManager::LoadXML(TKavoXMLTag&, TKavoZIP&) {}
