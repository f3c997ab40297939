// How a song's melody channel is written for the game: above the pitch that is sung, and ahead
// of the band.
#pragma once

namespace snowtone::songmaker {

// The game shows melody note n over the keyboard key of note n - 2, so the tune is written this
// many semitones above what is sung; singing what the keyboard shows is then in tune with the
// band.
constexpr int MELODY_OFFSET = 2;

// A melody note drops its sprite when it is played, and the sprite is caught only later, in the
// catch band, so the note has to come this long before the beat on which it is sung; then a
// player who sings with the band catches it.
//
// The sprite starts at y = -64 and falls at 150 px/s. The catch band runs from 160 to 64 px above
// the bottom of the 440 px field (y 280 to 376), so the sprite is in it from 2293 to 2933 ms after
// its note and passes the band's middle (y 328) at 392 / 150 s = 2613 ms. A sung note reaches the
// sack later than it is sung. First the reading: each time a capture buffer of 512 samples
// (64 ms at 8000 Hz) comes back, the game reads the newest 1,024 samples, and hears a new note
// once it fills half of them, 64 ms after it began; the buffer that brings that comes back within
// one more buffer, so the sack starts to move at most 128 ms after the note (the real game: a
// median of about 125 ms, the window's draw included). Then the glide, which moves the sack an
// eighth of the remaining way every sixtieth of a second and so needs about 200 ms to bring a
// step of two lanes (the tunes' commonest) within the 16 px catch reach. The sack then arrives as
// the sprite passes the band's middle, with about a third of a second to spare either way.
// Rounded down to the game's 25 ms tick, so that the lead is a whole number of ticks at every
// tempo.
constexpr int MELODY_LEAD_MS = (2613 - 128 - 200) / 25 * 25;  // 2275

}  // namespace snowtone::songmaker
