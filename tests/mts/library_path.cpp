// The MTS-ESP library's path in a test build of the plug-in: the stand-in master, or a file
// that does not exist. Linked in place of effect/mts_esp_path.cpp, which the shipped plug-in
// links; nothing at run time chooses between them.
#include "effect/mts_esp_client.h"

namespace korvelin::mts {

#if defined(_WIN32)
std::wstring libraryPath() {
    const char* path = KORVELIN_MTS_TEST_LIBRARY;
    return std::wstring(path, path + std::char_traits<char>::length(path));
}
#else
std::string libraryPath() { return KORVELIN_MTS_TEST_LIBRARY; }
#endif

}  // namespace korvelin::mts
