// The seam's folder listing on a POSIX system.
#include "platform/common/file_list.h"

namespace snowtone::platform {

int listFiles(const char* folder, FileNameCallback each, void* data) {
    return common::listRegularFiles(folder, each, data);
}

}  // namespace snowtone::platform
