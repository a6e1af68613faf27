// Until the output layer can open player windows, the program only says what it holds so far.
#include <cstdio>

int main() {
    std::puts("Tolvane Player");
    std::puts("Built so far: the show model and its records, player-state records and stores,");
    std::puts("the control wire codec, the image renderer, the video engine and the media");
    std::puts("container. Player windows, the network node and the panels come next;");
    std::puts("until then there is nothing to play on screen.");
    return 0;
}
