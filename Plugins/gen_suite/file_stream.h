#pragma once
// Streams over a file descriptor the stream takes over and closes with its last reference: the whole
// file, read and write (FileStream), or a read-only window of it (FileWindowStream, a picture inside a
// media file). Positions are 64-bit; the window's position is reported from its start.
#include <cstdint>
#include <string_view>
#include <vector>

#include "pluginapi/file_stream.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

// Moves the file pointer to the window's start. On failure the caller still owns fd.
orv::HRESULT CreateFileWindowStream(int fd, std::uint64_t offset, std::uint64_t size, orv::Stream** out);
// E_INVALIDARG for the invalid descriptor -1; on failure the caller still owns fd.
orv::HRESULT CreateFileStream(int fd, orv::Stream** out);

// A read-only stream over bytes of its own, with one reference.
orv::HRESULT CreateBytesStream(std::vector<std::uint8_t> bytes, orv::Stream** out);

// A descriptor for reading an existing file (not a folder), or -1.
int OpenFileForReading(std::u16string_view path);
void CloseFileDescriptor(int fd);
// A FileStream reading an existing file, or E_FAIL.
orv::HRESULT OpenFileStream(std::u16string_view path, orv::Stream** out);

}  // namespace gen_suite
