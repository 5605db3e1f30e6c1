// The reader of part and plate cutting files that the tests read every written file with: the
// input is a whole file; every part and plate it lists is read.
#include "FuzzTarget.h"
#include "../geometry/CutFileReader.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file = FuzzBytes(data, size);
    const int total = cutread::Count(file);
    FUZZ_CHECK(total >= 0);
    for (int n = 0; n <= std::min(total, 64) + 1; ++n) {
        cutread::KPart part;
        if (cutread::ReadPart(file, n, part))
            FUZZ_CHECK(n >= 1 && n <= total);
        cutread::KPlate plate;
        if (cutread::ReadPlate(file, n, plate))
            FUZZ_CHECK(n >= 1 && n <= total && plate.parts.size() <= std::max(plate.placements, 0));
    }
    return 0;
}
