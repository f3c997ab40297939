// The bundled songs: public-domain Christmas melodies with our own arrangements.
#pragma once

#include <vector>

#include "tools/songmaker/song.h"

namespace snowtone::songmaker {

Song angelsWeHaveHeardOnHigh();
Song awayInAManger();
Song deckTheHalls();
Song godRestYeMerryGentlemen();
Song goodKingWenceslas();
Song harkTheHeraldAngelsSing();
Song jingleBells();
Song joyToTheWorld();
Song oChristmasTree();
Song oComeAllYeFaithful();
Song oLittleTownOfBethlehem();
Song silentNight();
Song theFirstNoel();
Song theHollyAndTheIvy();
Song weThreeKings();
Song weWishYouAMerryChristmas();
Song whatChildIsThis();

// Every bundled song, in the order of their file names.
std::vector<Song> bundledSongs();

}  // namespace snowtone::songmaker
