// The hardware-button table: fixed entries, the Buttons key's presets and user entries, names, actions.
#include <algorithm>
#include <array>
#include <cstdio>

#include "app/button_table_state.h"
#include "core/neighbours/main_window.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"

namespace orv {
namespace {

namespace reg = plat::registry;

// The names of the preset values and their data, in the order they are written.
struct Preset {
  // A string resource id: the registry value's name is the text ButtonString loads for it.
  uint32_t name;
  // Laid out as EntryFromKeyValue splits it: the key code in the low word, flags and modifiers in
  // the high word.
  uint32_t value;
};
// Most are bare key codes. In 0x00100075 the high word 0x10 is kButtonMenuBarKey and the key is
// 0x75.
constexpr Preset kPresets[] = {
    {1022, 0x20},       {1023, 0x08},       {1024, 0x09},       {1025, 0x10},       {1026, 0x2E},
    {1027, 0xBA},       {1028, 0xBB},       {1029, 0xBC},       {1030, 0xBD},       {1031, 0xBE},
    {1032, 0xBF},       {1033, 0xC0},       {1035, 0xDB},       {1034, 0xDC},       {1036, 0xDD},
    {1037, 0xDE},       {1038, 0x5D},       {1039, 0xB0},       {1040, 0xB1},       {1041, 0xB2},
    {1042, 0xB3},       {1043, 0xB4},       {1044, 0xB5},       {1045, 0xB6},       {1046, 0xB7},
    {1047, 0x00100075}, {1048, 0x00100076}, {1049, 0x77},       {1050, 0x78},       {1051, 0x10880075},
    {1052, 0x00100072},
};
constexpr const char16_t* kObsoletePresets[] = {u"Next (Loox Remote)", u"Prev (Loox Remote)", u"Stop (Loox Remote)",
                                                u"Play (Loox Remote)", u"Volume Up (IPAQ)",   u"Volume Down (IPAQ)"};
constexpr char16_t kRevisionValue[] = u"PresetRevisionLevel";

// The fixed entries' names (index order) for the entries that have one of their own.
constexpr uint32_t kFixedNames[] = {1000, 1001, 1002, 1004, 1003};
// Names of entries 16 to 19, so Name subtracts 16 from the index.
constexpr uint32_t kAlternateNames[] = {1006, 1007, 1009, 1008};

// Null until InstallHardwareButtonTable points it at its static table; it is not reset afterwards,
// even by FreeButtonTable.
HardwareButtonTable* g_table = nullptr;

void WriteDword(reg::HKEY key, const std::u16string& name, uint32_t value) {
  reg::RegSetValueEx(key, name.c_str(), reg::REG_DWORD, &value, sizeof value);
}

// True only for a REG_DWORD of exactly four bytes. Load treats a failed read of the revision like
// an old one.
bool ReadDword(reg::HKEY key, const char16_t* name, uint32_t* value) {
  reg::DWORD type = 0, size = sizeof *value;
  return reg::RegQueryValueEx(key, name, &type, value, &size) == reg::ERROR_SUCCESS && type == reg::REG_DWORD &&
         size == sizeof *value;
}

// Existing values of the same names are overwritten; values under other names stay, apart from the
// obsolete ones.
void WritePresets(reg::HKEY key) {
  // For letters and digits the virtual-key code equals the character code, so c serves as both
  // name and value: 'A' is stored as 0x41.
  for (char16_t c = u'A'; c <= u'Z'; ++c) WriteDword(key, FormatButtonText(ButtonString(1019), {{&c, 1}}), c);
  for (char16_t c = u'0'; c <= u'9'; ++c) WriteDword(key, FormatButtonText(ButtonString(1019), {{&c, 1}}), c);
  if (plat::device::IsSmartphone())
    WriteDword(key, ButtonString(1020), 0x0010001B);
  else
    WriteDword(key, ButtonString(1021), 0x1B);
  for (const Preset& p : kPresets) WriteDword(key, ButtonString(p.name), p.value);
  for (const char16_t* name : kObsoletePresets) reg::RegDeleteValue(key, name);
  // Written last, so a run broken off earlier leaves the old revision and the presets are written
  // again at the next load.
  WriteDword(key, kRevisionValue, kButtonPresetRevision);
}

}  // namespace

// Registers the resources before each lookup, so it works whichever caller comes first. An unknown
// id gives an empty string.
std::u16string ButtonString(uint32_t id) {
  RegisterButtonResources();
  auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

// Treats %d, %s and %c alike and fills them in order. A field without an argument vanishes, spare
// arguments are ignored, and any other % is copied, as in "width=100%". Inserted text is not
// scanned again.
std::u16string FormatButtonText(std::u16string_view pattern, std::initializer_list<std::u16string_view> arguments) {
  std::u16string out;
  auto next = arguments.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool field = pattern[i] == u'%' && i + 1 < pattern.size() &&
                       (pattern[i + 1] == u'd' || pattern[i + 1] == u's' || pattern[i + 1] == u'c');
    if (!field) {
      out += pattern[i];
      continue;
    }
    if (next != arguments.end()) out += *next++;
    ++i;
  }
  return out;
}

// Splits the high word by kButtonFlagBits. 0x10880075 gives key 0x75, flags 0x80
// (kButtonWinPrefix) and modifiers 0x1008.
ButtonEntry EntryFromKeyValue(uint32_t value) {
  ButtonEntry e;
  e.key = value & 0xFFFF;
  const uint32_t high = value >> 16;
  e.flags = high & kButtonFlagBits;
  e.modifiers = high & ~kButtonFlagBits;
  return e;
}

// Fills the table once: the fixed entries first, then one per DWORD value of the Buttons key.
// entries_ and names_ must grow together, as one index serves both. It takes mutex_ itself, so the
// other methods call it before locking.
void HardwareButtonTable::Load() {
  std::lock_guard lock(mutex_);
  if (built_) return;
  // Set before the registry is read: if the key can't be opened, the table keeps just its fixed
  // entries and is not tried again until Free.
  built_ = true;
  entries_.clear();
  names_.clear();
  for (uint32_t value : kFixedButtonKeys) {
    entries_.push_back(EntryFromKeyValue(value));
    // An empty placeholder that keeps the indexes aligned; Name works out the fixed entries' names
    // itself.
    names_.emplace_back();
  }
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kButtonsKey, &key) != reg::ERROR_SUCCESS) return;
  uint32_t revision = 0;
  if (!ReadDword(key, kRevisionValue, &revision) || revision < kButtonPresetRevision) WritePresets(key);
  // Every DWORD value is an entry, the revision value too (stored actions count on its place).
  std::vector<std::pair<std::u16string, uint32_t>> values;
  for (reg::DWORD i = 0;; ++i) {
    char16_t name[256];
    reg::DWORD nameChars = 256, type = 0, size = 4;
    uint32_t data = 0;
    const auto rc = reg::RegEnumValue(key, i, name, &nameChars, &type, &data, &size);
    if (rc == reg::ERROR_NO_MORE_ITEMS) break;
    // Values of another type or size, or with names too long for the buffer, are skipped and get
    // no entry.
    if (rc != reg::ERROR_SUCCESS || type != reg::REG_DWORD || size != 4) continue;
    values.emplace_back(std::u16string(name, nameChars), data);
  }
  reg::RegCloseKey(key);
  for (const auto& [name, data] : values) {
    entries_.push_back(EntryFromKeyValue(data));
    std::u16string entryName;
    for (const auto& [other, otherData] : values) {
      // The first value with the same data gives the name, so duplicates become separate entries
      // that share one name. The revision value never lends its name.
      if (otherData == data && other != kRevisionValue) {
        entryName = other;
        break;
      }
    }
    if (entryName.empty()) {
      // The new entry is already counted, so the first one after the fixed 20 gets 21 - 20 = 1.
      const std::u16string number = plat::text::Utf8ToUtf16(std::to_string(entries_.size() - kFixedButtonCount));
      entryName = FormatButtonText(ButtonString(1011), {number});
    }
    names_.push_back(std::move(entryName));
  }
}

int HardwareButtonTable::Count() {
  Load();
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

// Compares the key code alone and returns the lowest index: 0x75 matches 0x00100075 as well as
// 0x10880075. FindByKeyValue tells such entries apart.
int HardwareButtonTable::FindByKey(uint32_t keyCode) {
  Load();
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == keyCode) return static_cast<int>(i);
  return -1;
}

int HardwareButtonTable::FindByKeyValue(uint32_t keyValue) {
  Load();
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].KeyValue() == keyValue) return static_cast<int>(i);
  return -1;
}

int32_t HardwareButtonTable::KeyValue(int index) {
  Load();
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return -1;
  return static_cast<int32_t>(entries_[static_cast<size_t>(index)].KeyValue());
}

// Stores the mapping, then brings the hooks into line: any nonzero action installs them, and
// clearing the last one removes them. An index outside the table changes nothing.
void HardwareButtonTable::SetAction(int index, int32_t action, void* context, ButtonCallback callback, bool useHook) {
  Load();
  {
    // Held only in this block, because AnyAction below locks mutex_ again.
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
    ButtonEntry& e = entries_[static_cast<size_t>(index)];
    e.action = action;
    e.context = action ? context : nullptr;
    e.callback = action ? callback : nullptr;
  }
  if (action != 0)
    InstallButtonHooks(useHook, false);
  else if (!AnyAction())
    UninstallButtonHooks();
}

// Picks the source by index: 0 to 4 and 15 to 19 from string resources, 5 to 14 from the shell's
// key settings, the rest from names_.
std::u16string HardwareButtonTable::Name(int index) {
  Load();
  if (index < 0) return {};
  if (index < 5) return ButtonString(kFixedNames[index]);
  if (index < 15) {
    // Index 5 reads key 40C1 and index 14 reads 40C10.
    const int n = index - 4;
    const std::u16string number = plat::text::Utf8ToUtf16(std::to_string(n));
    reg::HKEY key{};
    const std::u16string path = u"SOFTWARE\\Microsoft\\Shell\\Keys\\40C" + number;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key) == reg::ERROR_SUCCESS) {
      char16_t name[128] = {};
      // One character less than the zero-filled buffer, so the text stays terminated even if the
      // stored string is not.
      reg::DWORD type = 0, size = sizeof name - sizeof(char16_t);
      const bool found = reg::RegQueryValueEx(key, u"Name", &type, name, &size) == reg::ERROR_SUCCESS &&
                         type == reg::REG_SZ && size >= 2;
      reg::RegCloseKey(key);
      if (found) return std::u16string(name);
    }
    // Used when the shell's key is missing or its Name is not a usable string.
    return FormatButtonText(ButtonString(1010), {number});
  }
  if (index == 15) return ButtonString(1005);
  if (index < kFixedButtonCount) return ButtonString(kAlternateNames[index - 16]);
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(index) < names_.size() ? names_[static_cast<size_t>(index)] : std::u16string();
}

// Returns a copy, so callers can walk it without the lock; later SetAction calls don't show in it.
std::vector<ButtonEntry> HardwareButtonTable::Entries() {
  Load();
  std::lock_guard lock(mutex_);
  return entries_;
}

// Does not load the table; an empty one answers false.
bool HardwareButtonTable::AnyAction() {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [](const ButtonEntry& e) { return e.action != 0; });
}

// Clearing built_ makes the next query load the registry again. Actions set before are lost and
// have to be set anew.
void HardwareButtonTable::Free() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  names_.clear();
  built_ = false;
}

HardwareButtonTable& Table() {
  InstallHardwareButtonTable();
  return *g_table;
}

// The table is a function static that lives until the process ends, so the pointer given to
// InstallButtonTable stays valid.
void InstallHardwareButtonTable() {
  if (g_table) return;
  static HardwareButtonTable table;
  g_table = &table;
  InstallButtonTable(g_table);
}

std::u16string GetButtonName(int index) { return Table().Name(index); }

int32_t GetButtonAction(int index) {
  const std::vector<ButtonEntry> entries = Table().Entries();
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)].action : 0;
}

// Takes the hooks out before emptying the table they serve. If no table was ever installed it
// returns without creating one.
void FreeButtonTable() {
  if (!g_table) return;
  UninstallButtonHooks();
  g_table->Free();
}

}  // namespace orv
