#include "core/mru_list.h"

#include <algorithm>
#include <unordered_set>

#include "core/data_files.h"
#include "foundation/settings.h"

namespace orv {

namespace {

// Bytes of one record in the file: id, text, terminator.
size_t RecordBytes(const MruList::Entry& e) { return 4 + 2 * (e.text.size() + 1); }

// One key per {list, text}, for finding repeats.
std::u16string KeyOf(const MruList::Entry& e) {
  std::u16string key;
  key.reserve(e.text.size() + 2);
  key.push_back(static_cast<char16_t>(e.id & 0xFFFF));
  key.push_back(static_cast<char16_t>(e.id >> 16));
  key += e.text;
  return key;
}

// A URL's password stays out of the history (the user part stays): the list is shown and kept in a file.
std::u16string WithoutPassword(std::u16string_view text) {
  const size_t scheme = text.find(u"://");
  if (scheme == std::u16string_view::npos) return std::u16string(text);
  const size_t start = scheme + 3;
  const std::u16string_view authority = text.substr(start, text.find_first_of(u"/?#", start) - start);
  const size_t at = authority.rfind(u'@');
  const size_t colon = authority.find(u':');
  if (at == std::u16string_view::npos || colon == std::u16string_view::npos || colon > at)
    return std::u16string(text);
  return std::u16string(text.substr(0, start + colon)) + std::u16string(text.substr(start + at));
}

}  // namespace

MruList::MruList(std::u16string_view fileName, const Settings& settings) : fileName_(fileName), settings_(settings) {}

size_t MruList::Limit() const { return static_cast<size_t>(std::max(settings_.bookmarkTableSize, 0)); }

void MruList::Add(uint32_t id, std::u16string_view typed) {
  const std::u16string text = WithoutPassword(typed);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && e.text == text; });
  if (!text.empty()) entries_.push_back(Entry{id, text});
  const size_t limit = Limit();
  if (entries_.size() > limit) entries_.erase(entries_.begin(), entries_.end() - static_cast<ptrdiff_t>(limit));
}

bool MruList::GetText(uint32_t id, int32_t n, char16_t* buffer, size_t length) const {
  if (n < 0) return false;
  int32_t seen = 0;
  for (const Entry& e : entries_) {
    if (e.id != id || seen++ != n) continue;
    if (buffer && length > 0) {
      const size_t count = std::min(e.text.size(), length - 1);
      std::copy_n(e.text.data(), count, buffer);
      buffer[count] = 0;
    }
    return true;
  }
  return false;
}

void MruList::Remove(uint32_t id, std::u16string_view text) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id && e.text == text; });
  if (it != entries_.end()) entries_.erase(it);
}

std::string MruList::Encode() const {
  // The newest records that fit below the limit with the terminator: an older one never follows a
  // record that was left out.
  size_t first = entries_.size();
  size_t bytes = 2;
  while (first > 0 && bytes + RecordBytes(entries_[first - 1]) < kMruFileLimit) bytes += RecordBytes(entries_[--first]);

  std::string image;
  image.reserve(bytes);
  for (size_t i = first; i < entries_.size(); ++i) AppendWordText(image, entries_[i].id, entries_[i].text);
  AppendUnit(image, 0);
  return image;
}

void MruList::Decode(std::string_view data) {
  std::vector<Entry> sequence = std::move(entries_);
  entries_.clear();
  for (WordText& record : ReadWordTexts(data.substr(0, kMruFileLimit)))
    sequence.push_back(Entry{record.word, WithoutPassword(record.text)});

  // Adding each in turn leaves every distinct non-empty text at its last place, and of those the
  // newest `limit`: found from the end, so a long file costs one pass.
  const size_t limit = Limit();
  std::unordered_set<std::u16string> seen;
  std::vector<Entry> kept;
  for (auto it = sequence.rbegin(); it != sequence.rend() && kept.size() < limit; ++it) {
    if (it->text.empty() || !seen.insert(KeyOf(*it)).second) continue;
    kept.push_back(std::move(*it));
  }
  entries_.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

bool MruList::Save() const { return WritePrivateDataFile(fileName_, Encode()); }

void MruList::Load() {
  std::string data;
  if (ReadWholeFile(DataFilePath(fileName_), &data, kMruFileLimit)) Decode(data);
}

}  // namespace orv
