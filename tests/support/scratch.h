// What tests that touch real files share: a private temporary folder, whole-file reads, and a
// program run as its users run it, with its output caught.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace snowtone::testing {

// The whole content of a file; empty when it cannot be read.
inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of this test's own, removed with everything in it at the end. path() is empty if it
// could not be made.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "snowtone-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

    // Writes `bytes` into the file `name` of this folder; returns its full path.
    std::string write(const std::string& name, std::string_view bytes) const {
        std::string full = path_ + "/" + name;
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return full;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        return write(name,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

  private:
    std::string path_;
};

struct ProgramRun {
    int code;  // the exit code, or -1 if the program did not exit by itself
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (each passed as one word, whatever it holds), its standard
// output and error caught in files of `scratch`.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const TempDir& scratch) {
    auto quoted = [](const std::string& word) {
        std::string q = "'";
        for (char c : word) {
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return q + "'";
    };
    const std::string out = scratch.path() + "/program.out";
    const std::string err = scratch.path() + "/program.err";
    std::string command = quoted(program);
    for (const std::string& word : arguments) {
        command += " " + quoted(word);
    }
    command += " >" + quoted(out) + " 2>" + quoted(err);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWhole(out), readWhole(err)};
}

}  // namespace snowtone::testing
