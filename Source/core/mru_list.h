#pragma once
// The recently-used texts that the Add URL and Add Folder dialogs offer again, several lists in one
// vector told apart by a list id, oldest first. At most Settings::bookmarkTableSize texts are kept in
// all lists together; the oldest go first.
//
// File (little-endian, no header): per text its list id (u32), the UTF-16 text and a 0 unit; then one
// more 0 unit. The file stays below kMruFileLimit bytes: Save leaves out the oldest texts that do not
// fit, Load reads no further than that. It holds typed URLs, so only its user may read it.
//
// Not synchronised: the user-interface thread uses it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class Settings;

inline constexpr char16_t kMruListFile[] = u"mrulist.dat";
inline constexpr size_t kMruFileLimit = 0x40000;

// List ids in use.
inline constexpr uint32_t kMruUrls = 1;         // the Add URL dialog
inline constexpr uint32_t kMruFolders = 2;      // the Add Folder dialog
inline constexpr uint32_t kMruFolderRoots = 3;  // the Add Folder dialog's second list

class MruList {
 public:
  struct Entry {
    uint32_t id = 0;
    std::u16string text;
  };

  // A bare file name is taken in the data folder. The size limit is read from `settings` at each Add.
  MruList(std::u16string_view fileName, const Settings& settings);

  // The text becomes the newest of its list (an equal text of that list goes); an empty text only
  // removes. A URL's password is left out ("http://user@host/...").
  void Add(uint32_t id, std::u16string_view text);
  // The n-th text of the list (from 0, oldest first) into buffer, cut to length - 1 units and
  // terminated; false when the list has no n-th text.
  bool GetText(uint32_t id, int32_t n, char16_t* buffer, size_t length) const;
  // Removes the first text of the list equal to `text`.
  void Remove(uint32_t id, std::u16string_view text);

  // Adds the file's texts as Add would, one after the other; a missing file adds nothing.
  void Load();
  // Replaces the file; false (the old file untouched) when it cannot.
  bool Save() const;

  // The file image Save writes, and its reader: records cut off by the end of the data are not read.
  std::string Encode() const;
  void Decode(std::string_view data);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  size_t Limit() const;

  std::vector<Entry> entries_;  // oldest first
  std::u16string fileName_;
  const Settings& settings_;
};

}  // namespace orv
