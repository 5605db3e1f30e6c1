// What the jobs record sets need from neighbours that are built elsewhere: the catalogue's
// default ids and accessory look-up, and the production run's clean-up of a shop number.
// The catalogue and the production run install an implementation; until then (and in tests
// that install none) the default answers "catalogue closed" and cleans nothing.
#pragma once
#include <QString>

class CJobServices {
public:
    virtual ~CJobServices();
    // CCatalog::GetDefaultID: the id of a Defaults property ("Vorgabe_Aufmass", "Norm_Material",
    // ...); -1 when the catalogue is closed or has no such default.
    virtual int GetDefaultID(const QString& property);
    // The catalogue's Accessories table holds the accessory id.
    virtual bool AccessoryExists(int accessId);
    // CDuctFactory::CleanProduction: removes the rows and files of a shop number.
    virtual void CleanProduction(int shopNo, bool full);
};

// The services in use (never null: the defaults unless another was installed).
CJobServices* GetJobServices();
// Installs services (not owned); null goes back to the defaults.
void SetJobServices(CJobServices* services);
