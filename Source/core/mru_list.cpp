#include "core/mru_list.h"

#include <algorithm>
#include <unordered_set>

#include "core/data_files.h"
#include "foundation/settings.h"
#include "platform/files/files.h"

namespace orv {

namespace {

void PutUnit(std::string& out, uint16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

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

}  // namespace

MruList::MruList(std::u16string_view fileName, const Settings& settings) : fileName_(fileName), settings_(settings) {}

size_t MruList::Limit() const { return static_cast<size_t>(std::max(settings_.bookmarkTableSize, 0)); }

void MruList::Add(uint32_t id, std::u16string_view text) {
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && e.text == text; });
  if (!text.empty()) entries_.push_back(Entry{id, std::u16string(text)});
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
  for (size_t i = first; i < entries_.size(); ++i) {
    PutUnit(image, static_cast<uint16_t>(entries_[i].id & 0xFFFF));
    PutUnit(image, static_cast<uint16_t>(entries_[i].id >> 16));
    for (char16_t c : entries_[i].text) PutUnit(image, static_cast<uint16_t>(c));
    PutUnit(image, 0);
  }
  PutUnit(image, 0);
  return image;
}

void MruList::Decode(std::string_view data) {
  if (data.size() > kMruFileLimit) data = data.substr(0, kMruFileLimit);
  if (data.size() <= 4) return;
  const size_t units = data.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[2 * i]) | (static_cast<uint8_t>(data[2 * i + 1]) << 8));
  };

  std::vector<Entry> sequence = std::move(entries_);
  entries_.clear();
  // A record starts before the last unit (the terminator) and ends with its own 0 unit.
  for (size_t at = 0; at + 1 < units;) {
    if (at + 2 >= units) break;
    const uint32_t id = unit(at) | (static_cast<uint32_t>(unit(at + 1)) << 16);
    at += 2;
    size_t end = at;
    while (end < units && unit(end) != 0) ++end;
    if (end == units) break;  // a text cut off by the end of the data
    Entry e{id, std::u16string(end - at, u'\0')};
    for (size_t i = at; i < end; ++i) e.text[i - at] = static_cast<char16_t>(unit(i));
    sequence.push_back(std::move(e));
    at = end + 1;
  }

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

bool MruList::Save() const {
  const std::string image = Encode();
  return plat::files::WriteFileAtomically(DataFilePath(fileName_), image.data(), image.size(),
                                          plat::files::FileAccess::Private);
}

void MruList::Load() {
  std::string data;
  if (ReadWholeFile(DataFilePath(fileName_), &data, kMruFileLimit)) Decode(data);
}

}  // namespace orv
