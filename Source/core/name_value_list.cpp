/*
 * Holds an ordered list of names with integer values, in which user bookmarks and resume entries
 * share one sequence, oldest first. Set moves a name to the end and trims the resume entries to
 * the configured limit, while Find answers through a one-entry cache that changes to the list must
 * invalidate. Encode and Decode convert the list to and from its file image, and Load and Save
 * wrap them, with a settings value as the fallback source when the file cannot be read.
 */
#include "core/name_value_list.h"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "core/data_files.h"
#include "foundation/settings.h"
#include "platform/text/case.h"

namespace orv {

namespace {

constexpr char16_t kLegacyValueName[] = u"Bookmarks";

// "*k*": a bookmark number without a path.
bool IsBareBookmarkNumber(std::u16string_view name) {
  // The second asterisk must be the last character: "*12*" has it at index 3 of 4 and matches,
  // "*12*a" does not. "**" matches as well.
  return name.size() >= 2 && name[0] == u'*' && name.find(u'*', 1) == name.size() - 1;
}

// Gives Decode a hash key that ignores case, where Set compares names with EqualsNoCase.
std::u16string FoldKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = plat::text::FoldCase(c);
  return key;
}

}  // namespace

NameValueList::NameValueList(std::u16string_view fileName) : fileName_(fileName) {}

// User bookmarks do not count towards the limit and are skipped. With a limit of 3 and five resume
// entries, excess is 2, so the first two resume entries go and any user bookmarks between them
// stay. A negative setting counts as 0.
void NameValueList::DropOldResumeEntries() {
  const int limit = std::max(GetSettings().bookmarkTableSize, 0);
  int excess = CountResume() - limit;
  if (excess <= 0) return;
  std::erase_if(entries_, [&](const Entry& e) {
    if (excess <= 0 || IsUserBookmark(e.name)) return false;
    --excess;
    return true;
  });
}

// The old entry goes before the early return, so a value of -1 deletes the name. An updated name
// is appended again and so becomes the newest, which protects it longest from trimming.
void NameValueList::Set(std::u16string_view name, int32_t value) {
  cacheValid_ = false;
  std::erase_if(entries_, [&](const Entry& e) { return plat::text::EqualsNoCase(e.name, name); });
  if (IsBareBookmarkNumber(name) || value == -1) return;
  entries_.push_back(Entry{std::u16string(name), value});
  if (!IsUserBookmark(name)) DropOldResumeEntries();
}

// A result of -1 means not found, which is unambiguous because Set and Decode never store that
// value. The cache matches the exact spelling only; another case falls through to FindIndex, which
// ignores case. Misses are not cached.
int32_t NameValueList::Find(std::u16string_view name) {
  if (cacheValid_ && name == cachedName_) return cachedValue_;
  const int index = FindIndex(name);
  if (index < 0) return -1;
  cacheValid_ = true;
  cachedName_.assign(name);
  cachedValue_ = entries_[static_cast<size_t>(index)].value;
  return cachedValue_;
}

// The index counts user bookmarks only, so it is not a position in entries_. An index out of
// range, negative ones included, yields an empty name and -1.
void NameValueList::GetAt(std::u16string* name, int index, int32_t* value) const {
  int seen = 0;
  for (const Entry& e : entries_) {
    if (!IsUserBookmark(e.name)) continue;
    if (seen++ == index) {
      if (name) *name = e.name;
      if (value) *value = e.value;
      return;
    }
  }
  if (name) name->clear();
  if (value) *value = -1;
}

// Turns a rank among the resume entries into a position in entries_, or -1 when there is no such
// entry.
int NameValueList::IndexOfResume(int n) const {
  int seen = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (IsUserBookmark(entries_[i].name)) continue;
    if (seen++ == n) return static_cast<int>(i);
  }
  return -1;
}

int NameValueList::CountResume() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !IsUserBookmark(e.name); }));
}

int NameValueList::FindIndex(std::u16string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (plat::text::EqualsNoCase(entries_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

void NameValueList::LastResumeName(std::u16string* name) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!IsUserBookmark(it->name)) {
      *name = it->name;
      return;
    }
  }
  name->clear();
}

void NameValueList::FreeEntries() {
  entries_.clear();
  entries_.shrink_to_fit();
  cacheValid_ = false;
}

std::string NameValueList::Encode() const {
  size_t units = 1;
  // Two units for the value, one for the terminator: a name of 5 characters takes 8 units, or 16
  // bytes.
  for (const Entry& e : entries_) units += e.name.size() + 3;
  std::string image;
  image.reserve(units * 2);
  for (const Entry& e : entries_) AppendWordText(image, static_cast<uint32_t>(e.value), e.name);
  AppendUnit(image, 0);
  return image;
}

void NameValueList::Decode(std::string_view data) {
  // Data this short cannot hold a record, so the present list and the cache stay as they are.
  if (data.size() <= 4) return;
  // The present entries go first, so a name that the data repeats takes its value and place from
  // the data.
  std::vector<Entry> sequence = std::move(entries_);
  entries_.clear();
  for (WordText& record : ReadWordTexts(data))
    sequence.push_back(Entry{std::move(record.text), static_cast<int32_t>(record.word)});

  // The pairs go through the rules of Set one after the other, with an index by name so that a long
  // file does not cost a scan of the list per entry.
  struct Node {
    Entry entry;
    std::u16string key;
    bool resume = false;
    // The node's own place in resumes, set only when resume is true; it allows removal without a
    // search.
    std::list<std::list<Node>::iterator>::iterator inResumes;
  };
  std::list<Node> order;
  std::list<std::list<Node>::iterator> resumes;  // oldest first
  std::unordered_map<std::u16string, std::list<Node>::iterator> byName;
  // The iterator is taken by value because callers pass one stored in byName or resumes, whose
  // element is destroyed here. The node goes last, since the two lines before it still read its
  // fields.
  auto erase = [&](std::list<Node>::iterator it) {
    if (it->resume) resumes.erase(it->inResumes);
    byName.erase(it->key);
    order.erase(it);
  };
  const size_t limit = static_cast<size_t>(std::max(GetSettings().bookmarkTableSize, 0));
  for (Entry& e : sequence) {
    std::u16string key = FoldKey(e.name);
    if (auto found = byName.find(key); found != byName.end()) erase(found->second);
    if (e.value == -1 || IsBareBookmarkNumber(e.name)) continue;
    const bool resume = !IsUserBookmark(e.name);
    // The key is copied into the node here and moved into the map afterwards; key and resume had
    // to be worked out before e is moved from.
    auto it = order.insert(order.end(), Node{std::move(e), key, resume, {}});
    byName.emplace(std::move(key), it);
    if (!resume) continue;
    // With a limit of 0 the trimming below removes the entry just added, so `it` must not be used
    // after it.
    it->inResumes = resumes.insert(resumes.end(), it);
    while (resumes.size() > limit) erase(resumes.front());
  }
  for (Node& n : order) entries_.push_back(std::move(n.entry));
  cacheValid_ = false;
}

bool NameValueList::Save() const { return WritePrivateDataFile(fileName_, Encode()); }

void NameValueList::Load() {
  std::string data;
  if (!ReadWholeFile(DataFilePath(fileName_), &data)) {
    // Lists from before the file existed were kept in the settings key; move them over once.
    data.clear();
    SettingsStore& store = GetSettings().store();
    // Without the settings key there is nothing to move over, and the list stays unchanged.
    if (!store.OpenKey(kSettingsKey, false)) return;
    StoredValue stored;
    if (store.Query(kSettingsKey, kLegacyValueName, &stored) && stored.type == kRegBinary) {
      data.assign(stored.data.begin(), stored.data.end());
    }
    store.DeleteValue(kSettingsKey, kLegacyValueName);
  }
  // Both sources share one format, and the result is merged into the present entries rather than
  // replacing them.
  Decode(data);
}

}  // namespace orv
