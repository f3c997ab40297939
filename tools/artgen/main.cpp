// snowtone_artgen MANIFEST OUTPUT_DIR
//
// Turns the text art named by the manifest into the game's BMP pictures and ICO icon groups,
// writes a PNG contact sheet of all of them, the first icon group's true-colour images as PNG
// files (icon_SIZE.png) and a C++ source that carries the same files inside
// the program. The manifest, one entry a line ('#' starts a comment):
//
//   bitmap RESOURCE OUTPUT SOURCE BITS
//   icon RESOURCE OUTPUT
//   image SOURCE BITS [recolour CHARACTER RED GREEN BLUE]   (the icon's images, in order)
//
// Sources are read from the manifest's folder. Every output is written on every run, so that the
// build sees each of them newer than the sources it came from.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/artgen/art_source.h"
#include "tools/artgen/contact_sheet.h"
#include "tools/artgen/encoders.h"

namespace snowtone::artgen {
namespace {

struct Output {
    std::string resource;  // the macro of its number
    std::string file;
    Bytes bytes;
};

int readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return 1;
}

int writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "snowtone_artgen: cannot write " << path << "\n";
        return 0;
    }
    return 1;
}

int writeFile(const std::string& path, const Bytes& bytes) {
    return writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A variable name for the generated source: "app_small.ico" becomes "app_small_ico".
std::string symbol(const std::string& file) {
    std::string s;
    for (char c : file) {
        s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return s;
}

std::string embeddedSource(const std::vector<Output>& pictures, const std::vector<Output>& icons) {
    std::ostringstream o;
    o << "// Made by snowtone_artgen from resources/art: the pictures and icons that the program\n"
         "// carries inside itself. Do not edit.\n"
         "#include \"app/resource_ids.h\"\n"
         "#include \"resources/embedded.h\"\n\n"
         "namespace snowtone::resources {\n\nnamespace {\n";
    for (const auto* group : {&pictures, &icons}) {
        for (const Output& out : *group) {
            o << "\nconst unsigned char " << symbol(out.file) << "[" << out.bytes.size() << "] = {";
            for (size_t i = 0; i < out.bytes.size(); ++i) {
                o << (i % 16 == 0 ? "\n   " : "") << " " << static_cast<int>(out.bytes[i]) << ",";
            }
            o << "\n};\n";
        }
    }
    o << "\n}  // namespace\n";
    auto table = [&](const char* name, const std::vector<Output>& list) {
        o << "\nextern const EmbeddedFile " << name << "[] = {\n";
        for (const Output& out : list) {
            o << "    {" << out.resource << ", " << symbol(out.file) << ", sizeof "
              << symbol(out.file) << "},\n";
        }
        o << "    {0, nullptr, 0},\n};\n";
    };
    table("embeddedPictures", pictures);
    table("embeddedIcons", icons);
    o << "\n}  // namespace snowtone::resources\n";
    return o.str();
}

int run(const std::string& manifestPath, const std::string& outDir) {
    std::string manifest;
    if (!readFile(manifestPath, manifest)) {
        std::cerr << "snowtone_artgen: cannot read " << manifestPath << "\n";
        return 0;
    }
    std::string srcDir = ".";
    if (size_t slash = manifestPath.find_last_of('/'); slash != std::string::npos) {
        srcDir = manifestPath.substr(0, slash);
    }
    std::map<std::string, ArtImage> sources;
    auto source = [&](const std::string& name, ArtImage& art) {
        if (auto it = sources.find(name); it != sources.end()) {
            art = it->second;
            return 1;
        }
        std::string text, error;
        if (!readFile(srcDir + "/" + name, text)) {
            std::cerr << srcDir << "/" << name << ": cannot read\n";
            return 0;
        }
        if (!parseArt(text, art, error)) {
            std::cerr << srcDir << "/" << name << ": " << error << "\n";
            return 0;
        }
        sources[name] = art;
        return 1;
    };

    std::vector<Output> pictures, icons;
    std::vector<SheetPicture> sheetPictures;
    std::vector<SheetIcon> sheetIcons;
    std::vector<std::vector<IconImage>> iconImages;
    std::istringstream lines(manifest);
    std::string line;
    for (int lineNo = 1; std::getline(lines, line); ++lineNo) {
        std::istringstream in(line.substr(0, line.find('#')));
        std::string kind;
        if (!(in >> kind)) {
            continue;
        }
        auto bad = [&](const std::string& what) {
            std::cerr << manifestPath << ":" << lineNo << ": " << what << "\n";
            return 0;
        };
        if (kind == "bitmap") {
            Output out;
            std::string src;
            int bits = 0;
            if (!(in >> out.resource >> out.file >> src >> bits)) {
                return bad("bitmap RESOURCE OUTPUT SOURCE BITS");
            }
            ArtImage art;
            std::string error;
            if (!source(src, art)) {
                return 0;
            }
            if (!encodeBmp(art, bits, out.bytes, error)) {
                return bad(src + ": " + error);
            }
            sheetPictures.push_back({out.resource + " " + std::to_string(art.width) + "x" +
                                         std::to_string(art.height) + " " + std::to_string(bits) +
                                         " bit",
                                     art});
            pictures.push_back(std::move(out));
        } else if (kind == "icon") {
            Output out;
            if (!(in >> out.resource >> out.file)) {
                return bad("icon RESOURCE OUTPUT");
            }
            icons.push_back(std::move(out));
            iconImages.emplace_back();
        } else if (kind == "image") {
            if (icons.empty()) {
                return bad("an image belongs to an icon");
            }
            IconImage im;
            std::string src, word;
            if (!(in >> src >> im.bitsPerPixel)) {
                return bad("image SOURCE BITS [recolour CHARACTER RED GREEN BLUE]");
            }
            if (!source(src, im.art)) {
                return 0;
            }
            if (in >> word) {
                char key = 0;
                int r = -1, g = -1, b = -1;
                if (word != "recolour" || !(in >> key >> r >> g >> b) || r < 0 || r > 255 ||
                    g < 0 || g > 255 || b < 0 || b > 255) {
                    return bad("recolour CHARACTER RED GREEN BLUE");
                }
                Colour c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                         255};
                if (!recolour(im.art, key, c)) {
                    return bad(src + " has no colour '" + std::string(1, key) + "'");
                }
            }
            iconImages.back().push_back(std::move(im));
        } else {
            return bad("unknown entry '" + kind + "'");
        }
    }
    for (size_t i = 0; i < icons.size(); ++i) {
        std::string error;
        if (!encodeIco(iconImages[i], icons[i].bytes, error)) {
            std::cerr << manifestPath << ": " << icons[i].file << ": " << error << "\n";
            return 0;
        }
        sheetIcons.push_back({icons[i].resource, iconImages[i]});
    }

    for (const auto* group : {&pictures, &icons}) {
        for (const Output& out : *group) {
            if (!writeFile(outDir + "/" + out.file, out.bytes)) {
                return 0;
            }
        }
    }
    // The true-colour images of the first icon group, for a desktop's menu: icon_48.png and so on.
    for (const IconImage& im : iconImages.empty() ? std::vector<IconImage>{} : iconImages[0]) {
        if (im.bitsPerPixel == 32 &&
            !writeFile(outDir + "/icon_" + std::to_string(im.art.width) + ".png",
                       encodePngWithAlpha(im.art))) {
            return 0;
        }
    }
    return writeFile(outDir + "/contact_sheet.png",
                     encodePng(drawContactSheet(sheetPictures, sheetIcons))) &&
           writeFile(outDir + "/embedded_data.cpp", embeddedSource(pictures, icons));
}

}  // namespace
}  // namespace snowtone::artgen

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: snowtone_artgen MANIFEST OUTPUT_DIR\n");
        return 2;
    }
    return snowtone::artgen::run(argv[1], argv[2]) ? 0 : 1;
}
