// What the catalogue's row calculations learn from the jobs: the per-piece list of the job whose
// rows are being calculated, and a stored sheet row with its sheet's classes. The start-up
// installs both on the catalogue object; tests install them the same way.
#pragma once
#include "catalog/CatalogProviders.h"

class CJobPerPieceProvider : public CPerPieceProvider {
public:
    // The Stueckpreise text of the job the sheet is calculating; otherwise that of the current
    // job document; false when there is none.
    bool GetPerPieceList(QString& list) override;
};

class CJobStoredRowProvider : public CStoredRowProvider {
public:
    // The Sheet_Data columns of the row by lower-case name and the four classes of its sheet, read
    // with plain queries that take no lock. False for an unknown row; a database failure throws.
    bool GetRow(qint64 rowID, CStoredRow& row) override;
};

// Sets the program's two providers on the catalogue object.
void InstallJobProviders();
