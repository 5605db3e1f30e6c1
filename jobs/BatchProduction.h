// The batch production: several sheets of different jobs put into one production run with one
// shop number, one sheet after another. This is the logic of the batch production dialog; the
// window shows it (the production types, the add button, the list of sheets, OK). There is one
// for the program; while it holds a run, the sheets' own generate command is disabled.
#pragma once
#include <QString>
#include <QStringList>

class CJobDoc;

class CBatchProduction {
public:
    static CBatchProduction& Get();

    // The catalogue's production types ("id\ttext" lines) and the one to preselect: the
    // profile's "Settings"/"Fertigungsart" (its index in the list), the first when out of range.
    QString ProductionTypes() const;
    int PreselectedType() const;
    void SetProductionType(int id) { m_nType = id; }
    int ProductionType() const { return m_nType; }

    bool IsRunning() const { return m_nShopNo > 0; }
    int ShopNo() const { return m_nShopNo; }
    // The production type can be chosen until the run starts; OK once a sheet is in.
    bool IsTypeEnabled() const { return !IsRunning(); }
    bool IsOkEnabled() const { return !m_list.isEmpty(); }
    // "job / sheet" per sheet added.
    QStringList ListTexts() const { return m_list; }
    // The dialog's title with the shop number once the run started ("%s - %i").
    QString Title(const QString& base) const;

    // Adds the current sheet of the document: 1428 without a document; 1429 for a sheet with an
    // order status, read-only, or held by another workstation. The first add starts the run. A
    // sheet whose rows fail is rewound out of the run (the state stays as it was); when the
    // rewind fails the run is abandoned. True when the sheet went in.
    bool AddSheet(CJobDoc* doc);
    // OK: the run is finished. False when the finish failed (the run is then cancelled).
    bool Finish();
    // Closing without OK: a started run is cancelled and every open job document hears 10018.
    void Abandon();
    // The last AddSheet ended the run (its sheet failed and could not be taken out again).
    bool RunEnded() const { return m_bEnded; }
    // The window of the batch production is open: the sheets' own generate command waits.
    void SetDialogOpen(bool open) { m_bDialogOpen = open; }
    bool IsDialogOpen() const { return m_bDialogOpen; }

private:
    void Reset();
    int m_nShopNo = 0;
    int m_nType = -1;
    bool m_bEnded = false;
    bool m_bDialogOpen = false;
    QStringList m_list;
};
