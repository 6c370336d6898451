#include "tools/rescomp/resource_compiler.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace rescomp {
namespace {

// Names a style expression may use.
const std::map<std::string, uint32_t>& Symbols() {
  static const std::map<std::string, uint32_t> table = {
      {"WS_POPUP", 0x80000000},
      {"WS_CHILD", 0x40000000},
      {"WS_VISIBLE", 0x10000000},
      {"WS_DISABLED", 0x08000000},
      {"WS_CLIPCHILDREN", 0x02000000},
      {"WS_CAPTION", 0x00C00000},
      {"WS_BORDER", 0x00800000},
      {"WS_SYSMENU", 0x00080000},
      {"WS_VSCROLL", 0x00200000},
      {"WS_HSCROLL", 0x00100000},
      {"WS_GROUP", 0x00020000},
      {"WS_TABSTOP", 0x00010000},
      {"WS_EX_CONTROLPARENT", 0x00010000},
      {"WS_EX_CAPTIONOKBTN", 0x80000000},
      {"DS_SETFONT", 0x40},
      {"DS_MODALFRAME", 0x80},
      {"DS_CONTROL", 0x400},
      {"DS_CENTER", 0x800},
      {"BS_PUSHBUTTON", 0x0},
      {"BS_DEFPUSHBUTTON", 0x1},
      {"BS_CHECKBOX", 0x2},
      {"BS_AUTOCHECKBOX", 0x3},
      {"BS_AUTORADIOBUTTON", 0x9},
      {"BS_NOTIFY", 0x4000},
      {"SS_LEFT", 0x0},
      {"SS_CENTER", 0x1},
      {"SS_RIGHT", 0x2},
      {"SS_NOPREFIX", 0x80},
      {"ES_LEFT", 0x0},
      {"ES_MULTILINE", 0x4},
      {"ES_AUTOHSCROLL", 0x80},
      {"LBS_NOTIFY", 0x1},
      {"LBS_SORT", 0x2},
      {"LBS_HASSTRINGS", 0x40},
      {"LBS_NOINTEGRALHEIGHT", 0x100},
      {"CBS_DROPDOWN", 0x2},
      {"CBS_DROPDOWNLIST", 0x3},
      {"TBS_AUTOTICKS", 0x1},
      {"TBS_VERT", 0x2},
      {"TBS_BOTH", 0x8},
      {"TBS_NOTICKS", 0x10},
  };
  return table;
}

// Classes written as atoms.
const std::map<std::string, uint16_t>& Atoms() {
  static const std::map<std::string, uint16_t> table = {{"BUTTON", 0x80},  {"EDIT", 0x81},      {"STATIC", 0x82},
                                                        {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
  return table;
}

constexpr uint32_t kSetFont = 0x40;

struct Token {
  enum Kind { Word, Number, Text, Bar } kind;
  std::string word;
  uint32_t number = 0;
  std::u16string text;
};

class Fault {
 public:
  explicit Fault(std::string what) : what_(std::move(what)) {}
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// A quoted text starting at line[i] == '"': UTF-8 with the escapes \" \\ \n \t \uXXXX.
std::u16string ReadText(const std::string& line, size_t& i) {
  std::u16string out;
  ++i;
  while (true) {
    if (i >= line.size()) throw Fault("the text has no closing quote");
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= line.size()) throw Fault("the text ends in a backslash");
      const char e = line[i + 1];
      i += 2;
      switch (e) {
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case 'n': out.push_back(u'\n'); break;
        case 't': out.push_back(u'\t'); break;
        case 'u': {
          if (i + 4 > line.size()) throw Fault("\\u needs four hex digits");
          char* end = nullptr;
          const std::string hex = line.substr(i, 4);
          const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) throw Fault("\\u needs four hex digits");
          out.push_back(static_cast<char16_t>(v));
          i += 4;
          break;
        }
        default: throw Fault(std::string("unknown escape \\") + e);
      }
      continue;
    }
    // One UTF-8 sequence.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= line.size() + (extra == 0 ? 1 : 0))
      throw Fault("the text is not UTF-8");
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(line[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) throw Fault("the text is not UTF-8");
      cp = (cp << 6) | (cc & 0x3F);
    }
    AppendUtf16(out, cp);
    i += static_cast<size_t>(extra) + 1;
  }
}

std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{Token::Text, {}, 0, ReadText(line, i)};
      tokens.push_back(std::move(t));
    } else if (c == '|') {
      tokens.push_back({Token::Bar, "|", 0, {}});
      ++i;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '|' && line[j] != '"' &&
             line[j] != '#' && line[j] != '\r')
        ++j;
      const std::string word = line.substr(i, j - i);
      i = j;
      if ((word[0] >= '0' && word[0] <= '9') || (word[0] == '-' && word.size() > 1)) {
        char* end = nullptr;
        const long long v = std::strtoll(word.c_str(), &end, 0);
        if (*end != '\0' || v < -32768 || v > 0xFFFFFFFFLL) throw Fault("bad number '" + word + "'");
        tokens.push_back({Token::Number, word, static_cast<uint32_t>(v), {}});
      } else {
        tokens.push_back({Token::Word, word, 0, {}});
      }
    }
  }
  return tokens;
}

// Reads the tokens of one statement in order.
class Reader {
 public:
  explicit Reader(std::vector<Token> tokens) : t_(std::move(tokens)) {}
  bool AtEnd() const { return i_ >= t_.size(); }
  bool PeekWord(const char* word) const { return !AtEnd() && t_[i_].kind == Token::Word && t_[i_].word == word; }

  std::string Word(const char* what) {
    if (AtEnd() || t_[i_].kind != Token::Word) throw Fault(std::string("expected ") + what);
    return t_[i_++].word;
  }
  uint32_t Number(const char* what) {
    if (AtEnd() || t_[i_].kind != Token::Number) throw Fault(std::string("expected ") + what + " (a number)");
    return t_[i_++].number;
  }
  int16_t Coordinate(const char* what) {
    const std::string word = !AtEnd() ? t_[i_].word : std::string();
    const uint32_t v = Number(what);
    const long long signedValue = word[0] == '-' ? static_cast<long long>(static_cast<int32_t>(v)) : v;
    if (signedValue < -32768 || signedValue > 32767) throw Fault(std::string(what) + " is out of range");
    return static_cast<int16_t>(signedValue);
  }
  std::u16string Text(const char* what) {
    if (AtEnd() || t_[i_].kind != Token::Text) throw Fault(std::string("expected ") + what + " (a quoted text)");
    return t_[i_++].text;
  }
  bool NextIsText() const { return !AtEnd() && t_[i_].kind == Token::Text; }
  bool PeekNumber() const { return !AtEnd() && t_[i_].kind == Token::Number; }
  // name | 0x10 | ...
  uint32_t Style(const char* what) {
    uint32_t value = 0;
    while (true) {
      if (AtEnd()) throw Fault(std::string("expected ") + what);
      const Token& t = t_[i_++];
      if (t.kind == Token::Number) {
        value |= t.number;
      } else if (t.kind == Token::Word) {
        const auto it = Symbols().find(t.word);
        if (it == Symbols().end()) throw Fault("unknown style name '" + t.word + "'");
        value |= it->second;
      } else {
        throw Fault(std::string("expected ") + what);
      }
      if (AtEnd() || t_[i_].kind != Token::Bar) return value;
      ++i_;
    }
  }
  void Done() {
    if (!AtEnd())
      throw Fault("unexpected '" + (t_[i_].kind == Token::Text ? std::string("\"...\"") : t_[i_].word) + "'");
  }

 private:
  std::vector<Token> t_;
  size_t i_ = 0;
};

// ---- Byte layout ---------------------------------------------------------------------------------------

struct Bytes {
  std::vector<uint8_t> b;
  void U8(uint8_t v) { b.push_back(v); }
  void U16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    U16(0);
  }
  // A name or an ordinal: empty is a single 0, an ordinal 0xFFFF and the number.
  void NameOrOrdinal(const std::optional<uint16_t>& ordinal, const std::u16string& name) {
    if (ordinal) {
      U16(0xFFFF);
      U16(*ordinal);
    } else {
      Text(name);
    }
  }
  void Align4() {
    while (b.size() % 4) b.push_back(0);
  }
};

struct Control {
  std::optional<uint16_t> classAtom;
  std::u16string className;
  uint32_t id = 0;
  std::u16string text;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
};

struct DialogSpec {
  bool extended = false;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string title;
  std::optional<uint16_t> menuOrdinal;
  std::u16string menuName;
  std::u16string className;
  bool hasFont = false;
  uint16_t pointSize = 0;
  uint16_t weight = 0;
  std::u16string face;
  std::vector<Control> controls;
};

std::vector<uint8_t> Layout(const DialogSpec& d) {
  Bytes out;
  const uint32_t style = d.style | (d.hasFont ? kSetFont : 0);
  const auto count = static_cast<uint16_t>(d.controls.size());
  if (d.extended) {
    out.U16(1);
    out.U16(0xFFFF);
    out.U32(0);  // help id
    out.U32(d.exStyle);
    out.U32(style);
  } else {
    out.U32(style);
    out.U32(d.exStyle);
  }
  out.U16(count);
  for (int16_t v : {d.x, d.y, d.cx, d.cy}) out.U16(static_cast<uint16_t>(v));
  out.NameOrOrdinal(d.menuOrdinal, d.menuName);
  out.Text(d.className);
  out.Text(d.title);
  if (d.hasFont) {
    out.U16(d.pointSize);
    if (d.extended) {
      out.U16(d.weight);
      out.U8(0);  // italic
      out.U8(1);  // default character set
    }
    out.Text(d.face);
  }
  for (const Control& c : d.controls) {
    out.Align4();
    if (d.extended) {
      out.U32(0);  // help id
      out.U32(c.exStyle);
      out.U32(c.style);
    } else {
      out.U32(c.style);
      out.U32(c.exStyle);
    }
    for (int16_t v : {c.x, c.y, c.cx, c.cy}) out.U16(static_cast<uint16_t>(v));
    if (d.extended) {
      out.U32(c.id);
    } else {
      out.U16(static_cast<uint16_t>(c.id));
    }
    out.NameOrOrdinal(c.classAtom, c.className);
    out.Text(c.text);
    out.U16(0);  // no creation data
  }
  return out.b;
}

// ---- Statements ----------------------------------------------------------------------------------------

enum class Block { None, Dialog, Menu, MenuBar };

struct MenuBarButton {
  uint16_t command = 0;
  uint16_t stringId = 0;
  uint16_t popup = 0xFFFF;
};

class Compiler {
 public:
  Compiler(Resources* out, std::string folder) : out_(out), folder_(std::move(folder)) {}

  void Line(const std::string& line) {
    Reader r(Tokenize(line));
    if (r.AtEnd()) return;
    const std::string keyword = r.Word("a statement");
    switch (block_) {
      case Block::None: TopLevel(keyword, r); break;
      case Block::Dialog: InDialog(keyword, r); break;
      case Block::Menu: InMenu(keyword, r); break;
      case Block::MenuBar: InMenuBar(keyword, r); break;
    }
  }

  void Finish() {
    if (block_ != Block::None)
      throw Fault("the " + what_ + " opened on line " + std::to_string(openLine_) + " has no 'end'");
  }

  int line = 0;

 private:
  void Open(Block block, const std::string& what) {
    block_ = block;
    what_ = what;
    openLine_ = line;
  }

  void CheckNew(std::set<uint32_t>& ids, uint32_t id, const char* kind) {
    if (!ids.insert(id).second) throw Fault(std::string("a second ") + kind + " " + std::to_string(id));
  }

  void TopLevel(const std::string& keyword, Reader& r) {
    if (keyword == "string") {
      const uint32_t id = r.Number("a string id");
      std::u16string text = r.Text("the string");
      r.Done();
      CheckNew(stringIds_, id, "string");
      out_->strings.push_back({id, std::move(text)});
    } else if (keyword == "dialog" || keyword == "dialogex") {
      dialogId_ = r.Number("a dialog id");
      CheckNew(dialogIds_, dialogId_, "dialog");
      dialog_ = DialogSpec();
      dialog_.extended = keyword == "dialogex";
      dialog_.title = r.Text("the dialog's title");
      r.Done();
      sawRect_ = false;
      Open(Block::Dialog, "dialog " + std::to_string(dialogId_));
    } else if (keyword == "menu") {
      const uint32_t id = r.Number("a menu id");
      r.Done();
      CheckNew(menuIds_, id, "menu");
      out_->menus.push_back({id, {}});
      levels_.assign(1, {});
      Open(Block::Menu, "menu " + std::to_string(id));
    } else if (keyword == "menubar") {
      const uint32_t id = r.Number("a menu bar id");
      uint16_t menu = 0;
      if (r.PeekWord("menu")) {
        r.Word("menu");
        menu = static_cast<uint16_t>(r.Number("the menu id"));
      }
      r.Done();
      CheckNew(menuBarIds_, id, "menu bar");
      barId_ = id;
      barMenu_ = menu;
      buttons_.clear();
      Open(Block::MenuBar, "menu bar " + std::to_string(id));
    } else if (keyword == "data") {
      DataStatement(r);
    } else if (keyword == "version") {
      VersionStatement(r);
    } else {
      throw Fault("unknown statement '" + keyword + "' (string, dialog, dialogex, menu, menubar, data or version)");
    }
  }

  // data TYPE ID "file": the file's bytes, unchanged.
  void DataStatement(Reader& r) {
    Resources::Data data{};
    if (r.PeekNumber()) {
      data.typeNumber = r.Number("the resource type");
    } else {
      data.typeName = r.Word("the resource type");
      for (char c : data.typeName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
          throw Fault("bad resource type '" + data.typeName + "'");
      }
    }
    data.id = r.Number("the resource id");
    const std::u16string file = r.Text("the file");
    r.Done();
    const std::string type = data.typeName.empty() ? std::to_string(data.typeNumber) : data.typeName;
    if (!dataIds_.insert({type, data.id}).second) throw Fault("a second data " + type + " " + std::to_string(data.id));
    std::string path;
    for (char16_t c : file) {
      if (c > 0x7F) throw Fault("the data file's name is not ASCII");
      path += static_cast<char>(c);
    }
    if (path.empty()) throw Fault("the data file has no name");
    if (path[0] != '/' && !folder_.empty()) path = folder_ + "/" + path;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fault("the data file '" + path + "' cannot be read");
    data.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw Fault("the data file '" + path + "' cannot be read");
    out_->files.push_back(path);
    out_->data.push_back(std::move(data));
  }

  // version MAJOR MINOR BUILD REVISION: the module's file version, as the file-version words MS and LS
  // (little-endian u32 each) of version resource 1.
  void VersionStatement(Reader& r) {
    uint32_t parts[4];
    for (uint32_t& part : parts) {
      part = r.Number("a version part");
      if (part > 0xFFFF) throw Fault("a version part above 65535");
    }
    r.Done();
    if (!dataIds_.insert({std::to_string(kVersionType), 1}).second) throw Fault("a second version");
    Resources::Data data{};
    data.typeNumber = kVersionType;
    data.id = 1;
    for (uint32_t word : {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]})
      for (int shift = 0; shift < 32; shift += 8) data.bytes.push_back(static_cast<uint8_t>(word >> shift));
    out_->data.push_back(std::move(data));
  }

  void InDialog(const std::string& keyword, Reader& r) {
    if (keyword == "style") {
      dialog_.style = r.Style("a style");
    } else if (keyword == "exstyle") {
      dialog_.exStyle = r.Style("an extended style");
    } else if (keyword == "rect") {
      dialog_.x = r.Coordinate("x");
      dialog_.y = r.Coordinate("y");
      dialog_.cx = r.Coordinate("the width");
      dialog_.cy = r.Coordinate("the height");
      sawRect_ = true;
    } else if (keyword == "font") {
      dialog_.hasFont = true;
      dialog_.pointSize = static_cast<uint16_t>(r.Number("the point size"));
      dialog_.face = r.Text("the face name");
      if (r.PeekWord("weight")) {
        r.Word("weight");
        dialog_.weight = static_cast<uint16_t>(r.Number("the weight"));
      }
    } else if (keyword == "menu") {
      if (r.NextIsText()) {
        dialog_.menuName = r.Text("the menu");
      } else {
        dialog_.menuOrdinal = static_cast<uint16_t>(r.Number("the menu"));
      }
    } else if (keyword == "class") {
      dialog_.className = r.Text("the class name");
    } else if (keyword == "control") {
      Control c;
      if (r.NextIsText()) {
        c.className = r.Text("the class");
      } else {
        const std::string name = r.Word("the class");
        const auto it = Atoms().find(name);
        if (it == Atoms().end()) throw Fault("unknown class '" + name + "' (quote a class name)");
        c.classAtom = it->second;
      }
      c.id = r.Number("the control id");
      if (!dialog_.extended && c.id > 0xFFFF) throw Fault("control id above 65535 needs dialogex");
      c.text = r.Text("the control's text");
      c.x = r.Coordinate("x");
      c.y = r.Coordinate("y");
      c.cx = r.Coordinate("the width");
      c.cy = r.Coordinate("the height");
      while (!r.AtEnd()) {
        const std::string option = r.Word("style or exstyle");
        if (option == "style") {
          c.style = r.Style("a style");
        } else if (option == "exstyle") {
          c.exStyle = r.Style("an extended style");
        } else {
          throw Fault("unexpected '" + option + "' (style or exstyle)");
        }
      }
      dialog_.controls.push_back(std::move(c));
    } else if (keyword == "end") {
      if (!sawRect_) throw Fault("the dialog has no 'rect'");
      block_ = Block::None;
      out_->dialogs.push_back({dialogId_, Layout(dialog_)});
    } else {
      throw Fault("unknown dialog statement '" + keyword + "'");
    }
    r.Done();
  }

  void InMenu(const std::string& keyword, Reader& r) {
    MenuItem item;
    if (keyword == "item") {
      item.id = static_cast<uint16_t>(r.Number("the command id"));
      item.text = r.Text("the item's text");
      item.hasText = true;
      while (!r.AtEnd()) {
        const std::string option = r.Word("grayed or checked");
        if (option == "grayed") {
          item.flags |= 0x1;
        } else if (option == "checked") {
          item.flags |= 0x8;
        } else {
          throw Fault("unexpected '" + option + "' (grayed or checked)");
        }
      }
      Add(item);
    } else if (keyword == "separator") {
      item.flags = 0x800;
      Add(item);
    } else if (keyword == "popup") {
      item.flags = 0x10;
      item.text = r.Text("the popup's text");
      item.hasText = true;
      r.Done();
      Add(item);
      levels_.push_back({});
    } else if (keyword == "end") {
      r.Done();
      auto& items = out_->menus.back().items;
      if (levels_.back().empty()) throw Fault(levels_.size() == 1 ? "the menu is empty" : "the popup is empty");
      items[levels_.back().back()].flags |= 0x80;
      levels_.pop_back();
      if (levels_.empty()) block_ = Block::None;
    } else {
      throw Fault("unknown menu statement '" + keyword + "' (item, separator, popup or end)");
    }
    r.Done();
  }

  void Add(const MenuItem& item) {
    auto& items = out_->menus.back().items;
    levels_.back().push_back(items.size());
    items.push_back(item);
  }

  void InMenuBar(const std::string& keyword, Reader& r) {
    if (keyword == "button") {
      MenuBarButton b;
      b.command = static_cast<uint16_t>(r.Number("the command id"));
      while (!r.AtEnd()) {
        const std::string option = r.Word("string or popup");
        if (option == "string") {
          b.stringId = static_cast<uint16_t>(r.Number("the string id"));
        } else if (option == "popup") {
          b.popup = static_cast<uint16_t>(r.Number("the popup's position"));
        } else {
          throw Fault("unexpected '" + option + "' (string or popup)");
        }
      }
      buttons_.push_back(b);
    } else if (keyword == "end") {
      r.Done();
      Bytes bytes;
      bytes.U16(barMenu_);
      bytes.U16(static_cast<uint16_t>(buttons_.size()));
      for (const MenuBarButton& b : buttons_) {
        bytes.U16(0xFFFE);  // no image
        bytes.U16(b.command);
        bytes.U16(0x04);                             // enabled
        bytes.U16(b.popup != 0xFFFF ? 0x88 : 0x10);  // a drop-down or an auto-sized button
        bytes.U16(b.stringId);
        bytes.U16(0);
        bytes.U16(b.popup);
      }
      out_->menuBars.push_back({barId_, bytes.b});
      block_ = Block::None;
    } else {
      throw Fault("unknown menu bar statement '" + keyword + "' (button or end)");
    }
  }

  Resources* out_;
  std::string folder_;
  std::set<std::pair<std::string, uint32_t>> dataIds_;
  Block block_ = Block::None;
  std::string what_;
  int openLine_ = 0;
  std::set<uint32_t> stringIds_, dialogIds_, menuIds_, menuBarIds_;
  uint32_t dialogId_ = 0;
  DialogSpec dialog_;
  bool sawRect_ = false;
  std::vector<std::vector<size_t>> levels_;  // the item indexes of each open menu level
  uint32_t barId_ = 0;
  uint16_t barMenu_ = 0;
  std::vector<MenuBarButton> buttons_;
};

std::string CppText(const std::u16string& s) {
  std::string out = "u\"";
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "\"";
}

std::string ByteArray(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  out << "alignas(4) const std::uint8_t " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n    ";
    out << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\n";
  return out.str();
}

}  // namespace

bool Compile(const std::string& text, const std::string& name, Resources* out, std::string* error) {
  const size_t slash = name.rfind('/');
  Compiler compiler(out, slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash));
  std::istringstream lines(text);
  std::string line;
  try {
    while (std::getline(lines, line)) {
      ++compiler.line;
      compiler.Line(line);
    }
    ++compiler.line;
    compiler.Finish();
  } catch (const Fault& fault) {
    *error = name + ":" + std::to_string(compiler.line) + ": " + fault.what();
    return false;
  }
  return true;
}

std::string EmitCpp(const Resources& r, const std::string& module, const std::string& function) {
  std::ostringstream out;
  out << "// Made by orvanto-rescomp from the module's resource text; do not edit.\n"
         "#include <cstdint>\n#include <mutex>\n\n#include \"platform/resources/resources.h\"\n\nnamespace {\n\n";
  out << "constexpr std::string_view kModule = \"" << module << "\";\n\n";
  for (const auto& d : r.dialogs) out << ByteArray("kDialog" + std::to_string(d.id), d.bytes);
  for (const auto& b : r.menuBars) out << ByteArray("kMenuBar" + std::to_string(b.id), b.bytes);
  for (size_t i = 0; i < r.data.size(); ++i) {
    if (!r.data[i].bytes.empty()) out << ByteArray("kData" + std::to_string(i), r.data[i].bytes);
  }
  for (const auto& m : r.menus) {
    out << "const plat::resources::MenuTemplateItem kMenu" << m.id << "[] = {\n";
    for (const MenuItem& item : m.items) {
      out << "    {" << item.flags << ", " << item.id << ", " << (item.hasText ? CppText(item.text) : "nullptr")
          << "},\n";
    }
    out << "};\n";
  }
  if (!r.strings.empty()) {
    out << "const plat::resources::StringEntry kStrings[] = {\n";
    for (const auto& s : r.strings) out << "    {" << s.id << ", " << CppText(s.text) << "},\n";
    out << "};\n";
  }
  out << "\n}  // namespace\n\n";
  const size_t split = function.rfind("::");
  const std::string ns = split == std::string::npos ? "" : function.substr(0, split);
  const std::string fn = split == std::string::npos ? function : function.substr(split + 2);
  if (!ns.empty()) out << "namespace " << ns << " {\n";
  out << "void " << fn << "() {\n  static std::once_flag once;\n  std::call_once(once, [] {\n";
  for (const auto& d : r.dialogs)
    out << "    plat::resources::RegisterResource(kModule, plat::resources::kTypeDialog, " << d.id << "u, kDialog"
        << d.id << ");\n";
  for (const auto& b : r.menuBars)
    out << "    plat::resources::RegisterResource(kModule, plat::resources::kTypeRcData, " << b.id << "u, kMenuBar"
        << b.id << ");\n";
  for (const auto& m : r.menus)
    out << "    plat::resources::RegisterMenuTemplate(kModule, " << m.id << "u, kMenu" << m.id << ");\n";
  if (!r.strings.empty()) out << "    plat::resources::RegisterStringTable(kModule, kStrings);\n";
  for (size_t i = 0; i < r.data.size(); ++i) {
    const auto& d = r.data[i];
    const std::string type = d.typeName.empty() ? std::to_string(d.typeNumber) + "u" : "\"" + d.typeName + "\"";
    const std::string bytes = d.bytes.empty() ? "std::span<const std::uint8_t>()"
                                              : "std::span<const std::uint8_t>(kData" + std::to_string(i) + ")";
    out << "    plat::resources::RegisterResource(kModule, " << type << ", " << d.id << "u, " << bytes << ");\n";
  }
  out << "  });\n}\n";
  if (!ns.empty()) out << "}  // namespace " << ns << "\n";
  return out.str();
}

}  // namespace rescomp
