// Where the exchange meets the program: the document opener's imports of update and job data
// files and the catalogue export command (32900).
#pragma once

struct CAppSlots;

// Fills the application's import slots and its export slot.
void InstallExchange(CAppSlots& hostSlots);
// The export command: the export dialog (the item preset with presetPartID, -1 none), then the
// file written. True when a file was written.
bool RunCatalogExport(int presetPartID);
