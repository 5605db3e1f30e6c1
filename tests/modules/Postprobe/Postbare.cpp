// A post-processing module with Process only, which fails without a reason.
#include "geometry/PostProcess.h"

extern "C" __attribute__((visibility("default"))) int Process(int, PROCESS_INFO*, const QString*)
{
    return 0;
}
