#include "song/song_timer.h"

#include <mutex>

#include "app/game_state.h"
#include "platform/platform.h"
#include "playfield/frame.h"
#include "playfield/sprite_list.h"
#include "song/song_events.h"

namespace snowtone {
namespace {

// The id of the last timer started, which teardown stops; it outlives the song it played.
uint32_t songTimerId = 0;

// The runtime library's generator, seeded afresh before each draw, so that a draw depends only on
// the system time it was seeded with.
int seededDraw(uint32_t seed) {
    uint32_t next = seed * 214013u + 2531011u;
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

void spawnSprite(uint8_t note) {
    float x = static_cast<float>(noteToLane(note));
    int draw = seededDraw(platform::systemTimeMs());
    SpriteList& list = (draw & 1) ? elves : presents;
    {
        std::lock_guard<std::mutex> hold(spriteLock);
        list.add(x, static_cast<float>(SPAWN_Y), SPRITE_SIZE, SPRITE_SIZE, 0.0f,
                 static_cast<float>(FALL_SPEED));
    }
    wantFrame();
}

// Gives back what a start took.
void releaseStart() {
    if (state.midiOut != nullptr) {
        platform::midiClose(state.midiOut);
        state.midiOut = nullptr;
    }
}

void stopAtSongEnd(uint32_t timerId) {
    int stopped = platform::timerStopFromCallback(timerId);
    int closed = platform::midiClose(state.midiOut);
    state.midiOut = nullptr;
    if (!stopped || !closed) {
        showErrorBox("Could not close Midi out.");
    }
    platform::postGameNotify(state.mainWindow, NOTIFY_SONG_END);
}

}  // namespace

int startSongTimer() {
    state.songClock.store(0);
    state.midiOut = nullptr;
    int opened = platform::midiOpen(&state.midiOut);
    if (!opened) {
        state.midiOut = nullptr;
    }
    if (!opened) {
        releaseStart();
        showErrorBox("Unable to start midi timer.");
        return 0;
    }
    // Set before the first tick can come, which may be on another thread at once.
    state.songPlaying.store(1);
    uint32_t timerId = 0;
    int started = platform::timerStart(settings.timerPeriodMs, onSongTimer, &timerId);
    songTimerId = started ? timerId : 0;
    if (!started) {
        // Without ticks the song would neither play nor end.
        state.songPlaying.store(0);
        releaseStart();
        showErrorBox("Unable to start midi timer.");
        return 0;
    }
    return 1;
}

void onSongTimer(uint32_t timerId) {
    uint32_t now = platform::tickCount();
    uint32_t advance = settings.ticksPerPeriod;
    // A budget for this tick's sends and spawns; what is due beyond it waits for the next tick.
    uint32_t deadline = now + advance / 2 + 1;

    if (state.songPlaying.load() == 0) {
        stopAtSongEnd(timerId);
        return;
    }
    if (state.paused.load() != 0) {
        return;
    }
    int32_t clock = static_cast<int32_t>(static_cast<uint32_t>(state.songClock.load()) + advance);
    state.songClock.store(clock);

    for (;;) {
        SongEvent* event = songEvents.cursor;
        if (event == nullptr) {
            state.songPlaying.store(0);
            return;
        }
        if (event->time >= clock || platform::tickCount() >= deadline) {
            return;
        }
        if (event->message[0] == TEMPO_STATUS) {
            // Counts from the next tick on: this tick's advance and deadline are already taken.
            settings.ticksPerPeriod = event->message[2];
        } else if (event->melody == 0) {
            platform::midiSend(state.midiOut, packMessage(event->message));
        } else {
            if (settings.muteMelody == 0) {
                platform::midiSend(state.midiOut, packMessage(event->message));
            }
            if (event->message[2] != 0) {
                spawnSprite(event->message[1]);
            }
        }
        songEvents.cursor = event->next;
        if (songEvents.cursor == nullptr) {
            state.songPlaying.store(0);
            return;
        }
    }
}

void stopSongTimerForTeardown() {
    platform::timerStopAndWait(songTimerId);
    state.songPlaying.store(0);
    // The output is open exactly while a started song has not reached its final stop.
    if (state.midiOut != nullptr) {
        releaseStart();
    }
}

}  // namespace snowtone
