/*
 * Keeps input contexts as heap objects whose addresses are the handles, with a set of the live
 * ones and a map from window to context. A handle is looked up in the live set before it is
 * dereferenced, so a destroyed one is answered with a failure. One mutex guards the set, the map
 * and the contexts' fields.
 */
#include "platform/ui/imm.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace plat::ui {

struct InputContextTag {
  bool open = false;
  std::u16string composition;
  std::u16string result;
};

namespace {

struct Contexts {
  std::mutex mutex;
  std::set<HIMC> live;
  std::map<HWND, HIMC> byWindow;
};

Contexts& State() {
  static Contexts contexts;
  return contexts;
}

// Dereferences the context, so the caller must hold the mutex and have found it in the live set.
std::u16string* StringOf(HIMC context, uint32_t index) {
  if (index == GCS_COMPSTR) return &context->composition;
  if (index == GCS_RESULTSTR) return &context->result;
  return nullptr;
}

}  // namespace

HIMC ImmCreateContext() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  HIMC context = new InputContextTag;
  s.live.insert(context);
  return context;
}

bool ImmDestroyContext(HIMC context) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // Erasing first doubles as the validity check: null or a second destroy finds nothing and
  // returns before the delete.
  if (!s.live.erase(context)) return false;
  std::erase_if(s.byWindow, [context](const auto& entry) { return entry.second == context; });
  delete context;
  return true;
}

HIMC ImmGetContext(HWND window) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  const auto it = s.byWindow.find(window);
  return it == s.byWindow.end() ? nullptr : it->second;
}

bool ImmReleaseContext(HWND, HIMC context) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.live.count(context) != 0;
}

HIMC ImmAssociateContext(HWND window, HIMC context) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  HIMC previous = nullptr;
  if (const auto it = s.byWindow.find(window); it != s.byWindow.end()) {
    previous = it->second;
    s.byWindow.erase(it);
  }
  // The old link is already gone here, so an unknown context leaves the window with none while the
  // previous one is still returned.
  if (context && s.live.count(context)) s.byWindow[window] = context;
  return previous;
}

bool ImmSetOpenStatus(HIMC context, bool open) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.live.count(context)) return false;
  context->open = open;
  return true;
}

bool ImmGetOpenStatus(HIMC context) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.live.count(context) && context->open;
}

LRESULT ImmEscape(void*, HIMC, UINT, void*) { return 0; }

int32_t ImmGetCompositionString(HIMC context, uint32_t index, void* buffer, uint32_t bytes) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.live.count(context)) return -1;
  const std::u16string* text = StringOf(context, index);
  if (!text) return -1;
  const uint32_t size = static_cast<uint32_t>(text->size() * sizeof(char16_t));
  if (!buffer || bytes == 0) return static_cast<int32_t>(size);
  // Rounds the buffer down to whole UTF-16 units: 7 bytes offered for a 10-byte string copy 6, and
  // no terminator is added.
  const uint32_t copied = std::min(size, bytes / 2 * 2);
  std::memcpy(buffer, text->data(), copied);
  return static_cast<int32_t>(copied);
}

bool ImmSetCompositionString(HIMC context, uint32_t index, const char16_t* text, int32_t count) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.live.count(context)) return false;
  std::u16string* target = StringOf(context, index);
  if (!target) return false;
  // Null text clears the string whatever the count; a negative count reads up to the terminator.
  if (!text) {
    target->clear();
  } else {
    *target = count < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(count));
  }
  return true;
}

}  // namespace plat::ui
