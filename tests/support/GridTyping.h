// A text typed into a cell of a headless grid as the grid widget's editor types it: the edit
// starts, each character is vetted, the edit ends with a move. False when a character or the
// end was refused (a refused character cancels the edit).
#pragma once
#include "platform/GridCore.h"
#include <QString>

inline bool TypeIntoGrid(CGridCore* grid, int col, long row, const QString& text,
                         CGridCore::EditMove move = CGridCore::MoveRight)
{
    if (!grid->StartEdit(col, row))
        return false;
    for (QChar c : text)
        if (!grid->EditKey(c)) {
            grid->FinishEdit(text, true);
            return false;
        }
    return grid->FinishEdit(text, false, move);
}
