/*
 * Turns the program's arguments into one UTF-16 text and takes such a text apart again.
 * JoinArguments writes the switches first, as words parted by blanks, then the paths as one list;
 * ParseCommandLine walks the same layout and hands back everything from the first word it does not
 * know as a switch, blanks included. So a path may hold blanks, but a switch must stand before the
 * paths. TrimOpenText and CopyDataView prepare texts that arrive by other ways. Nothing here keeps
 * state between calls.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/text/utf.h"

namespace orv {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Folds ASCII letters only; other characters pass unchanged, so no locale is involved.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The size check comes first because the loop indexes `text` by the length of `prefix`.
bool StartsNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return a.size() == b.size() && StartsNoCase(a, b); }

// Only `arg` is folded, so `name` has to be given in upper case.
bool IsSwitch(std::string_view arg, std::string_view name) {
  if (arg.size() != name.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(arg[i])) != name[i]) return false;
  return true;
}

// The limit is on length, not value: 11 characters hold "-2147483648". An empty text, a lone "-"
// and a leading "+" are refused.
bool IsNumber(std::string_view arg) {
  size_t i = arg.starts_with('-') ? 1 : 0;
  if (i == arg.size() || arg.size() > 11) return false;
  for (; i < arg.size(); ++i)
    if (arg[i] < '0' || arg[i] > '9') return false;
  return true;
}

// "%d" as the player's scanner reads it: optional blanks, a sign, digits; false without digits.
bool ReadNumber(std::u16string_view text, size_t* at, int64_t* value) {
  // Works on a copy of the position, so a failed read leaves `*at` and `*value` as they were.
  size_t i = *at;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t digits = i;
  int64_t v = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    // From 2^40 on, further digits are stepped over but no longer added, which keeps the value far
    // from overflowing 64 bits.
    if (v < (int64_t{1} << 40)) v = v * 10 + (text[i] - u'0');
    ++i;
  }
  if (i == digits) return false;
  *value = negative ? -v : v;
  *at = i;
  return true;
}

}  // namespace

// The first argument that is no switch ends the switches; whatever follows is taken as a path,
// even "/SILENT". On failure `*commandLine` is left untouched.
bool JoinArguments(const std::vector<std::string>& args, const std::string& cwd, std::u16string* commandLine,
                   std::string* error) {
  std::u16string words;
  size_t i = 0;
  auto addWord = [&](std::string_view word) {
    if (!words.empty()) words += u' ';
    words += plat::text::Utf8ToUtf16(word);
  };
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsSwitch(arg, "/SILENT") || IsSwitch(arg, "/WAKEUP") || IsSwitch(arg, "/ENQUEUE")) {
      addWord(arg);
    } else if (arg.size() > 8 && IsSwitch(std::string_view(arg).substr(0, 8), "/VOLUME=") &&
               IsNumber(std::string_view(arg).substr(8))) {
      addWord(arg);
    } else if (IsSwitch(arg, "/COMMAND")) {
      // Takes all the numbers that follow, though ParseCommandLine stores five at most. A file
      // named "12" directly after the switch would count as a number as well.
      addWord(arg);
      while (i + 1 < args.size() && IsNumber(args[i + 1])) addWord(args[++i]);
    } else {
      break;
    }
  }
  std::vector<std::u16string> paths;
  bool anyFolder = false;
  for (; i < args.size(); ++i) {
    if (args[i].empty()) continue;
    if (args[i].find('*') != std::string::npos) {
      *error = "a path with '*' cannot be handed to the player: " + args[i];
      return false;
    }
    std::filesystem::path path(args[i]);
    // URLs and other names with a scheme stay as they are.
    const size_t colon = args[i].find("://");
    // The text may be read by a player started in another directory, so a relative path would lose
    // its meaning there.
    if (colon == std::string::npos && path.is_relative()) path = std::filesystem::path(cwd) / path;
    std::string native = colon == std::string::npos ? path.lexically_normal().string() : args[i];
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    std::error_code ec;
    // With the error code a missing or unreadable path counts as no folder instead of throwing.
    const bool folder = colon == std::string::npos && std::filesystem::is_directory(native, ec);
    anyFolder = anyFolder || folder;
    // A name is the file system's bytes, UTF-8 or not.
    paths.push_back((folder ? u"*" : u"") + plat::text::PathFromNative(native));
  }
  std::u16string list;
  if (paths.size() == 1 && !anyFolder) {
    list = paths[0];
  } else if (paths.size() == 1) {
    // One folder: the open step makes it the folder's tree itself.
    list = paths[0].substr(1);
  } else {
    for (const std::u16string& path : paths) list += u"*" + path;
  }
  if (!list.empty()) {
    if (!words.empty()) words += u' ';
    words += list;
  }
  *commandLine = std::move(words);
  return true;
}

// `at` moves on only after a switch was accepted. "/volume=30 /SILENT /a b.mp3" gives volume 30,
// silent, and the text "/a b.mp3". At the end of the text the word is empty, matches no switch and
// ends the loop.
CommandLineRequest ParseCommandLine(std::u16string_view text) {
  CommandLineRequest request;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::u16string_view word = text.substr(at, end - at);
    if (EqualsNoCase(word, u"/WAKEUP")) {
      request.wakeUp = true;
    } else if (EqualsNoCase(word, u"/SILENT")) {
      request.silent = true;
    } else if (EqualsNoCase(word, u"/ENQUEUE")) {
      request.enqueue = true;
    } else if (EqualsNoCase(word, u"/COMMAND")) {
      request.command = true;
      // Numbers as words of their own, the first five taken; what is not one begins the paths.
      int64_t value = 0;
      // `end` follows `next` only once a number proved to be a whole word: in "/COMMAND 3 7up" the
      // 3 is taken and "7up" begins the paths.
      size_t next = end;
      while (ReadNumber(text, &next, &value) && (next == text.size() || IsBlank(text[next]))) {
        // A sixth number is dropped but still passed over, so it does not turn into a path.
        if (request.commands.size() < 5) request.commands.push_back(static_cast<uint32_t>(value));
        end = next;
      }
    } else if (StartsNoCase(word, u"/VOLUME=")) {
      // The scanner's "%d " takes the number only with what follows it, up to the next blank.
      size_t number = at + 8;
      int64_t volume = 0;
      // Without a number the switch itself stays in the text: "/VOLUME=abc" is then what to open.
      if (!ReadNumber(text, &number, &volume)) break;
      request.volume = static_cast<int32_t>(volume);
      // Continues from the number, not the word, since ReadNumber may have skipped blanks after
      // '='. The rest of the word is dropped: "/VOLUME=50%" gives 50.
      end = number;
      while (end < text.size() && !IsBlank(text[end])) ++end;
    } else {
      break;
    }
    at = end;
  }
  request.text = std::u16string(text.substr(at));
  return request;
}

std::u16string TrimOpenText(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  text.remove_prefix(at);
  // A closing quote goes only if an opening one was there, and only as the very last character; a
  // lone quote leaves an empty text.
  if (!text.empty() && text.front() == u'"') {
    text.remove_prefix(1);
    if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
  }
  return std::u16string(text);
}

std::u16string CopyDataView::Text() const {
  std::u16string text;
  if (!data) return text;
  // In one copy: a text from another process may be megabytes long.
  text.resize(size / 2);
  // Copied as bytes, since the sender's data need not be aligned for char16_t. Seven bytes give
  // three characters.
  std::memcpy(text.data(), data, text.size() * 2);
  // Without a NUL, find returns npos and the minimum keeps the full length.
  text.resize(std::min(text.size(), text.find(u'\0')));
  return text;
}

std::optional<int32_t> CopyDataView::Word() const {
  if (!data || size < 4) return std::nullopt;
  int32_t word;
  std::memcpy(&word, data, 4);
  return word;
}

}  // namespace orv
