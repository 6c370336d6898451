/*
 * Builds the inventory XML as one string, from the device profile through the product to a plugin
 * element for each listed module. The general, decoder and effect modules come from the module
 * registry and are reduced to the path of their library, while visualization modules come from
 * their own library list, which already carries the path. Both routes end in the same helper,
 * which takes the file name and version from that path. Nothing is kept between calls, so each
 * call reflects the modules loaded at that moment.
 */
#include "app/options/update_inventory.h"

#include <array>
#include <cstdint>
#include <string>

#include "app/options/plugin_modules.h"
#include "core/module_registry.h"
#include "platform/device/device.h"
#include "platform/modules/modules.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "pluginapi/records.h"

namespace orv {

namespace mods = plat::modules;

namespace {

// Name and version go into the document without escaping, so neither may contain '&' or '<'.
constexpr char16_t kProductName[] = u"Orvanto";
constexpr char16_t kProductVersion[] = u"4.1";

// Judges one UTF-16 unit at a time. Valid surrogate pairs are consumed before this is asked, so a
// surrogate that arrives here is unpaired and is refused.
bool AllowedInXml(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

std::u16string Number(uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string LibraryPath(ModuleInstance instance) {
  return mods::GetModuleFileName(static_cast<mods::Module>(instance));
}

// The description must arrive escaped, because the visualization caller joins two escaped parts;
// the path must arrive raw, because it is also used to look up the version. The type is written as
// it stands.
void AddPlugin(std::u16string& out, std::u16string_view type, std::u16string_view escapedDescription,
               std::u16string_view path) {
  out += u"<plugin type=\"";
  out += type;
  out += u"\"><desc>";
  out += escapedDescription;
  out += u"</desc><file>";
  out += EscapeInventoryText(PathFileName(path));
  out += u"</file><ver>";
  out += LibraryFileVersion(path);
  out += u"</ver></plugin>";
}

// A module may leave its description null, and building a view from a null pointer is undefined,
// so null becomes empty text.
std::u16string_view Text(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

std::u16string EscapeInventoryText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A valid pair is copied whole and the extra ++i steps over its second half. U+1F3B5, stored
    // as D83C DFB5, passes through unchanged, while a lone D83C falls to the check below and is
    // dropped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      out += text[++i];
      continue;
    }
    if (!AllowedInXml(c)) continue;
    // Quotation marks are not replaced, so the result suits element content but not an attribute
    // value.
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::u16string LibraryFileVersion(std::u16string_view path) {
  // A library registers its resources under its base name.
  std::u16string_view name = PathFileName(path);
  // "scope.so" is looked up as "scope", whatever the case of the suffix.
  if (plat::text::EndsWithNoCase(name, u".so")) name.remove_suffix(3);
  const auto bytes = plat::resources::FindResource(plat::text::Utf16ToUtf8(name), plat::resources::kTypeVersion, 1);
  if (!bytes || bytes->size() < 8) return u"0";
  std::array<uint32_t, 2> words{};
  for (size_t i = 0; i < 8; ++i) words[i / 4] |= static_cast<uint32_t>((*bytes)[i]) << (8 * (i % 4));
  return Number(words[0] >> 16) + u"." + Number(words[0] & 0xFFFF) + u"." + Number(words[1] >> 16) + u"." +
         Number(words[1] & 0xFFFF);
}

std::u16string BuildUpdateInventory() {
  const plat::device::Profile device = plat::device::CurrentProfile();
  std::u16string out = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><update xmlns=\"";
  out += kUpdateInventoryNamespace;
  out += u"\" ver=\"1\"><platform>";
  out += EscapeInventoryText(plat::device::PlatformType());
  out += u"</platform><os>";
  // The device profile keeps no build number: it reads 0.
  out += Number(static_cast<uint32_t>(device.osMajor)) + u"." + Number(static_cast<uint32_t>(device.osMinor)) + u".0";
  out += u"</os><oem>";
  out += EscapeInventoryText(plat::text::Utf8ToUtf16(device.oem));
  out += u"</oem><products><product><name>";
  out += kProductName;
  out += u"</name><version>";
  out += kProductVersion;
  out += u"</version><plugins>";

  const ModuleRegistry& registry = LoadedModules();
  for (const GenModule* module : registry.GenModules()) {
    if (module == nullptr) continue;
    const std::u16string path = LibraryPath(module->hDllInstance);
    // Only a module whose path contains a slash is listed; an empty path or a bare name adds
    // nothing.
    if (path.find(u'/') != std::u16string::npos)
      AddPlugin(out, u"general", EscapeInventoryText(Text(module->description)), path);
  }
  // The decoders built into the player have the program as their instance and are left out.
  for (const DecModule* module : registry.Decoders()) {
    if (module == nullptr || module->hDllInstance == nullptr) continue;
    const std::u16string path = LibraryPath(module->hDllInstance);
    if (path.find(u'/') != std::u16string::npos)
      AddPlugin(out, u"decoder", EscapeInventoryText(Text(module->description)), path);
  }
  for (const DspModule* module : registry.DspModules()) {
    if (module == nullptr) continue;
    const std::u16string path = LibraryPath(module->hDllInstance);
    if (path.find(u'/') != std::u16string::npos)
      AddPlugin(out, u"dsp", EscapeInventoryText(Text(module->description)), path);
  }
  for (const VisLibrary& library : LoadedVisLibraries()) {
    const std::u16string libraryDescription = EscapeInventoryText(Text(library.header->description));
    // The module count is not known beforehand: indexes rise from 0 until getModule returns null,
    // so a library without modules adds no element.
    for (int32_t index = 0;; ++index) {
      const VisModule* module = library.header->getModule(index);
      if (module == nullptr) break;
      AddPlugin(out, u"visualization",
                libraryDescription + u" - " + EscapeInventoryText(Text(module->description)), library.path);
    }
  }
  out += u"</plugins></product></products></update>";
  return out;
}

}  // namespace orv
