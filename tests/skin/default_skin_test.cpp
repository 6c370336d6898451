// The default skin packages the build draws: valid zips whose scripts follow the script keywords, whose
// pictures decode at the sizes the script uses, with a variant mark and a preview each; the built-in copy of the
// 240 x 320 one; and the classic test archive that the classic-skin script's tests read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "skin/builtin_skin.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin/skin_packages.h"
#include "skin/ui_cache.h"
#include "skin/zip_package.h"
#include "support/classic_skin_archive.h"
#include "skin_test_support.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::skin_default_skin_test {
namespace {

namespace gdi = plat::gdi;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

// One default skin package: its file name in the build's output folder and the screen it is drawn
// for. The parameterised tests set the virtual screen to this size, and the script checks use it
// as their bounds.
struct Variant {
  const char* file;
  int width;
  int height;
};
// The order matters to EveryVariantHasTheSameControls, which takes the first entry's controls as
// the reference for the others.
constexpr Variant kVariants[] = {{"default.osz", 240, 320},
                                 {"default-480x640.osz", 480, 640},
                                 {"default-320x240.osz", 320, 240},
                                 {"default-640x480.osz", 640, 480}};

// GoogleTest finds this by argument-dependent lookup, so a failing parameter shows as its file
// name and not as raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.file; }

std::string BinPath(const std::string& name) { return std::string(ORVANTO_BIN_DIR) + "/" + name; }

// A file that can't be opened gives an empty vector and no error, so the caller's comparison is
// what reports it.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- A small checker of the script format ----------------------------------------------------------

struct Line {
  // Counted from 1 over runs of line breaks: CRLF is one break, and blank lines between two lines
  // of text add nothing. Comment lines do count, so in a script with blank lines this is lower
  // than an editor's line number.
  int number;
  std::string keyword;
  std::vector<std::string> fields;
};

// Splits a script into keyword and fields without judging them; ScriptCheck applies the rules. A
// problem found while splitting is appended to errors, and the line is still returned.
std::vector<Line> ReadScript(const std::string& text, std::vector<std::string>* errors) {
  std::vector<Line> lines;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Skipping the whole run of line breaks makes CRLF and blank lines safe to meet. At the end of
    // the text start is set to its size, which ends the loop.
    start = text.find_first_not_of("\r\n", end);
    if (start == std::string::npos) start = text.size();
    ++number;
    // An apostrophe starts a comment that runs to the line's end. Without one, find gives npos and
    // substr keeps the whole line.
    line = line.substr(0, line.find('\''));
    if (line.empty() || line[0] == '#') continue;
    Line parsed{number, line.substr(0, line.find_first_of(" \t")), {}};
    // A keyword with nothing behind it gives npos here, so the field loop is skipped and the line
    // has no fields.
    const size_t params = line.find_first_not_of(" \t", parsed.keyword.size());
    // A run of commas, blanks and tabs is one separator: "BITMAP 5, a.bmp" and "BITMAP 5 a.bmp"
    // both give the fields "5" and "a.bmp". An empty field therefore can't occur, and a value left
    // out shows up as a wrong field count.
    for (size_t p = params; p != std::string::npos && p < line.size();) {
      const size_t q = line.find_first_of(", \t", p);
      parsed.fields.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
      p = q == std::string::npos ? q : line.find_first_not_of(", \t", q);
    }
    // The keyword is empty when the line starts with a blank or tab, since it is cut at the first
    // of these.
    if (parsed.keyword.empty()) errors->push_back("line " + std::to_string(number) + ": no keyword");
    lines.push_back(parsed);
  }
  return lines;
}

// What a keyword accepts: the permitted field counts, and an exclusive limit on each field's
// length, so a width of 32 lets 31 characters through.
struct KeywordRule {
  std::vector<size_t> counts;
  size_t width;
};

// The field counts each keyword allows and the width a field must stay below.
const std::map<std::string, KeywordRule>& Rules() {
  static const std::map<std::string, KeywordRule> rules = {
      {"TRANSPARENCY", {{3}, 10}},  {"BITMAP", {{2, 4}, 260}}, {"MASK", {{2}, 260}},        {"GROUP", {{1}, 32}},
      {"ALPHA", {{4, 5, 6}, 260}},  {"FONT", {{6}, 260}},      {"BUTTON", {{12}, 265}},     {"ONOFF", {{18}, 265}},
      {"SLIDER", {{14}, 265}},      {"RATCHET", {{15}, 265}},  {"LABEL", {{4, 5}, 260}},    {"LABEL2", {{10}, 32}},
      {"BACKGROUND", {{1, 5}, 32}}, {"PANEL", {{9}, 32}},      {"PRAGMA_VALUE", {{2}, 32}},
  };
  return rules;
}

// For a RECT the values are left, top, right and bottom; for a POLY they are x and y in turns, one
// pair for each point.
struct Region {
  bool poly = false;
  std::vector<int> values;
};

// Reads tokens such as "RECT[0;10;50;30]", which gives the four values 0, 10, 50 and 30. On false
// the region may already hold some values, so callers use it only after true.
bool ParseRegion(const std::string& token, Region* region) {
  const size_t open = token.find('['), close = token.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string kind = token.substr(0, open);
  if (kind != "RECT" && kind != "POLY") return false;
  region->poly = kind == "POLY";
  std::string inner = token.substr(open + 1, close - open - 1);
  size_t p = 0;
  // The test is <= so that a list ending in ';' gets one more round, in which the empty last value
  // is refused.
  while (p <= inner.size()) {
    const size_t q = inner.find(';', p);
    const std::string value = inner.substr(p, q == std::string::npos ? std::string::npos : q - p);
    // This must come before stoi, which throws on an empty string or on letters.
    if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos) return false;
    region->values.push_back(std::stoi(value));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  // A polygon needs whole pairs, at least three points and at most thirty-two: 6 to 64 values,
  // even in number. A rectangle needs exactly four.
  return region->poly ? region->values.size() >= 6 && region->values.size() % 2 == 0 && region->values.size() <= 64
                      : region->values.size() == 4;
}

// stoi throws when the field doesn't start with a number, so a malformed number ends the running
// test instead of being listed among the script errors.
int Int(const std::string& field) { return std::stoi(field); }

// ---- The package, extracted ---------------------------------------------------------------------------

struct Picture {
  int width = 0;
  int height = 0;
};

// Lists a variant's package and unpacks it into a temporary folder that lives as long as the
// object. The folder's name comes from the size alone, so two objects for the same variant must
// not be alive together: the first one destroyed would remove the other's files. The constructor
// reports nothing itself; tests ask listed() and extracted() first.
class Package {
 public:
  explicit Package(const Variant& variant) : variant_(variant) {
    path_ = Utf8ToUtf16(BinPath(variant.file));
    std::u16string temp = plat::folders::TempFolder();
    // folder_ has to end in a slash because File() simply appends the member name to it.
    if (!temp.empty() && temp.back() != u'/') temp += u'/';
    folder_ = temp + Utf8ToUtf16(std::string("skin-") + std::to_string(variant.width) + "x" +
                                 std::to_string(variant.height) + "/");
    ZipListEntry table[80];
    // On the way in this is the table's capacity, on the way out the number of entries. The loop
    // below still stops at 80, so a larger result can't read past the table.
    std::uint32_t count = 80;
    listed_ = ZipListPackage(path_, table, &count);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 80); ++i)
      members_.push_back(Utf16ToUtf8(table[i].name));
    ZipMakeDirectoryPath(folder_);
    // The folder is made first, and kZipOverwrite lets files left by an interrupted run be
    // replaced.
    extracted_ = ZipExtract(path_, folder_.c_str(), kZipOverwrite, 0) == kZipDone;
  }
  ~Package() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(Utf16ToUtf8(folder_), error);
  }

  bool listed() const { return listed_; }
  bool extracted() const { return extracted_; }
  const std::vector<std::string>& members() const { return members_; }
  // The comparison is exact, including case, so a script must spell a member just as the package
  // lists it.
  bool Has(const std::string& name) const {
    return std::find(members_.begin(), members_.end(), name) != members_.end();
  }
  std::string File(const std::string& name) const { return Utf16ToUtf8(folder_) + name; }
  std::string Text(const std::string& name) const { return ReadText(File(name)); }

  // Decoded by the player's BMP reader; 0 x 0 when it does not decode.
  Picture Decode(const std::string& name) const {
    const std::u16string path = Utf8ToUtf16(File(name));
    gdi::HBITMAP bitmap = LoadDibFile(path.c_str(), &FileDibSource());
    Picture picture;
    gdi::BITMAP info;
    // GetObject returns the number of bytes it filled in; anything but the full size leaves the
    // picture at 0 x 0.
    if (bitmap && gdi::GetObject(bitmap, sizeof info, &info) == sizeof info) {
      // The height can be negative for a bitmap stored top-down, so its sign is dropped.
      picture = {info.bmWidth, std::abs(info.bmHeight)};
    }
    if (bitmap) gdi::DeleteObject(bitmap);
    return picture;
  }

 private:
  Variant variant_;
  std::u16string path_;
  std::u16string folder_;
  bool listed_ = false;
  bool extracted_ = false;
  std::vector<std::string> members_;
};

// Checks every line of a package's script against the keywords, the package's members and the screen.
class ScriptCheck {
 public:
  // Keeps a reference, so the package must outlive the checker and stay extracted while Run
  // decodes its pictures.
  ScriptCheck(const Package& package, int width, int height) : package_(package), width_(width), height_(height) {}

  // Checks the lines in script order, because each check looks up what earlier lines declared.
  // Errors and declarations pile up in the object, so one checker serves one run.
  std::vector<std::string> Run(std::vector<Line>* out) {
    const std::vector<Line> lines = ReadScript(package_.Text("script.txt"), &errors_);
    for (const Line& line : lines) Check(line);
    *out = lines;
    return errors_;
  }

 private:
  void Error(const Line& line, const std::string& what) {
    errors_.push_back("line " + std::to_string(line.number) + " (" + line.keyword + "): " + what);
  }

  // Right and bottom are exclusive edges: on a 240 wide screen a right of 240 still fits. An empty
  // rectangle passes, which lets CheckRegion test a single point with it.
  bool Inside(int left, int top, int right, int bottom) const {
    return left >= 0 && top >= 0 && right <= width_ && bottom <= height_ && left <= right && top <= bottom;
  }

  // Records the picture's size under its id for later lines. A picture that is missing or doesn't
  // decode is not recorded, so lines that use its id then report it as undeclared as well.
  void Image(const Line& line, const std::string& file, int id, bool bitmap) {
    if (!package_.Has(file)) return Error(line, "no member " + file);
    const Picture p = package_.Decode(file);
    if (p.width == 0) return Error(line, file + " does not decode");
    if (bitmap)
      bitmaps_[id] = p;
    else
      masks_[id] = p;
  }

  // A source rectangle of a declared bitmap.
  void Source(const Line& line, const std::string& idField, int x, int y, int w, int h) {
    const auto found = bitmaps_.find(Int(idField));
    if (found == bitmaps_.end()) return Error(line, "bitmap " + idField + " is not declared");
    // Touching the edge is allowed: a 20 wide source at x 100 fits a bitmap of width 120, and at x
    // 101 it doesn't.
    if (x < 0 || y < 0 || x + w > found->second.width || y + h > found->second.height) {
      Error(line, "source " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                      std::to_string(h) + " lies outside bitmap " + idField);
    }
  }

  void CheckRegion(const Line& line, const std::string& token) {
    Region region;
    if (!ParseRegion(token, &region)) return Error(line, "bad region " + token);
    const std::vector<int>& v = region.values;
    if (!region.poly && !Inside(v[0], v[1], v[2], v[3])) Error(line, "region outside the screen");
    for (size_t i = 0; region.poly && i < v.size(); i += 2) {
      // The point goes in as a rectangle of no size, so the edges themselves count as inside.
      if (!Inside(v[i], v[i + 1], v[i], v[i + 1])) Error(line, "polygon point outside the screen");
    }
  }

  // Reads x, y, width and height from four fields starting at first. Check has already settled the
  // field count, so the indexes exist. Unlike a region, a place must have a positive size.
  void Place(const Line& line, size_t first) {
    const int x = Int(line.fields[first]), y = Int(line.fields[first + 1]);
    const int w = Int(line.fields[first + 2]), h = Int(line.fields[first + 3]);
    if (w <= 0 || h <= 0 || !Inside(x, y, x + w, y + h)) Error(line, "place outside the screen");
  }

  // Checks one line: first its keyword, field count and field lengths, then what the keyword
  // refers to. The first two return early because everything below indexes fields by position and
  // relies on the count.
  void Check(const Line& line) {
    const auto rule = Rules().find(line.keyword);
    if (rule == Rules().end()) return Error(line, "unknown keyword");
    const std::vector<size_t>& counts = rule->second.counts;
    if (std::find(counts.begin(), counts.end(), line.fields.size()) == counts.end()) {
      return Error(line, "wrong amount of fields: " + std::to_string(line.fields.size()));
    }
    for (const std::string& f : line.fields) {
      // A field that is too long is reported but doesn't stop the line's other checks.
      if (f.size() >= rule->second.width) Error(line, "field too long: " + f);
    }
    const std::vector<std::string>& f = line.fields;
    if (line.keyword == "BITMAP") Image(line, f[1], Int(f[0]), true);
    if (line.keyword == "MASK") {
      Image(line, f[1], Int(f[0]), false);
      // Looked up after Image so that both sizes are known. The bitmap line has to come before its
      // mask line; a mask that failed to load was reported by Image and isn't compared.
      const auto bitmap = bitmaps_.find(Int(f[0]));
      const auto mask = masks_.find(Int(f[0]));
      if (bitmap == bitmaps_.end())
        Error(line, "mask without its bitmap");
      else if (mask != masks_.end() &&
               (mask->second.width != bitmap->second.width || mask->second.height != bitmap->second.height))
        Error(line, "mask and bitmap differ in size");
    }
    // The strip is filed with the bitmaps too, so its id also satisfies Source. The id enters
    // alphabets_ even when the picture fails, which spares each label that uses it a second error.
    if (line.keyword == "ALPHA") {
      Image(line, f[1], Int(f[0]), true);
      alphabets_.insert(Int(f[0]));
    }
    if (line.keyword == "BACKGROUND") {
      const auto found = bitmaps_.find(Int(f[0]));
      if (found == bitmaps_.end())
        Error(line, "background not declared");
      else if (found->second.width != width_ || found->second.height != height_)
        Error(line, "background is not the screen's size");
    }
    // Fields 1 and 2 name two bitmaps, 3 is the region and 4 to 7 the place. The two source
    // corners, at 8 and 10, share the width and height of the place.
    if (line.keyword == "BUTTON") {
      CheckRegion(line, f[3]);
      Place(line, 4);
      Source(line, f[1], Int(f[8]), Int(f[9]), Int(f[6]), Int(f[7]));
      Source(line, f[2], Int(f[10]), Int(f[11]), Int(f[6]), Int(f[7]));
    }
    if (line.keyword == "ONOFF") {
      CheckRegion(line, f[5]);
      Place(line, 6);
      // Four pictures of the place's size: bitmap ids in fields 1 to 4, corners in pairs from
      // field 10. The last round, i = 3, uses bitmap field 4 and corner fields 16 and 17, the end
      // of the 18 fields.
      for (int i = 0; i < 4; ++i) Source(line, f[1 + i], Int(f[10 + 2 * i]), Int(f[11 + 2 * i]), Int(f[8]), Int(f[9]));
    }
    if (line.keyword == "SLIDER") {
      CheckRegion(line, f[5]);
      Place(line, 6);
      // HORZ stacks the frames downwards in the bitmap; any other word sets them side by side.
      // With 3 frames and a step of 20, HORZ reads them at y 0, 20 and 40, then the tw x th
      // picture at 0,60 and the pw x ph one at tw,60. Otherwise the frames lie at x 0, 20 and 40,
      // and the two pictures at 60,0 and 60,th.
      const bool horizontal = f[1] == "HORZ";
      const int frames = Int(f[3]), step = Int(f[4]), w = Int(f[8]), h = Int(f[9]);
      const int tw = Int(f[10]), th = Int(f[11]), pw = Int(f[12]), ph = Int(f[13]);
      for (int frame = 0; frame < frames; ++frame) {
        Source(line, f[2], horizontal ? 0 : frame * step, horizontal ? frame * step : 0, w, h);
      }
      Source(line, f[2], horizontal ? 0 : frames * step, horizontal ? frames * step : 0, tw, th);
      Source(line, f[2], horizontal ? tw : frames * step, horizontal ? frames * step : th, pw, ph);
    }
    if (line.keyword == "LABEL") {
      CheckRegion(line, f[3]);
      if (!alphabets_.count(Int(f[2]))) Error(line, "alphabet " + f[2] + " is not declared");
      // CheckRegion keeps its parsed values to itself, so the token is parsed again. The rectangle
      // serves for the source as well: RECT[10;20;60;32] needs the bitmap of field 1 to cover 50 x
      // 12 pixels at 10,20.
      Region r;
      if (ParseRegion(f[3], &r))
        Source(line, f[1], r.values[0], r.values[1], r.values[2] - r.values[0], r.values[3] - r.values[1]);
    }
  }

  const Package& package_;
  int width_, height_;
  std::map<int, Picture> bitmaps_;
  std::map<int, Picture> masks_;
  std::set<int> alphabets_;
  std::vector<std::string> errors_;
};

// The element lines of a script as "KEYWORD NAME" in order, with the GROUP lines.
std::vector<std::string> Controls(const std::vector<Line>& lines) {
  // Keeps script order and the GROUP lines, so comparing two results also compares which controls
  // stand inside which group. Positions and sizes are left out, as these differ between variants.
  std::vector<std::string> controls;
  for (const Line& line : lines) {
    static const std::set<std::string> elements = {"BUTTON", "ONOFF", "SLIDER", "LABEL", "GROUP"};
    if (elements.count(line.keyword)) controls.push_back(line.keyword + " " + line.fields[0]);
  }
  return controls;
}

class DefaultSkin : public ::testing::TestWithParam<Variant> {
 protected:
  // The screen is set before a test loads or measures pictures; 16 is its colour depth.
  void SetUp() override { gdi::ConfigureScreen(GetParam().width, GetParam().height, 16); }
  // The cache is a shared instance, so it is released to keep one variant's alphabets out of the
  // next test.
  void TearDown() override { UICache::Release(); }
};

TEST_P(DefaultSkin, PackageScriptFollowsTheKeywordsAndNamesOnlyItsOwnPictures) {
  const Variant v = GetParam();
  Package package(v);
  ASSERT_TRUE(package.listed()) << v.file;
  ASSERT_TRUE(package.extracted()) << v.file;
  // Well under the 80 entries Package can list, so a package that passes here was listed
  // completely.
  EXPECT_LT(package.members().size(), 65u);
  for (const char* name : {"script.txt", "PLEDIT.TXT", "VISCOLOR.TXT"}) EXPECT_TRUE(package.Has(name)) << name;

  std::vector<Line> lines;
  const std::vector<std::string> errors = ScriptCheck(package, v.width, v.height).Run(&lines);
  // Each script error becomes its own non-fatal failure, so one run shows them together.
  for (const std::string& e : errors) ADD_FAILURE() << v.file << ": " << e;

  // Every control the player binds, of the kind it looks for.
  const std::vector<std::string> controls = Controls(lines);
  auto has = [&](const std::string& control) {
    return std::find(controls.begin(), controls.end(), control) != controls.end();
  };
  for (const char* name : {"SONGTITLE", "TRACKVIEW", "BITRATE", "KHZ", "PLAYLISTLIST"})
    EXPECT_TRUE(has(std::string("LABEL ") + name)) << name;
  for (const char* name : {"TRACK", "VOLUME", "PREAMP", "PLAYLISTSCROLLBAR"})
    EXPECT_TRUE(has(std::string("SLIDER ") + name)) << name;
  for (const char* name : {"SEEKMENU", "STOP", "NEXT", "BACK", "MENU", "PLAYLIST", "OPEN", "VISSMALL", "VISLARGE",
                           "PLAY", "PAUSE", "PLAYLISTSCROLLUP", "PLAYLISTSCROLLDOWN"}) {
    EXPECT_TRUE(has(std::string("BUTTON ") + name)) << name;
  }
  for (const char* name : {"STEREO", "MONO", "REPEAT", "SHUFFLE", "PLAYPAUSE", "EQUALIZER", "EQON"}) {
    EXPECT_TRUE(has(std::string("ONOFF ") + name)) << name;
  }
  // The ten bands, and only they, form group 1, so a finger slides from band to band.
  const auto open = std::find(controls.begin(), controls.end(), "GROUP 1");
  ASSERT_NE(open, controls.end());
  // The opening GROUP line, ten sliders and the closing line make twelve entries. This has to stop
  // the test when there are fewer, since open[1] to open[11] are read without further checks.
  ASSERT_GE(controls.end() - open, 12);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(open[1 + i], "SLIDER EQUALIZER" + std::to_string(i));
  // The closing line directly after the tenth band shows that nothing else has joined the group.
  EXPECT_EQ(open[11], "GROUP -1");

  // Settings the player reads: the large visualization over the playlist, the background.
  int pragma2 = 0, alphas = 0, proportional = 0;
  for (const Line& line : lines) {
    if (line.keyword == "PRAGMA_VALUE" && line.fields[0] == "2") pragma2 = Int(line.fields[1]);
    // A negative glyph width marks a proportional strip, so of the three alphabets expected below,
    // two must have one.
    if (line.keyword == "ALPHA") ++alphas, proportional += Int(line.fields[2]) < 0;
  }
  EXPECT_EQ(pragma2, 1);
  EXPECT_EQ(alphas, 3);
  EXPECT_EQ(proportional, 2);
}

TEST_P(DefaultSkin, CarriesOneVariantMarkForItsScreen) {
  const Variant v = GetParam();
  Package package(v);
  ASSERT_TRUE(package.listed());
  std::vector<std::string> marks;
  for (const std::string& m : package.members()) {
    // The length test also drops a member named just ".group", which would carry no variant name.
    if (m.size() > 6 && m.substr(m.size() - 6) == ".group") marks.push_back(m);
    EXPECT_EQ(m.find(".platform"), std::string::npos) << "any platform will do";
  }
  // Comparing whole lists demands exactly one mark as well as the right name, such as
  // "default-480-640.group".
  EXPECT_EQ(marks,
            std::vector<std::string>{"default-" + std::to_string(v.width) + "-" + std::to_string(v.height) + ".group"});
}

// The alphabets measure as the label drawing expects once the cache holds them on a 5-6-5 screen:
// every glyph of a proportional strip has its own width and the text colour stands out.
TEST_P(DefaultSkin, AlphabetsMeasureEveryGlyph) {
  const Variant v = GetParam();
  Package package(v);
  ASSERT_TRUE(package.extracted());
  // Filled but not looked at here; the script test above reports such errors.
  std::vector<std::string> errors;
  UICache* cache = UICache::Instance();
  for (const Line& line : ReadScript(package.Text("script.txt"), &errors)) {
    if (line.keyword != "ALPHA") continue;
    const int id = Int(line.fields[0]), glyphWidth = Int(line.fields[2]), charset = Int(line.fields[4]);
    const std::u16string path = Utf8ToUtf16(package.File(line.fields[1]));
    gdi::HBITMAP strip = LoadDibFile(path.c_str(), &FileDibSource());
    ASSERT_NE(strip, nullptr) << line.fields[1];
    gdi::BITMAP info;
    ASSERT_EQ(gdi::GetObject(strip, sizeof info, &info), static_cast<int>(sizeof info));
    // The strip's width is read before the handle's address goes to the cache, and the test
    // doesn't use the handle afterwards.
    const int along = info.bmWidth;
    ASSERT_TRUE(
        cache->AddAlphabet(&strip, id, glyphWidth, Int(line.fields[3]), charset, 0, Utf8ToUtf16(line.fields[1])));
    const size_t count = AlphabetCharacters(charset).size();
    const int32_t* widths = cache->GetGlyphWidths(id);
    const int32_t* offsets = cache->GetGlyphOffsets(id);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_GT(widths[i], 0) << line.fields[1] << " glyph " << i;
      if (i > 0) {
        // Glyphs must lie side by side without gap or overlap: widths of 4, 6 and 3 put the second
        // glyph 4 and the third 10 pixels after the first. The check after the loop then wants the
        // last glyph to end exactly at the strip's right edge.
        EXPECT_EQ(offsets[i], offsets[i - 1] + widths[i - 1]) << line.fields[1] << " glyph " << i;
      }
    }
    EXPECT_EQ(offsets[count - 1] + widths[count - 1], along) << line.fields[1];
    if (glyphWidth < 0) {
      EXPECT_NE(cache->GetTextColour(id), 0u) << line.fields[1];
    }
  }
}

// The Skins page's preview: the package's own background (every control at rest) at the smallest
// variant's size, which the page's loader decodes.
TEST_P(DefaultSkin, CarriesAPreviewOfItsBackground) {
  const Variant v = GetParam();
  Package package(v);
  ASSERT_TRUE(package.extracted());
  std::u16string image;
  bool temporary = false;
  ASSERT_TRUE(FindSkinPreview(Utf8ToUtf16(BinPath(v.file)), &image, &temporary)) << "no preview picture";
  EXPECT_EQ(image.substr(image.rfind(u'/') + 1), u"preview.png");
  gdi::HBITMAP preview = LoadImageFileToBitmap(nullptr, image.c_str(), true);
  // Comes after the load, which still needs the file. The flag from FindSkinPreview goes along to
  // tell whether the picture was a temporary copy.
  DeleteExtractedSkinFile(image, temporary);
  ASSERT_NE(preview, nullptr);
  const std::u16string backgroundPath = Utf8ToUtf16(package.File("background.bmp"));
  gdi::HBITMAP background = LoadImageFileToBitmap(nullptr, backgroundPath.c_str(), true);
  ASSERT_NE(background, nullptr);
  // The pixels are copied out here, so both bitmaps can be deleted before the comparison.
  const skin_test::RgbImage shown = skin_test::Pixels(preview), full = skin_test::Pixels(background);
  gdi::DeleteObject(preview);
  gdi::DeleteObject(background);
  // The shorter side decides: 240 x 320 and 320 x 240 give 1, while 480 x 640 and 640 x 480 give 2
  // and so a preview of half the size.
  const int scale = std::min(v.width, v.height) / 240;
  ASSERT_EQ(shown.width, v.width / scale);
  ASSERT_EQ(shown.height, v.height / scale);
  // Each preview pixel is its block of the background, averaged.
  size_t far = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < scale; ++j) {
          // At scale 2 the preview pixel 3,5 sums background columns 6 and 7 of rows 10 and 11,
          // one colour channel at a time, and the sum is divided by 4.
          for (int i = 0; i < scale; ++i)
            sum += full.rgb[(static_cast<size_t>(y * scale + j) * full.width + x * scale + i) * 3 + c];
        }
        const int got = shown.rgb[(static_cast<size_t>(y) * shown.width + x) * 3 + c];
        // A channel may be off by up to 12 to allow for rounding. Misses are counted and tested
        // once at the end, so a wrong picture gives one failure and not thousands.
        if (std::abs(got - sum / (scale * scale)) > 12) ++far;
      }
    }
  }
  EXPECT_EQ(far, 0u);
}

// Suffixes such as "480x640" keep to the letters and digits GoogleTest accepts in test names; the
// file names contain dots and hyphens, which it doesn't.
INSTANTIATE_TEST_SUITE_P(Variants, DefaultSkin, ::testing::ValuesIn(kVariants), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

TEST(DefaultSkinSet, EveryVariantHasTheSameControls) {
  std::vector<std::string> first;
  for (const Variant& v : kVariants) {
    Package package(v);
    ASSERT_TRUE(package.extracted()) << v.file;
    std::vector<std::string> errors;
    const std::vector<std::string> controls = Controls(ReadScript(package.Text("script.txt"), &errors));
    // The first variant sets the reference and is then compared with itself; the others must match
    // it in kind, name, order and grouping.
    if (first.empty()) first = controls;
    EXPECT_EQ(controls, first) << v.file;
  }
}

TEST(DefaultSkinSet, BuiltInSkinIsTheSmallDefaultPackage) {
  RegisterBuiltInSkin();
  RegisterBuiltInSkin();  // a second call changes nothing
  // The lookup needs the registration above. The resource is then compared byte for byte with the
  // built default.osz, so a copy that lags behind the package fails here.
  const auto resource = plat::resources::FindResource(plat::resources::kProgram, kBuiltInSkinType, kBuiltInSkinId);
  ASSERT_TRUE(resource.has_value());
  const std::vector<uint8_t> file = ReadBytes(BinPath("default.osz"));
  EXPECT_EQ(std::vector<uint8_t>(resource->begin(), resource->end()), file);
  EXPECT_LT(resource->size(), 100u * 1024);
  EXPECT_EQ(BuiltInSkinPackage().size(), resource->size());
}

// ---- The classic test archive -------------------------------------------------------------------------

TEST(ClassicSkinArchive, HoldsTheClassicBitmapsInRecognisableBlocks) {
  using namespace classic_skin_test;
  TestDir dir;
  for (const bool numbersEx : {false, true}) {
    const std::string path = dir / (numbersEx ? "ex.wsz" : "plain.wsz");
    // The braces ask for the chosen digits file, leave out shufrep.bmp and add a text member; the
    // name counts below check each of the three.
    ASSERT_TRUE(
        WriteClassicArchive(path, {numbersEx, {"shufrep.bmp"}, {{"PLEDIT.TXT", "[Text]\r\nNormal=#00FF00\r\n"}}}));
    ZipListEntry table[20];
    std::uint32_t count = 20;
    ASSERT_TRUE(ZipListPackage(Utf8ToUtf16(path), table, &count));
    // A set would fold duplicate names together, so the total of ten below also shows that ten
    // different members exist.
    std::set<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) names.insert(Utf16ToUtf8(table[i].name));
    EXPECT_EQ(names.count("numbers.bmp"), numbersEx ? 0u : 1u);
    EXPECT_EQ(names.count("nums_ex.bmp"), numbersEx ? 1u : 0u);
    EXPECT_EQ(names.count("shufrep.bmp"), 0u);
    EXPECT_EQ(names.count("PLEDIT.TXT"), 1u);
    EXPECT_EQ(names.size(), 10u);  // eight bitmaps, one digits file, the text
  }
  // Each file decodes at its size, and the colour names the file and the block.
  for (int i = 0; i < kClassicBitmapCount; ++i) {
    const std::vector<uint8_t> bytes = ClassicBitmapFile(i);
    const std::string path = dir / kClassicBitmaps[i].name;
    WriteText(path, std::string(bytes.begin(), bytes.end()));
    const std::u16string u = Utf8ToUtf16(path);
    gdi::HBITMAP bitmap = LoadDibFile(u.c_str(), &FileDibSource());
    ASSERT_NE(bitmap, nullptr) << kClassicBitmaps[i].name;
    gdi::BITMAP info;
    ASSERT_EQ(gdi::GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, kClassicBitmaps[i].width);
    EXPECT_EQ(std::abs(info.bmHeight), kClassicBitmaps[i].height);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    // The far corner is read because it depends on the whole picture being decoded, row order and
    // row padding included.
    const int x = kClassicBitmaps[i].width - 1, y = kClassicBitmaps[i].height - 1;
    EXPECT_EQ(gdi::GetPixel(dc, x, y), ClassicPixel(i, x, y)) << kClassicBitmaps[i].name;
    // Stepping by kBlock lands in the next block across or down, which must have another colour
    // for a test to tell which block was drawn.
    EXPECT_NE(ClassicPixel(i, 0, 0), ClassicPixel(i, kBlock, 0));
    EXPECT_NE(ClassicPixel(i, 0, 0), ClassicPixel(i, 0, kBlock));
    // Each file is compared with the one before it, so the first has nothing to compare with.
    if (i > 0) {
      EXPECT_NE(ClassicPixel(i, 0, 0), ClassicPixel(i - 1, 0, 0));
    }
    // The old object goes back first, because GDI doesn't delete a bitmap while it is selected
    // into a device context.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bitmap);
  }
}

}  // namespace
}  // namespace orv::skin_default_skin_test
