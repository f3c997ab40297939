#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

std::vector<Song> bundledSongs() {
    return {angelsWeHaveHeardOnHigh(),
            deckTheHalls(),
            godRestYeMerryGentlemen(),
            goodKingWenceslas(),
            harkTheHeraldAngelsSing(),
            jingleBells(),
            joyToTheWorld(),
            oChristmasTree(),
            oComeAllYeFaithful(),
            silentNight(),
            theFirstNoel(),
            weThreeKings(),
            weWishYouAMerryChristmas(),
            whatChildIsThis()};
}

}  // namespace snowtone::songmaker
