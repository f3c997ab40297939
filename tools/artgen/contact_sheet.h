// One PNG that shows every picture and icon image enlarged, and the pictures together as the
// game draws them, so that a person can judge the art without running the game.
#pragma once

#include <string>
#include <vector>

#include "tools/artgen/encoders.h"

namespace snowtone::artgen {

struct SheetPicture {
    std::string label;
    ArtImage art;
};

struct SheetIcon {
    std::string label;
    std::vector<IconImage> images;
};

// Pictures whose labels begin with IDB_ELF, IDB_PRESENT, IDB_SACK and IDB_KEYBOARD also make up
// the field preview at the bottom.
RgbImage drawContactSheet(const std::vector<SheetPicture>& pictures,
                          const std::vector<SheetIcon>& icons);

}  // namespace snowtone::artgen
