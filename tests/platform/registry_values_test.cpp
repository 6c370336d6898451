// Keys and values: round trips, buffer sizes, names, enumeration, deletion and handles.
#include <cstring>
#include <thread>
#include <vector>

#include "support/registry_fixture.h"

namespace regtest::platform_registry_values_test {
namespace {

// Splits each UTF-16 unit into its low byte and then its high byte, the order in which a
// little-endian machine holds it in memory. u"abc" becomes the six bytes 61 00 62 00 63 00. No
// terminator is added, so a caller that wants one stored appends u'\0' to the string first.
std::string Bytes(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

// Reads a value in the usual two calls: the first passes no buffer and learns the size, the second
// fills a buffer of exactly that size. The checks are EXPECT rather than ASSERT because ASSERT
// cannot be used in a function that returns a value, so after a failure the caller still gets a
// string to compare.
std::string Query(HKEY key, const char16_t* name, DWORD* type = nullptr) {
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, name, type, nullptr, &size), ERROR_SUCCESS);
  // For a value of no bytes data() is still not null, so the second call remains a read of the
  // data and not another size query.
  std::string data(size, '\0');
  EXPECT_EQ(RegQueryValueEx(key, name, type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, data.size());
  return data;
}

// Gives each test an open handle to one nested key, under which the tests build their own subkeys
// and values. The handle belongs to the store as opened in SetUp: after Reopen() it is refused,
// and a test must open the key again by its path.
class RegistryValues : public RegistryTest {
 protected:
  // The base set-up has to come first, since creating the key already needs the store. If the
  // ASSERT fails here, GoogleTest skips the test body, so no test runs with a null key_.
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\2.0", &key_), ERROR_SUCCESS);
  }
  HKEY key_{};
};

TEST_F(RegistryValues, EveryTypeReadsBackExactlyAsWritten) {
  std::string big(64 * 1024, '\0');
  // The bytes vary with the position (00, DD, BB for i = 0, 1, 2), so a block that is lost,
  // repeated or shifted would show in the comparison, which a constant fill would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
  // Data with zeros inside is built with an explicit length, as the plain literal constructors
  // would stop at the first zero. The entry with the empty name must stay last: the null-name
  // check after the loop compares with the last element.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {u"text", REG_SZ, Bytes(std::u16string(u"Hello, world") + u'\0')},
      {u"empty", REG_SZ, Bytes(std::u16string(1, u'\0'))},
      {u"beyondBmp", REG_SZ, Bytes(std::u16string(u"\U0001F3B5 \u00c4rger \u4e2d") + u'\0')},
      {u"unterminated", REG_SZ, Bytes(u"abc")},  // kept as given: no terminator is added
      {u"expand", REG_EXPAND_SZ, Bytes(std::u16string(u"%TEMP%\\x") + u'\0')},
      {u"multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0bc\0\0", 6))},
      {u"binary", REG_BINARY, std::string("\0\1\0\0\xff\0", 6)},
      {u"noBytes", REG_BINARY, std::string()},
      {u"large", REG_BINARY, big},
      {u"dword", REG_DWORD, std::string("\xef\xbe\xad\xde", 4)},
      {u"none", REG_NONE, std::string()},
      {u"otherType", 11, std::string("12345678")},
      {u"", REG_SZ, Bytes(std::u16string(u"default value") + u'\0')},
  };
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueEx(key_, c.name, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS);
  // Closing and opening the store between writing and reading makes the values come from the file.
  // It also ends key_, which is why the reads go through a new handle.
  Reopen();
  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\2.0", &key), ERROR_SUCCESS);
  for (const auto& c : cases) {
    // No case uses type 99, so a query that succeeds without filling in the type fails the
    // comparison below.
    DWORD type = 99;
    EXPECT_EQ(Query(key, c.name, &type), c.data) << "value " << c.data.size();
    EXPECT_EQ(type, c.type);
  }
  // A null name is the default value too.
  EXPECT_EQ(Query(key, nullptr), cases[std::size(cases) - 1].data);
  RegCloseKey(key);
}

TEST_F(RegistryValues, BufferSizesFollowWindowsRules) {
  const std::string data = Bytes(std::u16string(u"0123456789") + u'\0');  // 22 bytes
  ASSERT_EQ(RegSetValueEx(key_, u"v", REG_SZ, data.data(), DWORD(data.size())), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueEx(key_, u"v", &type, nullptr, &size), ERROR_SUCCESS);  // size only
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(type, REG_SZ);

  // One byte less than the 22 needed. The call must report the full size, so that a caller can
  // grow its buffer and retry, and must not leave a partial copy behind.
  std::string small(21, '#');
  size = 21;
  EXPECT_EQ(RegQueryValueEx(key_, u"v", &type, small.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(small, std::string(21, '#'));  // untouched

  std::string roomy(100, '#');
  // The size goes in as the capacity, 100, and comes back as the bytes stored, 22. Just those 22
  // are compared, as the rest of the buffer is still filler.
  size = 100;
  EXPECT_EQ(RegQueryValueEx(key_, u"v", &type, roomy.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(roomy.substr(0, 22), data);

  EXPECT_EQ(RegQueryValueEx(key_, u"v", nullptr, nullptr, nullptr), ERROR_SUCCESS);  // existence only
  // A buffer without a size is refused because its capacity is unknown; the line before passes
  // neither, which merely asks whether the value exists.
  EXPECT_EQ(RegQueryValueEx(key_, u"v", nullptr, roomy.data(), nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key_, u"missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Null data is refused here because the length says there are four bytes to read.
  EXPECT_EQ(RegSetValueEx(key_, u"v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, KeyAndValueNamesIgnoreCaseAndKeepTheirSpelling) {
  HKEY other{};
  DWORD disposition = 0;
  // The path differs from the one in SetUp in case alone, so it must open that key and not make a
  // second one beside it.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\quillora\\ORVANTO\\2.0", &other, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  DWORD one = 1, two = 2, value = 0, size = 4;
  ASSERT_EQ(RegSetValueEx(key_, u"gaplessPlayback", REG_DWORD, &one, 4), ERROR_SUCCESS);
  // Written through the other handle and in another spelling, this must replace the 1 stored
  // above. Reading 2 through key_ and counting a single value shows that both the keys and the
  // value names were matched without case.
  ASSERT_EQ(RegSetValueEx(other, u"GAPLESSPLAYBACK", REG_DWORD, &two, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key_, u"GaplessPlayback", nullptr, &value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);

  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(key_, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(values, 1u);
  char16_t name[64];
  // The count goes in as the buffer's capacity in characters and comes back as the name's length
  // without its terminator, so it can be used directly to build the string.
  DWORD chars = 64;
  ASSERT_EQ(RegEnumValue(key_, 0, name, &chars, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"gaplessPlayback");  // the first spelling stays

  HKEY software{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"software", &software), ERROR_SUCCESS);
  chars = 64;
  ASSERT_EQ(RegEnumKeyEx(software, 0, name, &chars), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Quillora");

  // Letters beyond ASCII fold too.
  const char16_t* pairs[][2] = {{u"\u00c4rger", u"\u00e4RGER"},
                                {u"\u03a3\u039f\u03a6", u"\u03c3\u03bf\u03c6"},
                                {u"\u0414\u0401", u"\u0434\u0451"},
                                {u"\u0141\u00f3d\u017a", u"\u0142\u00d3D\u0179"}};
  // Each pair creates a key in one spelling and opens it in the other. Requiring a new key each
  // time also shows that the pairs do not fold into one another.
  for (auto& p : pairs) {
    HKEY a{}, b{};
    ASSERT_EQ(RegCreateKeyEx(key_, p[0], &a, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegOpenKeyEx(key_, p[1], &b), ERROR_SUCCESS);
    RegCloseKey(a);
    RegCloseKey(b);
  }
  RegCloseKey(software);
  RegCloseKey(other);
}

TEST_F(RegistryValues, CreateMakesEveryKeyOnTheWayAndReportsWhetherItWasNew) {
  HKEY key{};
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // A trailing backslash adds no empty name to the path, so this finds the key made just above.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"System\\State\\Phone\\", &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"System\\State", &key), ERROR_SUCCESS);
  RegCloseKey(key);

  // The roots are separate trees; the 32-bit form of a root names the same root.
  key = HKEY(1);
  // The handle was set to a non-null value beforehand, so the null check that follows proves that
  // a failed open clears it.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"System\\State", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, HKEY{});
  // On a 64-bit build this value lacks the sign extension of HKEY_LOCAL_MACHINE. System\State was
  // made under that root and was just shown to be absent from the current user's, so success tells
  // which root was chosen.
  EXPECT_EQ(RegOpenKeyEx(HKEY(std::uintptr_t{0x80000002u}), u"System\\State", &key), ERROR_SUCCESS);
  RegCloseKey(key);

  // An empty path opens the key itself.
  ASSERT_EQ(RegCreateKeyEx(key_, nullptr, &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD v = 7;
  // Written through the second handle and found through key_, the value shows that both handles
  // stand for one key.
  ASSERT_EQ(RegSetValueEx(key, u"x", REG_DWORD, &v, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key_, u"x", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryValues, BadPathsAndHandlesAreRefused) {
  HKEY key{};
  // After C++ escaping the path is a, two backslashes, b: the name between the separators is
  // empty. The next two lines fix the longest name at 255 characters, 256 being refused.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"a\\\\b", &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::u16string(256, u'x').c_str(), &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::u16string(255, u'x').c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY(0x1234567), u"a", &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(HKEY{}, u"a", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);

  HKEY closed{};
  // A null path gives a second handle to the same key, so closing it twice leaves key_ usable.
  ASSERT_EQ(RegOpenKeyEx(key_, nullptr, &closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueEx(closed, u"v", REG_DWORD, &v, 4), ERROR_INVALID_HANDLE);
  // Closing a root succeeds but does not end it: the deletes below fail for their parameter, not
  // for an invalid handle. Null and a lone backslash both name no subkey, and a root itself cannot
  // be deleted.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"\\"), ERROR_INVALID_PARAMETER);

  // Handles from before a reopen are gone.
  Reopen();
  // key_ never got a value "v", so a handle that still worked would answer ERROR_FILE_NOT_FOUND
  // instead.
  EXPECT_EQ(RegQueryValueEx(key_, u"v", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryValues, DeletingAKeyTakesItsSubtreeAndStrandsItsHandles) {
  HKEY leaf{}, sibling{}, middle{};
  DWORD v = 5;
  ASSERT_EQ(RegCreateKeyEx(key_, u"A\\B\\C", &leaf), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(leaf, u"v", REG_DWORD, &v, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(key_, u"A\\D", &middle), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(middle, u"v", REG_DWORD, &v, 4), ERROR_SUCCESS);
  // "Ab" begins with the letters of "A" but is not below it. A delete that matched paths by prefix
  // without regard to the separator would take it too.
  ASSERT_EQ(RegCreateKeyEx(key_, u"Ab", &sibling), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(sibling, u"v", REG_DWORD, &v, 4), ERROR_SUCCESS);

  ASSERT_EQ(RegDeleteKey(key_, u"a"), ERROR_SUCCESS);
  HKEY key{};
  EXPECT_EQ(RegOpenKeyEx(key_, u"A", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(key_, u"A\\B\\C", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(sibling, u"v", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(key_, u"A"), ERROR_FILE_NOT_FOUND);

  // The handles are still open, so the answer is ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE.
  // Creating a subkey through one must fail as well, or it would bring part of the deleted tree
  // back.
  EXPECT_EQ(RegQueryValueEx(leaf, u"v", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(leaf, u"v", REG_DWORD, &v, 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyEx(leaf, u"E", &key), ERROR_KEY_DELETED);
  DWORD chars = 0;
  EXPECT_EQ(RegEnumValue(middle, 0, nullptr, &chars, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  // Filled beforehand to show that a failed listing empties its output, so a caller cannot take
  // old names for a result.
  std::vector<std::u16string> names{u"stale"};
  EXPECT_EQ(ReadSubKeyNames(middle, &names), ERROR_KEY_DELETED);
  EXPECT_TRUE(names.empty());

  // The same path made again is another key: the old handles stay stranded.
  ASSERT_EQ(RegCreateKeyEx(key_, u"A\\B\\C", &key), ERROR_SUCCESS);
  // The new key starts without the old one's value, and the old handle does not attach itself to
  // it although the path is the same. A stranded handle can still be closed normally.
  EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(leaf, u"v", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
  RegCloseKey(key);
  RegCloseKey(middle);
  RegCloseKey(sibling);
}

TEST_F(RegistryValues, EnumerationWalksInCreationOrderToTheEnd) {
  for (const char16_t* name : {u"beta", u"alpha", u"gamma"}) {
    HKEY k{};
    ASSERT_EQ(RegCreateKeyEx(key_, name, &k), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  const std::string longData(300, 'x');
  ASSERT_EQ(RegSetValueEx(key_, u"z", REG_BINARY, "ab", 2), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key_, u"longerName", REG_BINARY, longData.data(), 300), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key_, u"z", REG_BINARY, "abc", 3), ERROR_SUCCESS);  // keeps its place

  std::vector<std::u16string> keys;
  char16_t name[32];
  DWORD chars = 32;
  LONG r;
  // The count is both input and output, so it is set back to 32 in each round. Left at 4 after
  // "beta", it would be too small for "alpha" and the loop would end early with ERROR_MORE_DATA.
  for (DWORD i = 0; (r = RegEnumKeyEx(key_, i, name, &chars)) == ERROR_SUCCESS; ++i, chars = 32)
    keys.emplace_back(name, chars);
  EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"beta", u"alpha", u"gamma"}));
  // "alpha" has five letters and needs six places with its terminator. When the buffer is too
  // small the count includes the terminator; on success it does not.
  chars = 5;
  EXPECT_EQ(RegEnumKeyEx(key_, 1, name, &chars), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 6u);

  DWORD type = 0, size = 512;
  char data[512];
  chars = 32;
  ASSERT_EQ(RegEnumValue(key_, 0, name, &chars, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"z");
  EXPECT_EQ(std::string(data, size), "abc");
  chars = 32;
  // The name fits and the data does not: 16 bytes are offered and 300 reported. Next the data fits
  // and the name does not: 4 places are offered and 11 reported, ten letters and the terminator.
  size = 16;
  EXPECT_EQ(RegEnumValue(key_, 1, name, &chars, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 300u);
  chars = 4;
  size = 512;
  EXPECT_EQ(RegEnumValue(key_, 1, name, &chars, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 11u);
  chars = 32;
  EXPECT_EQ(RegEnumValue(key_, 2, name, &chars, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // The whole listings give the same order in one read.
  std::vector<std::u16string> all;
  ASSERT_EQ(ReadSubKeyNames(key_, &all), ERROR_SUCCESS);
  EXPECT_EQ(all, keys);
  std::vector<NamedValue> listed;
  ASSERT_EQ(ReadValues(key_, &listed), ERROR_SUCCESS);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, u"z");
  EXPECT_EQ(listed[0].data, "abc");
  EXPECT_EQ(listed[1].name, u"longerName");
  EXPECT_EQ(listed[1].type, DWORD(REG_BINARY));
  EXPECT_EQ(listed[1].data, longData);

  // The longest names are counted without a terminator: 5 for "alpha" and "gamma", 10 for
  // "longerName". A buffer sized from these needs one more character, as the 6 and 11 above show.
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(key_, &subKeys, &maxSubKey, &values, &maxName, &maxData), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 10u);
  EXPECT_EQ(maxData, 300u);

  // Deleting matches without case too. The values behind the deleted one move up, so index 0 is
  // now "longerName"; code that deletes while counting upwards would skip entries.
  ASSERT_EQ(RegDeleteValue(key_, u"Z"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key_, u"z"), ERROR_FILE_NOT_FOUND);
  chars = 32;
  ASSERT_EQ(RegEnumValue(key_, 0, name, &chars, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"longerName");
}

TEST_F(RegistryValues, StateHelpersReadAndWriteSingleValues) {
  const char16_t* sub = u"System\\State\\Orvanto";
  EXPECT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, sub, u"State", 0x200000), S_OK);  // creates the key
  DWORD state = 0;
  EXPECT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, sub, u"state", &state), S_OK);
  EXPECT_EQ(state, 0x200000u);

  EXPECT_EQ(RegistrySetString(HKEY_CURRENT_USER, sub, u"FormattedTitle", u"Artist \u00ac Song"), S_OK);
  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, sub, &key), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(Query(key, u"FormattedTitle", &type), Bytes(std::u16string(u"Artist \u00ac Song") + u'\0'));
  EXPECT_EQ(type, REG_SZ);

  char16_t text[64];
  EXPECT_EQ(RegistryGetString(HKEY_CURRENT_USER, sub, u"FormattedTitle", text, 64), S_OK);
  EXPECT_EQ(std::u16string(text), u"Artist \u00ac Song");
  // The title has 13 characters, so 13 places leave no room for the terminator and 14 are just
  // enough. The buffer held the title from the read above, so its empty first character shows that
  // a failed read clears it.
  EXPECT_EQ(RegistryGetString(HKEY_CURRENT_USER, sub, u"FormattedTitle", text, 13), HResultFromWin32(ERROR_MORE_DATA));
  EXPECT_EQ(text[0], u'\0');
  EXPECT_EQ(RegistryGetString(HKEY_CURRENT_USER, sub, u"FormattedTitle", text, 14), S_OK);
  // A string stored without terminator still comes back terminated.
  ASSERT_EQ(RegSetValueEx(key, u"raw", REG_SZ, "h\0i\0", 4), ERROR_SUCCESS);
  // The four stored bytes are "hi" without a terminator. Three places suffice for the two letters
  // and the one added on reading. The null subkey makes the helper read from the given key itself.
  EXPECT_EQ(RegistryGetString(key, nullptr, u"raw", text, 3), S_OK);
  EXPECT_EQ(std::u16string(text), u"hi");

  // Wrong types and missing values fail.
  EXPECT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, sub, u"FormattedTitle", &state), HResultFromWin32(ERROR_INVALID_DATA));
  EXPECT_EQ(RegistryGetString(HKEY_CURRENT_USER, sub, u"State", text, 64), HResultFromWin32(ERROR_INVALID_DATA));
  // A missing key gives the same error as a missing value in an existing key, so callers need not
  // tell the two apart.
  EXPECT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, u"System\\State\\Nothing", u"State", &state),
            HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegistryDeleteValue(HKEY_CURRENT_USER, sub, u"State"), S_OK);
  EXPECT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, sub, u"State", &state), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);
}

TEST_F(RegistryValues, ThreadsWriteTogetherWithoutLoss) {
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, this] {
      HKEY key{};
      // Each thread works through its own handle. One that cannot open it just returns, and the
      // count at the end then falls short.
      if (RegOpenKeyEx(key_, nullptr, &key) != ERROR_SUCCESS) return;
      for (DWORD i = 0; i < kEach; ++i) {
        // The names must differ even without case, or writes would replace each other and lower
        // the count. The digit separates the threads and the two letters spell i in base 26: for t
        // = 0 and i = 99 that is 3 and 21, so "t0_Dv".
        std::u16string name = u"t" + std::u16string(1, char16_t(u'0' + t)) + u"_" +
                              std::u16string(1, char16_t(u'A' + i / 26)) + char16_t(u'a' + i % 26);
        DWORD v = t * 1000 + i;
        RegSetValueEx(key, name.c_str(), REG_DWORD, &v, 4);
      }
      RegCloseKey(key);
    });
  }
  // All writers must have finished before the count, which expects 4 * 100 = 400 values.
  for (auto& th : threads) th.join();
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(key_, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(values, DWORD(kThreads * kEach));
}

}  // namespace
}  // namespace regtest::platform_registry_values_test
