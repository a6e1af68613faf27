// Until the output layer can open player windows, the program only says what it holds so far.
#include <cstdio>

int main() {
    std::puts("Tolvane Player: the show model, coding and base services are built;");
    std::puts("player windows, the renderer and the network node are not yet.");
    return 0;
}
