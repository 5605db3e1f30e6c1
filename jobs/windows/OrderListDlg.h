// The shop list window (template 196): the orders of the production runs, newest first, with
// their sheets (COrderList gives the rows), the print jobs of an order, its plate file in the
// viewer module, its created files, cancel and delete, and the job at a sheet.
#pragma once
#include "jobs/OrderList.h"
#include "jobs/windows/TreeDialog.h"
#include "platform/db/DbConnection.h"
#include <functional>
#include <memory>

class COrderListDlg : public CTreeDialog {
    Q_OBJECT
public:
    explicit COrderListDlg(QWidget* parent = nullptr);
    ~COrderListDlg() override;

    COrderList* List() const { return m_pList.get(); }
    CPlateViewer& Viewer() { return m_viewer; }
    // The tree's item of an order; null when none.
    QTreeWidgetItem* FindOrderItem(int order) const;
    // The orders of the selection (a sheet item stands for its order), in selection order.
    QVector<int> SelectedOrders() const;
    // Every selected item is an order item, and there is one.
    bool OrdersOnly() const;
    // Reads the orders again into the tree.
    void Refill();

    // Opens a job at a sheet (by default once the list has closed, by id; tests replace it).
    std::function<bool(int jobID, int sheetID)> m_openJob;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    // Closing (the close command, the close box, Escape) lets go of the viewer module.
    void OnCancel() override;

private:
    void RegisterCommands();
    QTreeWidgetItem* MakeOrderItem(const COrderList::COrderItem& order) const;
    void Fill(QTreeWidgetItem* item);
    void OnViewPlate();
    void OnCreatedFiles();
    void OnCancelOrders();
    void OnDeleteOrders();
    void OnOpenJob();
    void PrintJob(int type, bool preview);
    int CurrentOrder() const;

    CDbConnection m_db;
    std::unique_ptr<COrderList> m_pList;
    CPlateViewer m_viewer;
    QVector<QIcon> m_icons;
};

// Puts the shop list into the application's dialog slot.
void InstallOrderList();
