#pragma once
// The debug output: messages go to standard error when ORVANTO_DEBUG is set, otherwise they are
// appended to orvanto.log in the data folder (kept near 1 MB: a full log moves to orvanto.log.1).
// Credentials in URLs never reach either place.
#include <string>
#include <string_view>

namespace plat::debug {

void OutputDebugString(std::u16string_view message);
void OutputDebugString(std::string_view utf8);
// printf-style; the formatted text goes through OutputDebugString.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the password of every scheme://user:password@host in text with "***".
std::string RedactCredentials(std::string_view text);

// From now on messages go to standard error when ORVANTO_DEBUG is set and nowhere otherwise: for a
// process that leaves the data folder as it was.
void WriteNoLogFile();

// The log's size limit in bytes; for tests. 0 restores the default.
void SetLogLimit(size_t bytes);

}  // namespace plat::debug
