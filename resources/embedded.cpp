#include "resources/embedded.h"

namespace snowtone::resources {

// Made at build time from resources/art, each ended by an entry with no data.
extern const EmbeddedFile embeddedPictures[];
extern const EmbeddedFile embeddedIcons[];

namespace {

EmbeddedFile find(const EmbeddedFile* table, int resourceId) {
    for (; table->data != nullptr; ++table) {
        if (table->resourceId == resourceId) {
            return *table;
        }
    }
    return {resourceId, nullptr, 0};
}

}  // namespace

EmbeddedFile findPicture(int resourceId) {
    return find(embeddedPictures, resourceId);
}

EmbeddedFile findIcon(int resourceId) {
    return find(embeddedIcons, resourceId);
}

const char* findString(int resourceId) {
    switch (resourceId) {
        case IDS_TITLE:
            return TEXT_TITLE;
        case IDS_CLASS_NAME:
            return TEXT_CLASS_NAME;
        default:
            return nullptr;
    }
}

}  // namespace snowtone::resources
