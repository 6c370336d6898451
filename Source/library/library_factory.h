#pragma once
// The core factory the program uses: the real library database beside the stand-ins of the neighbours
// that are not built yet.
#include <memory>

#include "core/core_factory.h"

namespace orv {

std::unique_ptr<CoreFactory> MakeCoreFactoryWithLibrary();

// The libraries made from now on in this process only read their file (LibraryDatabase::SetReadOnly).
void OpenLibrariesReadOnly();
// The libraries made from now on in this process are empty ones in memory (LibraryDatabase::SetPrivate).
void OpenLibrariesPrivate();

}  // namespace orv
