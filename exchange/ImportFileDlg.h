// The file dialog of the sheet's import (open) and export (save) commands: a file dialog (not the
// platform's own, so that it can be extended) with the catalogue's import or export filters in a
// combo box below its controls. What it was last given is remembered per user, section
// "Import History": the file type, the folder and the filter (by its FilterID; the filter's place
// in the list, which other installations keep, is read when no FilterID is stored). The file type
// follows a filter whose name gives its extension ("Parts list dBASE (.dbf)").
#pragma once
#include <QFileDialog>

class CChoiceCombo;

class CImportFileDlg : public QFileDialog {
    Q_OBJECT
public:
    // open: true for an import (an existing file), false for an export.
    explicit CImportFileDlg(bool open, QWidget* parent = nullptr);

    // The FilterID chosen with the confirmed file; -1 before or when none was chosen.
    int GetFilterID() const { return m_nFilterID; }
    CChoiceCombo* FilterBox() const { return m_pFilter; }
    // Fills the filter box: the stored filter, else the first entry.
    void InitBoxes();
    // The dialog's help topic.
    void OnHelp();

    void accept() override;

private:
    void FollowFilter();

    bool m_bOpen;
    CChoiceCombo* m_pFilter = nullptr;
    int m_nFilterID = -1;
};
