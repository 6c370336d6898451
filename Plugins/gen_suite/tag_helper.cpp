/*
 * Adds a media properties item and a star rating submenu to the host's menus, shows an item's tags
 * and pictures in dialogs, and offers a command that steps the playing item's rating. The host
 * drives it through TagHelperOnRequest, where a menu passes as a query, a context, an insert and a
 * command; each step leaves in the shared TagHelper state what the next one needs. BuildTagRows
 * and LoadItemPicture turn a media item into rows and pictures for the two dialog procedures.
 * TagHelperInit must run before the menus and the command work, and TagHelperQuit undoes its
 * registrations.
 */
#include "gen_suite/tag_helper.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/dialog_init.h"
#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "gen_suite/album_art.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/compilation_detect.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/artwork_provider.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/system_string.h"
#include "pluginapi/tag_ids.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace ui = plat::ui;
using plat::ui::HWND;

namespace {

constexpr int kListId = 1000;
constexpr std::uint32_t kCmdDone = 40009, kCmdArtwork = 40004;
constexpr std::uint32_t kTagsDialog = 105, kArtworkDialog = 104, kPropertiesMenuBar = 108;
constexpr std::uint32_t kRatingPlayerEvent = 30;
constexpr std::size_t kPathChars = 260;
// A picture larger than this is not one the tag readers recorded.
constexpr std::uint64_t kMaxPictureBytes = 64u << 20;

// State carried from one menu request to the next, and reset by TagHelperInit.
struct TagHelper {
  bool menuActive = false;
  std::uint32_t menuKind = 0;
  // The playlist entry the menu was opened for; a negative number stands for no particular entry.
  std::int32_t menuContext = -1;
  bool hasTarget = false;
  // The source of the item the submenu was built for. It is kept as text, so the rating goes to
  // that item even if another one plays by the time a star is chosen.
  std::u16string ratingTarget;
  std::int32_t commandId = -1;
  bool handlerAdded = false;
};

TagHelper& T() {
  static TagHelper helper;
  return helper;
}

// Ties the host call to this helper's record. Its address is also what registers and removes the
// request handler, so both must pass this same function.
std::int32_t Call(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return HostCallOf(kTagHelperRecord, id, in, inSize, out, outSize);
}

HWND MainWindow() { return Record(kTagHelperRecord).hwndParent; }

// Takes over the string and frees it, so callers must not use or free it afterwards. Null gives an
// empty text.
std::u16string TakeString(orv::Bstr text) {
  std::u16string copy = text ? std::u16string(text) : std::u16string();
  plat::text::SysFreeString(text);
  return copy;
}

std::u16string SourceOf(orv::MediaItem* item) {
  orv::Bstr source = nullptr;
  if (!item || item->GetSource(&source) < 0) return {};
  return TakeString(source);
}

// A missing item and a missing tag both read as 0, the value for not rated.
std::int32_t RatingOf(orv::MediaItem* item) {
  std::int32_t rating = 0;
  return item && item->GetInt(orv::TAG_RATING, &rating) >= 0 ? rating : 0;
}

// The caller owns the returned item and must release it; null when the host gave none. EntryItem
// follows the same rule.
orv::MediaItem* PlayingItem() {
  orv::MediaItem* item = nullptr;
  Call(orv::HOSTMSG_GET_PLAYLIST_ITEM, nullptr, 0, &item, orv::kHostMsgPointerSize);
  return item;
}

orv::MediaItem* EntryItem(std::int32_t index) {
  orv::MediaItem* item = nullptr;
  Call(orv::HOSTMSG_GET_PLAYLIST_ITEM, &index, sizeof index, &item, orv::kHostMsgPointerSize);
  return item;
}

// The playing item takes the rating through a copy of one tag; any other entry through its library row.
void StoreRating(const std::u16string& source, std::int32_t value) {
  orv::MediaItem* playing = PlayingItem();
  // The sources are compared without regard to case, so a path written differently still counts as
  // the playing item.
  const bool current = playing && plat::text::EqualsNoCase(SourceOf(playing), source);
  if (playing) playing->Release();
  if (current) {
    orv::MediaItem* update = nullptr;
    Call(orv::HOSTMSG_CREATE_ITEM, nullptr, 0, &update, orv::kHostMsgPointerSize);
    if (!update) return;
    // The update is a new item that carries the rating alone.
    update->SetInt(orv::TAG_RATING, value);
    Call(orv::HOSTMSG_UPDATE_CURRENT_TAGS, update, orv::kHostMsgPointerSize, nullptr, 0);
    update->Release();
    // The playing item's library row is not opened here; the host has been given the update
    // instead.
    return;
  }
  orv::MediaLibrary* library = nullptr;
  Call(orv::HOSTMSG_GET_LIBRARY, nullptr, 0, &library, orv::kHostMsgPointerSize);
  if (!library) return;
  orv::MediaItem* row = nullptr;
  if (library->OpenItem(source.c_str(), 1, 3, &row) >= 0 && row) {
    row->SetInt(orv::TAG_RATING, value);
    row->Release();
  }
  library->Release();
}

void IncrementPlayingRating() {
  orv::MediaItem* playing = PlayingItem();
  if (!playing) return;
  // Off-step ratings move to the next step: 30 becomes 50.
  const std::int32_t next = NextRating(RatingOf(playing));
  orv::MediaItem* update = nullptr;
  Call(orv::HOSTMSG_CREATE_ITEM, nullptr, 0, &update, orv::kHostMsgPointerSize);
  if (update) {
    update->SetInt(orv::TAG_RATING, next);
    Call(orv::HOSTMSG_UPDATE_CURRENT_TAGS, update, orv::kHostMsgPointerSize, nullptr, 0);
    update->Release();
  }
  playing->Release();
}

// Whether the skin shows its own rating element (then the submenu is not offered).
bool SkinShowsRating() {
  static const char16_t kName[] = u"RATING";
  std::uint32_t event = kRatingPlayerEvent;
  const char16_t* name = kName;
  return Call(orv::HOSTMSG_PLAYER_EVENT, &event, sizeof event, &name, orv::kHostMsgPointerSize) > 0;
}

void InsertMenuItems(lv::HMENU menu) {
  TagHelper& t = T();
  // This kind of menu opens the properties of the playing item straight away and gets no items.
  if (t.menuKind == 122) {
    ShowMediaProperties(-1);
    return;
  }
  // Offered for a definite entry only; the command later reads the same menuContext.
  if (t.menuContext >= 0) lv::AppendMenu(menu, lv::MF_STRING, kMediaPropertiesItem, LoadText(128).c_str());
  if (!orv::IsSmartphone() && SkinShowsRating()) return;
  // Dropped before the item is fetched, so that a failure below leaves no target from an earlier
  // menu.
  t.hasTarget = false;
  t.ratingTarget.clear();
  orv::MediaItem* item = EntryItem(t.menuContext);
  if (!item) return;
  // With nothing loaded the item is an empty one: a rating there would be stored nowhere.
  std::u16string target = SourceOf(item);
  if (target.empty()) {
    item->Release();
    return;
  }
  t.ratingTarget = std::move(target);
  t.hasTarget = true;
  const std::uint32_t checked = RatingMenuItem(RatingOf(item));
  // The source and the rating have been copied out, so the item is not needed for building the
  // menu.
  item->Release();
  lv::HMENU stars = lv::CreatePopupMenu();
  static const char16_t* const kStars[] = {u"*", u"**", u"***", u"****", u"*****"};
  for (std::uint32_t id = kFirstStarItem; id <= kLastStarItem; ++id)
    lv::AppendMenu(stars, lv::MF_STRING | (id == checked ? lv::MF_CHECKED : 0), id, kStars[id - kFirstStarItem]);
  lv::AppendMenu(stars, lv::MF_SEPARATOR, 0, nullptr);
  lv::AppendMenu(stars, lv::MF_STRING | (checked == kNotRatedItem ? lv::MF_CHECKED : 0), kNotRatedItem,
                 LoadText(612).c_str());
  // With MF_POPUP the submenu belongs to the menu it is appended to and is destroyed along with
  // it, so it is not destroyed here.
  lv::AppendMenu(menu, lv::MF_POPUP, reinterpret_cast<std::uintptr_t>(stars), LoadText(614).c_str());
}

// `out` is the word the id came in, and a zero written there marks the command as taken. The id is
// a copy, so overwriting the word does not change it.
std::int32_t RunMenuCommand(std::uint32_t id, void* out) {
  TagHelper& t = T();
  const std::uint32_t zero = 0;
  if (id == kMediaPropertiesItem) {
    std::memcpy(out, &zero, 4);
    ShowMediaProperties(t.menuContext);
    return 0;
  }
  // The word stays unchanged for foreign ids, so the menu's owner can still run them.
  if (id < kNotRatedItem || id > kLastStarItem || !t.hasTarget) return orv::E_FAIL;
  // Moved out and cleared before storing: one submenu gives one rating, and a repeated command
  // finds no target.
  const std::u16string target = std::move(t.ratingTarget);
  t.ratingTarget.clear();
  t.hasTarget = false;
  StoreRating(target, RatingOfItem(id));
  std::memcpy(out, &zero, 4);
  // Taken: the menu's owner must not run the id as one of its own items.
  return 0;
}

// ---- Tag rows --------------------------------------------------------------------------------------------

bool Hidden(orv::TagId tag) {
  switch (tag) {
    case orv::TAG_UNHANDLED_TAG_NAME:
    case 0x80024A3A:  // unhandled tag type
    case 0x80054A3B:  // unhandled tag data
    case orv::TAG_ARTWORK_TYPE:
    case orv::TAG_ARTWORK_CAPTION:
    case orv::TAG_ARTWORK_MIMETYPE:
    case orv::TAG_ARTWORK_OFFSET:
    case orv::TAG_ARTWORK_SIZE:
    case orv::TAG_ARTWORK_CRC:
    case orv::TAG_ARTWORK_HEADER: return true;
    default: return false;
  }
}

// The string's "%d" filled with the number.
std::u16string Formatted(std::uint32_t id, std::int32_t a) {
  std::u16string text = LoadText(id);
  // Replaces the first "%d" only; a text without one is returned as it is.
  if (const std::size_t at = text.find(u"%d"); at != std::u16string::npos)
    text.replace(at, 2, plat::text::Utf8ToUtf16(std::to_string(a)));
  return text;
}

std::u16string TwoDigits(std::int32_t n) {
  std::u16string text;
  // 5 becomes "05", while 123 stays "123".
  if (n < 10) text += u'0';
  text += plat::text::Utf8ToUtf16(std::to_string(n));
  return text;
}

std::u16string LengthText(std::int32_t ms) {
  // Minutes are not carried into hours: 215000 ms gives "03:35" and 3725000 ms gives "62:05".
  return TwoDigits(ms / 60000) + u":" + TwoDigits((ms / 1000) % 60);
}

// Local date and time without seconds; the file time's text when the conversion fails.
std::u16string PlayedDateText(orv::MediaItem* item, std::int32_t i, const std::u16string& plain) {
  orv::FileTime utc{}, local{};
  plat::time::SystemTime t{};
  // Each conversion needs the result of the one before, so the first failure ends the chain and
  // the plain text is used.
  if (item->GetFileTimeAt(i, &utc) < 0 ||
      !plat::time::FileTimeToLocalFileTime(utc, &local) || !plat::time::FileTimeToSystemTime(local, &t))
    return plain;
  std::u16string text = plat::text::Utf8ToUtf16(std::to_string(t.year)) + u"-" + TwoDigits(t.month) + u"-" +
                        TwoDigits(t.day) + u" " + TwoDigits(t.hour) + u":" + TwoDigits(t.minute);
  return text.size() <= 32 ? text : plain;
}

// A value that cannot be read and one that is empty get different texts. For the tags with their
// own format, the plain text stays as the fallback when the number cannot be read.
std::u16string ValueText(orv::MediaItem* item, std::int32_t i, orv::TagId tag) {
  orv::Bstr value = nullptr;
  if (item->GetStringAt(i, &value) < 0) return LoadText(613);
  const std::u16string text = TakeString(value);
  if (text.empty()) return LoadText(608);
  std::int32_t number = 0;
  switch (tag) {
    case orv::TAG_LENGTH: return item->GetIntAt(i, &number) >= 0 ? LengthText(number) : text;
    case orv::TAG_FILE_LAST_PLAYED_DATE: return PlayedDateText(item, i, text);
    // Values other than "0" and "1" are shown as they are.
    case orv::TAG_PROTECTED: return text == u"0" ? LoadText(610) : text == u"1" ? LoadText(611) : text;
    case orv::TAG_RATING: return item->GetIntAt(i, &number) >= 0 ? RatingText(number) : text;
    default: return text;
  }
}

// ---- Dialogs ---------------------------------------------------------------------------------------------

struct PropertiesParams {
  // Borrowed from the caller of RunPropertiesDialog, who must keep it alive until the dialog
  // closes. The artwork dialog opened from the tags dialog uses the same parameters.
  orv::MediaItem* item = nullptr;
  bool hasPicture = false;
};

bool HasValue(orv::MediaItem* item, orv::TagId tag, std::int32_t instance) {
  std::uint32_t size = 0;
  // With a null buffer this asks for the size alone, so no data is copied to learn whether the
  // value exists.
  return item->GetExtendedBlob(tag, instance, nullptr, &size) >= 0;
}

HWND List(HWND dialog) { return dlg::GetDlgItem(dialog, kListId); }

bool Ends(ui::WPARAM command) {
  const auto id = static_cast<std::uint32_t>(command & 0xFFFF);
  return id == kCmdDone || id == dlg::IDOK || id == dlg::IDCANCEL;
}

// Made when the tags dialog opens and deleted when it is destroyed. There is one set, so two such
// dialogs open together would overwrite each other's fonts.
DialogFonts g_tagFonts;

// Name rows bold, value rows plain.
ui::LRESULT TagsCustomDraw(HWND list, lv::NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    // Asks for a call before each row; without it the item stage below would not be reached.
    case lv::CDDS_PREPAINT: return lv::CDRF_NOTIFYITEMDRAW;
    case lv::CDDS_ITEMPREPAINT: {
      lv::LVITEM item;
      item.mask = lv::LVIF_INDENT;
      item.iItem = static_cast<std::int32_t>(draw->nmcd.dwItemSpec);
      ui::SendMessage(list, lv::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
      // BuildTagRows gives names indent 0 and values indent 1, so the indent alone tells the two
      // kinds of row apart.
      gdi::HFONT font = item.iIndent == 0 ? g_tagFonts.bold : g_tagFonts.normal;
      if (!font) return lv::CDRF_DODEFAULT;
      gdi::SelectObject(draw->nmcd.hdc, font);
      // Tells the list that the DC's font was changed and the row must be measured and drawn with
      // it.
      return lv::CDRF_NEWFONT;
    }
    default: return lv::CDRF_DODEFAULT;
  }
}

intptr_t ArtworkDialogProc(HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      auto* params = reinterpret_cast<PropertiesParams*>(lParam);
      HWND list = List(dialog);
      // Pictures are four icons wide and high, the same size DecodeEmbedded asks for: 128 pixels
      // with 32-pixel icons.
      const int cx = 4 * ui::GetSystemMetrics(ui::SM_CXICON), cy = 4 * ui::GetSystemMetrics(ui::SM_CYICON);
      gdi::HIMAGELIST images = gdi::ImageList_Create(cx, cy, gdi::ILC_COLOR24 | gdi::ILC_MASK, 0, 1);
      ui::SendMessage(list, lv::LVM_SETIMAGELIST, lv::LVSIL_NORMAL, reinterpret_cast<ui::LPARAM>(images));
      AddFullWidthColumn(list, lv::LVCFMT_LEFT);
      InitPropertiesDialog(dialog, false, false);
      // Instances are taken from 0 upwards until one gives no bitmap, so pictures after a gap or
      // after one that does not decode are not listed.
      for (std::int32_t instance = 0; params && params->item; ++instance) {
        ItemPicture picture = LoadItemPicture(params->item, instance);
        if (!picture.bitmap) break;
        const std::int32_t image = AddBitmapCentered(images, picture.bitmap);
        // LoadItemPicture hands over the bitmap, and it is freed here on every round.
        gdi::DeleteObject(picture.bitmap);
        AddTextRow(list, picture.caption, 0, static_cast<std::uint32_t>(instance), image);
      }
      FitListToDialog(dialog, list);
      return 1;
    }
    case ui::WM_SIZE: FitListToDialog(dialog, List(dialog)); return 0;
    case ui::WM_COMMAND:
      if (Ends(wParam)) dlg::EndDialog(dialog, 0);
      return 1;
    case ui::WM_DESTROY: {
      // Setting a null image list returns the one in use. Taking it out of the control before
      // destroying it keeps the list view from destroying it a second time.
      const auto images = reinterpret_cast<gdi::HIMAGELIST>(
          ui::SendMessage(List(dialog), lv::LVM_SETIMAGELIST, lv::LVSIL_NORMAL, 0));
      if (images) gdi::ImageList_Destroy(images);
      return 0;
    }
    default: return 0;
  }
}

intptr_t TagsDialogProc(HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      auto* params = reinterpret_cast<PropertiesParams*>(lParam);
      // Kept for the artwork command, which comes long after lParam is gone.
      ui::SetWindowLongPtr(dialog, ui::GWL_USERDATA, lParam);
      HWND list = List(dialog);
      ui::SendMessage(list, lv::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x20000000);
      const int side = ui::GetSystemMetrics(ui::SM_CXSMICON) / 2, height = ui::GetSystemMetrics(ui::SM_CYSMICON) / 2;
      // A list view indents by the width of its small images, so this list exists to set the step:
      // with 16-pixel small icons, value rows move in by 8 pixels.
      gdi::HIMAGELIST indent = gdi::ImageList_Create(side, height, gdi::ILC_MASK, 1, 1);
      ui::SendMessage(list, lv::LVM_SETIMAGELIST, lv::LVSIL_SMALL, reinterpret_cast<ui::LPARAM>(indent));
      AddFullWidthColumn(list, lv::LVCFMT_LEFT);
      InitPropertiesDialog(dialog, true, params && params->hasPicture);
      if (params && params->item)
        for (const TagRow& row : BuildTagRows(params->item)) AddTextRow(list, row.text, row.indent, row.key);
      // Built from the list's own font, so the rows follow the font the dialog gave it.
      g_tagFonts = CreateDialogFonts(list);
      FitListToDialog(dialog, list);
      return 1;
    }
    case ui::WM_NOTIFY: {
      auto* header = reinterpret_cast<ui::NMHDR*>(lParam);
      if (!header || header->idFrom != kListId || header->code != lv::NM_CUSTOMDRAW) return 0;
      // A dialog procedure's return value says only that the message was handled; the custom draw
      // answer has to go through DWL_MSGRESULT.
      ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT,
                           TagsCustomDraw(List(dialog), reinterpret_cast<lv::NMLVCUSTOMDRAW*>(lParam)));
      return 1;
    }
    case ui::WM_SIZE: FitListToDialog(dialog, List(dialog)); return 0;
    case ui::WM_COMMAND: {
      const auto id = static_cast<std::uint32_t>(wParam & 0xFFFF);
      if (Ends(wParam)) {
        dlg::EndDialog(dialog, 0);
      } else if (id == kCmdArtwork) {
        auto* params = reinterpret_cast<PropertiesParams*>(ui::GetWindowLongPtr(dialog, ui::GWL_USERDATA));
        // The menu bar command can arrive although the item has no picture, so the flag is tested
        // again here.
        if (params && params->hasPicture)
          dlg::DialogBoxParam(kModuleName, kArtworkDialog, MainWindow(), ArtworkDialogProc,
                              reinterpret_cast<ui::LPARAM>(params));
      }
      return 1;
    }
    case ui::WM_DESTROY: {
      // Runs before the window is gone and resets the handles, so the next dialog starts with an
      // empty set.
      DeleteDialogFonts(&g_tagFonts);
      const auto indent = reinterpret_cast<gdi::HIMAGELIST>(
          ui::SendMessage(List(dialog), lv::LVM_SETIMAGELIST, lv::LVSIL_SMALL, 0));
      if (indent) gdi::ImageList_Destroy(indent);
      return 0;
    }
    default: return 0;
  }
}

// The provider's stream goes to the host as it stands; it is ours until the decode returns.
gdi::HBITMAP DecodeEmbedded(orv::MediaItem* item, std::int32_t instance) {
  orv::ArtworkProvider* provider = nullptr;
  orv::IID iid = orv::kIID_ArtworkProvider;
  Call(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &provider, orv::kHostMsgPointerSize);
  if (!provider) return nullptr;
  const std::u16string source = SourceOf(item);
  orv::Stream* stream = nullptr;
  gdi::HBITMAP bitmap = nullptr;
  // The provider finds the picture by the item's source and the instance number, so an item
  // without a source has nothing to offer it.
  if (provider->OpenEmbeddedArtwork(source.c_str(), instance, &stream) >= 0 && stream)
    bitmap = DecodeArtworkStream(kTagHelperRecord, stream, 4 * ui::GetSystemMetrics(ui::SM_CXICON),
                                 4 * ui::GetSystemMetrics(ui::SM_CYICON));
  // Released after the decode has returned, because the host reads from the stream during that
  // call. The provider goes last.
  if (stream) stream->Release();
  provider->Release();
  return bitmap;
}

gdi::HBITMAP DecodeStored(orv::MediaItem* item, std::int32_t instance) {
  std::uint32_t size = 0;
  // The first call asks for the size alone. Empty data and anything over 64 MiB are refused before
  // memory is set aside, so a damaged size cannot cause a huge allocation.
  if (item->GetExtendedBlob(orv::TAG_ARTWORK_DATA, instance, nullptr, &size) < 0 || size == 0 ||
      size > kMaxPictureBytes)
    return nullptr;
  std::vector<std::uint8_t> bytes(size);
  // `size` goes in as the buffer's length and comes back as the length passed on to the decoder.
  if (item->GetExtendedBlob(orv::TAG_ARTWORK_DATA, instance, bytes.data(), &size) < 0) return nullptr;
  gdi::HBITMAP bitmap = nullptr;
  Call(orv::HOSTMSG_LOAD_IMAGE_DATA, bytes.data(), size, &bitmap, orv::kHostMsgPointerSize);
  return bitmap;
}

}  // namespace

// ---- Pure helpers ----------------------------------------------------------------------------------------

std::u16string RatingText(std::int32_t rating) {
  // The limits are 1, 25, 50, 75 and 99, each starting the next star: 24 shows one star, 25 two,
  // and 98 four. RatingMenuItem uses the same limits, and the two must stay in step, or the
  // checked item would differ from the text shown.
  if (rating < 1) return LoadText(612);
  if (rating < 25) return u"*";
  if (rating < 50) return u"**";
  if (rating < 75) return u"***";
  if (rating < 99) return u"****";
  return u"*****";
}

std::uint32_t RatingMenuItem(std::int32_t rating) {
  if (rating < 1) return kNotRatedItem;
  if (rating < 25) return 4401;
  if (rating < 50) return 4402;
  if (rating < 75) return 4403;
  if (rating < 99) return 4404;
  return 4405;
}

std::int32_t RatingOfItem(std::uint32_t item) {
  if (item < kFirstStarItem || item > kLastStarItem) return 0;
  // The five items give 0, 25, 50, 75 and 100. The ends are then pulled in to 1 and 99, because 0
  // means not rated and 99 already counts as five stars. Each result reads back through RatingText
  // as the same number of stars.
  const auto value = static_cast<std::int32_t>(item - kFirstStarItem) * 25;
  return value == 0 ? 1 : value == 100 ? 99 : value;
}

// Steps through 0, 1, 25, 50, 75, 99 and back to 0. A value between two steps goes up to the next
// one, and anything from 99 on returns to not rated.
std::int32_t NextRating(std::int32_t rating) {
  if (rating == 0) return 1;
  if (rating < 25) return 25;
  if (rating < 50) return 50;
  if (rating < 75) return 75;
  if (rating < 99) return 99;
  return 0;
}

// Each tag gives two rows, the name and then the value, sharing one key. Hidden tags and tags
// without a name give none, and a null item gives an empty list.
std::vector<TagRow> BuildTagRows(orv::MediaItem* item) {
  std::vector<TagRow> rows;
  if (!item) return rows;
  for (std::int32_t i = 0;; ++i) {
    orv::TagId tag = 0;
    // There is no count to ask for; the first index that fails ends the list.
    if (item->GetTagAt(i, &tag) < 0) break;
    if (Hidden(tag)) continue;
    orv::Bstr name = nullptr;
    if (item->GetTagName(tag, &name) < 0 || !name) {
      plat::text::SysFreeString(name);
      continue;
    }
    std::u16string title = TakeString(name);
    std::int32_t instance = 0;
    // A failed call may leave anything in the output, so the instance is set back to 0.
    if (item->GetInstanceAt(i, &instance) < 0) instance = 0;
    if (orv::IsExtendedTag(tag)) {
      if (tag == orv::TAG_PLAY_COUNT) {
        // The seven play counts have texts of their own, 600 to 606; other instances keep the
        // plain name.
        if (instance >= 0 && instance <= 6) title += u" " + LoadText(600 + static_cast<std::uint32_t>(instance));
      } else {
        title += Formatted(607, instance);
      }
    }
    // The instance goes in the upper 16 bits and the tag number in the lower: instance 2 of tag
    // number 0x15 gives 0x00020015. The mask keeps a negative instance from spilling over.
    const std::uint32_t key = (static_cast<std::uint32_t>(instance) & 0xFFFF) << 16 | orv::TagNumber(tag);
    rows.push_back({std::move(title), 0, key});
    rows.push_back({ValueText(item, i, tag), 1, key});
  }
  // Sorted by tag number and then by instance, which is not the plain order of the keys. The sort
  // must be stable: a name and its value have equal keys and would otherwise change places.
  std::stable_sort(rows.begin(), rows.end(), [](const TagRow& a, const TagRow& b) {
    const std::uint32_t na = a.key & 0xFFFF, nb = b.key & 0xFFFF;
    return na != nb ? na < nb : (a.key >> 16) < (b.key >> 16);
  });
  return rows;
}

ItemPicture LoadItemPicture(orv::MediaItem* item, std::int32_t instance) {
  ItemPicture picture;
  // The picture type decides whether the instance exists at all, even when the picture data itself
  // is not in the item.
  if (!item || !HasValue(item, orv::TAG_ARTWORK_TYPE, instance)) return picture;
  // Data held by the item is decoded directly; otherwise the picture is read from the item's
  // source. The caller owns the resulting bitmap.
  picture.bitmap = HasValue(item, orv::TAG_ARTWORK_DATA, instance) ? DecodeStored(item, instance)
                                                                    : DecodeEmbedded(item, instance);
  if (!picture.bitmap) return picture;
  std::uint32_t size = 0;
  if (item->GetExtendedBlob(orv::TAG_ARTWORK_CAPTION, instance, nullptr, &size) >= 0 && size >= 2) {
    // The size is in bytes. The extra zeroed character ends the text even if the stored caption
    // has no terminator: 10 bytes give 5 characters and a buffer of 6.
    std::vector<char16_t> text(size / 2 + 1, 0);
    if (item->GetExtendedBlob(orv::TAG_ARTWORK_CAPTION, instance, text.data(), &size) >= 0) {
      picture.caption = text.data();
      return picture;
    }
  }
  std::int32_t type = 0;
  size = sizeof type;
  if (item->GetExtendedBlob(orv::TAG_ARTWORK_TYPE, instance, &type, &size) < 0) type = 0;
  // Types 0 to 20 have the texts 500 to 520; any other number is named like type 0.
  picture.caption = LoadText(500 + static_cast<std::uint32_t>(type >= 0 && type <= 20 ? type : 0));
  return picture;
}

DialogFonts CreateDialogFonts(HWND list) {
  DialogFonts fonts;
  auto font = reinterpret_cast<gdi::HGDIOBJ>(ui::SendMessage(list, ui::WM_GETFONT, 0, 0));
  // A null answer to WM_GETFONT means the control draws with the system font.
  if (!font) font = gdi::GetStockObject(gdi::SYSTEM_FONT);
  gdi::LOGFONT look{};
  // Both fonts stay null on this path, and the custom drawing then leaves the rows in the list's
  // own font.
  if (gdi::GetObject(font, sizeof look, &look) <= 0) return fonts;
  gdi::HDC screen = gdi::GetDC(nullptr);
  const int dpi = gdi::GetDeviceCaps(screen, gdi::LOGPIXELSY);
  gdi::ReleaseDC(nullptr, screen);
  // Integer division sets the step: 96 dpi gives 112 * 3 / 96 / 2 = 1 and 192 dpi gives 208 * 3 /
  // 96 / 2 = 3. A height of -12 at 96 dpi thus becomes -11. The clamps below keep the result from
  // reaching 0, which would ask for the default height.
  const int shrink = (dpi + 16) * 3 / 96 / 2;
  // Heights may be given negative (character height): shrink towards zero either way.
  look.lfHeight = look.lfHeight < 0 ? std::min(look.lfHeight + shrink, -1) : std::max(look.lfHeight - shrink, 1);
  look.lfWeight = 400;
  fonts.normal = gdi::CreateFontIndirect(&look);
  look.lfWeight = 700;
  fonts.bold = gdi::CreateFontIndirect(&look);
  return fonts;
}

void DeleteDialogFonts(DialogFonts* fonts) {
  // Null handles are skipped and the set is emptied afterwards, so a second call or one after a
  // failed creation does no harm.
  if (fonts->normal) gdi::DeleteObject(fonts->normal);
  if (fonts->bold) gdi::DeleteObject(fonts->bold);
  *fonts = DialogFonts{};
}

void AddTextRow(HWND list, const std::u16string& text, std::int32_t indent, std::uint32_t key, std::int32_t image) {
  // The item structure takes a writable pointer, which the caller's const text cannot give.
  std::u16string copy = text;
  lv::LVITEM item;
  // A negative image number leaves the image flag out, so lists without pictures can use the same
  // function.
  item.mask = lv::LVIF_TEXT | lv::LVIF_INDENT | lv::LVIF_PARAM | (image >= 0 ? lv::LVIF_IMAGE : 0);
  // The present count is the index after the last row, so rows keep the order of the calls.
  item.iItem = static_cast<std::int32_t>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0));
  item.pszText = copy.data();
  item.iIndent = indent;
  item.lParam = static_cast<ui::LPARAM>(key);
  item.iImage = image;
  ui::SendMessage(list, lv::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

void AddFullWidthColumn(HWND list, std::int32_t format) {
  ui::RECT client{};
  ui::GetClientRect(list, &client);
  lv::LVCOLUMN column;
  column.mask = lv::LVCF_WIDTH | lv::LVCF_FMT;
  column.fmt = format;
  column.cx = client.right - client.left;
  ui::SendMessage(list, lv::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
}

void InitPropertiesDialog(HWND dialog, bool doneButton, bool artwork) {
  orv::SHINITDLGINFO init;
  init.dwMask = orv::SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = orv::SHIDIF_SIZEDLGFULLSCREEN | (doneButton ? orv::SHIDIF_DONEBUTTON : 0);
  orv::ShellInitDialog(&init);
  lv::SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.hInstRes = kModuleName;
  bar.nToolBarId = kPropertiesMenuBar;
  bar.dwFlags = orv::MBF_EQUAL_BUTTONS;
  orv::CreateDialogMenuBar(&bar);
  // With a picture the button stays as the menu bar resource defines it. Otherwise its text is
  // emptied and it is greyed, which also happens in the artwork dialog, where the command has no
  // use.
  if (artwork || !bar.hwndMB) return;
  char16_t empty[1] = {0};
  lv::TBBUTTONINFO info;
  info.dwMask = lv::TBIF_TEXT | lv::TBIF_STATE;
  info.fsState = lv::TBSTATE_INDETERMINATE;
  info.pszText = empty;
  ui::SendMessage(bar.hwndMB, lv::TB_SETBUTTONINFO, kCmdArtwork, reinterpret_cast<ui::LPARAM>(&info));
}

void FitListToDialog(HWND dialog, HWND list) {
  if (!list) return;
  ui::RECT client{};
  ui::GetClientRect(dialog, &client);
  ui::MoveWindow(list, 0, 0, client.right, client.bottom, true);
  // Room for the vertical scroll bar is left free, so its appearance does not bring up a
  // horizontal one. A width of 240 with a 15-pixel bar gives a column of 225.
  ui::SendMessage(list, lv::LVM_SETCOLUMNWIDTH, 0, client.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL));
}

// A negative index shows the playing item. Any other goes from the entry to its file path and from
// there to an item, and nothing is shown if either step gives nothing.
void ShowMediaProperties(std::int32_t index) {
  orv::MediaItem* item = nullptr;
  if (index < 0) {
    item = PlayingItem();
  } else {
    char16_t path[kPathChars] = {};
    std::int32_t entry = index;
    Call(orv::HOSTMSG_GET_PLAYLIST_FILE, &entry, sizeof entry, path, sizeof path);
    // Ends the path even if the host filled the whole buffer.
    path[kPathChars - 1] = 0;
    if (path[0])
      Call(orv::HOSTMSG_GET_ITEM_FOR_PATH, path, static_cast<std::uint32_t>(sizeof path), &item,
           orv::kHostMsgPointerSize);
  }
  if (!item) return;
  Call(orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  RunPropertiesDialog(item, false);
  // Both ways of getting the item leave a reference with this function. It is given back after the
  // modal dialog, which reads the item while it is open.
  item->Release();
}

void RunPropertiesDialog(orv::MediaItem* item, bool artwork) {
  // The first instance alone is tested, once; a picture numbered from 1 would not enable the
  // artwork command.
  PropertiesParams params{item, item && HasValue(item, orv::TAG_ARTWORK_TYPE, 0)};
  dlg::DialogBoxParam(kModuleName, artwork ? kArtworkDialog : kTagsDialog, MainWindow(),
                      artwork ? ArtworkDialogProc : TagsDialogProc, reinterpret_cast<ui::LPARAM>(&params));
}

// ---- Entry points ----------------------------------------------------------------------------------------

void TagHelperConfig(orv::HWND parent) {
  const std::u16string text = LoadText(615), caption = LoadText(100);
  const int answer = lv::MessageBox(parent, text.c_str(), caption.c_str(), lv::MB_YESNO | lv::MB_SETFOREGROUND);
  // Any answer other than Yes, closing the box included, turns the setting off.
  SetPluginDword(u"CompilationsDetect", answer == lv::IDYES ? 1 : 0);
}

void TagHelperAbout(orv::HWND parent) {
  const std::u16string text = LoadText(616), caption = LoadText(100);
  lv::MessageBox(parent, text.c_str(), caption.c_str(), 0);
}

std::int32_t TagHelperInit() {
  lv::InitCommonControls();
  // Clears what an earlier run left, so a stale command id or menu target cannot match.
  T() = TagHelper{};
  orv::GenModule& self = Record(kTagHelperRecord);
  // Without the host's call function nothing below could work, so the start ends quietly with 0.
  if (!self.hostCall) return 0;
  // The compilation pass runs in the background, as its switch says (the default written back).
  GetPluginDword(u"CompilationsDetect", 1);
  StartCompilationDetection();
  // The flag records a successful registration, so that TagHelperQuit removes only what was added.
  if (AddRequestHandler(Call, TagHelperOnRequest) >= 0) T().handlerAdded = true;
  // The command id comes back in the out word.
  std::int32_t id = -1;
  const std::int32_t result = Call(orv::HOSTMSG_ADD_COMMAND, &self, orv::kHostMsgPointerSize, &id, sizeof id);
  T().commandId = id;
  return result;
}

void TagHelperQuit() {
  // Stopped ahead of the test below, because detection was started whether or not the handler
  // could be added.
  StopCompilationDetection();
  if (!T().handlerAdded) return;
  RemoveRequestHandler(Call, TagHelperOnRequest);
  T().handlerAdded = false;
}

std::int32_t TagHelperOnNotify(std::uint32_t event, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  // The test for a non-negative id matters: before registration, or after it failed, commandId is
  // -1 and must not match an event that carries -1.
  const bool ours = in && inSize == 4 && T().commandId >= 0 && *static_cast<std::int32_t*>(in) == T().commandId;
  if (!ours) return -1;
  if (event == orv::EVT_MENU_TEXT) return PutMenuText(617, out, outSize) ? 0 : -1;
  // The command returns -1 even after it has run; 0 is kept for a menu text that was put in place.
  if (event == orv::EVT_COMMAND) IncrementPlayingRating();
  return -1;
}

std::int32_t TagHelperOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  // A probe asks whether a code is supported and must not touch the menu state. A bare probe and
  // the range from context to command are answered with yes.
  if (code & orv::HOSTREQ_PROBE) {
    const std::uint32_t asked = code & ~orv::HOSTREQ_PROBE;
    return asked == 0 || (asked >= orv::HOSTREQ_MENU_CONTEXT && asked <= orv::HOSTREQ_MENU_COMMAND) ? 0 : orv::E_FAIL;
  }
  TagHelper& t = T();
  switch (code) {
    case orv::HOSTREQ_MENU_QUERY: {
      if (!in || inSize != 4) return orv::E_FAIL;
      const auto kind = *static_cast<std::uint32_t*>(in);
      // Menus of kinds 1 and 122 are served. Any other kind clears the flag, so the requests that
      // follow for that menu are ignored.
      t.menuActive = kind == 1 || kind == 122;
      if (!t.menuActive) return orv::E_FAIL;
      t.menuKind = kind;
      return 0;
    }
    case orv::HOSTREQ_MENU_CONTEXT:
      if (t.menuActive && in && inSize == 4) t.menuContext = *static_cast<std::int32_t*>(in);
      // The context and insert requests return E_FAIL even when used; the query and a command that
      // was taken are the ones that return success.
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_INSERT:
      if (t.menuActive && in) InsertMenuItems(static_cast<lv::HMENU>(in));
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_COMMAND:
      // The command id is read from the output word, which must be exactly four bytes because the
      // answer is written back into it.
      if (!t.menuActive || !out || !outSize || *outSize != 4) return orv::E_FAIL;
      return RunMenuCommand(*static_cast<std::uint32_t*>(out), out);
    default: return orv::E_FAIL;
  }
}

}  // namespace gen_suite
