#pragma once
// The browser's Web Guide and guide-entry views: the radio directory under `radioUrl` with the favourite
// guide entries after it, the pages below it, search pages that ask for a text, and the entries the
// player plays. The player fetches and reads every document (HOSTMSG_EXPAND_PATH); the views build URLs,
// list what comes back and hand chosen entries on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

using plat::ui::HWND;

// No radio service runs for us: the guide asks the user's own server unless `radioUrl` names another.
inline constexpr char16_t kDefaultRadioUrl[] = u"http://localhost/services/radio/";
inline constexpr std::size_t kRadioUrlChars = 129;

// `radioUrl` (its default written when missing), and with `radioUrlExtra` on the player's version and
// the locale as a query.
std::u16string WebGuideRootUrl();
std::u16string WebGuideRootUrl(std::u16string_view radioUrl, bool extra, std::int32_t version, std::uint32_t localeId);
// The user's locale as a Windows locale id (language, default sublanguage); 0x409 when unknown.
std::uint32_t UserLocaleId();

// A guide URL that asks for a search carries this line after the address; the rest of it is the prompt.
inline constexpr char16_t kSearchLine[] = u"\r\nX-Orvanto-Search: ";
std::optional<std::u16string> SearchPrompt(std::u16string_view url);
// The text trimmed and escaped in place of every "%QUERY%" of the address part; the lines after it stay.
std::u16string SubstituteSearchText(std::u16string_view url, std::u16string_view text);

// The named events around an expansion, for the component that takes a URL over.
inline constexpr char16_t kEnqueuingEvent[] = u"OrvantoBrowserIsEnqueuing";
inline constexpr char16_t kStayInPlaceEvent[] = u"OrvantoBrowserStayInPlace";
inline constexpr char16_t kGoingBackEvent[] = u"OrvantoBrowserGoingBack";

struct Expansion {
  orv::MediaCollection* items = nullptr;  // one reference for the caller, or null
  bool goingBack = false;
  bool stayInPlace = false;
};
// HOSTMSG_EXPAND_PATH with the steering events around it; the start item is read back as 0 first.
Expansion ExpandGuideUrl(const std::u16string& url, bool enqueuing);

// One navigation step in the Web Guide or a guide entry's view (the view is Nav().view; the level to
// build is Nav().depth). Actions as BrowseNavigate's.
std::int32_t WebGuideNavigate(HWND dialog, std::int32_t action);
// The view index is the Web Guide's or a guide entry's.
bool IsWebView(std::int32_t view);

}  // namespace gen_suite
