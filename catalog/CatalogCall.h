// The guard of the catalogue's public calls. A catalogue file can be damaged where the opening
// does not look (a data page, a name in the schema that only a later statement reads); the
// database error that such damage raises must end one calculation, not the program. Each public
// call that reads the file is written as a function-try-block:
//
//     QString CCatalog::GetConstant(const QString& name)
//     try {
//         CATALOG_CALL;
//         ...
//     } CATALOG_FAILED(return QString())
//
// The outermost call reports the error in the error pane (CCatalog::CallFailed) and gives its
// failure answer, the one a closed catalogue gives; a nested call passes the error on.
#pragma once
#include "catalog/Catalog.h"
#include "platform/db/DbException.h"

#define CATALOG_CALL const CCatalog::CCall catalogCall_(m_nCallDepth)
#define CATALOG_FAILED(...)                                                                        \
    catch (const CDbException& catalogError_)                                                      \
    {                                                                                              \
        if (!CallFailed(catalogError_))                                                            \
            throw;                                                                                 \
        __VA_ARGS__;                                                                               \
    }
