// Until the output layer can open player windows, the program only says what it holds so far.
#include <cstdio>

int main() {
    std::puts("Tolvane Player");
    std::puts("Built so far: the show model and its records, player-state records and stores,");
    std::puts("the control wire codec, the image renderer, the video engine, the media");
    std::puts("container, the layer and composition frame sources, display modes and");
    std::puts("brightness, and the control-protocol node. The playback manager, player windows,");
    std::puts("the playback server and the panels come next; until then there is nothing to");
    std::puts("play on screen.");
    return 0;
}
