// noravi: a writing application for Markdown documents.
#include "app/application.h"

int main(int argc, char** argv) {
    return runNoravi(argc, argv);
}
