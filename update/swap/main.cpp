// noravi's swap tool: `swap FRESH TARGET ASIDE` puts the folder FRESH in the
// place of TARGET (update/swap.h). Exits 0 when it did, 1 when TARGET is as it
// was. The install script runs it once the program has exited.
#include "update/swap.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    return update::replaceFolder(argv[1], argv[2], argv[3]) ? 0 : 1;
}
