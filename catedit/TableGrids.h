// The catalogue's table grids: each a description of its sheets over the one table-grid core,
// plus the few rules of its own (colour buttons, macro deletes, master rows and their details,
// group keys set from the sheet, report and library texts, a part's checks and accessories).
#pragma once
#include "catedit/TableGridCore.h"
#include <QStringList>

// The catalogue's language column of a field ("Bez" -> "Bez_DEU"); empty when the catalogue's
// language code is not three letters, so that nothing else ever reaches the SQL text.
QString CatalogLangField(const QString& base);
// The lines of a message formatted with inserts (%1 ... in their order), as "id TAB text" lines.
QString MessageChoices(UINT id, const QList<int>& inserts);
// Plain names (one a line) as drop-list lines that store the name itself, sorted.
QString PlainChoices(const QString& names);
// A catalogue choice list (`CCatalog::GetChoices`).
QString CatalogChoices(const QString& key, bool textOnly = false);
// The name of sheet column description id (its text up to the first ';').
QString ColumnDescName(UINT id);

class CCatalogTableGrid : public CTableGridCore {
public:
    enum Kind {
        CatalogInfo, Konstanten, Aufmass, Klassen, Verbindungen, Falze, Accessories, IsolierArten, Defaults,
        Dichtheitsklassen, Fertigungsarten, Machines,
        // master and detail
        Druckstufen, Filters, Material, Leitbleche,
    };
    explicit CCatalogTableGrid(Kind kind);
    Kind GetKind() const { return m_kind; }
    bool IsMasterDetail() const { return m_kind >= Druckstufen; }

    void Open() override;
    void Close() override;

    // Master and detail: the key of the master row chosen last, the key the detail shows.
    long SelectedKey() const { return m_nSelected; }
    int DetailQueries() const { return m_nDetailQueries; }

    void OnGetCell(int col, long row, CGridCell* cell) override;
    int OnCellTypeNotify(long typeID, int col, long row, long msg, long param) override;
    void OnRowChange(long oldRow, long newRow) override;
    void OnTabSelected(int tabID) override;

protected:
    void OnDeleteRow(long row) override;
    bool CanEditSheet(int sheet) override;
    void OnWriteFailed(int sheet, long row, const QString& error, UINT caption) override;

    void Describe();
    void DescribeDetail();
    Kind m_kind;
    long m_nSelected = -1;
    long m_nShown = -1;
    int m_nDetailQueries = 0;
    QString m_sDetailTitle;
};

// Group prices: the measurement-type/material pairs that have prices, and the prices of one
// pair. A new pair is chosen in the master's empty row; its first price creates it.
class CGroupPricesGrid : public CTableGridCore {
public:
    CGroupPricesGrid();
    void Open() override;
    void Close() override;
    int TypedAufmass() const { return m_nTypedAufmass; }
    int TypedMaterial() const { return m_nTypedMaterial; }
    void OnSetCell(int col, long row, CGridCell* cell) override;
    void OnGetCell(int col, long row, CGridCell* cell) override;
    void OnRowChange(long oldRow, long newRow) override;
    void OnTabSelected(int tabID) override;
protected:
    void OnDeleteRow(long row) override;
    void OnWriteFailed(int sheet, long row, const QString& error, UINT caption) override;
private:
    void LoadPairs();
    int m_nTypedAufmass = -1, m_nTypedMaterial = -1;
    int m_nShownAufmass = -1, m_nShownMaterial = -1;
};

// TeileFelder: field set 1 on tab 0, field set 2 on tab 1; FieldsID from the tab.
class CTeileFelderGrid : public CTableGridCore {
public:
    CTeileFelderGrid();
    void Open() override;
    void OnTabSelected(int tabID) override;
protected:
    void OnBeforeWrite(int sheet, long row, QVariantMap& values, bool isNew) override;
};

// PrintJobs: one sheet per job type 1..8; [Type] from the tab.
class CPrintJobsGrid : public CTableGridCore {
public:
    CPrintJobsGrid();
    void Open() override;
    void Close() override;
    void OpenSheet(int index);
    void CloseSheet(int index);
    // The current row's report id (column 2 as a number), description and parameters; selects
    // the printer of the job's purpose.
    void GetCurrentJob(int& reportID, QString& description, QString& parameters);
    void OnTabSelected(int tabID) override;
protected:
    void OnBeforeWrite(int sheet, long row, QVariantMap& values, bool isNew) override;
private:
    void Describe(int index);
};

// Reports and Scripts: the list on tab 0, the text (Body) of the list's current record on tab 1.
// The text lives here; the widget's editor shows it and reports every change.
class CTextTableGrid : public CTableGridCore {
public:
    enum Kind { Reports, Scripts };
    explicit CTextTableGrid(Kind kind);
    Kind GetKind() const { return m_kind; }

    void Open() override;
    void Close() override;

    bool IsModified() const { return m_bLoaded && m_bModified; }
    // Asks 10018 when modified; Yes saves. False when the save failed (the text stays).
    bool SaveIfModified();
    bool SaveBody();
    void LoadBody();
    QString Body() const { return m_sBody; }
    // The editor changed the text.
    void SetBody(const QString& text, bool modified = true);
    void SetModified(bool modified) { m_bModified = modified; }

    void GetCurrentReport(int& id, QString& name, QString& parameters) const;
    // The library shown and the line to select (from 0); false when the current row is another one.
    bool GotoLine(const QString& library, int line);

    void OnRowChange(long oldRow, long newRow) override;
    bool OnEditFinish(int col, long row, QString& text, bool cancelled) override;
    void OnTabSelected(int tabID) override;

    // The widget shows the editor on tab 1 and hides it on tab 0.
    std::function<void(bool show)> m_onShowText;
    // Set after GotoLine: the editor selects that line.
    std::function<void(int line)> m_onGotoLine;

private:
    QString NameOf(long row) const;
    bool FindRecord(qint64* rowid) const;
    Kind m_kind;
    int m_nReportID = 0;
    QString m_sReportName;
    QString m_sBody;
    bool m_bModified = false;
    bool m_bLoaded = false;   // a text was loaded (the record set of the text exists)
};

// One part's checks (Tests) or accessory formulas (Accessories_Formulas); the TeileID is set on
// every new row. Read-only until OpenPart.
class CPartRowsGrid : public CTableGridCore {
public:
    enum Kind { Tests, AccessoryFormulas };
    CPartRowsGrid(Kind kind, long teileID = 0);
    // The rows of a part; false when the row being typed could not be written first (the grid
    // keeps it and the part it belongs to).
    bool OpenPart(long teileID);
    void Open() override { OpenPart(m_nTeileID); }
    long PartID() const { return m_nTeileID; }
    // The names a check may name (the drop list of column 0, in the order given).
    QStringList FieldNames() const { return m_fields; }
protected:
    bool CanEditSheet(int sheet) override { Q_UNUSED(sheet); return m_bOpened; }
    void OnBeforeWrite(int sheet, long row, QVariantMap& values, bool isNew) override;
private:
    Kind m_kind;
    long m_nTeileID;
    bool m_bOpened = false;
    QStringList m_fields;
};

// The plates in stock, one sheet per material, on the production database.
class CPlatesGrid : public CTableGridCore {
public:
    CPlatesGrid();
    ~CPlatesGrid() override;
    // The materials from the catalogue, a sheet each.
    void Open() override;
    void AddMaterialTab(const QString& name, int materialID);
    // The current material's plates read again, once the plate being typed is written.
    void Requery();
    CDbConnection* Database() const override;
    int CurrentMaterial() const;
    int MaterialCount() const { return m_materials.size(); }
    // A row's weight in kg and the sheet's total.
    double RowWeight(long row) const;
    // A cell as a typed number (0 when it holds none).
    double CellNumber(int col, long row) const;
    double TotalWeight() const;

    void OnGetCell(int col, long row, CGridCell* cell) override;
    void OnTabSelected(int tabID) override;

protected:
    bool CheckCellText(int sheet, int col, long row, const QString& text) override;
    bool CanWriteRow(int sheet, long row, int* col) override;
    void OnBeforeWrite(int sheet, long row, QVariantMap& values, bool isNew) override;
    UINT MessageCaption() const override { return 208; }

private:
    struct SMaterial {
        int id = 0;
        QString name;
        double density = 0;
    };
    QVector<SMaterial> m_materials;
    mutable std::unique_ptr<CDbConnection> m_pProd;
};
