// noravi's swap tool: `swap FRESH TARGET ASIDE` puts the program folder FRESH
// in the place of the program folder TARGET (replaceProgramFolder() in
// update/swap.h). Exits 0 when it did, 1 when TARGET is as it was (also when
// it holds something its list of files does not name). The install script
// runs it once the program has exited.
#include "update/swap.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    return update::replaceProgramFolder(argv[1], argv[2], argv[3]) == update::Swap::done ? 0 : 1;
}
