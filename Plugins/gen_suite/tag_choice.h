#pragma once
// What the media search and the media filter share: the tags their settings choose from by number, an
// item's texts, and their settings dialog (a combo box of tag names over a text box, which a new choice
// fills with the sample item's value of that tag).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

using plat::ui::HWND;

inline constexpr std::uint32_t kChoiceTagCount = 18;
// The filter's ftagType numbers the table from 0, the search's stagType from 1 (0 is the common tags).
// A stored number past the table counts as 0.
orv::TagId FilterChoiceTag(std::uint32_t ftagType);
// 0 for the common tags.
orv::TagId SearchChoiceTag(std::uint32_t stagType);

// The item's first value of the tag as text; nullopt when it has none.
std::optional<std::u16string> ItemString(orv::MediaItem* item, orv::TagId tag);
// The item's display name of the tag (empty when it has none).
std::u16string TagDisplayName(orv::MediaItem* item, orv::TagId tag);

// One of the two settings dialogs.
struct TagDialog {
  std::uint32_t templateId = 0;
  bool commonEntry = false;  // the search: "Common tags" first, the table numbered from 1
  bool alwaysMenuBar = false;  // the search: OK and Cancel on the soft keys on every device
  const char16_t* tagValue = nullptr;    // the setting holding the chosen number
  const char16_t* textValue = nullptr;   // the setting holding the text
  const char16_t* enableValue = nullptr;   // the filter's check boxes, or null
  const char16_t* excludeValue = nullptr;
};

// Control ids of both templates.
inline constexpr int kTagDialogEdit = 1000, kTagDialogCombo = 1001, kTagDialogEnable = 1002,
                     kTagDialogExclude = 1003;

// Runs the dialog modally over the owner with `names` as the tag-name (and sample value) item; 1 after
// OK (the settings stored), 2 after Cancel (nothing stored).
std::intptr_t RunTagDialog(HWND owner, const TagDialog& dialog, orv::MediaItem* names);

}  // namespace gen_suite
