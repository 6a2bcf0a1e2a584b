// velkaro-render: composes a figure from image files without the GUI.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "velkaro-render: not built yet\n");
    return 2;
}
