// The skin document: its elements, the cache forwards, loading and the mouse routing.
#include "skin/skin.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/text/text_file.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "skin/dib.h"
#include "skin/skin_definition.h"
#include "skin/skin_group.h"
#include "skin/skin_packages.h"
#include "skin/skin_panel.h"
#include "skin/skin_script.h"
#include "skin/ui_cache.h"

namespace orv {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

namespace {

UICache& Cache() { return *UICache::Instance(); }

// The match is exact, case included. These are the two names from which AnimateLabels starts its
// walk, so a skin with only ANIMATION2 is not animated through its labels.
bool IsAnimationName(const std::u16string& name) { return name == u"ANIMATION" || name == u"ANIMATION1"; }

// False for a null handle or when GetObject does not fill the whole structure; the outputs are
// then left untouched. The height is returned without its sign.
bool BitmapSize(gdi::HBITMAP bitmap, int32_t* width, int32_t* height) {
  gdi::BITMAP b;
  if (!bitmap || gdi::GetObject(bitmap, sizeof b, &b) != static_cast<int>(sizeof b)) return false;
  *width = b.bmWidth;
  *height = std::abs(b.bmHeight);
  return true;
}

}  // namespace

Skin::Skin(HWND window, void* instance) : window_(window), instance_(instance) { elements_.reserve(8); }

Skin::~Skin() { DeleteElements(); }

// Elements already in the skin are not removed before loading, but a failed load deletes them
// along with the new ones. After a failed script LoadScript has already emptied the list, and the
// second DeleteElements finds nothing to do.
bool Skin::LoadFile(const std::u16string& path) {
  // The package's central directory is read once for the whole load.
  ZipPackageHold hold;
  bool loaded = false;
  switch (GetSkinFileKind(path)) {
    case 1: loaded = LoadScript(path, u"script.txt"); break;
    case 2:
      SetPath(path);
      loaded = LoadSkinDefinition(this, path);
      break;
    default: break;
  }
  if (!loaded) DeleteElements();
  return loaded;
}

// The path is set before the script runs, so that LoadPackageTextFile already looks in the new
// package. A skin at depth 8 still loads; at depth 9 the script is not started and the load fails.
bool Skin::LoadScript(const std::u16string& packagePath, const std::u16string& scriptName) {
  SetPath(packagePath);
  const bool loaded = GetPanelDepth() <= kMaxPanelDepth && RunSkinScript(this, packagePath, scriptName);
  if (!loaded) DeleteElements();
  return loaded;
}

void Skin::DeleteElements() {
  // Taken out first: an element's destructor must not find itself still listed.
  std::vector<SkinElement*> elements;
  elements.swap(elements_);
  for (SkinElement* element : elements) DeleteSkinElement(element);
  // With no group current, elements added by a later load start ungrouped again.
  currentGroup_ = -1;
  // The capture is an index, not a pointer: left alone, it would pick an unrelated element once
  // the list is filled again.
  capturedIndex_ = -1;
  visiblePanel_ = nullptr;
}

// The program folder is tried only when the package has no such file. Once extraction succeeds,
// its result is final: if the extracted file cannot be read, the answer is empty and no fallback
// follows.
std::optional<std::u16string> Skin::LoadPackageTextFile(std::u16string_view fileName) const {
  std::u16string extracted;
  bool temporary = false;
  if (ExtractSkinFile(path_, fileName, &extracted, &temporary)) {
    auto text = LoadTextFile(extracted, kTextAnsi);
    // The text is already in memory, so the extracted copy can go. The flag from ExtractSkinFile
    // is handed on so that the callee can tell a temporary copy from another file.
    DeleteExtractedSkinFile(extracted, temporary);
    return text;
  }
  std::u16string beside = plat::folders::ProgramFolder();
  beside += u'/';
  beside += fileName;
  return LoadTextFile(beside, kTextAnsi);
}

// Longer paths are cut to 259 units. The loaders receive the caller's full string, so only later
// users of path_ see the cut.
void Skin::SetPath(std::u16string_view path) { path_.assign(path.substr(0, kMaxPath)); }

// Name, kind and group number are read here, so they must be set before the element is added. A
// GROUP element gets the number of the group before it and opens its own for its successors: A,
// GROUP 5, B, GROUP 0, C receive -1, -1, 5, 5, 0.
void Skin::AddElement(SkinElement* element, int32_t) {
  if (!element) return;
  // The group of the last GROUP element added, kept here so that adding stays linear in the elements.
  element->SetGroup(currentGroup_);
  elements_.push_back(element);
  const bool group = element->IsKind(kSkinKindGroup);
  if (group) currentGroup_ = static_cast<SkinGroup*>(element)->GetGroupNumber();
  if (animated_) return;
  if (element->IsKind(kSkinKindLabel) && IsAnimationName(element->Name())) animated_ = true;
  // The sign test is needed because a negative number such as -1 has bit 0x400 set as well. 0x403
  // marks a slide show, 3 does not.
  if (group && currentGroup_ > 0 && (currentGroup_ & 0x400) != 0) animated_ = true;
}

// The search runs in painting order and the first match wins, so a later element of the same kind
// and name cannot be reached this way.
SkinElement* Skin::FindElement(int32_t kind, std::u16string_view name) const {
  for (SkinElement* element : elements_)
    if (element->IsKind(kind) && element->NameEquals(name)) return element;
  return nullptr;
}

SkinElement* Skin::FindElementByName(std::u16string_view name) const {
  for (SkinElement* element : elements_)
    if (element->NameEquals(name)) return element;
  return nullptr;
}

// An index out of range, including the -1 of "nothing captured", gives null. The mouse routing
// relies on this when it passes capturedIndex_ unchecked.
SkinElement* Skin::GetElement(int32_t index) const {
  return index >= 0 && index < GetElementCount() ? elements_[static_cast<size_t>(index)] : nullptr;
}

SkinElement* Skin::GetElementOfKind(int32_t kind, int32_t index) const {
  SkinElement* element = GetElement(index);
  return element && element->IsKind(kind) ? element : nullptr;
}

void Skin::AddBitmap(HBITMAP* bitmap, int32_t id, std::u16string_view fileName) {
  Cache().AddBitmap(bitmap, id, fileName);
}
void Skin::AddMask(HBITMAP* bitmap, int32_t id, std::u16string_view fileName) { Cache().AddMask(bitmap, id, fileName); }
bool Skin::AddAlphabet(HBITMAP* bitmap, int32_t id, int32_t glyphWidth, int32_t glyphHeight, int32_t charset,
                       int32_t rotation, std::u16string_view fileName) {
  return Cache().AddAlphabet(bitmap, id, glyphWidth, glyphHeight, charset, rotation, fileName);
}
void Skin::AddFont(int32_t id, std::u16string_view face, int32_t height, int32_t weight, int32_t angle,
                   COLORREF colour) {
  Cache().AddFont(id, face, height, weight, angle, colour);
}
Skin::HBITMAP Skin::GetBitmap(int32_t id) const { return Cache().GetBitmap(id); }
Skin::HBITMAP Skin::GetMask(int32_t id) const { return Cache().GetMask(id); }
Skin::HBITMAP Skin::GetAlphabetBitmap(int32_t id) const { return Cache().GetAlphabetBitmap(id); }
const int32_t* Skin::GetGlyphWidths(int32_t id) const { return Cache().GetGlyphWidths(id); }
const int32_t* Skin::GetGlyphOffsets(int32_t id) const { return Cache().GetGlyphOffsets(id); }
int32_t Skin::GetAlphabetCharset(int32_t id) const { return Cache().GetAlphabetCharset(id); }
int32_t Skin::GetAlphabetRotation(int32_t id) const { return Cache().GetAlphabetRotation(id); }
Skin::COLORREF Skin::GetTextColour(int32_t id) const { return Cache().GetTextColour(id); }
bool Skin::HasFont(int32_t id) const { return Cache().HasFont(id); }
Skin::HFONT Skin::GetFont(HDC dc, int32_t id) const { return Cache().GetFont(dc, id); }
Skin::HBITMAP Skin::GetBackgroundBitmap() const { return GetBitmap(backgroundId_); }

void Skin::SetTransparencyColour(int32_t red, int32_t green, int32_t blue) {
  transparencyRed_ = red, transparencyGreen_ = green, transparencyBlue_ = blue;
}

void Skin::GetTransparencyColour(int32_t* red, int32_t* green, int32_t* blue) const {
  if (red) *red = transparencyRed_;
  if (green) *green = transparencyGreen_;
  if (blue) *blue = transparencyBlue_;
}

int32_t Skin::GetPragmaValue(int32_t n) const { return n >= 1 && n <= kPragmaCount ? pragma_[n - 1] : 0; }

void Skin::SetPragmaValue(int32_t n, int32_t value) {
  if (n >= 1 && n <= kPragmaCount) pragma_[n - 1] = value;
}

// Counts the steps up to the skin that has no parent panel. A skin in a panel whose own skin lies
// in another panel gives 2.
int32_t Skin::GetPanelDepth() const {
  int32_t depth = 0;
  for (const Skin* skin = this; skin && skin->parentPanel_; skin = skin->parentPanel_->GetSkin()) ++depth;
  return depth;
}

// A sent message is handled before this returns and its answer is passed back. A posted one
// carries the bare element pointer and can arrive after the element has been deleted, which is why
// WM_PAINT's neighbour WMU_SKIN_NOTIFY looks the pointer up first.
LRESULT Skin::NotifyWindow(SkinElement* element, UINT message, WPARAM wParam, bool post) {
  const LPARAM lParam = reinterpret_cast<LPARAM>(element);
  if (post) {
    ui::PostMessage(window_, message, wParam, lParam);
    return 0;
  }
  return ui::SendMessage(window_, message, wParam, lParam);
}

void Skin::ComposeBitmap(const SkinComposition& record, int32_t repeat) {
  for (int32_t pass = 0; pass < repeat; ++pass) {
    // Both names are looked up again on each pass, because the pass before handed a new bitmap to
    // the cache. Repeated passes therefore build on each other's result.
    HBITMAP target = Cache().FindNamedBitmap(record.target);
    HBITMAP source = Cache().FindNamedBitmap(record.source);
    int32_t targetWidth = 0, targetHeight = 0, sourceWidth = 0, sourceHeight = 0;
    if (!BitmapSize(target, &targetWidth, &targetHeight) || !BitmapSize(source, &sourceWidth, &sourceHeight)) return;
    // A size of zero or less means the target's present size: for a 200 x 100 target, a record of
    // 0 x 150 gives 200 x 150.
    const int32_t width = record.width > 0 ? record.width : targetWidth;
    const int32_t height = record.height > 0 ? record.height : targetHeight;
    HDC screen = gdi::GetDC(nullptr);
    HBITMAP composed = CreateCompatibleDib(screen, width, height);
    gdi::ReleaseDC(nullptr, screen);
    if (!composed) return;
    HDC composedDc = gdi::CreateCompatibleDC(nullptr);
    HDC targetDc = gdi::CreateCompatibleDC(nullptr);
    // GDI lets a bitmap be selected into only one memory DC at a time, so a record that pastes
    // from its own target must share the target's DC.
    HDC sourceDc = source == target ? targetDc : gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ oldComposed = gdi::SelectObject(composedDc, composed);
    gdi::HGDIOBJ oldTarget = gdi::SelectObject(targetDc, target);
    gdi::HGDIOBJ oldSource = source == target ? nullptr : gdi::SelectObject(sourceDc, source);
    // The old target is stretched first as the ground for the pieces. Pieces are read from the
    // untouched bitmaps, never from `composed`, so one piece cannot pick up what another has
    // pasted.
    SmoothStretchBlt(true, composedDc, 0, 0, width, height, targetDc, 0, 0, targetWidth, targetHeight, gdi::SRCCOPY);
    const size_t count = std::min(record.pieces.size(), SkinComposition::kMaxRects);
    for (size_t i = 0; i < count; ++i) {
      const RECT& from = record.pieces[i].source;
      const RECT& to = record.pieces[i].destination;
      // A piece that does not lie within its source (a stand-in for a missing file) copies nothing,
      // so it cannot spoil what the present files delivered.
      if (from.left < 0 || from.top < 0 || from.right > sourceWidth || from.bottom > sourceHeight ||
          from.right <= from.left || from.bottom <= from.top)
        continue;
      // Source and destination may differ in size: a 10 x 10 piece with a 20 x 10 destination is
      // drawn twice as wide.
      SmoothStretchBlt(true, composedDc, to.left, to.top, to.right - to.left, to.bottom - to.top, sourceDc, from.left,
                       from.top, from.right - from.left, from.bottom - from.top, gdi::SRCCOPY);
    }
    if (source != target) {
      gdi::SelectObject(sourceDc, oldSource);
      gdi::DeleteDC(sourceDc);
    }
    // The bitmaps must be out of their DCs before the cache swaps them, since GDI does not delete
    // a bitmap that is still selected.
    gdi::SelectObject(targetDc, oldTarget);
    gdi::DeleteDC(targetDc);
    gdi::SelectObject(composedDc, oldComposed);
    gdi::DeleteDC(composedDc);
    // On 0 the cache has not taken `composed`, so it is deleted here and the remaining passes are
    // dropped. Otherwise it is no longer this function's to delete.
    if (Cache().ReplaceBitmap(record.target, target, composed) == 0) {
      gdi::DeleteObject(composed);
      return;
    }
  }
}

void Skin::Scale(bool scaleImages, int32_t xNum, int32_t yNum, int32_t den) {
  // A zero denominator (a reported size of zero) leaves the skin as it is.
  if (den == 0) return;
  // The cache is shared with the skins of the panels, so scaling a skin together with its panels
  // must ask for the images once only.
  if (scaleImages) Cache().ScaleBitmaps(xNum, yNum, den);
  // Each call starts from the values the last one left, so factors multiply: 3/2 twice makes an
  // offset about 9/4 of the first.
  offsetX_ = ScaleSkinValue(offsetX_, xNum, den);
  offsetY_ = ScaleSkinValue(offsetY_, yNum, den);
  for (SkinElement* element : elements_) element->Scale(xNum, yNum, den);
}

// Expects the point in skin coordinates, both in x and y and packed in lParam. The captured
// element keeps receiving the messages unless the point has moved onto another visible member of
// its group.
void Skin::RouteMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int32_t x, int32_t y) {
  SkinElement* captured = GetElement(capturedIndex_);
  if (!captured) return;
  const int32_t group = captured->GetGroup();
  // A negative group means the element stands before any GROUP, where there are no fellow members
  // to slide to.
  if (group < 0 || captured->HitTest(x, y)) {
    captured->HandleMessage(window, message, wParam, lParam);
    return;
  }
  // A finger slides from key to key within a group.
  for (int32_t i = GetElementCount() - 1; i >= 0; --i) {
    SkinElement* element = elements_[static_cast<size_t>(i)];
    if (element == captured || element->GetGroup() != group || !element->IsVisible() || !element->HitTest(x, y))
      continue;
    // The old key is released before the new one is pressed, so two are not down at once. The
    // release carries the new point, which lies outside the old key. The new index is stored so
    // that the next move goes to the new key.
    captured->HandleMessage(window, ui::WM_LBUTTONUP, wParam, lParam);
    capturedIndex_ = i;
    element->HandleMessage(window, ui::WM_LBUTTONDOWN, wParam, lParam);
    element->HandleMessage(window, ui::WM_MOUSEMOVE, wParam, lParam);
    return;
  }
  // Between keys, or outside the group, the captured element still gets the move and can notice
  // that the pointer has left it.
  captured->HandleMessage(window, message, wParam, lParam);
}

bool Skin::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool usePaintStruct) {
  switch (message) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONUP: break;
    case ui::WM_PAINT: {
      // BeginPaint validates the update region and clips to it; the GetDC branch does neither and
      // draws over the whole client area.
      if (usePaintStruct) {
        ui::PAINTSTRUCT paint;
        HDC dc = ui::BeginPaint(window, &paint);
        if (dc) {
          SetViewportOrigin(dc);
          PaintAll(window, dc);
        }
        ui::EndPaint(window, &paint);
      } else if (HDC dc = ui::GetDC(window)) {
        SetViewportOrigin(dc);
        PaintAll(window, dc);
        ui::ReleaseDC(window, dc);
      }
      return true;
    }
    case WMU_SKIN_NOTIFY: {
      // The pointer is only compared with the listed ones until it is found, since its element may
      // be gone by now.
      auto* element = reinterpret_cast<SkinElement*>(lParam);
      // Only an element of this skin: lParam comes from whoever posted the message.
      if (std::find(elements_.begin(), elements_.end(), element) != elements_.end()) InvalidateElement(element);
      return true;
    }
    default: return false;
  }

  int32_t x = ui::LOWORD(static_cast<uintptr_t>(lParam));
  int32_t y = ui::HIWORD(static_cast<uintptr_t>(lParam));
  ToSkinCoords(&x, &y);
  // Elements receive the point in skin coordinates, packed again as x in the low word and y in the
  // high word.
  const LPARAM skinLParam = ui::MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  if (message == ui::WM_LBUTTONDOWN) {
    capturedIndex_ = -1;
    // The list is in painting order, so searching from its end gives the press to the topmost of
    // several overlapping elements.
    for (int32_t i = GetElementCount() - 1; i >= 0; --i) {
      SkinElement* element = elements_[static_cast<size_t>(i)];
      if (element->IsVisible() && element->HitTest(x, y)) {
        capturedIndex_ = i;
        element->HandleMessage(window, message, wParam, skinLParam);
        break;
      }
    }
    // Mouse capture keeps moves and the release coming when the pointer leaves the window. It is
    // taken even when no element was hit, and the release branch gives it back in either case.
    ui::SetCapture(window);
    RouteMove(window, message, wParam, skinLParam, x, y);
    return capturedIndex_ >= 0;
  }
  if (message == ui::WM_MOUSEMOVE) {
    // Moves without a pressed element are left to the caller.
    if (capturedIndex_ < 0) return false;
    RouteMove(window, message, wParam, skinLParam, x, y);
    return true;
  }
  SkinElement* captured = GetElement(capturedIndex_);
  // Cleared before the handler runs, so that anything the release sets off finds no element
  // captured. Afterwards `captured` is only compared with null, so the handler may have deleted
  // the element.
  capturedIndex_ = -1;
  if (captured) captured->HandleMessage(window, message, wParam, skinLParam);
  ui::ReleaseCapture();
  return captured != nullptr;
}

}  // namespace orv
