// The article code written with each outside row (outside column Aux3).
#pragma once
#include "RemoteRows.h"

namespace kprint {
class CIniSections;
}

namespace farlink {

// The code of `row` on `sheet` (null when the module has no sheet: "?"). `variant` 1 looks the
// code up in the code table of the sheet's material, 2 in the table of its material and
// pressure class, any other value builds it from the row and the sheet. "?" when it cannot be
// made; empty for a row without a part (built-in variant).
QString BuildArticleCode(const CRemoteData& row, const CSheetInfo* sheet, kprint::CIniSections& ini, int variant);

} // namespace farlink
