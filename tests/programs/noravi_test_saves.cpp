// The program exactly as shipped, with its real editor page, except for how
// a save writes its file, chosen by NORAVI_TEST_SAVE:
//   "slow=<seconds>"  each write waits that long first (the save queue is
//                     held up, as on a slow disk), after printing
//                     "test-save: writing <path>";
//   "fail"            each write fails as if permission were denied;
//   "log"             each write, once done, prints
//                     "test-save: wrote <path> <the text as a JSON string>".
#include "app/application.h"
#include "bridge/doc_save.h"
#include "store/docio.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const char* how = std::getenv("NORAVI_TEST_SAVE");
    const std::string mode = how ? how : "";
    if (mode.rfind("slow=", 0) == 0) {
        const double seconds = std::strtod(mode.c_str() + 5, nullptr);
        setSaveWriterForTesting([seconds](std::string_view bytes, const std::string& path) {
            std::printf("test-save: writing %s\n", path.c_str());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            return DocIO::write(bytes, path);
        });
    } else if (mode == "log") {
        setSaveWriterForTesting([](std::string_view bytes, const std::string& path) {
            auto error = DocIO::write(bytes, path);
            if (!error) {
                const std::string text = nlohmann::json(std::string(bytes))
                                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                const std::string line = "test-save: wrote " + path + " " + text;
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
            return error;
        });
    } else if (mode == "fail") {
        setSaveWriterForTesting([](std::string_view, const std::string&) -> std::optional<DocIO::Error> {
            return DocIO::Error{DocIO::kCocoaErrorDomain, DocIO::kFileWriteNoPermissionError, EACCES,
                                "Permission denied"};
        });
    }
    return runNoravi(argc, argv);
}
