#pragma once
// A small pull tokenizer for HTML: tags, attributes, text runs, comments, CDATA sections, XML
// declarations and entity declarations. It never fails hard: bad markup gives an error token (-1)
// and scanning goes on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace orv {

class HtmlTagScanner {
 public:
  // The character of an entity name, 0 when it has none.
  using EntityResolver = std::function<char16_t(const char* name, size_t length)>;
  static constexpr size_t kValueUnits = 1024;
  static constexpr size_t kNameBytes = 128;

  HtmlTagScanner(std::u16string_view text, EntityResolver resolver);
  // -1 error, 0 end, 1 start tag, 2 end tag or "/>", 3 attribute, 4 text, 5 blanks, 6 data, 7/8
  // comment start/end, 9/10 CDATA start/end, 11/12 "<?xml" / "?>", 13/14 "<!ENTITY" start/end.
  int32_t Next();
  const char16_t* GetText();
  const char* GetTagName();
  const char* GetAttributeName();

 private:
  enum class State { Text, Tag, Attributes, Comment, Cdata, Entity };
  char16_t ReadChar();
  bool ReadEntity(char16_t terminator);
  void AddValue(char16_t c);
  static void AddName(std::array<char, kNameBytes>& name, size_t& length, char16_t c);
  int32_t ScanText();
  int32_t ScanTag();
  int32_t ScanAttributes();
  int32_t ScanData(std::u16string_view marker, int32_t endToken);
  int32_t Open(State state, int32_t token);

  std::u16string_view text_;
  size_t at_ = 0;
  EntityResolver resolver_;
  State state_ = State::Text;
  std::array<char16_t, kValueUnits> value_{};
  size_t valueLength_ = 0;
  std::array<char, kNameBytes> tagName_{};
  size_t tagLength_ = 0;
  std::array<char, kNameBytes> attributeName_{};
  size_t attributeLength_ = 0;
  char16_t pushed_ = 0;
  uint16_t tail_ = 0;
};

}  // namespace orv
