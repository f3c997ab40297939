// The bundled songs: public-domain Christmas melodies with our own arrangements.
#pragma once

#include <vector>

#include "tools/songmaker/song.h"

namespace snowtone::songmaker {

Song deckTheHalls();
Song goodKingWenceslas();
Song jingleBells();
Song joyToTheWorld();
Song oChristmasTree();
Song theFirstNoel();
Song weWishYouAMerryChristmas();

// Every bundled song, in the order of their file names.
std::vector<Song> bundledSongs();

}  // namespace snowtone::songmaker
