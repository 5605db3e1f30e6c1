// Label definitions from outside: set up, counted and drawn by the label engine.
#include "PrintJobFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    printfuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return printfuzz::Run(data, size);
}
