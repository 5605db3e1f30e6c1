// The dialogs an import asks with: the worksheet of a spreadsheet import (template 232) and the
// record groups of a dBASE index (template 183).
#pragma once
#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;

class CExcelImportDlg : public QDialog {
    Q_OBJECT
public:
    explicit CExcelImportDlg(QWidget* parent = nullptr);
    QString GetSheetName() const { return m_sSheet; }
    QLineEdit* SheetEdit() const { return m_pEdit; }
    void accept() override;   // an empty name keeps the dialog open
    void OnHelp();

private:
    QLineEdit* m_pEdit;
    QString m_sSheet;
};

class CImportRangeDlg : public QDialog {
    Q_OBJECT
public:
    // entries: the third field of each index record, listed as "1: text", "2: text", ...
    explicit CImportRangeDlg(const QStringList& entries, QWidget* parent = nullptr);
    // 18 times the first chosen entry's index, 18 times the number of chosen entries.
    int GetFirstRecord() const { return 18 * m_nFirst; }
    int GetRecordCount() const { return 18 * m_nCount; }
    int FirstEntry() const { return m_nFirst; }
    int EntryCount() const { return m_nCount; }
    QListWidget* List() const { return m_pList; }
    void ClearSelection();   // command 1118
    void accept() override;  // refuses a gap (1185), more than 200 (1184) or nothing (60514)
    void OnHelp();

private:
    QListWidget* m_pList;
    int m_nFirst = 0, m_nCount = 0;
};
