/*
 * Keeps a delimited text and its items in step. Parse cuts element 0 into the items from 1 on, and
 * Join builds element 0 from them again. Assign and Add end with Parse, SetAt and RemoveAt with
 * Join. Items keep their quote characters, so Join can write them back unchanged.
 */
#include "foundation/text/string_list.h"

#include "platform/text/case.h"

namespace orv {

StringList::StringList(std::u16string_view text, char16_t separator, char16_t quote) { Assign(text, separator, quote); }

StringList::~StringList() { Clear(); }

void StringList::Assign(std::u16string_view text, char16_t separator, char16_t quote) {
  Clear();
  items_[0] = std::u16string(text);
  separator_ = separator;
  quote_ = quote;
  Parse();
}

int32_t StringList::Parse() {
  // A copy, because the assign below replaces items_, and `rest` needs a text that stays in place
  // while items are appended.
  const std::u16string joined = items_[0];
  items_.assign(1, joined);
  count_ = 0;
  const char16_t sep = separator_;
  const char16_t q = quote_;
  if (sep == 0) {
    items_.push_back(joined);
    count_ = 1;
    return count_;
  }
  // An empty text, or one ending with the separator, ends with an empty item.
  const bool trailingEmpty = joined.empty() || joined.back() == sep;
  std::u16string_view rest(joined);
  while (!rest.empty()) {
    size_t at = rest.find(sep);
    if (at == std::u16string_view::npos) {
      items_.emplace_back(rest);
      rest = {};
    } else if (q != 0 && rest.front() == q) {
      // A quoted stretch keeps its quote characters and may hold the separator.
      size_t pos = 0;
      // The opening quote must not close the stretch, hence pos >= 2; once closed, a later quote
      // opens no other. With a blank and double quotes, "a b" c gives "a b" (quotes kept) and c.
      bool inQuotes = true;
      while (pos < rest.size()) {
        const char16_t c = rest[pos];
        if (inQuotes) {
          ++pos;
          if (pos >= 2 && c == q) inQuotes = false;
        } else if (c == sep) {
          break;
        } else {
          ++pos;
        }
      }
      items_.emplace_back(rest.substr(0, pos));
      rest = pos < rest.size() ? rest.substr(pos + 1) : std::u16string_view();
    } else {
      items_.emplace_back(rest.substr(0, at));
      rest = rest.substr(at + 1);
    }
  }
  // So a|b| gives a, b and an empty item, count 3, and an empty text gives count 1, unlike Clear,
  // which leaves 0.
  if (trailingEmpty) items_.emplace_back();
  count_ = static_cast<int32_t>(items_.size() - 1);
  return count_;
}

void StringList::Join() {
  std::u16string joined;
  for (int32_t i = 1; i <= count_; ++i) {
    if (i > 1 && separator_ != 0) joined += separator_;
    joined += items_[i];
  }
  items_[0] = std::move(joined);
}

std::u16string StringList::GetAt(int32_t i, bool unquote) const {
  if (i < 0 || i > count_) return {};
  std::u16string item = items_[i];
  if (unquote && quote_ != 0) std::erase(item, quote_);
  return item;
}

int32_t StringList::Find(std::u16string_view text, bool caseSensitive, std::u16string* item) const {
  const std::u16string wanted = caseSensitive ? std::u16string(text) : plat::text::ToUpper(text);
  for (int32_t i = 1; i <= count_; ++i) {
    const bool equal = caseSensitive ? items_[i] == wanted : plat::text::ToUpper(items_[i]) == wanted;
    if (equal) {
      if (item) *item = items_[i];
      return i;
    }
  }
  if (item) item->clear();
  return -1;
}

void StringList::SetAt(int32_t i, std::u16string_view text) {
  if (i < 1 || i > count_) return;
  // Text holding the separator stays one item here, until the next Parse (Add runs one) splits it.
  items_[i] = std::u16string(text);
  Join();
}

void StringList::RemoveAt(int32_t i) {
  if (i < 1 || i > count_) return;
  items_.erase(items_.begin() + i);
  --count_;
  Join();
}

void StringList::Clear() {
  items_.assign(1, std::u16string());
  count_ = 0;
}

void StringList::Add(std::u16string_view text) {
  // Works on a copy, since Assign clears the items before it stores the text. Adding an empty text
  // to a gives a| and so a second, empty item.
  std::u16string joined = items_[0];
  if (!joined.empty() && separator_ != 0) joined += separator_;
  joined += text;
  const char16_t sep = separator_;
  const char16_t q = quote_;
  Assign(joined, sep, q);
}

}  // namespace orv
