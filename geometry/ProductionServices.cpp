// What the production run installs in the rest of the program: the catalogue's plate stock
// provider over the production database, and the program's jobs services.
#include "geometry/ProgramServices.h"
#include "catalog/Catalog.h"
#include "geometry/DuctFactory.h"
#include "jobs/ProductionSets.h"
#include <typeinfo>

namespace {

class CProductionPlateStock : public CPlateStockProvider {
public:
    QVector<CStockPlate> SelectPlates(int materialID, double thickness) override
    {
        QVector<CStockPlate> plates;
        // A shape always has a thickness; 0 ("every thickness") is the stock editor's choice.
        if (thickness <= 0.05)
            return plates;
        try {
            CPlatesSet stock;
            stock.SelectPlates(materialID, thickness, false);
            for (; !stock.IsEOF(); stock.MoveNext())
                plates.append(CStockPlate{stock.m_Thickness, stock.m_Length, stock.m_Width});
        } catch (const CDbException&) {
            plates.clear();
        }
        return plates;
    }
};

} // namespace

void InstallProductionServices()
{
    static CProductionPlateStock stock;
    GetCatalog().SetPlateStockProvider(&stock);
    // The shell installs the same object at start-up; another one it installed stays.
    const CJobServices& installed = *GetJobServices();
    if (typeid(installed) == typeid(CJobServices))
        SetJobServices(&ProgramServices());
}
