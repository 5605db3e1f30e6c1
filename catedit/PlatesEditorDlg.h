// The plate stock editor (dialog 266): the stock-plates grid over the whole dialog, with refresh,
// print and close. Without a mouse: Esc ends an open edit, then drops the row's unwritten
// changes, then closes; Ctrl+Tab (Ctrl+Shift+Tab), or Tab at the last cell (Shift+Tab at the
// first), leaves the grid for the buttons, each with its access key.
#pragma once
#include "host/Dialog.h"

class CPlatesGrid;
class CTableGridCtrl;

class CPlatesEditorDlg : public CDialog {
    Q_OBJECT
public:
    // The buttons' control ids (dialog 266), which the buttons send as commands.
    enum : UINT { ID_REFRESH = 1347, ID_PRINT_LIST = 1349, ID_CLOSE = 1351 };

    explicit CPlatesEditorDlg(QWidget* parent = nullptr);
    ~CPlatesEditorDlg() override;
    CPlatesGrid* Grid() const;
    CTableGridCtrl* GridCtrl() const { return m_pGrid; }
    // ID_PRINT_LIST: the plate list of the current material onto the printer the print dialog chose.
    void PrintPlateList();

protected:
    void OnInitDialog() override;
    void OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CTableGridCtrl* m_pGrid = nullptr;
};

// The plate-stock command's dialog in the application's slot.
void InstallPlatesEditor();
