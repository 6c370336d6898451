// Compilation-album detection over the real library scanned from MP3 files this test tags itself: one
// folder and one album title make an album; several artists (compared without case, white space and
// punctuation) and no album artist make it a compilation, marked on every track.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gen_suite/browser_cache.h"
#include "gen_suite/compilation_detect.h"
#include "platform/text/utf.h"
#include "real_library_core.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_compilation_test {
namespace {

namespace fs = std::filesystem;
namespace reg = plat::registry;

// Runs the compilation pass on a library scanned from fifteen small MP3 files in five folders,
// after first checking how artist names are stripped. The fixture writes the files in SetUp, but
// each test calls Scan itself, so that settings or event subscriptions can be in place beforehand.
// Most tests then call the pass directly on their own thread; the last two go through the
// background thread and the library's events. Results are read back from the library's items, and
// settings pass through the same registry key the plug-in uses.
TEST(CompilationArtist, StrippedOfWhiteSpaceAndPunctuationOfAnyScript) {
  // Stripping keeps the case: "The Band" and "the band!" give "TheBand" and "theband", so the
  // comparison of artists has to ignore case itself. The last input has 250 letters and keeps 150
  // + 50, a limit of 200.
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"The Band", u"TheBand"},
      {u"the band!", u"theband"},
      {u"AC/DC", u"ACDC"},
      {u"Sigur R\u00F3s", u"SigurR\u00F3s"},
      // A no-break space, an em dash and guillemets are not letters either.
      {u"Beyonc\u00E9\u00A0\u2014 \u00ABLive\u00BB", u"Beyonc\u00E9Live"},
      {u"\u3010\u6771\u4EAC\u3011", u"\u6771\u4EAC"},
      {std::u16string(150, u'a') + std::u16string(100, u'b'), std::u16string(150, u'a') + std::u16string(50, u'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(StripArtist(c.in), c.out) << plat::text::Utf16ToUtf8(c.in);
}

// An empty field means that its frame is left out of the file, not written with an empty text.
struct Track {
  std::string folder, artist, album, albumArtist;
};

// An ID3v2.3 tag of Latin-1 text frames in front of an untagged MPEG file.
void WriteTrack(const fs::path& path, const std::string& title, const Track& t) {
  std::string frames;
  const auto frame = [&frames](const char* id, const std::string& text) {
    if (text.empty()) return;
    // The extra byte is the text encoding, which counts towards the frame size. "Hits" gives 5,
    // written as 0 0 0 5 with the high byte first.
    const std::uint32_t n = static_cast<std::uint32_t>(text.size() + 1);
    frames += id;
    for (int shift : {24, 16, 8, 0}) frames += static_cast<char>((n >> shift) & 0xFF);
    // Two flag bytes and encoding 0, Latin-1. The length 3 is explicit because a plain C string
    // would end at the first zero.
    frames += std::string("\0\0\0", 3) + text;
  };
  frame("TIT2", title);
  frame("TPE1", t.artist);
  frame("TALB", t.album);
  frame("TPE2", t.albumArtist);
  const auto n = static_cast<std::uint32_t>(frames.size());
  std::string tag = std::string("ID3\x03\x00\x00", 6);
  // The tag size, unlike the frame sizes in version 2.3, carries seven bits per byte, so that no
  // byte has its top bit set. A size of 200 is written as 0 0 1 72, since 128 + 72 = 200.
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((n >> shift) & 0x7F);
  std::ifstream in(ORVANTO_FIXTURES "/tags/id3_none.mp3", std::ios::binary);
  const std::string audio((std::istreambuf_iterator<char>(in)), {});
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before a scan
  // reads it.
  std::ofstream(path, std::ios::binary) << tag << frames << audio;
}

class Compilations : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    // Short waits keep the thread's tests quick.
    SetCompilationTimings({.quietMs = 10, .busyRetryMs = 10, .pauseMs = 0});
    const Track tracks[] = {
        {"various", "Anna", "Hits", ""},         {"various", "Bert", "Hits", ""},
        {"various", "Carl", "Hits", ""},         {"band", "The Band", "Live", ""},
        {"band", "The Band", "Live", ""},        {"band", "The Band", "Live", ""},
        {"band", "The Band", "Live", ""},        {"band", "the band!", "Live", ""},
        {"split1", "Xena", "Split", ""},         {"split1", "Yann", "Split", ""},
        {"split2", "Xena", "Split", ""},         {"split2", "Zoe", "Split", ""},
        {"credited", "Paul", "Duets", "Paul"},   {"credited", "Quinn", "Duets", "Paul"},
        {"credited", "Rosa", "Duets", "Paul"},
    };
    int n = 0;
    for (const Track& t : tracks) {
      const fs::path path = fs::path(main->home.path()) / "music" / t.folder / ("t" + std::to_string(n++) + ".mp3");
      WriteTrack(path, "Song " + std::to_string(n), t);
      // Kept in the form in which MarksOf later asks the library for the item.
      sources[t.folder].push_back(plat::text::Utf8ToUtf16(path.string()));
    }
  }
  void TearDown() override {
    // The thread is stopped before the timings change. This also covers a test that ended early or
    // never stopped the thread itself, and it runs when no thread was started.
    StopCompilationDetection();
    SetCompilationTimings({});
  }

  void Scan() {
    const tool::ScanCounts counts = tool::ScanFolders(*core, {main->home.u("music")});
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(counts.stored, 15);
  }
  // The suite's key as the plug-in opens it.
  static reg::HKEY Key() {
    void* key = nullptr;
    AnswerPluginKey(orv::HOSTMSG_GET_PLUGIN_KEY, &key, sizeof key);
    return static_cast<reg::HKEY>(reinterpret_cast<std::uintptr_t>(key));
  }
  static void SetDword(const char16_t* name, std::uint32_t value) {
    reg::HKEY key = Key();
    reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
    reg::RegCloseKey(key);
  }

  struct Marks {
    std::u16string derived;
    std::int32_t compilation = 0;
    std::vector<orv::TagId> edited;
  };
  // An item that cannot be opened gives the defaults, so it looks the same as an unmarked track.
  Marks MarksOf(const std::u16string& source) {
    Marks m;
    orv::MediaItem* item = nullptr;
    if (orv::Failed(library->OpenItem(source.c_str(), 1, 3, &item)) || !item) return m;
    plat::text::Bstr text = nullptr;
    if (orv::Succeeded(item->GetString(orv::TAG_DERIVED_ALBUM_ARTIST, &text)) && text) m.derived = text;
    plat::text::SysFreeString(text);
    item->GetInt(orv::TAG_IS_PART_OF_COMPILATION, &m.compilation);
    for (std::int32_t i = 0;; ++i) {
      orv::TagId tag = 0;
      std::uint32_t size = sizeof tag;
      if (orv::Failed(item->GetExtendedBlob(TAG_EDITED_TAGS, i, &tag, &size))) break;
      m.edited.push_back(tag);
    }
    item->Release();
    return m;
  }
  // A folder name that is not in the table gets an empty list and counts 0, so a misspelt name
  // would pass a check for zero.
  int CompilationTracks(const std::string& folder) {
    int n = 0;
    for (const std::u16string& source : sources[folder]) n += MarksOf(source).compilation == 1;
    return n;
  }

  std::map<std::string, std::vector<std::u16string>> sources;
};

TEST_F(Compilations, OnlyAnAlbumOfSeveralArtistsWithoutAlbumArtistIsMarked) {
  Scan();
  // The result is the number of albums marked, not of tracks: 1 for the three tracks of "various".
  // The callback is the pass's question whether to stop.
  EXPECT_EQ(RunCompilationPass(library, true, [] { return false; }), 1);
  for (const std::u16string& source : sources["various"]) {
    const Marks m = MarksOf(source);
    EXPECT_EQ(m.derived, u"Various Artists");
    EXPECT_EQ(m.compilation, 1);
    EXPECT_EQ(m.edited, (std::vector<orv::TagId>{orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_IS_PART_OF_COMPILATION}));
  }
  // One artist spelt two ways; one title in two folders of two tracks each; an album artist present.
  for (const char* folder : {"band", "split1", "split2", "credited"}) EXPECT_EQ(CompilationTracks(folder), 0) << folder;
  // The derived artist is still the track's own, so the pass has not written its text here. Had
  // the two "Split" folders been taken as one album, its four tracks by three artists would have
  // been marked.
  EXPECT_EQ(MarksOf(sources["band"][0]).derived, u"The Band");
  EXPECT_FALSE(CompilationDetectionRunning());

  // The settings it read are now stored with their defaults.
  reg::HKEY key = Key();
  char16_t text[32] = {};
  std::uint32_t number = 0;
  reg::DWORD type = 0, size = sizeof text;
  ASSERT_EQ(reg::RegQueryValueEx(key, kCompilationVariousArtists, &type, text, &size), 0);
  EXPECT_EQ(std::u16string(text), u"Various Artists");
  // The size goes in as the buffer's room and comes back as the length of the stored value, so it
  // must be set again before the next query.
  size = sizeof number;
  ASSERT_EQ(reg::RegQueryValueEx(key, kCompilationsMaxTrackCount, &type, &number, &size), 0);
  EXPECT_EQ(number, 200u);
  reg::RegCloseKey(key);
}

TEST_F(Compilations, TrackCountLimitsAndTheStoredTextDecide) {
  Scan();
  // "various" has three tracks, one below this minimum. With 3 further down it is marked, so the
  // limit itself is allowed.
  SetDword(kCompilationsMinTrackCount, 4);
  EXPECT_EQ(RunCompilationPass(library, true, [] { return false; }), 0);
  EXPECT_EQ(CompilationTracks("various"), 0);

  // A long text is used whole; a value too long for a number is left as stored and the default used.
  SetDword(kCompilationsMinTrackCount, 3);
  const std::u16string various = u"Assorted " + std::u16string(300, u'x');
  const std::uint64_t notANumber = 0x0123456789ABCDEF;
  reg::HKEY key = Key();
  // The size is in bytes and includes the terminator: 9 + 300 units and one more, times 2, make
  // 620.
  reg::RegSetValueEx(key, kCompilationVariousArtists, reg::REG_SZ, various.c_str(),
                     static_cast<reg::DWORD>((various.size() + 1) * 2));
  reg::RegSetValueEx(key, kCompilationsMaxTrackCount, reg::REG_BINARY, &notANumber, sizeof notANumber);
  EXPECT_EQ(RunCompilationPass(library, true, [] { return false; }), 1);
  EXPECT_EQ(MarksOf(sources["various"][2]).derived, various);
  std::uint64_t stored = 0;
  reg::DWORD type = 0, size = sizeof stored;
  ASSERT_EQ(reg::RegQueryValueEx(key, kCompilationsMaxTrackCount, &type, &stored, &size), 0);
  EXPECT_EQ(stored, notANumber);
  reg::RegCloseKey(key);
}

TEST_F(Compilations, AStopBeforeTheLastAlbumLeavesItUnmarked) {
  Scan();
  // Eleven questions are answered with no and the twelfth with yes. The number depends on how
  // often the pass asks, so a change there needs a new count here.
  int asked = 0;
  // Twelve items come sorted by folder (the credited album is not among them): "various" is the last album.
  EXPECT_EQ(RunCompilationPass(library, true, [&] { return ++asked > 11; }), 0);
  EXPECT_EQ(CompilationTracks("various"), 0);
}

TEST_F(Compilations, TheThreadMarksAfterTheLibraryAnalysedNewItems) {
  // The browser's library listener wakes the thread once the scan's items are in.
  for (std::int32_t event : {orv::EVT_LIBRARY_ITEM_ADDED, orv::EVT_LIBRARY_ANALYZED})
    library->Subscribe(event, 0, BrowserLibraryEventCallback, nullptr);
  // Subscribed and started before the scan, so that none of its events are missed.
  StartCompilationDetection();
  Scan();
  // Waits at most 400 times 50 ms, about 20 seconds, and ends as soon as all three tracks are
  // marked.
  for (int i = 0; i < 400 && CompilationTracks("various") < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CompilationTracks("various"), 3);
  StopCompilationDetection();
  for (std::int32_t event : {orv::EVT_LIBRARY_ITEM_ADDED, orv::EVT_LIBRARY_ANALYZED})
    library->Unsubscribe(event, 0, BrowserLibraryEventCallback, nullptr);
}

TEST_F(Compilations, SwitchedOffNothingRuns) {
  // Stored before the start, so the thread finds detection switched off from the outset.
  SetDword(kCompilationsDetect, 0);
  for (std::int32_t event : {orv::EVT_LIBRARY_ITEM_ADDED, orv::EVT_LIBRARY_ANALYZED})
    library->Subscribe(event, 0, BrowserLibraryEventCallback, nullptr);
  StartCompilationDetection();
  Scan();
  // Woken by hand as well, so a missing event cannot be the reason why nothing gets marked.
  WakeCompilationDetection();
  // Nothing signals that no work was done, so the test waits a fixed time, twenty times the quiet
  // time of 10 ms set in SetUp.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CompilationTracks("various"), 0);
  for (std::int32_t event : {orv::EVT_LIBRARY_ITEM_ADDED, orv::EVT_LIBRARY_ANALYZED})
    library->Unsubscribe(event, 0, BrowserLibraryEventCallback, nullptr);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_compilation_test
