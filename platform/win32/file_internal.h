#pragma once
// Inside the Windows back end only: between the library's file descriptors and the system's handles.
#include "platform/win32/system_headers.h"

#include "platform/file.h"

namespace kivo::platform {

// The errno value that stands for a system error code.
int errno_of_system_error(unsigned long error);
// The system's handle behind a descriptor; INVALID_HANDLE_VALUE for NO_FILE or a closed one.
HANDLE system_handle(FileHandle file);
// A descriptor that owns the handle (closed with it); NO_FILE, and the handle closed, on failure.
FileHandle file_handle_of(HANDLE handle, int flags);

}  // namespace kivo::platform
