// The plate stock editor (dialog 266): the stock-plates grid over the whole dialog, with refresh,
// print and close.
#pragma once
#include "host/Dialog.h"

class CPlatesGrid;
class CTableGridCtrl;

class CPlatesEditorDlg : public CDialog {
    Q_OBJECT
public:
    explicit CPlatesEditorDlg(QWidget* parent = nullptr);
    ~CPlatesEditorDlg() override;
    CPlatesGrid* Grid() const;
    CTableGridCtrl* GridCtrl() const { return m_pGrid; }
    // 1349: the plate list of the current material onto the printer the print dialog chose.
    void PrintPlateList();

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    CTableGridCtrl* m_pGrid = nullptr;
};

// The plate-stock command's dialog in the application's slot.
void InstallPlatesEditor();
