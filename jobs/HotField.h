// The 2D part view as the sheet sees it for HINT_GOTO_COLUMN (go to a column): the measurement field
// under the cursor of the view.
#pragma once
#include <QString>

class CHotFieldView {
public:
    virtual ~CHotFieldView() = default;
    // The name of the field under the cursor; empty when there is none.
    virtual QString GetHotField() const = 0;
};
