// The invoice editing dialog: the billing address (the job's row), the terms of the invoice and
// its positions in the invoice grid; previews of the invoice from its menu. The form is saved
// when the dialog closes and before a preview.
#pragma once
#include "InvoiceForm.h"
#include "host/Dialog.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include <memory>

class CGridCtrl;
class CInvoiceGridCore;
class QComboBox;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;

class CInvoiceDlg : public CDialog {
    Q_OBJECT
public:
    CInvoiceDlg(int invoiceNo, QWidget* parent = nullptr);
    ~CInvoiceDlg() override;

    CInvoiceGridCore* Grid() const { return m_pCore.get(); }
    CGridCtrl* GridCtrl() const { return m_pGrid; }
    // Takes the fields and saves them with the totals; false (after 60660 or 60667) when a
    // field is not valid or the database refused.
    bool SaveForm();
    // Runs a command of the dialog's menu (modules/invoice/InvoiceCommandIds.h:
    // the previews from IDM_PREVIEW_INVOICE, insert, delete, close; help).
    void Command(UINT id);

protected:
    void OnInitDialog() override;
    void OnOK() override { Command(IDM_CLOSE); }
    void OnCancel() override { Command(IDM_CLOSE); }
    void OnHelp() override;

private:
    void OpenInvoice();
    void LoadForm();
    void PreviewInvoice(UINT id);

    int m_nInvoiceNo;
    CDbConnection m_db;
    CInvoiceForm m_loaded;
    std::unique_ptr<CInvoiceGridCore> m_pCore;
    CGridCtrl* m_pGrid = nullptr;
    QMenuBar* m_pMenu = nullptr;
    QLineEdit* m_address[6] = {};
    QLineEdit* m_pDiscount = nullptr;
    QLineEdit* m_pTax = nullptr;
    QLineEdit* m_pShipping = nullptr;
    QComboBox* m_pDelivery = nullptr;
    QComboBox* m_pPayment = nullptr;
    QPlainTextEdit* m_pRemark = nullptr;
    bool m_bOpen = false;
};

// Runs the editing dialog for an invoice modally.
void EditInvoice(int invoiceNo);
