/*
 * Reads the player's settings from a typed key/value store into the fields of a Settings object
 * and writes them back when that object is destroyed. Loading and saving walk the same table,
 * whose rows give each value its kind, default and repair rule, so most settings need no code of
 * their own here. Hardware buttons come after the table: their commands are read into
 * buttonCommands, then registered, and a press travels through ButtonEvent to the installed hooks.
 * Plug-in commands carry numbers from an earlier run, so LoadActions must follow the load to look
 * them up again by library and name, and SaveActions records those names. The global object
 * appears on the first GetSettings call, while PeekSettings never creates it.
 */
#include "foundation/settings.h"

#include <algorithm>
#include <cstring>

#include "foundation/known_folders.h"
#include "foundation/neighbours/button_table.h"
#include "foundation/neighbours/skin_types.h"
#include "foundation/settings_table.h"
#include "foundation/text/string_list.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace orv {
namespace {

// Folder lists live in the store as one text with '|' between the items, the same character
// BuildDefaultExcludeList puts between its folders.
std::unique_ptr<StringList> MakeFolderList(std::u16string_view text) {
  return std::make_unique<StringList>(text, u'|', 0);
}

// Set by the first GetSettings call and cleared by the destructor of that same object.
Settings* g_settings = nullptr;
// Null until SetPlayerHooks is called, so each use tests it first. The pointer is borrowed: the
// hooks must outlive their use or be replaced with null.
PlayerHooks* g_hooks = nullptr;

constexpr char16_t kActionsKey[] = u"Software\\Quillora\\Orvanto\\2.0\\Actions";
constexpr char16_t kWmBridgeKey[] = u"Software\\Quillora\\Orvanto\\Plugins\\gen_wmbridge";
constexpr char16_t kWmBridgeValue[] = u"{7AAC2B28-5DD1-4052-81DD-E17114EE96B6}";

// --- Reading and writing typed values ---------------------------------------------------------------

bool ReadDword(SettingsStore& store, std::u16string_view key, std::u16string_view name, int32_t* out) {
  // On a missing value, another type or a size other than four bytes, out keeps what it had.
  // Callers rely on this by setting their default before the call.
  StoredValue v;
  if (!store.Query(key, name, &v) || v.type != kRegDword || v.data.size() != 4) return false;
  // The bytes are stored lowest first: 2C 01 00 00 reads as 0x12C, which is 300. Each byte is
  // widened to unsigned before its shift, so the top one never moves into a sign bit.
  uint32_t u = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
  *out = static_cast<int32_t>(u);
  return true;
}

// A string value of at most limitBytes (0: any length), up to its first terminator.
bool ReadText(SettingsStore& store, std::u16string_view key, std::u16string_view name, uint32_t limitBytes,
              std::u16string* out) {
  // As with ReadDword, out changes only on success.
  StoredValue v;
  if (!store.Query(key, name, &v) || v.type != kRegSz) return false;
  // The limit counts bytes and includes a stored terminator, so 520 admits 259 units plus the
  // zero. An odd byte count can't be UTF-16 text and is refused.
  if ((limitBytes && v.data.size() > limitBytes) || v.data.size() % 2) return false;
  std::u16string text;
  for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
    // Units are put together low byte first, matching TextBytes. Text stored without a terminator
    // is accepted too, as the loop then ends with the data.
    char16_t c = static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8);
    if (!c) break;
    text.push_back(c);
  }
  *out = std::move(text);
  return true;
}

// The inverse of ReadDword: 300 gives 2C 01 00 00, whatever the byte order of the machine.
std::vector<uint8_t> DwordBytes(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// Writes the terminator as part of the value: "ab" becomes 61 00 62 00 00 00. Hence the reserve of
// one unit more than the text has.
std::vector<uint8_t> TextBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

bool WriteDword(SettingsStore& store, std::u16string_view key, std::u16string_view name, int32_t value) {
  return store.Set(key, name, kRegDword, DwordBytes(value));
}

bool WriteText(SettingsStore& store, std::u16string_view key, std::u16string_view name, std::u16string_view text) {
  return store.Set(key, name, kRegSz, TextBytes(text));
}

std::u16string_view View(const char16_t* text) { return std::u16string_view(text); }

// Copies text into a field when it fits with its terminator; false (field untouched) otherwise.
bool SetField(TextRef field, std::u16string_view text) {
  // A length equal to the capacity is refused as well, because the terminator needs a place: a
  // field of 260 units takes at most 259. Leaving the field untouched lets the caller put a
  // default there instead.
  if (text.size() >= field.capacity) return false;
  std::copy(text.begin(), text.end(), field.data);
  field.data[text.size()] = 0;
  return true;
}

// Copies as much as fits, as a bounded copy into a fixed buffer does.
template <size_t N>
void CopyTruncated(char16_t (&field)[N], std::u16string_view text) {
  // One unit is held back for the terminator, so the field ends in a zero even when the text is
  // cut.
  size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, field);
  field[n] = 0;
}

// Brings a loaded number into the range its row allows. The meaning of a and b depends on the
// rule; def is the default worked out for this load, which may come from a function and not from
// the table's constant.
int32_t ApplyFix(const SettingDef& d, int32_t v, int32_t def) {
  switch (d.fix) {
    case SettingFix::None: return v;
    case SettingFix::AtLeast: return v < d.a ? d.a : v;
    case SettingFix::Clamp: return std::clamp(v, d.a, d.b);
    // The value a is a special setting that passes even when it lies outside the range; other
    // values are held between b and 20480.
    case SettingFix::FileCache: return v == d.a ? v : std::clamp(v, d.b, 20480);
    case SettingFix::ZeroBecomes: return v == 0 ? d.a : v;
    case SettingFix::NegativeToZero: return v < 0 ? 0 : v;
    case SettingFix::Replace: return v == d.a ? d.b : v;
    // Unlike Replace, this puts in the computed default, so the result can differ between devices
    // or setups when the row has a default function.
    case SettingFix::ReplaceWithDefault: return v == d.a ? def : v;
    case SettingFix::BelowToDefault: return v < d.a ? def : v;
    case SettingFix::SmartphoneZero: return plat::device::IsSmartphone() ? 0 : v;
  }
  return v;
}

}  // namespace

// May be called with null to detach the hooks; button presses and DSP changes then go nowhere.
void SetPlayerHooks(PlayerHooks* hooks) { g_hooks = hooks; }
PlayerHooks* GetPlayerHooks() { return g_hooks; }

// --- Object ---------------------------------------------------------------------------------------------

Settings::Settings(SettingsStore& store) : store_(store) {
  // The order matters. The table must be loaded before its count sizes buttonCommands, and both
  // folder fields must be filled before Load, because the default exclude list is built from them.
  LoadButtonTable();
  // A negative count is raised to 0 first; converted to size_t directly it would ask for an
  // enormous vector.
  buttonCommands.assign(static_cast<size_t>(std::max(GetButtonCount(), 0)), 0);
  std::u16string data = plat::folders::DataFolder();
  CopyTruncated(appDataFolder, data.empty() ? u"/invalid" : data);
  CopyTruncated(tempFolder, plat::folders::TempFolder());
  Load();
}

// Destroying the object is what saves it. The global pointer is cleared only when it names this
// object, so a second Settings made on another store leaves the global one in place.
Settings::~Settings() {
  Save();
  if (g_settings == this) g_settings = nullptr;
}

Settings& GetSettings() {
  if (!g_settings) {
    // The store is static, so it outlives the Settings object that holds a reference to it and is
    // still there for the save in the destructor. A later GetSettings after a deletion reuses it.
    static std::unique_ptr<SettingsStore> store = MakeRegistrySettingsStore();
    // Lives until the main window deletes it through PeekSettings at shutdown.
    g_settings = new Settings(*store);
  }
  return *g_settings;
}

// Gives null before the first GetSettings and after the object is deleted, which lets shutdown
// code ask without causing a load.
Settings* PeekSettings() { return g_settings; }

void Settings::Load() {
  // One transaction for the whole read: a hundred values, each its own transaction otherwise.
  const std::unique_ptr<SettingsStore::Transaction> tx = store_.BeginTransaction();
  LoadFromStore();
  // Loading also writes (library version, title hash, removed values), so the transaction has to
  // be committed. Without a transaction the same calls go to the store one by one.
  if (tx) tx->Commit();
}

void Settings::LoadFromStore() {
  SettingsStore& s = store_;
  const std::u16string_view key = kSettingsKey;
  // When the key can't be opened, loading goes on with defaults for the table rows instead of
  // giving up.
  const bool open = s.OpenKey(key, true);

  // Stays 0 when no version is stored, so each row with a reset version falls back to its default.
  int32_t version = 0;
  if (open) ReadDword(s, key, u"version", &version);
  const uint32_t storedVersion = static_cast<uint32_t>(version);

  // Library formats older than this build's library lose their title formats.
  if (open) {
    // This must run before the table loop: with the two formats deleted, the loop finds nothing
    // stored and takes their defaults. The test is for inequality, so a newer library version
    // drops them too.
    int32_t libraryVersion = 0;
    ReadDword(s, key, u"libraryVersion", &libraryVersion);
    if (libraryVersion != kLibraryVersion) {
      s.DeleteValue(key, u"streamTitleFormat");
      s.DeleteValue(key, u"songTitleFormat");
      WriteDword(s, key, u"libraryVersion", kLibraryVersion);
    }
  }

  // Row order counts. A default function receives this object half loaded: rows above it already
  // hold their values, rows below do not.
  for (const SettingDef& d : SettingsTable()) {
    const bool reset = d.resetBelowVersion && storedVersion < d.resetBelowVersion;
    switch (d.kind) {
      case SettingKind::Word: {
        int32_t def = d.defFn ? d.defFn(*this) : d.def;
        int32_t v = def;
        if (!open || reset || !ReadDword(s, key, d.name, &v)) v = def;
        // The repair rule is applied to the default as well, so a default outside the allowed
        // range would also be changed.
        this->*d.word = ApplyFix(d, v, def);
        break;
      }
      case SettingKind::Text: {
        std::u16string v;
        TextRef field = d.text(*this);
        // A stored text is used only when all steps succeed. One that is too long for the field
        // makes SetField fail without touching it, and the default is written in its place.
        if (!open || reset || !ReadText(s, key, d.name, d.limit, &v) || !SetField(field, v)) SetField(field, d.defText);
        break;
      }
      case SettingKind::Extensions: {
        std::u16string v;
        if (!open || !ReadText(s, key, d.name, d.limit, &v)) v = d.defText;
        // A ';' is put on both sides so that the first and last entries are delimited like the
        // others: "mp3;ogg" becomes ";mp3;ogg;".
        SetField(d.text(*this), u";" + v + u";");
        break;
      }
      case SettingKind::EqBytes: {
        StoredValue v;
        // Accepts only a block of exactly the array's size. Anything shorter, longer or of another
        // type sets all bytes to the row's default.
        if (open && s.Query(key, d.name, &v) && v.type == kRegBinary && v.data.size() == sizeof eqValues)
          std::memcpy(eqValues, v.data.data(), sizeof eqValues);
        else
          std::memset(eqValues, d.def, sizeof eqValues);
        break;
      }
      case SettingKind::List: {
        // Read at any length: a long list written by the save must come back whole.
        std::u16string v;
        bool got = open && ReadText(s, key, d.name, 0, &v);
        // The two lists treat empty text differently. A stored empty watch list is kept, as only a
        // missing one brings in the default folder, while an empty exclude list is rebuilt from
        // the defaults.
        if (std::u16string_view(d.name) == u"mediaPathWatch") {
          mediaPathWatch = MakeFolderList(got ? v : DefaultWatchedFolder());
        } else if (got && !v.empty()) {
          mediaPathExclude = MakeFolderList(v);
        } else {
          BuildDefaultExcludeList();
        }
        break;
      }
      // Neither kind is read in this loop; button commands wait for LoadButtons, because
      // registering them uses the loaded mapAllButtons.
      case SettingKind::Folder:
      case SettingKind::Buttons: break;
    }
  }

  // With no store to read, the buttons still need their default commands and registration. The
  // steps below all work on the store and are skipped.
  if (!open) {
    ResetButtonCommands();
    RegisterAllButtons(true);
    return;
  }

  if (fileAssociationsEnforced) ReapplyAssociations();
  s.DeleteValue(key, u"compactLibraryAtClose");

  // The value 2 is turned into 1 after a 0 is written to the other key, so once the 1 has been
  // saved this step does not run again.
  if (enableAVRCP == 2) {
    WriteDword(s, kWmBridgeKey, kWmBridgeValue, 0);
    enableAVRCP = 1;
  }
  s.DeleteValue(key, u"ensureBothArtistValues");

  // The track-information cache holds titles made with the formats; a change of format voids it.
  int32_t storedHash = 0;
  // A missing hash counts as 0, which normally differs and removes the cache. The comparison has
  // to come after the table loop, since the hash is taken over the formats just loaded.
  ReadDword(s, key, u"songTitleHash", &storedHash);
  const uint32_t hash = TitleFormatHash();
  if (static_cast<uint32_t>(storedHash) != hash)
    plat::files::DeleteFile(plat::folders::DataFolder() + u"/infocache.dat");
  WriteDword(s, key, u"songTitleHash", static_cast<int32_t>(hash));

  // The event is created at most once per object, even if Load runs again, because a valid handle
  // is left alone.
  int32_t largeMenusOff = 0;
  if (ReadDword(s, key, u"disableLargeMenus", &largeMenusOff) && largeMenusOff && !largeMenusOff_.valid())
    largeMenusOff_ = plat::ipc::NamedEvent::Create(u"UberPopupMenuDisable", true, false);

  LoadButtons();
}

void Settings::LoadButtons() {
  SettingsStore& s = store_;
  LoadButtonTable();
  // Custom buttons are stored as pairs of four-byte numbers, key value first and command second.
  // Looking them up by key value rather than by position keeps a command with its button when the
  // table's order changes.
  StoredValue custom;
  if (s.Query(kSettingsKey, u"customcommands", &custom) && custom.type == kRegBinary) {
    // The size is rounded down to whole numbers and then to whole pairs: 23 bytes become 20 and
    // give 2 pairs, with the rest ignored.
    size_t pairs = (custom.data.size() & ~size_t{3}) / 8;
    const uint8_t* p = custom.data.data();
    for (size_t i = 0; i < pairs; ++i, p += 8) {
      uint32_t keyValue = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      uint32_t cmd = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
      // A key value the table no longer has gives a negative index, and its pair is dropped.
      int button = FindButtonByKeyValue(keyValue);
      if (button >= 0) SetButtonCommand(button, static_cast<int32_t>(cmd));
    }
  }
  StoredValue fixed;
  // The block must be exactly 80 bytes, 20 commands of 4 bytes, and the vector must have room for
  // all 20 before the loop writes by index. Otherwise all buttons get the default commands.
  if (s.Query(kSettingsKey, u"buttoncommands", &fixed) && fixed.type == kRegBinary && fixed.data.size() == 80 &&
      buttonCommands.size() >= 20) {
    for (size_t i = 0; i < 20; ++i) {
      const uint8_t* p = fixed.data.data() + i * 4;
      buttonCommands[i] =
          static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
  } else {
    ResetButtonCommands();
  }
  // The loop above and ResetButtonCommands both write straight to the vector, so the commands take
  // effect only through this call.
  RegisterAllButtons(true);
}

void Settings::BuildDefaultExcludeList() {
  std::vector<std::u16string> folders = DefaultExcludedFolders();
  folders.push_back(appDataFolder);
  folders.push_back(tempFolder);
  std::u16string joined;
  std::vector<std::u16string> added;
  for (const std::u16string& f : folders) {
    if (f.empty()) continue;
    // Duplicates are found without case and the first spelling stays: "/tmp" followed by "/TMP"
    // leaves "/tmp". This matters when the data or temporary folder is already among the defaults.
    bool held = std::any_of(added.begin(), added.end(),
                            [&](const std::u16string& a) { return plat::text::EqualsNoCase(a, f); });
    if (held) continue;
    if (!added.empty()) joined += u'|';
    joined += f;
    added.push_back(f);
  }
  mediaPathExclude = MakeFolderList(joined);
}

void Settings::Save() {
  SettingsStore& s = store_;
  const std::u16string_view key = kSettingsKey;
  if (!s.OpenKey(key, true)) return;
  // Storing the current version is what keeps the reset rows from being reset again on the next
  // load.
  WriteDword(s, key, u"version", static_cast<int32_t>(kSettingsVersion));
  for (const SettingDef& d : SettingsTable()) {
    if (d.saved != SettingSaved::Yes) continue;
    switch (d.kind) {
      case SettingKind::Word: WriteDword(s, key, d.name, this->*d.word); break;
      case SettingKind::Text: WriteText(s, key, d.name, View(d.text(*this).data)); break;
      case SettingKind::List: {
        const auto& list = std::u16string_view(d.name) == u"mediaPathWatch" ? mediaPathWatch : mediaPathExclude;
        // A list that was never made is saved as empty text.
        WriteText(s, key, d.name, list ? list->Joined() : std::u16string());
        break;
      }
      case SettingKind::EqBytes:
        s.Set(key, d.name, kRegBinary, std::span<const uint8_t>(eqValues, sizeof eqValues));
        break;
      case SettingKind::Buttons: {
        // The first 20 commands are always written, with 0 for buttons the vector lacks, because
        // LoadButtons accepts only a block of the full 80 bytes.
        std::vector<uint8_t> fixed;
        for (size_t i = 0; i < 20; ++i) {
          auto b = DwordBytes(i < buttonCommands.size() ? buttonCommands[i] : 0);
          fixed.insert(fixed.end(), b.begin(), b.end());
        }
        s.Set(key, u"buttoncommands", kRegBinary, fixed);
        int count = GetButtonCount();
        // Buttons from index 20 on are saved with their key values, in the pair layout LoadButtons
        // reads. With 20 or fewer, the stored pairs stay as they are.
        if (count > 20) {
          std::vector<uint8_t> custom;
          for (int i = 20; i < count; ++i) {
            auto k = DwordBytes(GetButtonKeyValue(i));
            auto c = DwordBytes(GetButtonCommand(i));
            custom.insert(custom.end(), k.begin(), k.end());
            custom.insert(custom.end(), c.begin(), c.end());
          }
          s.Set(key, u"customcommands", kRegBinary, custom);
        }
        break;
      }
      case SettingKind::Folder:
      // The extension field holds the text with its added ';' at both ends. Saving it would make
      // it grow with every run: ";mp3;" would load as ";;mp3;;".
      case SettingKind::Extensions: break;
    }
  }
}

// --- Setters that write at once ---------------------------------------------------------------------------

void Settings::SetVisPlugin(std::u16string_view file, int32_t index) {
  // The field is set even if the store can't be opened. What is written afterwards is the field
  // and not the argument, so memory and store hold the same, possibly shortened, name.
  CopyTruncated(PluginFile, file);
  PluginIndex = index;
  if (!store_.OpenKey(kSettingsKey, true)) return;
  WriteText(store_, kSettingsKey, u"PluginFile", PluginFile);
  WriteDword(store_, kSettingsKey, u"PluginIndex", PluginIndex);
}

int32_t Settings::GetVisPlugin(std::u16string* file) const {
  // Callers that want only the index may pass null.
  if (file) *file = PluginFile;
  return PluginIndex;
}

void Settings::SetDspPlugin(std::u16string_view file, int32_t index) {
  CopyTruncated(DSPPluginFile, file);
  DSPPluginIndex = index;
  if (!store_.OpenKey(kSettingsKey, true)) return;
  WriteText(store_, kSettingsKey, u"DSPPluginFile", DSPPluginFile);
  WriteDword(store_, kSettingsKey, u"DSPPluginIndex", DSPPluginIndex);
  if (g_hooks) g_hooks->ResetDspSelection();
}

int32_t Settings::GetDspPlugin(std::u16string* file) const {
  if (file) *file = DSPPluginFile;
  return DSPPluginIndex;
}

// Changes only the field and tells the hooks; unlike the choice of plug-in, nothing is written to
// the store here.
void Settings::SetDspEnabled(bool on) {
  DSPEnabled = on ? 1 : 0;
  if (g_hooks) g_hooks->ResetDspSelection();
}

// The span's fixed length of 10 is part of its type, so the copy needs no count check.
void Settings::SetEqValues(std::span<const uint8_t, 10> values) { std::copy(values.begin(), values.end(), eqValues); }

// The name contains the screen size, for example "skin.1920.1080", so each screen size remembers
// its own skin.
std::u16string MakeSkinValueName() {
  return plat::text::Format(u"skin.%d.%d", plat::device::GetSystemMetrics(plat::device::SM_CXSCREEN),
                            plat::device::GetSystemMetrics(plat::device::SM_CYSCREEN));
}

void Settings::SaveSkinPath(std::u16string_view path, bool asGiven) {
  std::u16string value(path);
  // Unless the caller wants the text stored as given, the resolved location is saved. A file that
  // isn't found keeps the text as passed.
  if (!asGiven) {
    std::u16string found = ResolveFileOnSearchPath(path);
    if (!found.empty()) value = found;
  }
  if (!store_.OpenKey(kSettingsKey, true)) return;
  WriteText(store_, kSettingsKey, MakeSkinValueName(), value);
}

std::u16string Settings::LoadSkinPath() const {
  std::u16string path;
  // The limit is 520 bytes, that is 260 units with the terminator. A missing or longer value gives
  // an empty path.
  if (!ReadText(store_, kSettingsKey, MakeSkinValueName(), 520, &path)) path.clear();
  return path;
}

// Tells whether pruning is still due and records it as done in the same call; it removes nothing
// itself. With nothing stored it writes 2 and returns true, and the next call returns false. A
// stored 3 stays 3, as the maximum never lowers it.
bool Settings::PruneDefaultSkinPackages() {
  constexpr int32_t kPrunedPackages = 2;
  int32_t version = 0;
  if (!store_.OpenKey(kSettingsKey, true)) return false;
  ReadDword(store_, kSettingsKey, u"SkinPackageVersion", &version);
  WriteDword(store_, kSettingsKey, u"SkinPackageVersion", std::max(version, kPrunedPackages));
  return version < kPrunedPackages;
}

std::u16string Settings::GetDefaultSkinPath() const {
  std::u16string ext;
  GetSkinFileExtension(0, &ext);
  return plat::folders::ProgramFolder() + u"/default" + ext;
}

// The '/' at the end lets a file name be appended directly.
std::u16string Settings::GetCacheFolder() const {
  // What the device kept beside the program lives in the data folder here.
  return (httpCacheStorageLocation ? std::u16string(appDataFolder) : std::u16string(tempFolder)) + u"/";
}

std::u16string_view GetDefaultSongTitleFormat() { return DefaultSongTitleFormatText(); }

bool IsGdiFontEnabled() { return GetSettings().useGDIFont != 0; }

// The result counts the UTF-8 bytes plus a terminator, so 0 means that no usable value exists,
// while a stored empty text gives 1. The limit of 160 bytes is 80 units.
int ReadHttpProxyOverride(SettingsStore& store, std::string* out) {
  std::u16string text;
  if (!ReadText(store, kSettingsKey, u"HttpProxyOverride", 160, &text)) return 0;
  std::string narrow = plat::text::Utf16ToUtf8(text);
  if (out) *out = narrow;
  return static_cast<int>(narrow.size() + 1);
}

// --- Queries ------------------------------------------------------------------------------------------------

namespace {
// Accepts both characters because list items and paths may come from text written on other
// systems.
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
}  // namespace

bool Settings::IsExcludedPath(std::u16string_view path) const {
  if (!mediaPathExclude || path.empty()) return false;
  std::u16string p(path);
  // The added separator lets a folder match itself. With the item "/music", the path "/music"
  // becomes "/music/", where the unit after the match is a separator.
  p += u'/';
  // List positions start at 1, not 0.
  for (int i = 1; i <= mediaPathExclude->Count(); ++i) {
    std::u16string item = mediaPathExclude->GetAt(i);
    if (item.empty()) continue;
    for (size_t at = plat::text::FindNoCase(p, item); at != plat::text::npos;
         at = plat::text::FindNoCase(p, item, at + 1)) {
      // An item that is not a folder from the root excludes every path that contains it.
      if (!IsSeparator(item.front())) return true;
      // An item from the root counts only at the start of the path and at a component boundary:
      // "/music" excludes "/music/a.mp3" but neither "/musicals", where 'c' follows the match, nor
      // "/home/music", where the match starts at 5.
      if (at == 0) {
        size_t after = item.size();
        if (after >= p.size() || IsSeparator(p[after])) return true;
      }
    }
  }
  return false;
}

bool Settings::IsOmittedExtension(const char16_t* ext) const {
  if (!ext) return false;
  std::u16string_view e(ext);
  // Reduces the forms "*.mp3" and ".mp3" to "mp3", since the list holds bare extensions.
  if (!e.empty() && e.front() == u'*') e.remove_prefix(1);
  if (!e.empty() && e.front() == u'.') e.remove_prefix(1);
  std::u16string_view list(omitting2);
  for (size_t at = plat::text::FindNoCase(list, e); at != plat::text::npos;
       at = plat::text::FindNoCase(list, e, at + 1)) {
    // The match must reach the end of an entry. In ";mp3;ogg;", "mp" ends before '3' and the
    // search goes on, while "mp3" ends before ';' and is accepted.
    size_t end = at + e.size();
    if (end == list.size() || list[end] == u';') return true;
  }
  return false;
}

// Limits the value at the time of use; the field, and so what is saved, keeps the number as
// entered.
int32_t Settings::PlaylistFontSize() const { return std::clamp(playlistFontSize, -25, 25); }

int32_t Settings::ScaleBySpeed(int32_t value, int32_t factor) const {
  // The options page offers 1 (fast) to 10 (slow); a hand-edited value acts as the nearer end.
  const int32_t speed = std::clamp(uiSpeed, 1, 10);
  // Speed 5 is the neutral setting. A zero value also returns here, so it stays 0 and is not
  // raised to 1 at the end.
  if (!value || !factor || speed == 5) return value;
  float multiplier;
  if (speed < 5) {
    // Below 5 the value is divided. With value 200 and factor 5, speed 1 gives m = 5 and a result
    // of 40, and speed 4 gives m = 2 and a result of 100.
    float m = static_cast<float>(6 - speed) * static_cast<float>(factor) * 0.2f;
    multiplier = m == 0.0f ? 1.0f : 1.0f / m;
  } else {
    // Above 5 the value is multiplied. With value 200 and factor 5, speed 10 gives 6 * 5 / 6 = 5
    // and a result of 1000.
    multiplier = static_cast<float>(speed - 4) * static_cast<float>(factor) * 0.16666667f;
  }
  float product = multiplier * static_cast<float>(value);
  int32_t result = static_cast<int32_t>(product);
  // The conversion cuts off the fraction, so a small value could end as 0. Value 1 with factor 5
  // at speed 1 gives 0.2, which is returned as 1.
  return result ? result : 1;
}

// The result is stored between runs, so any change to this calculation makes the next load delete
// the track-information cache.
uint32_t Settings::TitleFormatHash() const {
  uint32_t h = 0x12345678;
  for (const char16_t* text : {songTitleFormat, streamTitleFormat}) {
    unsigned s = 0;
    for (const char16_t* c = text; *c; ++c) {
      // The shift runs from 1 to 15, then 0, and starts over for the second text. It makes the
      // order of characters count: "ab" contributes 0xC2 ^ 0x188 = 0x14A, "ba" 0xC4 ^ 0x184 =
      // 0x140.
      s = (s + 1) % 16;
      h ^= static_cast<uint32_t>(*c) << s;
    }
  }
  return h;
}

namespace {
std::u16string ShowList(const StringList* list) {
  if (!list) return {};
  std::u16string joined = list->Joined();
  // The root (the empty item) is shown as "/" when it leads the list.
  if (list->Count() >= 1 && list->GetAt(1).empty()) joined.insert(0, u"/");
  return joined;
}

std::unique_ptr<StringList> ParseShownList(std::u16string_view text) {
  std::u16string t(text);
  // Undoes what ShowList adds: "/" becomes empty text and "/|/home" becomes "|/home", while a
  // normal folder such as "/music" keeps its slash.
  if (t == u"/" || t.starts_with(u"/|")) t.erase(0, 1);
  return MakeFolderList(t);
}
}  // namespace

std::u16string Settings::GetWatchFolders() const { return ShowList(mediaPathWatch.get()); }
std::u16string Settings::GetExcludedFolders() const { return ShowList(mediaPathExclude.get()); }
void Settings::SetWatchFolders(std::u16string_view text) { mediaPathWatch = ParseShownList(text); }
void Settings::SetExcludedFolders(std::u16string_view text) { mediaPathExclude = ParseShownList(text); }

// --- Hardware-button commands -----------------------------------------------------------------------------

namespace {
void ButtonEvent(void*, uint32_t event, uint32_t) {
  // The event number packs two values, low half first: 0x00020005 is passed on as 5 and 2.
  if (g_hooks) g_hooks->PostButtonAction(event & 0xFFFF, event >> 16);
}
}  // namespace

int32_t Settings::GetButtonCommand(int i) const {
  // Both limits are tested because the vector is sized once in the constructor, while LoadButtons
  // loads the table again. Anything outside counts as unmapped, which is 0.
  if (i < 0 || i >= GetButtonCount() || static_cast<size_t>(i) >= buttonCommands.size()) return 0;
  return buttonCommands[static_cast<size_t>(i)];
}

bool Settings::IsCommandMapped(int32_t cmd) const { return FindButtonForCommand(cmd, 0) >= 0; }

// Passing the last result plus 1 as start finds the next button with the same command; a negative
// start acts as 0, and -1 means there are no more.
int Settings::FindButtonForCommand(int32_t cmd, int start) const {
  for (size_t i = static_cast<size_t>(std::max(start, 0)); i < buttonCommands.size(); ++i)
    if (buttonCommands[i] == cmd) return static_cast<int>(i);
  return -1;
}

// A fixed list of permitted commands behind one switch: with permitActions off nothing passes, and
// a new command is refused until it is added here.
bool Settings::IsActionPermitted(int32_t cmd) const {
  if (!permitActions) return false;
  switch (cmd) {
    case 1:
    case 5:
    case 6:
    case 8:
    case 9:
    case 19:
    case 20: return true;
    default: return false;
  }
}

void Settings::SetButtonCommand(int i, int32_t cmd) {
  // The cast to unsigned turns a negative index into a huge one (-1 becomes 4294967295), so one
  // comparison rejects both ends.
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(GetButtonCount()) ||
      static_cast<size_t>(i) >= buttonCommands.size())
    return;
  buttonCommands[static_cast<size_t>(i)] = cmd;
  SetButtonAction(i, cmd, this, &ButtonEvent, mapAllButtons != 0);
}

// Switching off registers command 0 for the buttons but leaves buttonCommands alone, so switching
// on again brings the same commands back.
void Settings::RegisterAllButtons(bool on) {
  int count = std::min(GetButtonCount(), static_cast<int>(buttonCommands.size()));
  for (int i = 0; i < count; ++i)
    SetButtonAction(i, on ? buttonCommands[static_cast<size_t>(i)] : 0, this, &ButtonEvent, mapAllButtons != 0);
}

namespace {
// Names a button either by its fixed position or by key code, because the position of a key is
// known only once the table is loaded.
struct ButtonRef {
  bool isKey;
  uint32_t value;  // fixed entry index, or key code
};
constexpr ButtonRef Btn(uint32_t i) { return {false, i}; }
constexpr ButtonRef Key(uint32_t k) { return {true, k}; }

int Resolve(ButtonRef b) {
  if (!b.isKey) return static_cast<int>(b.value);
  // A key the device lacks gives a negative index, which callers must test before using it.
  return FindButtonByKey(b.value);
}

struct DefaultButtons {
  int32_t cmd;
  ButtonRef buttons[3];
  // Number of slots in use. Rows with two buttons leave the third slot zeroed, which reads as
  // Btn(0), so looping over all three would wrongly map button 0.
  int count;
};

constexpr DefaultButtons kDefaultButtons[] = {
    {1, {Btn(0), Btn(15), Key(0xB3)}, 3},
    {4, {Key(0x32), Key(0x53), Key(0xB2)}, 3},
    {5, {Btn(3), Key(0xB0)}, 2},
    {6, {Btn(4), Key(0xB1)}, 2},
    {7, {Key(0x30), Key(0x4D)}, 2},
    {8, {Btn(1), Btn(16)}, 2},
    {9, {Btn(2), Btn(17)}, 2},
    {11, {Key(0x33), Key(0x56)}, 2},
    {12, {Key(0x78), Key(0xB7)}, 2},
    {13, {Key(0x77), Key(0xB6)}, 2},
    {21, {Key(0x31), Key(0x52)}, 2},
};
}  // namespace

// Adds the usual buttons for one command and registers them at once. Other buttons that already
// hold the command keep it, and a command without a row changes nothing.
void Settings::SetDefaultButtons(int32_t cmd) {
  for (const DefaultButtons& d : kDefaultButtons) {
    if (d.cmd != cmd) continue;
    for (int i = 0; i < d.count; ++i) {
      int button = Resolve(d.buttons[i]);
      if (button >= 0) SetButtonCommand(button, cmd);
    }
  }
}

// Changes only the vector; the caller must follow with RegisterAllButtons, as both load paths do.
void Settings::ResetButtonCommands() {
  std::fill(buttonCommands.begin(), buttonCommands.end(), 0);
  static constexpr struct {
    ButtonRef button;
    int32_t cmd;
  } kOrder[] = {
      {Btn(0), 1},     {Btn(15), 1},   {Btn(4), 6},     {Btn(3), 5},    {Key(0xB3), 1},  {Key(0xB2), 4},
      {Key(0xB1), 6},  {Key(0xB0), 5}, {Btn(1), 8},     {Btn(2), 9},    {Btn(16), 8},    {Btn(17), 9},
      {Key(0x31), 21}, {Key(0x32), 4}, {Key(0x33), 11}, {Key(0x30), 7}, {Key(0x77), 13}, {Key(0x78), 12},
      {Key(0x52), 21}, {Key(0x53), 4}, {Key(0x56), 11}, {Key(0x4D), 7},
  };
  // Rows are applied in order, so if a key code and a fixed position lead to the same button, the
  // later row decides.
  for (const auto& e : kOrder) {
    int button = Resolve(e.button);
    if (button >= 0 && static_cast<size_t>(button) < buttonCommands.size())
      buttonCommands[static_cast<size_t>(button)] = e.cmd;
  }
}

void Settings::LoadActions(PluginCommands& core) {
  int32_t max = 0;
  // Without the key or its Max value there is nothing to translate, and the commands stay as
  // loaded.
  if (!store_.OpenKey(kActionsKey, false) || !ReadDword(store_, kActionsKey, u"Max", &max)) return;
  for (int32_t& cmd : buttonCommands) {
    // Numbers below the stored Max are built-in commands and keep their meaning. With a Max of
    // 1000, a button holding 1002 is looked up through "Action.1002.Dll" and "Action.1002.Name".
    if (cmd < max) continue;
    int32_t old = cmd;
    // Cleared before the lookup, so a button whose names can't be read ends unmapped instead of
    // keeping a number that may now belong to another action.
    cmd = 0;
    std::u16string dll, name;
    if (ReadText(store_, kActionsKey, plat::text::Format(u"Action.%d.Dll", old), 260, &dll) &&
        ReadText(store_, kActionsKey, plat::text::Format(u"Action.%d.Name", old), 260, &name))
      cmd = core.FindCommand(dll, name);
  }
}

void Settings::SaveActions(PluginCommands& core) {
  // Without plug-in actions a key that already says so is left as it is: most runs map none, and a
  // run that only reads should write nothing. Entries left in it are never read (no button maps past
  // Max).
  const bool mapped = std::any_of(buttonCommands.begin(), buttonCommands.end(),
                                  [](int32_t cmd) { return cmd >= kFirstPluginAction; });
  int32_t storedMax = 0;
  if (!mapped && store_.OpenKey(kActionsKey, false) && ReadDword(store_, kActionsKey, u"Max", &storedMax) &&
      storedMax == kFirstPluginAction)
    return;
  // The key is dropped and written anew in one transaction: a kill or a failed write in between keeps
  // the mappings saved before.
  const std::unique_ptr<SettingsStore::Transaction> tx = store_.BeginTransaction();
  // Without a transaction nothing is deleted, since the old mappings could not be kept if a later
  // write failed.
  if (!tx) return;
  store_.DeleteKey(kActionsKey);
  if (!store_.OpenKey(kActionsKey, true) || !WriteDword(store_, kActionsKey, u"Max", kFirstPluginAction)) return;
  for (int32_t cmd : buttonCommands) {
    // Built-in commands need no names, as their numbers stay the same between runs.
    if (cmd < kFirstPluginAction) continue;
    std::u16string dll, name;
    core.GetCommandInfo(cmd, &dll, &name);
    if (!WriteText(store_, kActionsKey, plat::text::Format(u"Action.%d.Dll", cmd), dll) ||
        !WriteText(store_, kActionsKey, plat::text::Format(u"Action.%d.Name", cmd), name))
      return;
  }
  // Reached only when all writes succeeded; the earlier returns leave the transaction uncommitted.
  tx->Commit();
}

// --- Description for the harness --------------------------------------------------------------------------

std::vector<std::string> DescribeSettings(const Settings& settings) {
  Settings& s = const_cast<Settings&>(settings);  // the accessors give writable views; nothing is written
  std::vector<std::string> lines;
  for (const SettingDef& d : SettingsTable()) {
    std::string value;
    switch (d.kind) {
      case SettingKind::Word: value = std::to_string(s.*d.word); break;
      case SettingKind::Text:
      case SettingKind::Folder:
      case SettingKind::Extensions: value = plat::text::Utf16ToUtf8(View(d.text(s).data)); break;
      case SettingKind::List: {
        const auto& list = std::u16string_view(d.name) == u"mediaPathWatch" ? s.mediaPathWatch : s.mediaPathExclude;
        // A list that doesn't exist leaves the value empty, the same as an empty list.
        if (list) value = plat::text::Utf16ToUtf8(list->Joined());
        break;
      }
      case SettingKind::EqBytes:
        // The comma goes before every number but the first, giving "3,7,0" without one at the end.
        for (size_t i = 0; i < sizeof s.eqValues; ++i) value += (i ? "," : "") + std::to_string(s.eqValues[i]);
        break;
      case SettingKind::Buttons:
        for (size_t i = 0; i < s.buttonCommands.size(); ++i)
          value += (i ? "," : "") + std::to_string(s.buttonCommands[i]);
        break;
    }
    lines.push_back(plat::text::Utf16ToUtf8(d.name) + "=" + value);
  }
  return lines;
}

}  // namespace orv
