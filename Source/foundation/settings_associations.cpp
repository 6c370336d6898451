// The settings' association methods: the associations text lives in a fixed field, the workers edit a
// string.
#include <algorithm>

#include "foundation/associations.h"
#include "foundation/settings.h"

namespace orv {
namespace {

template <typename Edit>
void EditAssociations(char16_t (&field)[500], Edit edit) {
  std::u16string text(field, std::find(field, field + 500, u'\0'));
  edit(text);
  // The workers keep the text within the field; cut defensively all the same.
  size_t n = std::min<size_t>(text.size(), 499);
  std::copy_n(text.data(), n, field);
  field[n] = u'\0';
}

}  // namespace

void Settings::SetAssociationListed(std::u16string_view ext, bool on) {
  EditAssociations(associations, [&](std::u16string& t) { orv::SetAssociationListed(t, ext, on); });
}

void Settings::ApplyAssociations(uint32_t bits) {
  EditAssociations(associations, [&](std::u16string& t) { orv::ApplyAssociations(t, bits); });
}

void Settings::ApplySkinAssociations() {
  EditAssociations(associations, [](std::u16string& t) { orv::ApplySkinAssociations(t); });
}

void Settings::ApplyDecoderAssociations() {
  for (const char16_t* ext : {u".mp3", u".ogg", u".wav", u".wma", u".mp2", u".mp1"}) SetAssociationListed(ext, true);
}

void Settings::ReapplyAssociations() {
  EditAssociations(associations, [](std::u16string& t) { orv::ReapplyAssociations(t); });
}

}  // namespace orv
