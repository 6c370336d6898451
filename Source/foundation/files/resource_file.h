#pragma once
// Module resources handed to code that wants a file (the built-in skin package, text resources).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resources/resources.h"

namespace orv {

// Size in bytes of a module's resource; 0 when it is missing.
uint32_t SizeofResourceCompat(std::string_view module, plat::resources::ResName type, plat::resources::ResName id);

// Writes the resource to a new file "rsrc<n>.<extension>" in the temporary folder (the first n whose
// name is free) and returns its path. Fails when the resource is missing or empty, no extension is
// given (a leading '.' is allowed), or the file cannot be made. A write that falls short removes the
// file; one that wrote nothing leaves the empty file.
bool ExtractResourceToTempFile(std::string_view module, plat::resources::ResName id, plat::resources::ResName type,
                               std::u16string_view extension, std::u16string* path);

}  // namespace orv
