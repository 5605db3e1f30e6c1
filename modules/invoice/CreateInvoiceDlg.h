// The modeless dialog that collects sheets of the open job into a new invoice. The user adds the
// current sheet of the job window, switches sheets and adds again; OK makes the invoice in one
// transaction and leaves its number behind (-1 after cancel or failure).
#pragma once
#include "host/Dialog.h"
#include <QList>

class CJobDoc;
class QListWidget;
class QGroupBox;
class QPushButton;
class QTimer;

class CCreateInvoiceDlg : public CDialog {
    Q_OBJECT
public:
    explicit CCreateInvoiceDlg(QWidget* parent = nullptr);

    // 0 while open, -1 after cancel or failure, else the new invoice number.
    int InvoiceNumber() const { return m_nInvoiceNo; }
    // The sheet ids in the list, in order.
    QList<int> SheetIds() const;

    // Adds the document's current sheet when it may be invoiced (messages otherwise).
    void AddSheet();
    void RemoveSheet();
    // Makes the invoice (OK).
    void CreatePositions();

protected:
    void OnInitDialog() override;
    void OnOK() override { CreatePositions(); }
    void OnCancel() override;
    void OnHelp() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void UpdateButtons();
    // The document went away (closed) while the dialog was open: closes as cancelled.
    void CheckDocument();

    CJobDoc* m_pDoc = nullptr;
    QGroupBox* m_pJob = nullptr;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pRemove = nullptr;
    QTimer* m_pWatch = nullptr;
    int m_nInvoiceNo = 0;
};
