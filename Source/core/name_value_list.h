#pragma once
// The persisted list of {name, integer} pairs that holds resume positions and user bookmarks.
// A name whose first character is not '*' is a media path with its resume position in milliseconds;
// "*k*path" is the user's bookmark number k in that file. Names are unique without regard to case.
// Resume entries beyond Settings::bookmarkTableSize are dropped oldest first; user bookmarks never are.
//
// File (little-endian 16-bit units): per entry the value (low unit first), the UTF-16 name and a 0
// unit; then one 0 unit.
//
// Not synchronised: the owner serialises calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr char16_t kBookmarksFile[] = u"bookmarks.dat";

class NameValueList {
 public:
  struct Entry {
    std::u16string name;
    int32_t value = 0;
  };

  // A bare file name is taken in the data folder.
  explicit NameValueList(std::u16string_view fileName);

  // Stores the value as the newest entry; -1 removes the name. A bookmark number without a path
  // ("*3*") is only removed.
  void Set(std::u16string_view name, int32_t value);
  // The value, or -1 when absent.
  int32_t Find(std::u16string_view name);
  // The index-th user bookmark (counting only '*' names); an empty name and -1 past the end.
  void GetAt(std::u16string* name, int index, int32_t* value) const;
  // Vector index of the n-th resume entry, or -1.
  int IndexOfResume(int n) const;
  int CountResume() const;
  // Vector index of the name (without case), or -1.
  int FindIndex(std::u16string_view name) const;
  // The newest resume entry's name; empty when there is none.
  void LastResumeName(std::u16string* name) const;
  void FreeEntries();

  // Writes the whole list by atomic replace; false (the old file untouched) when it cannot.
  bool Save() const;
  // Adds the file's entries as Set would, one after the other. Without a file, the entries come from
  // the old registry value "Bookmarks" of the settings key, which is then deleted.
  void Load();

  // The file image Save writes, and its reader (entries past a truncated end are not read).
  std::string Encode() const;
  void Decode(std::string_view data);

  const std::vector<Entry>& entries() const { return entries_; }
  const std::u16string& fileName() const { return fileName_; }

 private:
  static bool IsUserBookmark(std::u16string_view name) { return !name.empty() && name[0] == u'*'; }
  void DropOldResumeEntries();

  std::vector<Entry> entries_;  // newest last
  std::u16string fileName_;
  bool cacheValid_ = false;
  std::u16string cachedName_;
  int32_t cachedValue_ = -1;
};

}  // namespace orv
