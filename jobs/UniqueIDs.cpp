// GetUniqueID and UnGetUniqueID over CNumbersSet.
#include "jobs/UniqueIDs.h"
#include "jobs/NumbersSet.h"

int GetUniqueID(UNIQUE_ID kind, bool increment)
{
    // The failure text is dropped here; the other overload keeps it.
    QString reason;
    return GetUniqueID(kind, increment, reason);
}

int GetUniqueID(UNIQUE_ID kind, bool increment, QString& reason)
{
    CNumbersSet numbers;
    try {
        return CNumbersSet::DrawID(*numbers.Database(), kind, increment);
    } catch (const CDbException& e) {
        // A CDbException becomes -1 with its text; success leaves reason as it was, so test the
        // id.
        reason = e.Text();
        return -1;
    }
}

void UnGetUniqueID(UNIQUE_ID kind, int id)
{
    CNumbersSet numbers;
    numbers.UnGetID(kind, id);
}
