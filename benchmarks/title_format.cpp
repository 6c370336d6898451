// links: metadata
// Formatting the default song title, as the playlist screen does for every entry it shows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "metadata/title_format.h"

namespace {

constexpr int kItems = 100000;

std::vector<orv::ComPtr<orv::MemoryMediaItem>> MakeItems() {
  std::vector<orv::ComPtr<orv::MemoryMediaItem>> items;
  for (int i = 0; i < kItems; ++i) {
    std::u16string n;
    for (int v = i; v > 0 || n.empty(); v /= 10) n.insert(n.begin(), static_cast<char16_t>(u'0' + v % 10));
    orv::ComPtr<orv::MemoryMediaItem> it(orv::CreateMemoryMediaItem());
    it->SetString(orv::TAG_FILE_NAME, (u"track " + n).c_str());
    // A mix as a real library has: most with title and artist, some with only a file name.
    if (i % 10 != 0) it->SetString(orv::TAG_TITLE, (u"Song title number " + n).c_str());
    if (i % 4 != 0) it->SetString(orv::TAG_ARTIST, (u"Some Artist " + n).c_str());
    it->SetInt(orv::TAG_TRACK_NUMBER, i % 20 + 1);
    it->SetInt(orv::TAG_LENGTH, 180000 + i);
    items.push_back(std::move(it));
  }
  return items;
}

// Straight through the interpreter: every item formatted anew.
void BM_DefaultSongTitle100k(benchmark::State& state) {
  auto items = MakeItems();
  std::u16string out;
  for (auto _ : state) {
    for (const auto& item : items) {
      orv::FormatTitleText(item.get(), orv::kDefaultSongTitleFormat, &out, nullptr);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DefaultSongTitle100k)->Unit(benchmark::kMillisecond);

// Through the item's Format, as the player and plug-ins call it: the first pass fills each item's cache.
void BM_ItemFormatCached100k(benchmark::State& state) {
  auto items = MakeItems();
  const std::u16string format(orv::kDefaultSongTitleFormat);
  for (auto _ : state) {
    for (const auto& item : items) {
      orv::Bstr out = nullptr;
      int32_t flags = 0;
      item->Format(1, 0, format.c_str(), &out, &flags);
      benchmark::DoNotOptimize(out);
      plat::text::SysFreeString(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemFormatCached100k)->Unit(benchmark::kMillisecond);

}  // namespace
