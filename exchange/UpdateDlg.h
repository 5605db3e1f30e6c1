// The export dialog: a save-file dialog (not the platform's own, so that it can be extended)
// with the kind of item and the item added below its controls. Save stays disabled while no
// item is chosen.
#pragma once
#include "exchange/ExchangeDialogs.h"
#include <QFileDialog>

class CChoiceCombo;
class QComboBox;

class CUpdateDlg : public QFileDialog {
    Q_OBJECT
public:
    explicit CUpdateDlg(QWidget* parent = nullptr);
    // The item to preselect (a TeileID for the first kind); -1 none.
    void SetItemID(int id) { m_nPreset = id; }
    int GetKind() const { return m_nKind; }
    int GetItemID() const { return m_nItemID; }
    // Fills the boxes (kind 0, the preset item or the first one).
    void InitBoxes();

    void accept() override;
    // F1: the dialog's help topic "Dialogs/Update".
    void OnHelp();

private:
    void OnSelchangeKind();
    void UpdateSave();

    QComboBox* m_pKind = nullptr;
    CChoiceCombo* m_pItem = nullptr;
    int m_nPreset = -1;
    int m_nKind = -1;
    int m_nItemID = -1;
};

// The window's exchange dialogs: CUpdateDlg, and the catalogue window's alias dialog (or a
// plain prompt until it has one).
CExchangeDialogs* WindowExchangeDialogs();
// The same without a window: the alias dialog answered with what it shows, file choosers
// cancelled, each said on standard error.
CExchangeDialogs* UnattendedExchangeDialogs();
