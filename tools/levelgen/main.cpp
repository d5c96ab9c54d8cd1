// kestrun-levelgen: writes an SVG level from a recipe (see LevelGenerator.h for the recipe keys).
//   kestrun-levelgen assets/maps/recipes/countryside.txt -o assets/maps/endless/countryside.svg
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "LevelGenerator.h"

namespace {

const char* kUsage =
    "usage: kestrun-levelgen RECIPE [-o OUT.svg]\n"
    "Writes the level the recipe describes (to standard output without -o).\n"
    "Exit status: 0 done, 1 the level cannot be built or written, 2 bad usage or recipe.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string recipePath, outPath;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "-o") {
            if (i + 1 >= argc) {
                std::cerr << "kestrun-levelgen: -o needs a file\n" << kUsage;
                return 2;
            }
            outPath = argv[++i];
        } else if (recipePath.empty() && !a.empty() && a[0] != '-') {
            recipePath = a;
        } else {
            std::cerr << "kestrun-levelgen: unexpected argument '" << a << "'\n" << kUsage;
            return 2;
        }
    }
    if (recipePath.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream in(recipePath, std::ios::binary);
    if (!in) {
        std::cerr << "kestrun-levelgen: cannot read " << recipePath << "\n";
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    levelgen::Recipe recipe;
    std::string error;
    if (!levelgen::parseRecipe(ss.str(), &recipe, &error)) {
        std::cerr << "kestrun-levelgen: " << recipePath << ": " << error << "\n";
        return 2;
    }
    std::vector<levelgen::Knot> knots = levelgen::buildKnots(recipe, &error);
    if (knots.empty()) {
        std::cerr << "kestrun-levelgen: " << recipePath << ": " << error << "\n";
        return 1;
    }
    std::string svg = levelgen::writeSvg(recipe, knots);
    if (outPath.empty()) {
        std::cout << svg;
        return std::cout ? 0 : 1;
    }
    std::string tmp = outPath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << svg;
        if (!out) {
            std::cerr << "kestrun-levelgen: cannot write " << outPath << "\n";
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), outPath.c_str()) != 0) {
        std::cerr << "kestrun-levelgen: cannot write " << outPath << "\n";
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
