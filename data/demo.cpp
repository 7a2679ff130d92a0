// Writes the demo movie that `make run` plays. It grows with the player: for now a stage with a few
// definitions over several frames.

#include <cstdio>
#include <vector>

#include "tools/moviekit/movie_builder.h"

int main(int argc, char** argv) {
    using namespace brainmark;
    if (argc != 2) {
        std::fprintf(stderr, "usage: brainmark-make-demo OUTPUT\n");
        return 1;
    }
    MovieBuilder demo;
    demo.version = 5;
    demo.frame = Rect{0, 550 * 20, 0, 400 * 20};
    demo.rate = 24 << 8;
    const Rect box{-400, 400, -400, 400};
    demo.defineShape(32, 1, box).exportNames({{1, "box"}});
    for (int frame = 0; frame < 24; ++frame) demo.showFrame();
    std::vector<uint8_t> bytes = demo.build();

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "brainmark-make-demo: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
