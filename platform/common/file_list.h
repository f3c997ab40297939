// The names of the regular files in a folder, read the POSIX way; what listFiles gives on every
// backend but Windows.
#pragma once

#include "platform/platform.h"

namespace snowtone::common {

// Calls `each(name, data)` for every regular file in `folder` (an empty text: the root), a link
// counting as what it points to, in the order the system keeps them. 0 when the folder cannot be
// read.
int listRegularFiles(const char* folder, platform::FileNameCallback each, void* data);

}  // namespace snowtone::common
