/*
 * Checks how the player takes file extensions over under HKEY_CLASSES_ROOT and hands them back to
 * the program that had them. A typical test seeds keys with Write, runs an association call, then
 * reads the result back through ReadRaw or its wrappers, so that type and exact bytes are compared
 * where text alone would hide a difference. The list of extensions is a string the caller owns:
 * the calls edit it in place while they change the registry, so many tests check both. Later tests
 * cover MIME types, the tree copy behind a takeover, and the reapplying done when settings load.
 */
#include "foundation/associations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/settings_store.h"
#include "platform/registry/registry.h"
#include "support/registry_fixture.h"

namespace foundation_associations_test {

using namespace orv;
using namespace plat::registry;

namespace {

// Type and bytes are compared together, so the same text stored under another type, or without its
// terminator, counts as a different value.
struct Raw {
  DWORD type = REG_NONE;
  std::vector<unsigned char> bytes;
  bool operator==(const Raw&) const = default;
};

// Asks for the size with no buffer first, then reads the data. A missing key and a missing value
// both give nullopt, so use KeyExists to tell them apart. A null name means the key's default
// value.
std::optional<Raw> ReadRaw(const std::u16string& path, const char16_t* name) {
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD size = 0;
  Raw raw;
  std::optional<Raw> result;
  if (RegQueryValueEx(key, name, &raw.type, nullptr, &size) == ERROR_SUCCESS) {
    raw.bytes.resize(size);
    if (RegQueryValueEx(key, name, &raw.type, raw.bytes.data(), &size) == ERROR_SUCCESS) result = raw;
  }
  RegCloseKey(key);
  return result;
}

// Builds the bytes a terminated string is stored as: resize fills with zeros and the copy leaves
// the last unit alone. "abc" gives 8 bytes, and an empty string gives 2 zero bytes, not an empty
// value.
Raw Text(std::u16string_view s, DWORD type = REG_SZ) {
  Raw raw{type, {}};
  raw.bytes.resize((s.size() + 1) * 2);
  std::memcpy(raw.bytes.data(), s.data(), s.size() * 2);
  return raw;
}

// The text of a string value, or nullopt when it is missing.
std::optional<std::u16string> ReadString(const std::u16string& path, const char16_t* name = nullptr) {
  auto raw = ReadRaw(path, name);
  if (!raw) return std::nullopt;
  // The division drops an odd last byte, so 7 bytes give 3 units. Zeros at the end are cut next,
  // which makes terminated and unterminated text read alike; tests that care about the difference
  // use ReadRaw.
  std::u16string s(raw->bytes.size() / 2, u'\0');
  std::memcpy(s.data(), raw->bytes.data(), s.size() * 2);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

// A value of another type or length reads as nullopt, the same as a missing one, so a comparison
// with a number also proves the type.
std::optional<DWORD> ReadDword(const std::u16string& path, const char16_t* name) {
  auto raw = ReadRaw(path, name);
  if (!raw || raw->type != REG_DWORD || raw->bytes.size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, raw->bytes.data(), 4);
  return v;
}

// True also for a key that has no default value, which ReadRaw reports as nullopt.
bool KeyExists(const std::u16string& path) {
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Creates the key if needed. A failed ASSERT leaves only this helper: the failure is recorded and
// the calling test goes on.
void Write(const std::u16string& path, const char16_t* name, const Raw& raw) {
  HKEY key{};
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), &key), ERROR_SUCCESS);
  // The size is taken from the bytes as they are, with no terminator added, so malformed strings
  // can be stored on purpose.
  ASSERT_EQ(RegSetValueEx(key, name, raw.type, raw.bytes.data(), static_cast<DWORD>(raw.bytes.size())), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Both the program path and %1 are quoted, so that a path with spaces stays one argument.
std::u16string OpenCommand() { return u"\"" + PlayerProgramPath() + u"\" \"%1\""; }

class Associations : public regtest::RegistryTest {};

}  // namespace

// A mask with several bits still gives one extension, the first in a fixed walk order that is not
// the order of the names or of the playlist kinds. Reordering the walk would change which
// extension a combined mask stands for.
TEST(AssociationBits, FirstSetBitInTheWalkOrderNamesTheExtension) {
  const struct {
    uint32_t bits;
    std::u16string_view ext;
  } cases[] = {
      {ASSOC_MP3, u".mp3"},
      {ASSOC_OGG, u".ogg"},
      {ASSOC_WAV, u".wav"},
      {ASSOC_WMA, u".wma"},
      {ASSOC_MP2, u".mp2"},
      {ASSOC_MP1, u".mp1"},
      {ASSOC_PLS, u".pls"},
      {ASSOC_M3U, u".m3u"},
      {ASSOC_PLT, u".plt"},
      {ASSOC_ASX, u".asx"},
      {ASSOC_LST, u".lst"},
      {ASSOC_M3U8, u".m3u8"},
      {ASSOC_OSPL, u".ospl"},
      // mp1 is walked before mp2, and m3u8 and ospl before pls.
      {ASSOC_MP2 | ASSOC_MP1, u".mp1"},
      {ASSOC_PLS | ASSOC_M3U8, u".m3u8"},
      {ASSOC_PLS | ASSOC_OSPL, u".ospl"},
      {ASSOC_LST | ASSOC_ASX | ASSOC_WMA, u".wma"},
      // Bits that name no single extension.
      {0, u""},
      {0x400 | 0x800, u""},
      {ASSOC_SKINS, u""},
      {0xFFFF0000u, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionForAssociationBit(c.bits), c.ext) << std::hex << c.bits;
}

// The flag picks the one ProgID shared by playlists; without it the extension is lowercased and
// joined to the product name, so ".MP3" gives "Orvanto.mp3".
TEST(AssociationNames, ProgIdsAndPlaylistTypes) {
  EXPECT_EQ(MakeProgId(u".MP3", false), u"Orvanto.mp3");
  EXPECT_EQ(MakeProgId(u".m3u", true), u"Orvanto Playlist");
  // The char16_t text cannot go into the narrow message stream, so a failure shows the extension's
  // length instead.
  for (auto ext : {u".m3u", u".M3U8", u".pls", u".ospl", u".plt", u".asx", u".wmwebasx", u".lst"})
    EXPECT_TRUE(IsPlaylistExtension(ext)) << std::u16string(ext).size();
  for (auto ext : {u".mp3", u".ogg", u".osz", u".m3"}) {
    // ".m3" is a piece of ".m3u": the substring test counts it, as the stored list always has.
    EXPECT_EQ(IsPlaylistExtension(ext), std::u16string_view(ext) == u".m3");
  }
}

// Follows one full round: the old default is saved beside the new one, the old handler's key is
// copied to the player's ProgID, and the player's values are written on top. Turning the extension
// off undoes the change to .mp3.
TEST_F(Associations, AssociateKeepsThePreviousHandlerAndRestoreGivesItBack) {
  Write(u".mp3", nullptr, Text(u"WMPlayer.mp3"));
  Write(u"WMPlayer.mp3", nullptr, Text(u"Windows Media file"));
  const Raw blob{REG_BINARY, std::vector<unsigned char>(3000, 0xA5)};  // more than a first read takes
  Write(u"WMPlayer.mp3", u"Blob", blob);
  // Enqueue is a verb the player does not set, so finding it under the new ProgID proves the copy.
  // Open exists on both sides and proves that the player's command wins.
  Write(u"WMPlayer.mp3\\Shell\\Enqueue\\Command", nullptr, Text(u"wmplayer /enqueue %1"));
  Write(u"WMPlayer.mp3\\Shell\\Open\\Command", nullptr, Text(u"wmplayer %1"));

  std::u16string listed;
  // The extension may come without its dot and in capitals; it is listed as ".mp3" either way.
  SetAssociationListed(listed, u"MP3", true);
  EXPECT_EQ(listed, u".mp3");
  EXPECT_TRUE(IsExtensionOwned(u"mp3"));
  EXPECT_EQ(ReadRaw(u".mp3", kOldDefaultValue), Text(u"WMPlayer.mp3"));
  EXPECT_EQ(ReadString(u".mp3"), u"Orvanto.mp3");

  // The new ProgID: a copy of the old handler's key with the player's values on top.
  EXPECT_EQ(ReadString(u"Orvanto.mp3"), u"Orvanto File");
  EXPECT_EQ(ReadDword(u"Orvanto.mp3", u"EditFlags"), 0x10000u);
  EXPECT_EQ(ReadRaw(u"Orvanto.mp3", u"Blob"), blob);
  EXPECT_EQ(ReadString(u"Orvanto.mp3\\Shell\\Enqueue\\Command"), u"wmplayer /enqueue %1");
  EXPECT_EQ(ReadString(u"Orvanto.mp3\\Shell\\Open\\Command"), OpenCommand());
  EXPECT_EQ(ReadString(u"Orvanto.mp3\\DefaultIcon"), PlayerProgramPath() + u",-107");
  EXPECT_EQ(ReadString(u"WMPlayer.mp3\\Shell\\Open\\Command"), u"wmplayer %1") << "the old handler is untouched";

  SetAssociationListed(listed, u".mp3", false);
  EXPECT_EQ(listed, u"");
  EXPECT_FALSE(IsExtensionOwned(u"mp3"));
  EXPECT_EQ(ReadRaw(u".mp3", nullptr), Text(u"WMPlayer.mp3"));
  // The saved value must go once it is used, or it would stay behind as a stale record of the
  // previous handler.
  EXPECT_FALSE(ReadRaw(u".mp3", kOldDefaultValue));
}

TEST_F(Associations, RestoredHandlerIsByteForByteTheOldOne) {
  // Three characters in 6 bytes with no zero unit. Restoring through a string type would add a
  // terminator and change the value.
  const Raw unterminated{REG_SZ, {'A', 0, 'b', 0, 'c', 0}};
  // Seven bytes: two characters, a terminator and a stray byte that does not make a whole unit.
  // Only a copy by byte count keeps it.
  const Raw oddSize{REG_SZ, {'X', 0, 'y', 0, 0, 0, 'z'}};
  const Raw cases[] = {
      Text(u"VLC.mp3"),
      Text(u"Caf\u00e9.Player \U0001F3B5"),
      Text(u"%ProgramFiles%\\x", REG_EXPAND_SZ),
      Text(u""),
      unterminated,
      oddSize,
  };
  for (const Raw& previous : cases) {
    Write(u".ogg", nullptr, previous);
    // The answer is 1 when the change was made. With the last argument false the ProgID is the
    // extension's own, Orvanto.ogg, and not the shared playlist one.
    EXPECT_EQ(AssociateExtension(u".ogg", true, false), 1);
    EXPECT_EQ(ReadString(u".ogg"), u"Orvanto.ogg");
    EXPECT_EQ(AssociateExtension(u".ogg", false, false), 1);
    EXPECT_EQ(ReadRaw(u".ogg", nullptr), previous) << previous.bytes.size();
    EXPECT_FALSE(ReadRaw(u".ogg", kOldDefaultValue));
  }
}

// With no default to begin with there is nothing to save, so turning the extension off deletes the
// player's default and no more.
TEST_F(Associations, WithoutAPreviousHandlerRestoreRemovesTheDefault) {
  std::u16string listed;
  SetAssociationListed(listed, u"wav", true);
  EXPECT_EQ(ReadString(u".wav"), u"Orvanto.wav");
  EXPECT_FALSE(ReadRaw(u".wav", kOldDefaultValue));
  EXPECT_EQ(ReadString(u"Orvanto.wav\\Shell\\Open\\Command"), OpenCommand());

  SetAssociationListed(listed, u"wav", false);
  EXPECT_FALSE(ReadRaw(u".wav", nullptr));
  // Only the value is removed. The key stays, since it may hold values that are not the player's.
  EXPECT_TRUE(KeyExists(u".wav"));
}

TEST_F(Associations, ASavedHandlerThatIsOursIsNotPutBack) {
  // Associated twice over another tool's edit: the saved value names the player itself.
  Write(u".wma", nullptr, Text(u"orvanto.wma"));
  ASSERT_EQ(AssociateExtension(u".wma", true, false), 1);
  // AssociateExtension saves whatever default it finds, even one of the player's own; the check
  // for ownership comes at restore.
  EXPECT_EQ(ReadRaw(u".wma", kOldDefaultValue), Text(u"orvanto.wma"));
  ASSERT_EQ(AssociateExtension(u".wma", false, false), 1);
  // Putting the saved name back would leave the player owning an extension that was just turned
  // off, so the default is removed instead. The name is recognised although it is in lower case.
  EXPECT_FALSE(ReadRaw(u".wma", nullptr));
  EXPECT_FALSE(ReadRaw(u".wma", kOldDefaultValue));
}

TEST_F(Associations, OwnershipIsAReadableDefaultBeginningWithTheProductName) {
  // 7 + 150 characters and a terminator make 158 units, which is 316 bytes. The prefix is right,
  // so only the length makes this one not owned.
  const Raw long300 = Text(u"Orvanto" + std::u16string(150, u'x'));  // over the 260-byte read limit
  const struct {
    std::optional<Raw> value;
    bool owned;
  } cases[] = {
      {std::nullopt, false},
      {Text(u"Orvanto.mp3"), true},
      {Text(u"ORVANTO Playlist"), true},
      {Text(u"Orvantoish"), true},
      {Text(u"WMPlayer.mp3"), false},
      {Text(u"Orvant"), false},
      {Raw{REG_DWORD, {'O', 0, 'r', 0}}, false},
      {long300, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Every case gets an extension of its own, ta, tb and so on, so no value from an earlier case
    // is seen. The counter has already moved on when the check prints it, so the first case shows
    // as 1.
    const std::u16string ext = u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i++));
    if (c.value) Write(u"." + ext, nullptr, *c.value);
    EXPECT_EQ(IsExtensionOwned(ext), c.owned) << i;
  }
  EXPECT_FALSE(IsExtensionOwned(u""));
  EXPECT_EQ(AssociateExtension(u"", true, true), 0);
  EXPECT_EQ(AssociateExtension(u"", false, false), 0);
}

TEST_F(Associations, AlreadyOwnedExtensionIsNotAssociatedAgain) {
  Write(u".pls", nullptr, Text(u"Orvanto Playlist"));
  std::u16string listed;
  SetAssociationListed(listed, u"pls", true);
  EXPECT_EQ(listed, u".pls");
  EXPECT_FALSE(ReadRaw(u".pls", kOldDefaultValue)) << "no association ran, so nothing was saved";
  // Ownership is judged by the default of .pls alone, so it counts as owned although the ProgID it
  // names does not exist.
  EXPECT_FALSE(KeyExists(u"Orvanto Playlist"));
}

TEST_F(Associations, HostileStoredValuesAreBounded) {
  // A saved handler too long to be a ProgID is dropped, and the player's default still goes.
  Write(u".lst", nullptr, Text(u"Orvanto Playlist"));
  // Without a usable saved handler the extension ends with no default at all, which is better than
  // one still naming the player.
  Write(u".lst", kOldDefaultValue, Text(std::u16string(4000, u'q')));
  EXPECT_EQ(AssociateExtension(u".lst", false, false), 1);
  EXPECT_FALSE(ReadRaw(u".lst", nullptr));
  EXPECT_FALSE(ReadRaw(u".lst", kOldDefaultValue));

  // A previous handler that names the root is not copied (it would copy the whole tree).
  Write(u".mp2", nullptr, Text(u"\\\\"));
  // A neighbour at the root: had the root been copied, this key would turn up below Orvanto.mp2,
  // and so would .mp2 itself.
  Write(u"Other", nullptr, Text(u"other"));
  EXPECT_EQ(AssociateExtension(u".mp2", true, false), 1);
  EXPECT_FALSE(KeyExists(u"Orvanto.mp2\\Other"));
  EXPECT_FALSE(KeyExists(u"Orvanto.mp2\\.mp2"));
  EXPECT_EQ(ReadString(u"Orvanto.mp2\\Shell\\Open\\Command"), OpenCommand());

  // A backslash in an extension would reach into other keys: refused, and not listed.
  std::u16string listed;
  SetAssociationListed(listed, u"mp3\\Shell", true);
  EXPECT_EQ(listed, u"");
  EXPECT_EQ(AssociateExtension(u".mp3\\Shell", true, false), 0);
  // Creating .mp3\Shell would have created its parent as well, so the missing parent shows that
  // nothing was written.
  EXPECT_FALSE(KeyExists(u".mp3"));
}

// An item runs from its dot to the next one, so m3u is not found inside .m3u8. Adding is skipped
// when the item is there in any case; removing takes out every copy. The limits show at the end of
// the table: 15 characters are the longest extension, and 495 + 4 = 499 units still fit while 496
// + 4 = 500 do not.
TEST_F(Associations, ListedTextEdits) {
  const std::u16string fifteen(15, u'k');
  const struct {
    std::u16string before;
    std::u16string ext;
    bool on;
    std::u16string after;
  } cases[] = {
      {u"", u"MP3", true, u".mp3"},
      {u".mp3", u"mp3", true, u".mp3"},
      {u".ogg", u".Mp3", true, u".ogg.mp3"},
      {u".m3u8", u"m3u", true, u".m3u8.m3u"},
      {u".m3u8.m3u", u"m3u", false, u".m3u8"},
      {u".m3u.m3u8", u"m3u", false, u".m3u8"},
      {u".mp3.ogg.mp3", u"mp3", false, u".ogg"},
      {u".MP3.ogg", u"mp3", false, u".ogg"},
      {u".ogg", u"mp3", false, u".ogg"},
      {u"", fifteen, true, u"." + fifteen},
      {u"", fifteen + u"k", true, u""},
      {u"", u".", true, u""},
      {u"", u"", true, u""},
      {std::u16string(495, u'a'), u"mp3", true, std::u16string(495, u'a') + u".mp3"},
      {std::u16string(496, u'a'), u"mp3", true, std::u16string(496, u'a')},
  };
  // Only the text starts afresh for each case. The registry keeps what earlier cases left, so mp3
  // may already be owned here; that does not matter to the text.
  for (const auto& c : cases) {
    std::u16string text = c.before;
    SetAssociationListed(text, c.ext, c.on);
    EXPECT_EQ(text, c.after) << c.ext.size() << " on=" << c.on << " before " << c.before.size();
  }
  EXPECT_FALSE(KeyExists(u"." + fifteen + u"k")) << "an ignored extension leaves the registry alone";
  EXPECT_TRUE(IsExtensionOwned(fifteen));
}

// One listed item drives two extensions, and wmwebasx never appears in the text itself.
TEST_F(Associations, AsxBringsWmwebasxAlong) {
  Write(u".wmwebasx", nullptr, Text(u"ASXFile"));
  std::u16string listed;
  SetAssociationListed(listed, u"asx", true);
  EXPECT_EQ(listed, u".asx");
  EXPECT_EQ(ReadString(u".asx"), u"Orvanto Playlist");
  EXPECT_EQ(ReadString(u".wmwebasx"), u"Orvanto Playlist");
  EXPECT_EQ(ReadString(u"Orvanto Playlist"), u"Orvanto Playlist");
  // Not the 0x10000 that a plain file type such as Orvanto.mp3 gets.
  EXPECT_EQ(ReadDword(u"Orvanto Playlist", u"EditFlags"), 0x10010000u);
  EXPECT_EQ(ReadString(u"Orvanto Playlist\\Shell\\Open\\Command"), OpenCommand());

  SetAssociationListed(listed, u"asx", false);
  EXPECT_FALSE(ReadRaw(u".asx", nullptr));
  // The previous handler is kept per extension: .asx had none and loses its default, while
  // .wmwebasx gets its own back.
  EXPECT_EQ(ReadRaw(u".wmwebasx", nullptr), Text(u"ASXFile"));
}

TEST_F(Associations, ApplyFollowsTheBitsAndReapplyTheText) {
  std::u16string listed;
  ApplyAssociations(listed, ASSOC_OGG | ASSOC_MP3 | ASSOC_M3U8 | ASSOC_SKINS);
  // The text follows the fixed walk order, not the order in which the bits were written, and the
  // one skins bit adds three extensions at the end.
  EXPECT_EQ(listed, u".mp3.ogg.m3u8.osz.wsz.skn");
  for (auto ext : {u"mp3", u"ogg", u"m3u8", u"osz", u"wsz", u"skn"}) EXPECT_TRUE(IsExtensionOwned(ext));
  EXPECT_FALSE(IsExtensionOwned(u"m3u"));
  EXPECT_EQ(ReadString(u".m3u8"), u"Orvanto Playlist");
  EXPECT_EQ(ReadString(u".osz"), u"Orvanto.osz");

  // Keeps the skin types and turns the other listed ones off, in the registry as well as in the
  // text.
  ApplySkinAssociations(listed);
  EXPECT_EQ(listed, u".osz.wsz.skn");
  EXPECT_FALSE(IsExtensionOwned(u"mp3"));
  EXPECT_FALSE(ReadRaw(u".mp3", nullptr));

  // Another program took .wsz and .ogg back; the settings' text still lists them (and an empty item).
  Write(u".wsz", nullptr, Text(u"OtherSkin"));
  Write(u".ogg", nullptr, Text(u"OtherOgg"));
  // The double dot is an item with no name. Reapplying passes over it and leaves the text exactly
  // as it was.
  listed = u".ogg..wsz.osz";
  ReapplyAssociations(listed);
  EXPECT_EQ(listed, u".ogg..wsz.osz");
  EXPECT_TRUE(IsExtensionOwned(u"ogg"));
  EXPECT_TRUE(IsExtensionOwned(u"wsz"));
  // Taking the type back saves the handler found at that moment, so a later restore returns it to
  // the program that held it last.
  EXPECT_EQ(ReadRaw(u".wsz", kOldDefaultValue), Text(u"OtherSkin"));

  ApplyAssociations(listed, 0);
  // Removing .ogg, .wsz and .osz from ".ogg..wsz.osz" leaves the dot of the empty item, which
  // matches no extension.
  EXPECT_EQ(listed, u".");
  EXPECT_EQ(ReadRaw(u".ogg", nullptr), Text(u"OtherOgg"));
  EXPECT_FALSE(IsExtensionOwned(u"osz"));
}

TEST_F(Associations, MimeTypesAreWrittenOnceAndNeverOverwritten) {
  // Seeded with .wave rather than .wav, so that an overwrite would show in the table below.
  Write(u"MIME\\Database\\Content Type\\audio/wav", u"Extension", Text(u".wave"));
  RegisterMimeTypes();
  RegisterMimeTypes();
  const struct {
    std::u16string type, ext;
  } expected[] = {
      {u"application/ogg", u".ogg"}, {u"application/x-ogg", u".ogg"}, {u"audio/aac", u".aac"},
      {u"audio/m4a", u".m4a"},       {u"audio/mpegurl", u".m3u"},     {u"audio/scpls", u".pls"},
      {u"audio/wav", u".wave"},      {u"audio/x-mpegurl", u".m3u"},   {u"audio/x-scpls", u".pls"},
      {u"audio/x-ovspl", u".ospl"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(ReadRaw(u"MIME\\Database\\Content Type\\" + e.type, u"Extension"), Text(e.ext))
        << std::string(e.type.begin(), e.type.end());
  }
  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"MIME\\Database\\Content Type", &key), ERROR_SUCCESS);
  DWORD subKeys = 0;
  RegQueryInfoKey(key, &subKeys, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  // The table can only show that its ten types are there; the count shows that no other was added,
  // by the second call either.
  EXPECT_EQ(subKeys, 10u);

  // Either half being empty makes the call do nothing.
  RegisterMimeExtension(u"", u".x");
  RegisterMimeExtension(u"audio/x-new", u"");
  EXPECT_FALSE(KeyExists(u"MIME\\Database\\Content Type\\audio/x-new"));
}

TEST_F(Associations, CopyIntoItselfLeavesOutTheCopyAndDeepTreesStop) {
  Write(u"Tree", u"v", Text(u"value"));
  Write(u"Tree\\Sub", nullptr, Text(u"sub"));
  Write(u"Tree\\Co", nullptr, Text(u"begins the copy's name"));
  HKEY tree{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Tree", &tree), ERROR_SUCCESS);
  // The destination lies inside the source, so the walk would meet its own output and copy it
  // again without end unless that key is skipped. The answer is 0 on success.
  EXPECT_EQ(CopyRegistryTree(tree, tree, u"Copy"), 0);
  RegCloseKey(tree);
  EXPECT_EQ(ReadString(u"Tree\\Copy", u"v"), u"value");
  EXPECT_EQ(ReadString(u"Tree\\Copy\\Sub"), u"sub");
  EXPECT_FALSE(KeyExists(u"Tree\\Copy\\Co"));
  EXPECT_FALSE(KeyExists(u"Tree\\Copy\\Copy"));

  std::u16string deep = u"Deep";
  // Makes a chain of 80 keys below Deep, more than the copy is willing to descend.
  for (int i = 0; i < 80; ++i) deep += u"\\d";
  Write(deep, nullptr, Text(u"bottom"));
  HKEY top{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Deep", &top), ERROR_SUCCESS);
  // The depth limit is reported as a failure, but the levels copied before it was reached stay in
  // place.
  EXPECT_NE(CopyRegistryTree(top, HKEY_CLASSES_ROOT, u"DeepCopy"), 0);
  RegCloseKey(top);
  EXPECT_TRUE(KeyExists(u"DeepCopy\\d\\d"));
}

namespace {

TEST_F(Associations, EnforcedSettingsReapplyTheListedTypesOnLoad) {
  const char16_t* key = u"Software\\Quillora\\Orvanto\\2.0";
  // Both values must be stored before Settings is built, because it is the load in its constructor
  // that reapplies the list.
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, key, u"fileAssociationsEnforced", 1), S_OK);
  ASSERT_EQ(RegistrySetString(HKEY_CURRENT_USER, key, u"associations", u".ogg.pls"), S_OK);
  auto store = MakeRegistrySettingsStore();
  Settings settings(*store);
  EXPECT_TRUE(IsExtensionOwned(u"ogg"));
  EXPECT_TRUE(IsExtensionOwned(u"pls"));
  EXPECT_FALSE(IsExtensionOwned(u"mp3"));

  // The member edits its own stored list and the registry together, so the two stay in step.
  settings.SetAssociationListed(u".ogg", false);
  EXPECT_FALSE(IsExtensionOwned(u"ogg"));
  EXPECT_EQ(std::u16string(settings.associations), u".pls");
}

}  // namespace

}  // namespace foundation_associations_test
