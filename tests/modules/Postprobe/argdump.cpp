// argdump: writes its arguments one a line, to the file named by ARGDUMP_FILE or else to
// standard output. The post-processing tests see through it what a program step received.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* name = std::getenv("ARGDUMP_FILE");
    std::FILE* out = name && *name ? std::fopen(name, "w") : stdout;
    if (!out)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    if (out != stdout)
        std::fclose(out);
    return 0;
}
