// GetUniqueID and UnGetUniqueID over CNumbersSet.
#include "jobs/UniqueIDs.h"
#include "jobs/NumbersSet.h"

int GetUniqueID(UNIQUE_ID kind, bool increment)
{
    CNumbersSet numbers;
    return numbers.GetNextID(kind, increment);
}

void UnGetUniqueID(UNIQUE_ID kind, int id)
{
    CNumbersSet numbers;
    numbers.UnGetID(kind, id);
}
