// Feeds arbitrary bytes to the song reader as a song file. Whatever the bytes, loading must not
// read out of bounds, overflow or leak, and a loaded list must be well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "song/midi_reader.h"
#include "song/song_events.h"

namespace {

// One file for the whole run, rewritten for every input.
const std::string& songFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/snowtone-fuzz-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        close(fd);
        std::atexit([] { std::remove(songFile().c_str()); });
        return pattern;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = songFile();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::abort();
    }
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    using namespace snowtone;
    if (loadSong(path.c_str()) == 1) {
        // From the second node on, times never go back; the tail ends the list.
        const SongEvent* last = nullptr;
        for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
            if (last != nullptr && last != songEvents.head && e->time < last->time) {
                std::abort();
            }
            uint8_t status = e->message[0];
            if (!(status >= 0x80 && status <= 0xEF) && status != TEMPO_STATUS) {
                std::abort();
            }
            last = e;
        }
        if (last != songEvents.tail || songEvents.cursor != songEvents.head) {
            std::abort();
        }
    }
    songEvents.clear();
    return 0;
}
