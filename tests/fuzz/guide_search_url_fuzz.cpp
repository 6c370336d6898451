// links: gen_suite_code
// A guide URL from a fetched document and a search text typed by the user (UTF-16, split at the first 0
// unit): the prompt is read from the lines after the address, the text goes only into the address and
// never brings a line break into it, and the lines after the address stay as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gen_suite/web_guide.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string all(size / 2, u'\0');
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::size_t split = all.find(u'\0');
  const std::u16string url = all.substr(0, split);
  const std::u16string text = split == std::u16string::npos ? std::u16string() : all.substr(split + 1);

  const std::optional<std::u16string> prompt = gen_suite::SearchPrompt(url);
  const std::u16string out = gen_suite::SubstituteSearchText(url, text);
  if (gen_suite::SearchPrompt(out) != prompt) __builtin_trap();
  const std::size_t lines = url.find(u"\r\n");
  const std::u16string tail = lines == std::u16string::npos ? std::u16string() : url.substr(lines);
  if (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail) != 0) __builtin_trap();
  const std::u16string address = out.substr(0, out.size() - tail.size());
  if (address.find(u"\r\n") != std::u16string::npos) __builtin_trap();
  return 0;
}
