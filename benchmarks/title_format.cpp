// links: library
// Formatting the default song title, as the playlist screen does for every entry it shows.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "library/title_format.h"
#include "library/tag_id.h"

namespace {

class BenchItem : public orv::TitleFields {
 public:
  std::map<uint32_t, std::u16string> values;
  bool HasTag(uint32_t tag) const override { return values.count(tag) != 0; }
  bool GetString(uint32_t tag, std::u16string* text) const override {
    auto it = values.find(tag);
    if (it == values.end()) return false;
    *text = it->second;
    return true;
  }
};

constexpr int kItems = 100000;

std::vector<BenchItem> MakeItems() {
  std::vector<BenchItem> items(kItems);
  for (int i = 0; i < kItems; ++i) {
    std::u16string n;
    for (int v = i; v > 0 || n.empty(); v /= 10) n.insert(n.begin(), static_cast<char16_t>(u'0' + v % 10));
    auto& it = items[i];
    it.values[orv::TAG_FILE_NAME] = u"track " + n;
    // A mix as a real library has: most with title and artist, some with only a file name.
    if (i % 10 != 0) it.values[orv::TAG_TITLE] = u"Song title number " + n;
    if (i % 4 != 0) it.values[orv::TAG_ARTIST] = u"Some Artist " + n;
  }
  return items;
}

void BM_DefaultSongTitle100k(benchmark::State& state) {
  std::vector<BenchItem> items = MakeItems();
  std::u16string out;
  for (auto _ : state) {
    for (const BenchItem& item : items) {
      orv::FormatTitleText(item, orv::kDefaultSongTitleFormat, &out, nullptr);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DefaultSongTitle100k)->Unit(benchmark::kMillisecond);

}  // namespace
