#include <cstdio>

int main() {
    std::puts("noravi");
    return 0;
}
