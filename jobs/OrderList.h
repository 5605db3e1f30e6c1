// The shop list's data: the orders of the production runs, newest first, grouped into one item
// per order with its sheets, areas and loading state; the order commands (cancel, delete with
// sheets), the plate file of an order, and the viewer module that shows it.
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class CDbConnection;
class CModule;

class COrderList {
public:
    enum { kColumns = 7 };
    struct CSheetItem {
        int jobID = 0;
        int sheetID = 0;
        QString texts[kColumns];
    };
    struct COrderItem {
        int order = 0;
        int jobID = 0;     // of the first row
        int sheetID = 0;
        int rows = 0;
        double qmKanal = 0;
        double qmForm = 0;
        bool expanded = false;
        QString texts[kColumns];
        QVector<CSheetItem> sheets;   // after the first expansion
    };

    explicit COrderList(CDbConnection& db);

    // Reads the orders again; a database error is shown and what was read stays.
    void Read();
    const QVector<COrderItem>& Items() const { return m_items; }
    int FindOrder(int order) const;
    // The first expansion reads the order's sheets; errors leave it without children.
    void Expand(int index);

    // Column 6: the loading date, with " !" while loading is not complete.
    static QString ScanText(int status, const QDateTime& when);

    // The "Allow cancel" setting.
    static bool CanCancel();
    // Asks 60423, then deletes each order with its production data; the items go. The number
    // of orders cancelled.
    int Cancel(const QVector<int>& orders);
    // Asks 1322, then closes the orders' jobs (closeJob with each JobID) and deletes each order
    // with its sheets; the items of the orders deleted go. The number of orders deleted.
    int DeleteWithSheets(const QVector<int>& orders, const std::function<void(int)>& closeJob);

    // "<Data Path>/<order>.TAF", the file found whatever the case of its name.
    static QString PlatePath(int order);
    // "<Data Path>/<order>.<extension>" (BRN, TAF), found alike.
    static QString CuttingFilePath(int order, const QString& extension);

private:
    void Remove(int order);

    CDbConnection& m_db;
    QVector<COrderItem> m_items;
};

// The viewer module while the shop list is open: loaded at the first view, its message filter
// attached; closed, detached and unloaded with the list.
class CPlateViewer {
public:
    CPlateViewer();
    ~CPlateViewer();
    // Loads the module when needed, hands over the materials and shows the file. False when
    // the module cannot be loaded (nothing is said).
    bool View(const QString& path, const QStringList& materialLines);
    bool IsLoaded() const;
    void Close();

private:
    std::unique_ptr<CModule> m_module;
};
