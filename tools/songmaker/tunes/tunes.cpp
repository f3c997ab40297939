/*
 * Collects the bundled tunes into one list by calling each tune's builder in turn; nothing sorts
 * the result, so a new tune has to be added here at its alphabetical place.
 */
#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

std::vector<Song> bundledSongs() {
    return {angelsWeHaveHeardOnHigh(),
            awayInAManger(),
            deckTheHalls(),
            godRestYeMerryGentlemen(),
            goodKingWenceslas(),
            harkTheHeraldAngelsSing(),
            jingleBells(),
            joyToTheWorld(),
            oChristmasTree(),
            oComeAllYeFaithful(),
            oLittleTownOfBethlehem(),
            silentNight(),
            theFirstNoel(),
            theHollyAndTheIvy(),
            weThreeKings(),
            weWishYouAMerryChristmas(),
            whatChildIsThis()};
}

}  // namespace snowtone::songmaker
