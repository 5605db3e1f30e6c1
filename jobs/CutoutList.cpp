// The cutout list of the row being edited.
#include "jobs/CutoutList.h"

void CCutoutList::SetText(const QString& text, long rowID)
{
    m_sText = text;
    m_nRowID = rowID;
    m_bModified = false;
}

void CCutoutList::Edit(const QString& text)
{
    if (text == m_sText)
        return;
    m_sText = text;
    m_bModified = true;
}
