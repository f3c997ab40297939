#include "tools/songmaker/tunes/tunes.h"

namespace snowtone::songmaker {

std::vector<Song> bundledSongs() {
    return {
        deckTheHalls(), goodKingWenceslas(),       jingleBells(), joyToTheWorld(), oChristmasTree(),
        theFirstNoel(), weWishYouAMerryChristmas()};
}

}  // namespace snowtone::songmaker
