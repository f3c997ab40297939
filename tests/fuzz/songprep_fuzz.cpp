// Feeds arbitrary bytes to songprep as a MIDI file to prepare. Whatever the bytes, it must not
// crash, read out of bounds, overflow or leak; and whatever it writes, the game must load and
// play exactly as songprep's report of it says.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/game_state.h"
#include "platform/headless/headless_platform.h"
#include "song/midi_reader.h"
#include "song/song_events.h"
#include "tools/common/song_playback.h"
#include "tools/songprep/command.h"

namespace {

// A folder for the whole run: the input, the output and the report, rewritten for every input.
const std::string& folder() {
    // Kept to the very end, for the clean-up at exit.
    static const std::string* path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/snowtone-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            for (const char* name : {"/in.mid", "/out.mid", "/report.txt", "/played.txt"}) {
                std::remove((folder() + name).c_str());
            }
            rmdir(folder().c_str());
        });
        return new std::string(pattern);
    }();
    return *path;
}

// What `work` prints, into `file`; its standard error goes nowhere.
template <typename Work>
void printedInto(const std::string& file, Work work) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    const int into = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (savedOut < 0 || savedErr < 0 || into < 0 || nowhere < 0) {
        std::abort();
    }
    dup2(into, 1);
    dup2(nowhere, 2);
    close(into);
    close(nowhere);
    work();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace snowtone;
    const std::string in = folder() + "/in.mid", out = folder() + "/out.mid",
                      report = folder() + "/report.txt";
    std::remove(out.c_str());
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    int code = 0;
    printedInto(report, [&] {
        std::string program = "songprep", input = in, output = out;
        char* argv[] = {program.data(), input.data(), output.data(), nullptr};
        code = songprep::runSongprep(3, argv);
    });
    std::ifstream written(out, std::ios::binary);
    if (code != 0) {
        if (written) {
            std::abort();  // a refusal writes nothing
        }
        return 0;
    }
    const std::string text = readWhole(report);
    const size_t after = text.find("\nafter: ");
    if (!written || after == std::string::npos) {
        std::abort();
    }
    // The game loads the output and plays it as the report's "after" says: its length and its
    // sprites, in songcheck's words.
    headless::reset();
    settings = GameSettings{};
    if (loadSong(out.c_str()) != 1) {
        std::abort();
    }
    const songcheck::Playback playback =
        songcheck::play({headless::setTick, headless::tickTimer, headless::timerRunning});
    const songcheck::Sprites sprites = songcheck::countSprites(playback);
    const std::string played = folder() + "/played.txt";
    printedInto(played, [&] {
        songcheck::printPlayLength(playback, sprites);
        songcheck::printDrops(sprites);
    });
    const std::string expected = readWhole(played);
    if (text.find(expected, after) == std::string::npos) {
        std::fprintf(stderr, "the report says otherwise than the game plays:\n%s\nthe game:\n%s\n",
                     text.substr(after).c_str(), expected.c_str());
        std::abort();
    }
    songEvents.clear();
    return 0;
}
