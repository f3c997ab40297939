#include "platform/common/file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>

namespace snowtone::common {

int listRegularFiles(const char* folder, platform::FileNameCallback each, void* data) {
    const std::string base = *folder != '\0' ? folder : "/";
    DIR* d = opendir(base.c_str());
    if (d == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(d)) {
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // A link counts as what it points to; some file systems tell no type at all.
            struct stat target {};
            const std::string path = base + "/" + entry->d_name;
            regular = stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
        }
        if (regular) {
            each(entry->d_name, data);
        }
    }
    closedir(d);
    return 1;
}

}  // namespace snowtone::common
