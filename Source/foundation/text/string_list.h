#pragma once
// A list of strings kept as one delimited text: the settings' folder lists ('|'), extension lists ('.'),
// search words (blank, with double quotes). Items are numbered from 1; element 0 is always the items
// joined with the separator. No lock: a list belongs to one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class StringList {
 public:
  // separator 0: the whole text is one item. quote 0: no quoting.
  explicit StringList(std::u16string_view text = {}, char16_t separator = u'|', char16_t quote = 0);
  ~StringList();

  void Assign(std::u16string_view text, char16_t separator, char16_t quote);
  // Rebuilds the items from the joined text; returns the count.
  int32_t Parse();
  // Rebuilds the joined text from the items.
  void Join();

  // Item i (0: the joined text); empty past the count. `unquote` removes every quote character.
  std::u16string GetAt(int32_t i, bool unquote = false) const;
  // Index of the first item equal to `text` (compared in upper case unless caseSensitive), -1 when
  // none; `item` receives that item as stored (empty when none).
  int32_t Find(std::u16string_view text, bool caseSensitive = false, std::u16string* item = nullptr) const;
  // Both do nothing for i outside 1..count.
  void SetAt(int32_t i, std::u16string_view text);
  void RemoveAt(int32_t i);
  // No items; the joined text is empty.
  void Clear();
  // Appends an item (after a separator unless the joined text is empty) and parses again.
  void Add(std::u16string_view text);

  int32_t Count() const { return count_; }
  const std::u16string& Joined() const { return items_[0]; }
  char16_t Separator() const { return separator_; }
  char16_t Quote() const { return quote_; }

 private:
  std::vector<std::u16string> items_{std::u16string()};
  int32_t count_ = 0;
  char16_t separator_ = 0;
  char16_t quote_ = 0;
};

}  // namespace orv
