// The program's one CJobServices object: what the jobs record sets ask of the catalogue and of
// the production run. The start-up installs it; InstallProductionServices() does where nothing
// else was installed (tests, benchmarks).
#pragma once
#include "jobs/JobServices.h"

class CProgramServices : public CJobServices {
public:
    // CCatalog::GetDefaultID of the open catalogue; -1 while it is closed.
    int GetDefaultID(const QString& property) override;
    // The open catalogue's Accessories table holds the id; false while it is closed.
    bool AccessoryExists(int accessId) override;
    // The production run's clean of the shop number. Throws the database exception when the
    // rows could not be removed, so that the caller keeps what it was about to delete.
    void CleanProduction(int shopNo, bool full) override;
};

CProgramServices& ProgramServices();
