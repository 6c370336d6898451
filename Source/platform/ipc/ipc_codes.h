#pragma once
// The named objects answer with the same wait results and error numbers as the in-process ones.
#include "platform/base/errors.h"
#include "platform/sync/waitable.h"

namespace plat::ipc {

using plat::sync::INFINITE;
using plat::sync::WAIT_FAILED;
using plat::sync::WAIT_OBJECT_0;
using plat::sync::WAIT_TIMEOUT;

using plat::ERROR_ACCESS_DENIED;
using plat::ERROR_ALREADY_EXISTS;
using plat::ERROR_FILE_NOT_FOUND;
using plat::ERROR_INSUFFICIENT_BUFFER;
using plat::ERROR_INVALID_HANDLE;
using plat::ERROR_INVALID_NAME;
using plat::ERROR_INVALID_PARAMETER;
using plat::ERROR_NOT_SUPPORTED;
using plat::ERROR_OUTOFMEMORY;
using plat::ERROR_SUCCESS;
using plat::ERROR_TIMEOUT;

}  // namespace plat::ipc
