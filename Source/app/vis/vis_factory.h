#pragma once
// The core factory that makes the real visualization panel and leaves the rest to `others`.
#include <memory>

#include "core/core_factory.h"

namespace orv {

std::unique_ptr<CoreFactory> WithVisPanel(std::unique_ptr<CoreFactory> others);

}  // namespace orv
