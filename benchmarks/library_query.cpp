// links: library metadata platform
// View queries on a library of 100,000 generated items (1,000 artists of 10 albums of 10 tracks, stored
// through StoreItem once and kept in the build folder): every artist, the albums of one artist, the
// tracks of one album, and a smart query with three conditions, a sort and a count limit. Each is timed
// beside one hand-written statement fetching the same rows from the same file; the counter `ratio` is
// the library's time over the statement's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "library/library_database.h"
#include "library/library_query.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;
using orv::ComPtr;
using orv::TagId;

// Measures library view queries against equivalent SQL on the same open database. The first call
// of Library opens the stored database and fills it when its item count is wrong, so each
// benchmark makes that call before timing. Values and Items turn a query item into a row count,
// RunSql does the same for a statement, and Compare times both and reports an error when their
// counts differ. RunSql, Count and Fill hold the library's lock while they use the database
// directly.
constexpr int kArtists = 1000, kAlbumsPerArtist = 10, kTracksPerAlbum = 10;
constexpr int kItems = kArtists * kAlbumsPerArtist * kTracksPerAlbum;
const char16_t* const kGenres[] = {u"Rock", u"Pop", u"Jazz", u"Folk", u"Blues", u"Soul", u"Metal", u"Punk"};

std::u16string Numbered(const char* format, int n) {
  char text[48];
  std::snprintf(text, sizeof text, format, n);
  return plat::text::Utf8ToUtf16(text);
}

class BenchLibrary {
 public:
  BenchLibrary() {
    const fs::path folder = fs::path(ORVANTO_BENCH_BIN_DIR) / ".." / "bench-library-query-v1";
    fs::create_directories(folder);
    owner_ = orv::MakeJobSchedulerStandIn();
    library_ = orv::LibraryDatabase::Create(nullptr, owner_.get());
    library_->Start(plat::text::Utf8ToUtf16((folder / "metadata.db").string()));
    library_->Reopen();
    // Waits at most 2000 x 5 ms, or 10 seconds, for the library to stop being busy.
    for (int i = 0; i < 2000 && library_->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The memory bounds the player sets, and so its cache size.
    library_->SetMemoryLimits(orv::kLibraryHeapMinimum, orv::kLibraryHeapMaximum, orv::kLibraryHeapHeadroom);
    // An interrupted fill leaves a smaller count and is redone. A change to Fill that keeps
    // 100,000 items is not noticed here, so it needs a new folder name above.
    if (Count(u"select count(*) from media where filesize > 0;") != kItems) Fill();
  }
  ~BenchLibrary() {
    // Runs before the members are destroyed, so owner_ is still alive while the library shuts down
    // and its reference is released.
    library_->Shutdown(false);
    library_->Release();
  }

  orv::LibraryDatabase& library() { return *library_; }

  int32_t Count(const char16_t* sql) {
    library_->Lock();
    // Without an open database the answer is -1, which can't be mistaken for an empty table.
    const int32_t n = library_->Database() ? library_->Database()->QueryInt(sql) : -1;
    library_->Unlock();
    return n;
  }

  // Rows of a hand-written statement with its text parameters bound, read as the library reads them.
  int RunSql(const std::u16string& sql, std::initializer_list<std::u16string> texts) {
    library_->Lock();
    orv::SqliteStatement statement = library_->Database()->Prepare(sql);
    // SQLite numbers statement parameters from 1, so the texts bind in the order of the question
    // marks.
    int index = 1;
    for (const std::u16string& text : texts) statement.BindText(index++, text);
    int rows = 0;
    orv::SqliteRowReader reader = statement.Step();
    // Step has already moved to the first row, if there is one, so the end is tested before the
    // first call of Next.
    for (bool more = !reader.AtEnd(); more; more = reader.Next()) {
      benchmark::DoNotOptimize(reader.GetText(0, u""));
      ++rows;
    }
    library_->Unlock();
    return rows;
  }

 private:
  void Fill() {
    std::fprintf(stderr, "building the %d-item library (kept for later runs)...\n", kItems);
    library_->Lock();
    orv::SqliteDatabase& db = *library_->Database();
    db.Exec("delete from media;");
    for (int i = 0; i < kItems; ++i) {
      // Batches of 5,000 items share a transaction, giving 20 commits instead of one per item. The
      // commit below fires on the last item of a batch, so kItems must stay a multiple of 5,000 or
      // the last batch stays open.
      if (i % 5000 == 0) db.BeginTransaction();
      // Item 54321 gets artist 543 and album 5432; album numbers run through the whole library, so
      // album / 10 is its artist.
      const int artist = i / (kAlbumsPerArtist * kTracksPerAlbum), album = i / kTracksPerAlbum;
      ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
      item->Reset(Numbered("/music/item%06d.mp3", i).c_str());
      item->SetString(orv::TAG_ARTIST, Numbered("Artist %04d", artist).c_str());
      item->SetString(orv::TAG_ALBUM, Numbered("Album %05d", album).c_str());
      // 7919 shares no factor with 100,000, so the titles are all different but out of storage
      // order, which gives a sort by title real work: items 0, 1 and 2 get 0, 7919 and 15838. The
      // largest product, about 792 million, still fits an int.
      item->SetString(orv::TAG_TITLE, Numbered("Track %06d", (i * 7919) % kItems).c_str());
      item->SetString(orv::TAG_GENRE, kGenres[album % 8]);
      item->SetInt(orv::TAG_RATING, i % 6);
      item->SetInt(orv::TAG_LENGTH, 120000 + (i % 240) * 1000);
      item->SetInt(orv::TAG_SIZE, 3000000 + i);
      orv::SystemTime released;
      // Genre repeats every 8 albums and year every 40, so the two are tied: albums with album %
      // 40 == 10 are from 1990, and as 10 % 8 is 2 they are all Jazz.
      released.year = static_cast<uint16_t>(1980 + album % 40);
      released.month = static_cast<uint16_t>(1 + i % 12);
      // Stopping at 28 keeps the day valid in every month.
      released.day = static_cast<uint16_t>(1 + i % 28);
      item->SetSystemTime(orv::TAG_RELEASE_DATE, &released);
      library_->StoreItem(item.get());
      if (i % 5000 == 4999) db.CommitTransaction();
    }
    // Gathers SQLite's planner statistics once all rows are in, so both sides are planned from the
    // real distribution.
    db.Exec("analyze;");
    library_->Unlock();
  }

  std::unique_ptr<orv::CoreJobScheduler> owner_;
  orv::LibraryDatabase* library_ = nullptr;
};

BenchLibrary& Library() {
  static BenchLibrary library;
  return library;
}

void SetParam(orv::MediaItem& q, int32_t instance, int32_t value) {
  // The instance argument selects which parameter is set; the value is passed as its 4 raw bytes.
  q.SetValue(orv::TAG_QUERY_PARAMS, instance, &value, 4);
}

// Times `query` (which answers its row count) as the benchmark, and `hand` beside it untimed.
void Compare(benchmark::State& state, const std::function<int()>& query, const std::function<int()>& hand) {
  using Clock = std::chrono::steady_clock;
  int rows = 0, handRows = 0;
  double querySeconds = 0, handSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    rows = query();
    querySeconds += std::chrono::duration<double>(Clock::now() - start).count();
    // The statement runs with the benchmark's clock stopped, so the reported time is the query's
    // alone. Both sides are also timed with Clock, since the ratio needs the two measured the same
    // way.
    state.PauseTiming();
    const auto handStart = Clock::now();
    handRows = hand();
    handSeconds += std::chrono::duration<double>(Clock::now() - handStart).count();
    state.ResumeTiming();
  }
  // Compares the counts of the last iteration, and the counts only: two sides returning different
  // rows in equal number would pass.
  if (rows != handRows) state.SkipWithError("the statement and the query disagree");
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = rows;
  state.counters["hand_ms"] = handSeconds * 1000 / n;
  // Above 1 the library is slower: 6 ms against 4 ms gives 1.5. A zero statement time reports 0
  // rather than dividing by it.
  state.counters["ratio"] = handSeconds > 0 ? querySeconds / handSeconds : 0;
}

int Values(const std::function<void(orv::MemoryMediaItem&)>& build) {
  ComPtr<orv::MemoryMediaItem> q(orv::CreateMemoryMediaItem());
  build(*q.get());
  ComPtr<orv::ValueList> values;
  Library().library().QueryValues(q.get(), values.put());
  int32_t count = 0;
  // No list counts as 0 rows, which Compare then reports if the statement found some.
  if (values) values->GetCount(&count);
  return count;
}

int Items(const std::function<void(orv::MemoryMediaItem&)>& build, TagId sort = 0) {
  ComPtr<orv::MemoryMediaItem> q(orv::CreateMemoryMediaItem());
  build(*q.get());
  ComPtr<orv::MediaCollection> items;
  Library().library().QueryItems(q.get(), items.put());
  int32_t count = 0;
  if (!items) return 0;
  // A tag of 0 means no sorting. Otherwise the sort happens inside the timed call, matching the
  // order by of the hand-written statement.
  if (sort) {
    const int32_t ascending = 1;
    items->Sort(&sort, &ascending, 1);
  }
  items->GetCount(&count);
  return count;
}

// The statements name the tags by number: artist 65541, album 65542, title 65543, genre 65547, rating
// 132074, release date 264147.
const std::u16string kStrings =
    u" inner join str_tags on str_tags.mid=media.mid inner join str_data on str_data.strid=str_tags.strid ";

// The texts of one tag that equal the parameter ignoring case, each text asked once: what a careful
// hand would write too.
std::u16string TextsLike(const char16_t* tag) {
  // Yields a parenthesised subquery to follow "in", with one question mark for the caller to bind.
  // The inner distinct lets WLIKE run once per text, so about 1,000 times for artists rather than
  // once per tagged item. WLIKE is not built into SQLite, so the statement depends on the
  // library's own connection.
  return u"(select d.strid from (select distinct strid from str_tags where tag = " + std::u16string(tag) +
         u") u inner join str_data d on d.strid=u.strid where WLIKE(d.value, ?))";
}

void BM_AllArtists(benchmark::State& state) {
  Library();
  Compare(
      state, [] { return Values([](orv::MemoryMediaItem& q) { SetParam(q, orv::kQueryParamTag, orv::TAG_ARTIST); }); },
      [] {
        return Library().RunSql(u"select distinct str_data.value from media" + kStrings +
                                    u"where media.valid >= 1 and media.filesize > 0 and str_tags.tag = 65541;",
                                {});
      });
}
BENCHMARK(BM_AllArtists)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AlbumsOfOneArtist(benchmark::State& state) {
  Library();
  // Static, so the captureless lambda below can use it and the text is built once, outside the
  // timing.
  static const std::u16string hand =
      u"select distinct albums.value from media inner join str_tags a on a.mid=media.mid inner join str_tags b on "
      u"b.mid=media.mid inner join str_data albums on albums.strid=b.strid where media.valid >= 1 and media.filesize > "
      u"0 and a.tag = 65541 and a.strid in " +
      TextsLike(u"65541") + u" and b.tag = 65542;";
  Compare(
      state,
      [] {
        return Values([](orv::MemoryMediaItem& q) {
          SetParam(q, orv::kQueryParamTag, orv::TAG_ALBUM);
          // Artist 500 owns albums 5000 to 5009, so both sides should count 10 rows.
          q.SetString(orv::TAG_ARTIST, u"Artist 0500");
        });
      },
      [] { return Library().RunSql(hand, {u"Artist 0500"}); });
}
BENCHMARK(BM_AlbumsOfOneArtist)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TracksOfOneAlbum(benchmark::State& state) {
  Library();
  static const std::u16string hand =
      u"select media.source, media.mid from str_tags inner join media on media.mid=str_tags.mid where media.valid >= 1 "
      u"and media.filesize > 0 and str_tags.tag = 65542 and str_tags.strid in " +
      TextsLike(u"65542") + u";";
  // Album 5000 holds items 50000 to 50009, again 10 rows.
  Compare(
      state, [] { return Items([](orv::MemoryMediaItem& q) { q.SetString(orv::TAG_ALBUM, u"Album 05000"); }); },
      [] { return Library().RunSql(hand, {u"Album 05000"}); });
}
BENCHMARK(BM_TracksOfOneAlbum)->Unit(benchmark::kMillisecond)->UseRealTime();

// Jazz, rated 3 or more, released within 1990; sorted by title; at most 50 items (the first 50 by
// media id, as the library takes them). The statement starts from the rarest condition, the genre.
void BM_SmartQuery(benchmark::State& state) {
  Library();
  Compare(
      state,
      [] {
        return Items(
            [](orv::MemoryMediaItem& q) {
              q.SetString(orv::TAG_GENRE, u"Jazz");
              q.SetInt(orv::TAG_RATING, 3);
              int32_t atLeast = 22;
              // The instance argument names the tag whose condition this operator changes, so the
              // rating and the release date each carry their own.
              q.SetValue(orv::TAG_QUERY_OPERATOR, static_cast<int32_t>(orv::TAG_RATING), &atLeast, 4);
              orv::SystemTime year;
              year.year = 1990;
              // Just the year is filled in; the statement's counterpart is a prefix match of the
              // stored date text on "1990".
              q.SetSystemTime(orv::TAG_RELEASE_DATE, &year);
              int32_t within = 45;
              q.SetValue(orv::TAG_QUERY_OPERATOR, static_cast<int32_t>(orv::TAG_RELEASE_DATE), &within, 4);
              SetParam(q, orv::kQueryParamCount, 50);
            },
            orv::TAG_TITLE);
      },
      [] {
        // SQLite keeps the written order of a cross join, so the genre rows drive the search. The
        // limit sits in the inner select, before the title sort; moved outside, it would keep the
        // first 50 titles instead. About half of the 2,500 Jazz tracks of 1990 are rated 3 or
        // more, so the limit does cut.
        return Library().RunSql(
            u"select title from (select media.mid, media.source, titles.value as title from str_tags g cross join "
            u"media on media.mid=g.mid cross join int_tags r on r.mid=media.mid cross join date_tags d on "
            u"d.mid=media.mid cross join str_tags t on t.mid=media.mid cross join str_data titles on "
            u"titles.strid=t.strid where media.valid >= 1 and media.filesize > 0 and g.tag = 65547 and g.strid in " +
                TextsLike(u"65547") +
                u" and r.tag = 132074 and r.value >= 3 and d.tag = 264147 and WSTARTSWITH(d.svalue, ?) and t.tag = "
                u"65543 order by media.mid limit 50) order by title;",
            {u"Jazz", u"1990"});
      });
}
BENCHMARK(BM_SmartQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
