// The .skn converter: the line form, the sections, the images with their magenta masks and the elements
// that map the definition's controls onto the player's names.
#include "skin/skin_definition.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "foundation/settings.h"
#include "foundation/shell.h"
#include "foundation/text/text_file.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/system.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_element.h"
#include "skin/ui_cache.h"

namespace orv {

namespace gdi = plat::gdi;
using plat::text::EqualsNoCase;
using plat::text::ToLower;
using plat::text::ToUpper;
using Items = std::vector<std::u16string>;

namespace {

constexpr std::u16string_view kItemSeparators = u" \t,";
constexpr std::u16string_view kBlanks = u" \t";
constexpr std::u16string_view kBackground = u"Background";
// A redirect file is one line shorter than this.
constexpr size_t kMaxRedirect = 260;
// No line holds more items than this; a Buttons line of 20 pairs has 97.
constexpr size_t kMaxItems = 1024;
constexpr gdi::COLORREF kMagenta = gdi::RGB(255, 0, 255);

std::u16string Decimal(size_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Returns false in every case, so a caller can store the message and fail the line in one return
// statement. The text is cut to kMaxText characters.
bool Fail(SkinDefinitionContext* context, std::u16string_view text) {
  context->message.assign(text.substr(0, SkinScriptContext::kMaxText));
  return false;
}

bool WrongAmount(SkinDefinitionContext* context) {
  return Fail(context, u"wrong amount of items for " + context->section);
}

// Strips spaces and tabs only; a line of nothing else becomes empty.
std::u16string_view Trim(std::u16string_view text) {
  const size_t start = text.find_first_not_of(kBlanks);
  if (start == std::u16string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

// Item n, counted from 1; empty past the end.
std::u16string_view Item(const Items& items, size_t n) {
  return n >= 1 && n <= items.size() ? std::u16string_view(items[n - 1]) : std::u16string_view();
}

// Item n as a whole decimal number within low..high; anything else fails the line.
bool Number(SkinDefinitionContext* context, const Items& items, size_t n, int32_t low, int32_t high, int32_t* value) {
  const std::u16string_view text = Item(items, n);
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ++i;
  // Catches a lone sign and also a missing item, which Item returns as empty. Callers can
  // therefore read numbers from a line that is too short without checking its length first.
  if (i == text.size()) return Fail(context, u"not a number in " + context->section + u", item " + Decimal(n));
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9')
      return Fail(context, u"not a number in " + context->section + u", item " + Decimal(n));
    // Capping at 2^32 keeps a long run of digits from overflowing while still leaving it out of
    // range: 99999999999 becomes 4294967296, above any int32_t limit, and is refused below.
    v = std::min<int64_t>(v * 10 + (text[i] - u'0'), int64_t{1} << 32);
  }
  if (negative) v = -v;
  if (v < low || v > high)
    return Fail(context, u"number out of range in " + context->section + u", item " + Decimal(n));
  *value = static_cast<int32_t>(v);
  return true;
}

// Items first..first+count-1 as coordinates or sizes.
template <size_t N>
bool Numbers(SkinDefinitionContext* context, const Items& items, const std::array<size_t, N>& at,
             std::array<int32_t, N>* values, int32_t low = 0, int32_t high = kMaxDefinitionNumber) {
  // The positions in `at` count from 1 and need not be adjacent; Buttons reads items 3 to 6
  // together with 9 and 10. Values before the first bad item have already been written when this
  // fails, so the array is usable only on success.
  for (size_t i = 0; i < N; ++i)
    if (!Number(context, items, at[i], low, high, &(*values)[i])) return false;
  return true;
}

bool Colour(SkinDefinitionContext* context, const Items& items, size_t first, gdi::COLORREF* colour) {
  std::array<int32_t, 3> rgb{};
  if (!Numbers<3>(context, items, {first, first + 1, first + 2}, &rgb, 0, 255)) return false;
  *colour = gdi::RGB(rgb[0], rgb[1], rgb[2]);
  int hue = 0, saturation = 0;
  // Text colours get the same hue and saturation adjustment as freshly loaded images, so both stay
  // in tune.
  if (GetSkinColourAdjustment(&hue, &saturation)) *colour = AdjustColour(*colour, hue, saturation);
  return true;
}

// A file straight inside the definition's folder: no separator, no "." or "..", not absolute.
bool IsPlainImageName(std::u16string_view name) {
  // A NUL is refused because the path is later passed on as a C string, which would end there.
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

// The handles of one loaded image. `cached` marks a bitmap that came from UICache: it is shared,
// so the code here neither recolours nor deletes it. The mask belongs to the holder in either case
// until it is handed to the skin or deleted.
struct Image {
  gdi::HBITMAP bitmap = nullptr;
  gdi::HBITMAP mask = nullptr;
  bool cached = false;
};

// Loads a definition image: the cached bitmap of that file name, else the file decoded from the
// definition's folder (a 1 x 1 stand-in when it cannot be), with its magenta mask. `what` becomes the
// message when no bitmap results.
bool LoadDefinitionImage(SkinDefinitionContext* context, std::u16string_view file, std::u16string_view what,
                         Image* image) {
  if (!IsPlainImageName(file)) return Fail(context, u"image outside the skin's folder: " + std::u16string(file));
  const HWND window = context->skin->GetWindow();
  // The lookup uses the bare file name, without the folder, and yields no mask; the mask is built
  // from the colours below.
  if (gdi::HBITMAP named = UICache::Instance()->FindNamedBitmap(file)) {
    image->bitmap = named;
    image->cached = true;
  } else {
    const std::u16string path = context->folder + u"/" + std::u16string(file);
    image->bitmap = LoadImageFileForWindow(window, path.c_str(), false, &image->mask);
    if (!image->bitmap) image->bitmap = MakeSkinStandInBitmap(window);
  }
  if (!image->bitmap) {
    if (image->mask) gdi::DeleteObject(image->mask);
    image->mask = nullptr;
    return Fail(context, what);
  }
  // Must come before the hue and saturation adjustment: that would shift the magenta, and the
  // transparent pixels would no longer match kMagenta.
  BuildMaskFromColour(&image->bitmap, &image->mask);
  int hue = 0, saturation = 0;
  if (!image->cached && GetSkinColourAdjustment(&hue, &saturation))
    image->bitmap = AdjustBitmapColours(image->bitmap, hue, saturation);
  return true;
}

// Bitmap and mask go in under the same id, but only the bitmap carries the file name.
void AddImage(SkinDefinitionContext* context, Image* image, int32_t id, std::u16string_view file) {
  context->skin->AddBitmap(&image->bitmap, id, file);
  if (image->mask) context->skin->AddMask(&image->mask, id, u"");
}

bool BitmapSize(gdi::HBITMAP bitmap, int32_t* width, int32_t* height) {
  gdi::BITMAP info;
  // On failure the outputs stay untouched, so callers set their own starting values: Bitmaps falls
  // back to the screen size, and Trackbars keeps zeros and copies nothing.
  if (!bitmap || gdi::GetObject(bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) return false;
  *width = info.bmWidth;
  *height = std::abs(info.bmHeight);
  return true;
}

// The offset given on the bitmap's own line in the Bitmaps section, or (0, 0) for an id that has
// none yet. It is added to the offsets a control gives, so a control line read before its bitmap's
// line gets no origin.
POINT Origin(const SkinDefinitionContext* context, int32_t id) {
  const auto it = context->bitmapOrigins.find(id);
  return it == context->bitmapOrigins.end() ? POINT{0, 0} : it->second;
}

POINT Plus(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }

// Fills in what the named elements share; the caller adds the values for its kind. The name is cut
// to kMaxName, and the region takes edges, not sizes: x 10 with w 30 gives a right edge of 40.
SkinElementDescription Describe(int32_t kind, std::u16string_view name, int32_t x, int32_t y, int32_t w, int32_t h) {
  SkinElementDescription d;
  d.kind = kind;
  d.name = std::u16string(name.substr(0, SkinElement::kMaxName));
  d.region.SetRect(RECT{x, y, x + w, y + h});
  return d;
}

// ---- Sections -----------------------------------------------------------------------------------------

bool Header(SkinDefinitionContext* context, std::u16string_view line) {
  const std::u16string_view name = Trim(line.substr(1, line.size() - 2));
  if (name.empty()) return Fail(context, u"empty section name");
  // Tests the section being left, before it is replaced below. For information only, reading ends
  // at the first header after Bitmaps, so a Description section must come before that point to be
  // seen.
  if (context->infoOnly && EqualsNoCase(context->section, u"Bitmaps")) context->done = true;
  if (!context->sawHeader && !context->infoOnly && context->skin) {
    for (int32_t n : {1, 4, 5, 6}) context->skin->SetPragmaValue(n, 1);
    // "v2.0": definitions before major version 9 place their video area differently.
    const size_t v = name.find(u'v');
    if (v != std::u16string_view::npos) {
      size_t i = v + 1;
      int32_t major = 0;
      size_t digits = 0;
      // At most nine digits are read, which keeps the number within int32_t. In "v2.0" the dot
      // ends it at 2, an old version; "v10" gives 10 and is not old. Only the first lower-case v
      // is looked at, and without digits after it the definition counts as new.
      for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9' && digits < 9; ++i, ++digits)
        major = major * 10 + (name[i] - u'0');
      context->oldVersion = digits > 0 && major >= 1 && major <= 8;
    }
  }
  context->sawHeader = true;
  context->section = std::u16string(name);
  return true;
}

bool Bitmaps(SkinDefinitionContext* context, const Items& items) {
  // Without a skin there is nothing to load into: the line is read for its information only.
  if (context->infoOnly || !context->skin) {
    if (items.size() >= 2 && EqualsNoCase(items[0], kBackground)) {
      // Here two items are enough, and a later Background line replaces an earlier one.
      context->backgroundFile = items[1];
      context->hasBackground = true;
    }
    return true;
  }
  // The four items are the bitmap's name, its file, and the x and y of its origin.
  if (items.size() != 4) return WrongAmount(context);
  std::array<int32_t, 2> origin{};
  if (!Numbers<2>(context, items, {3, 4}, &origin)) return false;
  Image image;
  if (!LoadDefinitionImage(context, items[1], items[0], &image)) return false;
  // The same id comes back if an earlier line already mentioned this name. Taking it after the
  // load means a failed image leaves neither an origin nor a new id behind.
  const int32_t id = context->BitmapId(items[0]);
  context->bitmapOrigins[id] = POINT{origin[0], origin[1]};
  AddImage(context, &image, id, items[1]);
  if (!EqualsNoCase(items[0], kBackground)) return true;
  context->skin->SetBackground(id);
  int32_t width = 0, height = 0;
  // The picture's own size decides the area; if it cannot be read, the screen size less two task
  // bar heights stands in.
  if (!BitmapSize(context->skin->GetBitmap(id), &width, &height)) {
    width = plat::device::GetSystemMetrics(plat::device::SM_CXSCREEN);
    height = plat::device::GetSystemMetrics(plat::device::SM_CYSCREEN) - 2 * GetTaskBarHeight();
  }
  // The whole background becomes a MENU button, so a tap on a spot without a control of its own
  // can open the menu.
  AddDefinitionButton(context, u"MENU", width, height, 0, 0, id, 0, 0);
  return true;
}

bool Description(SkinDefinitionContext* context, const Items& items) {
  // Other lines of this section are accepted unread, and so is a Dimensions line with fewer than
  // three items.
  if (items.size() < 3 || !EqualsNoCase(items[0], u"Dimensions")) return true;
  std::array<int32_t, 2> size{};
  if (!Numbers<2>(context, items, {2, 3}, &size)) return false;
  context->hasDimensions = true;
  context->designWidth = size[0];
  context->designHeight = size[1];
  return true;
}

// x, y, w, h from items 1-4 of a line of exactly four.
bool Area(SkinDefinitionContext* context, const Items& items, std::array<int32_t, 4>* area) {
  if (items.size() != 4) return WrongAmount(context);
  return Numbers<4>(context, items, {1, 2, 3, 4}, area);
}

bool AlbumArt(SkinDefinitionContext* context, const Items& items) {
  if (!context->skin) return WrongAmount(context);
  std::array<int32_t, 4> a{};
  if (!Area(context, items, &a)) return false;
  const int32_t background = context->BitmapId(kBackground);
  // The background at the area's own position serves as the image, so the area looks like the part
  // of the skin it covers.
  AddDefinitionButton(context, u"VISLARGE", a[0], a[1], a[2], a[3], background, a[0], a[1]);
  return true;
}

bool Video(SkinDefinitionContext* context, const Items& items) {
  if (!context->skin) return true;
  const bool playlist = GetSettings().showPlaylistOnWmpSkins != 0;
  // With a newer definition and the playlist setting off, the area is not needed, so the line is
  // not even checked.
  if (!context->oldVersion && !playlist) return true;
  std::array<int32_t, 4> a{};
  if (!Area(context, items, &a)) return false;
  const int32_t background = context->BitmapId(kBackground);
  // An old definition gets its visual area here; the playlist can share the same rectangle. With
  // both conditions true one line adds two elements.
  if (context->oldVersion) AddDefinitionButton(context, u"VISLARGE", a[0], a[1], a[2], a[3], background, a[0], a[1]);
  if (playlist) {
    context->skin->SetPragmaValue(2, 1);
    AddDefinitionButton(context, u"PLAYLISTLIST", a[0], a[1], a[2], a[3], background, a[0], a[1]);
  }
  return true;
}

// Turns a definition's button name into the player's name, ignoring case: "Prev" becomes BACK. A
// name not in the table is only put in upper case, so Buttons can compare the result directly.
std::u16string ButtonName(std::u16string_view name) {
  static constexpr std::pair<std::u16string_view, std::u16string_view> kNames[] = {
      {u"FULLSCREEN", u"VISTOGGLE"},  {u"WINDOWSMEDIA", u"CUSTOMMENU_23"},
      {u"INFO", u"CUSTOMMENU_22"},    {u"PREV", u"BACK"},
      {u"REPEATPLAYLIST", u"REPEAT"},
  };
  for (const auto& [from, to] : kNames)
    if (EqualsNoCase(name, from)) return std::u16string(to);
  return ToUpper(name);
}

bool Buttons(SkinDefinitionContext* context, const Items& items) {
  // Counted from 1, item 1 is the name, 3 to 6 the area, 7 the pressed bitmap, and 9 and 10 the
  // offset in it. Shorter lines are skipped without an error. After item 17 come groups of four,
  // one per extra image, so 25 items carry two of them.
  if (!context->skin || items.size() < 17) return true;
  if ((items.size() - 17) % 4 != 0) return WrongAmount(context);
  const size_t pairCount = (items.size() - 17) / 4;
  if (pairCount > kMaxDefinitionPairs) return Fail(context, u"too many states in " + context->section);
  std::array<int32_t, 6> v{};  // x, y, w, h, dx, dy
  if (!Numbers<6>(context, items, {3, 4, 5, 6, 9, 10}, &v)) return false;
  const auto [x, y, w, h, dx, dy] = v;
  const std::u16string name = ButtonName(items[0]);
  const int32_t bitmap = context->BitmapId(items[6]);
  std::vector<int32_t> ids;
  std::vector<POINT> points;
  for (size_t k = 0; k < pairCount; ++k) {
    // The first group starts at item 18 and the second at 22. Each gives the bitmap name first and
    // the x and y offsets as its third and fourth items; the second item is not read.
    const size_t at = 18 + 4 * k;
    std::array<int32_t, 2> point{};
    if (!Numbers<2>(context, items, {at + 2, at + 3}, &point)) return false;
    // A name not yet seen gets its id now, and the Bitmaps line that defines it later receives the
    // same one.
    ids.push_back(context->BitmapId(items[at - 1]));
    points.push_back(POINT{point[0], point[1]});
  }
  // These three are always on/off controls. When the line does not bring exactly two extra images,
  // the on state shows the pressed picture at rest and the plain background while pressed.
  if ((name == u"REPEAT" || name == u"SHUFFLE" || name == u"MUTE") && pairCount != 2) {
    ids = {bitmap, context->BitmapId(kBackground)};
    points = {POINT{dx, dy}, POINT{x, y}};
  }
  // The number of extra images picks the element: none gives a plain button, two an on/off button,
  // and four or more a count button, where four make three states. An odd number fails, since each
  // state needs an up and a down image.
  if (ids.empty()) {
    AddDefinitionButton(context, name, x, y, w, h, bitmap, dx, dy);
  } else if (ids.size() % 2 != 0) {
    return Fail(context, u"odd number of states in " + context->section);
  } else if (ids.size() == 2) {
    AddDefinitionOnOff(context, name, x, y, w, h, bitmap, dx, dy, ids, points);
  } else {
    AddDefinitionCountButton(context, name, x, y, w, h, context->BitmapId(kBackground), bitmap, dx, dy, ids, points);
  }
  return true;
}

// A font under the next id; `size` in points.
int32_t AddDefinitionFont(SkinDefinitionContext* context, std::u16string_view face, int32_t size, int32_t weight,
                          gdi::COLORREF colour) {
  // Fonts draw on the same counter as bitmaps, so within one definition no font id equals a bitmap
  // id.
  const int32_t id = ++context->counter;
  context->skin->AddFont(id, face, -size, weight, 0, colour);
  return id;
}

void AddLabel(SkinDefinitionContext* context, std::u16string_view name, const std::array<int32_t, 4>& a, int32_t font,
              int32_t alignment) {
  SkinElementDescription d = Describe(kSkinKindLabel, name, a[0], a[1], a[2], a[3]);
  d.values = {context->BitmapId(kBackground), font, alignment};
  AddSkinElement(context, d);
}

// Adds an unnamed group marker. Text puts one with 1024 before the labels that belong together and
// one with -1 after them, so the two must stay paired.
void AddGroup(SkinDefinitionContext* context, int32_t number) {
  SkinElementDescription d;
  d.kind = kSkinKindGroup;
  d.values = {number};
  AddSkinElement(context, d);
}

// The numbers of a text line: the area from item `area` on, the font size at `size`, the colour after
// the weight word.
struct TextLine {
  std::array<int32_t, 4> area{};
  int32_t size = 0;
  gdi::COLORREF colour = 0;
};

// Items between the area and the size are left to the caller. Text passes 2 and 8: area in items 2
// to 5, alignment in 6, face in 7, size in 8, weight word in 9 and colour in 10 to 12. Marquee
// passes 1 and 6 and has no alignment item.
bool ReadTextLine(SkinDefinitionContext* context, const Items& items, size_t area, size_t size, TextLine* line) {
  return Numbers<4>(context, items, {area, area + 1, area + 2, area + 3}, &line->area) &&
         Number(context, items, size, 0, kMaxDefinitionNumber, &line->size) &&
         Colour(context, items, size + 2, &line->colour);
}

bool Marquee(SkinDefinitionContext* context, const Items& items) {
  TextLine t;
  if (!context->skin) return true;
  if (!ReadTextLine(context, items, 1, 6, &t)) return false;
  const std::u16string_view word = Item(items, 7);
  const int32_t weight = EqualsNoCase(word, u"B")    ? 700
                         : EqualsNoCase(word, u"BE") ? 800
                         : EqualsNoCase(word, u"NE") ? 200
                         : EqualsNoCase(word, u"R")  ? 500
                                                     : 400;
  // Alignment 3 is the one Text uses when neither Right nor Center is given.
  AddLabel(context, u"TAG_7_26_9_3", t.area, AddDefinitionFont(context, Item(items, 5), t.size, weight, t.colour), 3);
  return true;
}

// Maps a definition's text names onto the player's labels, ignoring case. Names outside the table
// are only put in upper case, which is how "Status" becomes the STATUS that Text looks for.
std::u16string LabelName(std::u16string_view name) {
  static constexpr std::pair<std::u16string_view, std::u16string_view> kNames[] = {
      {u"Time", u"TRACKVIEW"},
      {u"Track#", u"PLAYLISTINDEX"},
      {u"#Tracks", u"PLAYLISTCOUNT"},
      {u"Title", u"TAG_7_26"},
      {u"Author", u"TAG_5"},
      {u"Copyright", u"TAG_15"},
      {u"Filename", u"TAG_3"},
      {u"FilenameExt", u"TAG_4"},
      {u"Bitrate", u"TAG_1005"},
      {u"Frequency", u"TAG_1008"},
      {u"VolPercent", u"VOLUMEPERCENT"},
  };
  for (const auto& [from, to] : kNames)
    if (EqualsNoCase(name, from)) return std::u16string(to);
  return ToUpper(name);
}

bool Text(SkinDefinitionContext* context, const Items& items, bool status) {
  TextLine t;
  if (!context->skin) return true;
  if (!ReadTextLine(context, items, 2, 8, &t)) return false;
  const std::array<int32_t, 4>& a = t.area;
  const int32_t weight = EqualsNoCase(Item(items, 9), u"B") ? 700 : 400;
  const std::u16string_view align = Item(items, 6);
  const int32_t alignment = EqualsNoCase(align, u"Right") ? 5 : EqualsNoCase(align, u"Center") ? 4 : 3;
  const int32_t font = AddDefinitionFont(context, Item(items, 7), t.size, weight, t.colour);
  // A line of the Status section is named Status whatever its first item says; a Text line whose
  // first item is Status ends up on the same path.
  const std::u16string name = LabelName(status ? std::u16string_view(u"Status") : Item(items, 1));
  if (name != u"STATUS") {
    AddLabel(context, name, a, font, alignment);
    return true;
  }
  // The status area is a slide show of the texts that say what the player is doing.
  AddLabel(context, u"TAG_5_8", a, font, alignment);
  AddGroup(context, 1024);
  for (std::u16string_view member : {u"TAG_5_8", u"TAG_6", u"TAG_11", u"TAG_301", u"STATUS"})
    AddLabel(context, member, a, font, alignment);
  AddGroup(context, -1);
  return true;
}

bool Ratings(SkinDefinitionContext* context, const Items& items) {
  // A line with any other number of items is ignored rather than reported.
  if (!context->skin || items.size() != 5) return true;
  std::array<int32_t, 4> a{};
  if (!Numbers<4>(context, items, {1, 2, 3, 4}, &a)) return false;
  const auto [x, y, w, h] = a;
  Image image;
  if (!LoadDefinitionImage(context, items[4], items[4], &image)) return false;
  // The strip takes a fresh id instead of one tied to a name, so no control line can refer to it.
  const int32_t strip = ++context->counter;
  context->bitmapOrigins[strip] = POINT{0, 0};
  AddImage(context, &image, strip, items[4]);
  std::vector<int32_t> ids(10, strip);
  std::vector<POINT> points;
  // The image is a row of eleven frames, each w wide, giving six states. With w 20, state 0 uses
  // offsets 0 and 20, state 1 uses 20 and 40, state 2 uses 60 and 80, and state 5 uses 180 and
  // 200.
  for (int32_t i = 1; i <= 10; ++i) points.push_back(POINT{i * w, 0});
  AddDefinitionCountButton(context, u"RATING", x, y, w, h, strip, strip, w, 0, ids, points);
  return true;
}

// Copies w x h from `source` at (sx, sy) to `dest` at (x, y); both are bitmaps of one kind.
void Copy(gdi::HBITMAP dest, int32_t x, int32_t y, int32_t w, int32_t h, gdi::HBITMAP source, int32_t sx, int32_t sy) {
  gdi::HDC to = gdi::CreateCompatibleDC(nullptr), from = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ oldTo = gdi::SelectObject(to, dest), oldFrom = gdi::SelectObject(from, source);
  gdi::BitBlt(to, x, y, w, h, from, sx, sy, gdi::SRCCOPY);
  // Each bitmap must leave its device context before that is deleted: GDI lets a bitmap be
  // selected into only one context at a time, and the callers go on using these.
  gdi::SelectObject(to, oldTo);
  gdi::SelectObject(from, oldFrom);
  gdi::DeleteDC(to);
  gdi::DeleteDC(from);
}

void Fill(gdi::HBITMAP bitmap, int32_t w, int32_t h, uint32_t rop) {
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
  gdi::PatBlt(dc, 0, 0, w, h, rop);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
}

// Builds one bitmap that holds both the track and its thumb, and hands it to a slider element. The
// background's pixels are copied right here, so unlike the buttons, which only keep an id, a track
// needs its Background line read beforehand; otherwise the track part stays black.
bool Trackbars(SkinDefinitionContext* context, const Items& items) {
  if (!context->skin) return true;
  std::array<int32_t, 6> v{};  // x, y, w, h, thumb width, thumb height
  if (!Numbers<6>(context, items, {2, 3, 4, 5, 11, 12}, &v)) return false;
  const auto [x, y, w, h, tw, th] = v;
  if (w < 1 || h < 1 || tw < 1 || th < 1) return Fail(context, u"empty track or thumb in " + context->section);
  // Widened to 64 bits before adding and multiplying, so large numbers cannot wrap round and slip
  // under the limit. This and the checks above run before anything is loaded, so failing here
  // leaves nothing to free.
  if (int64_t{w} * (int64_t{h} + th) > kMaxDefinitionStripPixels)
    return Fail(context, u"track too large in " + context->section);
  Image thumb;
  if (!LoadDefinitionImage(context, Item(items, 10), items[0], &thumb)) return false;
  int32_t thumbWidth = 0, thumbHeight = 0;
  BitmapSize(thumb.bitmap, &thumbWidth, &thumbHeight);

  // The strip: the track as the background shows it, then the normal and the pressed thumb below it.
  gdi::HDC screen = gdi::GetDC(nullptr);
  // For a track of 200 x 10 with a thumb height of 12 the strip is 200 x 22, and the thumb image
  // starts at row 10. Whatever part of that image reaches past the strip is clipped.
  gdi::HBITMAP strip = CreateCompatibleDib(screen, w, h + th);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HBITMAP stripMask = strip && thumb.mask ? gdi::CreateBitmap(w, h + th, 1, 1, nullptr) : nullptr;
  if (strip) {
    Fill(strip, w, h + th, gdi::BLACKNESS);
    if (gdi::HBITMAP background = context->skin->GetBitmap(context->BitmapId(kBackground)))
      Copy(strip, 0, 0, w, h, background, x, y);
    Copy(strip, 0, h, thumbWidth, thumbHeight, thumb.bitmap, 0, 0);
  }
  if (stripMask) {
    // The track rows are opaque: the slider draws them through this mask too.
    Fill(stripMask, w, h + th, gdi::BLACKNESS);
    Copy(stripMask, 0, h, thumbWidth, thumbHeight, thumb.mask, 0, 0);
  }
  // The thumb's pixels are in the strip by now, so its handles can go. Doing this before the check
  // for a failed strip covers both outcomes; a cached bitmap stays, as others may use it.
  if (!thumb.cached) gdi::DeleteObject(thumb.bitmap);
  if (thumb.mask) gdi::DeleteObject(thumb.mask);
  if (!strip) {
    if (stripMask) gdi::DeleteObject(stripMask);
    return Fail(context, items[0]);
  }
  // Unnamed: a second track with the same thumb file must load the thumb, not this strip.
  const int32_t id = ++context->counter;
  context->skin->AddBitmap(&strip, id, u"");
  if (stripMask) context->skin->AddMask(&stripMask, id, u"");

  // Only Seek is renamed; other tracks keep the name written in the definition.
  SkinElementDescription d =
      Describe(kSkinKindSlider, EqualsNoCase(items[0], u"Seek") ? std::u16string_view(u"TRACK") : items[0], x, y, w, h);
  d.values = {1, id, 1, h, x, y, w, h, tw, th, tw, th};
  AddSkinElement(context, d);
  return true;
}

// Sends a split line to the reader of the current section, whose name Header stored. Sections not
// listed here are accepted and ignored, as are lines before the first header.
bool Line(SkinDefinitionContext* context, const Items& items) {
  const std::u16string& s = context->section;
  if (EqualsNoCase(s, u"Bitmaps")) return Bitmaps(context, items);
  if (EqualsNoCase(s, u"Description")) return Description(context, items);
  // Reading for information needs no more than the background's file name and the dimensions, so
  // the other sections are skipped before they touch a skin.
  if (context->infoOnly) return true;
  if (EqualsNoCase(s, u"AlbumArt")) return AlbumArt(context, items);
  if (EqualsNoCase(s, u"Video")) return Video(context, items);
  if (EqualsNoCase(s, u"Buttons")) return Buttons(context, items);
  if (EqualsNoCase(s, u"Marquee") || EqualsNoCase(s, u"Marquis")) return Marquee(context, items);
  if (EqualsNoCase(s, u"Ratings")) return Ratings(context, items);
  if (EqualsNoCase(s, u"Status")) return Text(context, items, true);
  if (EqualsNoCase(s, u"Text")) return Text(context, items, false);
  if (EqualsNoCase(s, u"Trackbars")) return Trackbars(context, items);
  return true;
}

// "N#path": the definition lives in the file named there (a folder-relative path is taken from the
// definition's folder); nullopt when the text is no redirect.
std::optional<std::u16string> RedirectTarget(std::u16string_view text, std::u16string_view folder) {
  const size_t end = text.find_last_not_of(u" \t\r\n");
  if (end == std::u16string_view::npos) return std::nullopt;
  text = text.substr(0, end + 1);
  // Line ends at the end of the text are already gone, so one found here means several lines and
  // therefore a real definition.
  if (text.size() >= kMaxRedirect || text.find_first_of(u"\r\n") != std::u16string_view::npos) return std::nullopt;
  size_t i = text.find_first_not_of(kBlanks);
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
  // At least one digit must stand before the #. In folder /skins/a the text 1#sub\b.skn leads to
  // /skins/a/sub/b.skn, while #b.skn is no redirect.
  if (i == digits || i >= text.size() || text[i] != u'#') return std::nullopt;
  std::u16string path(text.substr(i + 1));
  if (path.empty()) return std::nullopt;
  std::replace(path.begin(), path.end(), u'\\', u'/');
  // The backslashes have been turned round by now, so a path starting with either kind of slash
  // counts as absolute and is kept as it is.
  if (path[0] != u'/') path = std::u16string(folder) + u"/" + path;
  return path;
}

// Gives the part before the last slash, without the slash itself, or nothing if there is none.
std::u16string FolderOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash));
}

}  // namespace

// Returns the id of a bitmap name, ignoring case, and hands out the next number on first mention.
// Lines may therefore name a bitmap in any order; an id alone does not mean that its image has
// been loaded.
int32_t SkinDefinitionContext::BitmapId(std::u16string_view name) {
  const auto [it, added] = bitmapIds.try_emplace(ToLower(name), 0);
  if (added) it->second = ++counter;
  return it->second;
}

// At rest the button shows the background at its own position, so it blends into the skin.
// Pressed, it shows `bitmap` at its origin plus the offset: origin (100, 40) with dx 5 and dy 6
// gives (105, 46).
void AddDefinitionButton(SkinDefinitionContext* context, std::u16string_view name, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t bitmap, int32_t dx, int32_t dy) {
  const POINT down = Plus(Origin(context, bitmap), POINT{dx, dy});
  SkinElementDescription d = Describe(kSkinKindButton, name, x, y, w, h);
  d.values = {context->BitmapId(kBackground), bitmap, x, y, w, h, x, y, down.x, down.y};
  AddSkinElement(context, d);
}

void AddDefinitionOnOff(SkinDefinitionContext* context, std::u16string_view name, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t bitmap, int32_t dx, int32_t dy, const std::vector<int32_t>& ids,
                        const std::vector<POINT>& points) {
  // Both lists need the up and the down image of the on state; with less, no element is added.
  if (ids.size() < 2 || points.size() < 2) return;
  const POINT offDown = Plus(Origin(context, bitmap), POINT{dx, dy});
  const POINT onUp = Plus(Origin(context, ids[0]), points[0]);
  const POINT onDown = Plus(Origin(context, ids[1]), points[1]);
  SkinElementDescription d = Describe(kSkinKindOnOff, name, x, y, w, h);
  // The bitmaps run off up, off down, on up, on down, and the source points after the rectangle
  // keep that order. The off state at rest is the background itself.
  d.values = {context->BitmapId(kBackground),
              bitmap,
              ids[0],
              ids[1],
              x,
              y,
              w,
              h,
              x,
              y,
              offDown.x,
              offDown.y,
              onUp.x,
              onUp.y,
              onDown.x,
              onDown.y};
  AddSkinElement(context, d);
}

bool AddDefinitionCountButton(SkinDefinitionContext* context, std::u16string_view name, int32_t x, int32_t y, int32_t w,
                              int32_t h, int32_t firstBitmap, int32_t bitmap, int32_t dx, int32_t dy,
                              const std::vector<int32_t>& ids, const std::vector<POINT>& points) {
  const size_t pairs = std::min(ids.size(), points.size());
  // State 0 comes from firstBitmap and `bitmap`, and each two further images add a state, so four
  // ids make three. More than kMaxStates is refused, since SkinCountButton has no room for them.
  const size_t states = pairs / 2 + 1;
  if (states > static_cast<size_t>(SkinCountButton::kMaxStates)) return false;
  const bool fromBackground = firstBitmap == context->BitmapId(kBackground);
  std::vector<int32_t> bitmaps = {firstBitmap, bitmap};
  // The background is read at the button's own place; any other first bitmap, such as the rating
  // strip, is read from its top left corner.
  std::vector<POINT> sources = {fromBackground ? POINT{x, y} : POINT{0, 0},
                                Plus(Origin(context, bitmap), POINT{dx, dy})};
  // Bounded by whole states, so a leftover single image is not used.
  for (size_t i = 0; i < 2 * (states - 1); ++i) {
    bitmaps.push_back(ids[i]);
    sources.push_back(Plus(Origin(context, ids[i]), points[i]));
  }
  SkinElementDescription d = Describe(kSkinKindCountButton, name, x, y, w, h);
  // The values are the state count, all bitmap ids, the rectangle, then all source points. Three
  // states give 1 + 6 + 4 + 12 = 23 numbers, so a reader needs the count first to find the rest.
  d.values.push_back(static_cast<int32_t>(states));
  d.values.insert(d.values.end(), bitmaps.begin(), bitmaps.end());
  d.values.insert(d.values.end(), {x, y, w, h});
  for (const POINT& p : sources) d.values.insert(d.values.end(), {p.x, p.y});
  AddSkinElement(context, d);
  return true;
}

// Makes a one-bit mask of the magenta pixels and blackens those pixels in the bitmap itself.
// Returns false, with both handles unchanged, when the bitmap's size cannot be read or the mask
// cannot be created.
bool BuildMaskFromColour(gdi::HBITMAP* bitmap, gdi::HBITMAP* mask) {
  int32_t width = 0, height = 0;
  if (!bitmap || !BitmapSize(*bitmap, &width, &height)) return false;
  gdi::HBITMAP made = gdi::CreateBitmap(width, height, 1, 1, nullptr);
  if (!made) return false;
  gdi::HDC colour = gdi::CreateCompatibleDC(nullptr), mono = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ oldColour = gdi::SelectObject(colour, *bitmap), oldMono = gdi::SelectObject(mono, made);
  // Colour to monochrome: pixels of the source's background colour become 1 (transparent).
  gdi::SetBkColor(colour, kMagenta);
  gdi::BitBlt(mono, 0, 0, width, height, colour, 0, 0, gdi::SRCCOPY);
  // Monochrome to colour: 1 becomes black, 0 white, so AND blackens exactly the transparent pixels.
  gdi::SetBkColor(colour, gdi::RGB(0, 0, 0));
  gdi::SetTextColor(colour, gdi::RGB(255, 255, 255));
  gdi::BitBlt(colour, 0, 0, width, height, mono, 0, 0, gdi::SRCAND);
  if (mask && *mask) {
    gdi::HDC old = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ oldOld = gdi::SelectObject(old, *mask);
    // The OR joins the image file's own mask with the magenta one, so a pixel is transparent if
    // either says so. The old mask is then deleted and replaced by the joined one.
    gdi::BitBlt(mono, 0, 0, width, height, old, 0, 0, gdi::SRCPAINT);
    gdi::SelectObject(old, oldOld);
    gdi::DeleteDC(old);
    gdi::DeleteObject(*mask);
  }
  gdi::SelectObject(colour, oldColour);
  gdi::SelectObject(mono, oldMono);
  gdi::DeleteDC(colour);
  gdi::DeleteDC(mono);
  // The caller owns the new mask. Without a place to return it, only the blackened bitmap remains.
  if (mask)
    *mask = made;
  else
    gdi::DeleteObject(made);
  return true;
}

bool ConvertSkinDefinition(SkinDefinitionContext* context, std::u16string_view line) {
  if (context->done) return true;
  // The comment is cut off first, wherever // stands in the line, so a header or an item in front
  // of it is still recognised.
  line = Trim(line.substr(0, line.find(u"//")));
  if (line.empty()) return true;
  if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) return Header(context, line);
  Items items;
  size_t count = kMaxItems;
  SplitSkinTokens(nullptr, &items, line, &count, 0, kItemSeparators);
  return Line(context, items);
}

// Returns whether the text could be read, not whether its lines were valid: a bad line leaves its
// message in the context, and the result is still true.
bool RunSkinDefinition(SkinDefinitionContext* context) {
  const std::u16string path = context->packagePath;
  std::optional<std::u16string> text = LoadTextFile(path, kTextAnsi);
  if (!text) return false;
  context->folder = FolderOf(path);
  // Followed once only; a redirect inside the target file is read as ordinary lines. The folder
  // moves to that of the target, so image names are looked up beside the file that lists them.
  if (std::optional<std::u16string> target = RedirectTarget(*text, context->folder)) {
    text = LoadTextFile(*target, kTextAnsi);
    if (!text) return false;
    context->folder = FolderOf(*target);
  }
  context->message.clear();
  const auto convert = [context](SkinScriptContext*, std::u16string_view line) {
    return ConvertSkinDefinition(context, line);
  };
  if (context->infoOnly) {
    // Reading what a skin says of itself is no load: no progress, and the last load's messages stay.
    ForEachSkinScriptLine(*text, [&](int, std::u16string_view line) { convert(context, line); });
  } else {
    const size_t slash = path.rfind(u'/');
    RunSkinScriptLines(context, *text, std::u16string_view(path).substr(slash == std::u16string::npos ? 0 : slash + 1),
                       convert);
  }
  return true;
}

// Returns false only when the definition or the file it redirects to cannot be read. The context,
// with its bitmap ids and origins, lives just for this one load.
bool LoadSkinDefinition(Skin* skin, const std::u16string& path) {
  SkinDefinitionContext context;
  context.packagePath = path;
  context.skin = skin;
  return RunSkinDefinition(&context);
}

bool ReadSkinDefinitionInfo(const std::u16string& path, SkinDefinitionInfo* info) {
  *info = SkinDefinitionInfo{};
  const size_t slash = path.rfind(u'/');
  // A path without a folder is refused, after the info has already been reset.
  if (slash == std::u16string::npos) return false;
  SkinDefinitionContext context;
  context.packagePath = path;
  context.infoOnly = true;
  if (!RunSkinDefinition(&context)) return false;
  info->group = path.substr(slash + 1);
  // Width and height keep their defaults when no Dimensions line was reached.
  if (context.hasDimensions) info->width = context.designWidth, info->height = context.designHeight;
  char16_t platform[64] = {};
  if (plat::ui::SystemParametersInfo(plat::ui::SPI_GETPLATFORMTYPE, sizeof platform, platform, 0))
    info->platform = platform;
  // Just the file name as the definition writes it, without a folder; empty if there was no
  // Background line.
  info->preview = context.backgroundFile;
  return true;
}

}  // namespace orv
