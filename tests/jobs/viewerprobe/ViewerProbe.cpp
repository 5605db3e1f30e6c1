// A stand-in for the viewer module: each call is appended as one line to the file that
// KESTRIN_VIEWER_PROBE_LOG names.
#include <cstdio>
#include <cstdlib>

namespace {
void Log(const char* what, const char* text, int id = 0)
{
    const char* path = std::getenv("KESTRIN_VIEWER_PROBE_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %d %s\n", what, id, text ? text : "");
        std::fclose(f);
    }
}
} // namespace

extern "C" __attribute__((visibility("default"))) void SetMaterial(int id, const char* utf8Name) { Log("SetMaterial", utf8Name, id); }
extern "C" __attribute__((visibility("default"))) void ViewJob(const char* utf8Path) { Log("ViewJob", utf8Path); }
extern "C" __attribute__((visibility("default"))) void Close() { Log("Close", nullptr); }
