// The small dialogs of jobs and sheets: the text input, the open-job dialog, and the dialogs of
// the sheet commands (insert rows, recalculation choice, go to a row or a sheet, set a value,
// the shop number, the production type). Each builds its controls in code, names them by their
// ids and answers F1 with its help topic. CGuiSheetDialogs answers the sheet's dialog seam with
// them.
#pragma once
#include "app/Dialog.h"
#include "jobs/SheetDialogs.h"

class QLineEdit;
class QListWidget;
class QComboBox;
class QRadioButton;
class CChoiceCombo;

// One line of text under a caption and a prompt; OK stays off while the text holds a forbidden
// character.
class CInputDlg : public CDialog {
    Q_OBJECT
public:
    CInputDlg(const QString& caption, const QString& prompt, const QString& value, const QString& forbidden,
              QWidget* parent = nullptr);
    QString GetValue() const { return m_sValue; }
    QString m_sHelpTopic;
    QLineEdit* Edit() const { return m_pEdit; }
    bool IsOkEnabled() const;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    void Check();
    QString m_sCaption, m_sPrompt, m_sValue, m_sForbidden;
    QLineEdit* m_pEdit = nullptr;
};

// The title of an existing job (template 304).
class COpenJobDlg : public CDialog {
    Q_OBJECT
public:
    explicit COpenJobDlg(QWidget* parent = nullptr);
    QString GetJobTitle() const { return m_sTitle; }
    QLineEdit* Edit() const { return m_pEdit; }
    bool IsOkEnabled() const;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QString m_sTitle;
    QLineEdit* m_pEdit = nullptr;
};

// Go to a row (template 250): 1 to rows + 1.
class CGotoRowDlg : public CDialog {
    Q_OBJECT
public:
    explicit CGotoRowDlg(long rows, QWidget* parent = nullptr);
    long Result() const { return m_nValue - 1; }
    QLineEdit* Edit() const { return m_pEdit; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    long m_nRows;
    long m_nValue = 1;
    QLineEdit* m_pEdit = nullptr;
};

// Insert rows (template 258): 1 to 100.
class CInsertRowsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CInsertRowsDlg(QWidget* parent = nullptr);
    long Result() const { return m_nValue; }
    QLineEdit* Edit() const { return m_pEdit; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    long m_nValue = 1;
    QLineEdit* m_pEdit = nullptr;
};

// Go to a sheet (template 248).
class CSheetGotoDlg : public CDialog {
    Q_OBJECT
public:
    explicit CSheetGotoDlg(const QString& list, QWidget* parent = nullptr);
    long Result() const { return m_nResult; }
    QListWidget* List() const { return m_pList; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QString m_sList;
    long m_nResult = -1;
    QListWidget* m_pList = nullptr;
};

// Set a value (templates 259/260).
class CSetValuesDlg : public CDialog {
    Q_OBJECT
public:
    CSetValuesDlg(int kind, const QString& choices, QWidget* parent = nullptr);
    QString Value() const { return m_sValue; }
    QString Id() const { return m_sId; }
    QComboBox* Combo() const { return m_pCombo; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    int m_nKind;
    QString m_sChoices, m_sValue, m_sId = QStringLiteral("-1");
    QComboBox* m_pCombo = nullptr;
};

// The recalculation choice (template 245).
class CAskRecalcDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAskRecalcDlg(bool hasSumType, QWidget* parent = nullptr);
    int Result() const { return m_nChoice; }
    QRadioButton* Radio(int i) const { return m_pRadio[i]; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    bool m_bSumType;
    int m_nChoice = 0;
    QRadioButton* m_pRadio[3] = {};
};

// The next shop number (template 106).
class CSetShopNumberDlg : public CDialog {
    Q_OBJECT
public:
    explicit CSetShopNumberDlg(QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_pEdit; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* m_pEdit = nullptr;
};

// The production type before parts are generated (template 273).
class CUnfoldNestDlg : public CDialog {
    Q_OBJECT
public:
    explicit CUnfoldNestDlg(const QString& choices, QWidget* parent = nullptr);
    int Result() const { return m_nId; }
    CChoiceCombo* Combo() const { return m_pCombo; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QString m_sChoices;
    int m_nId = -1;
    CChoiceCombo* m_pCombo = nullptr;
};

// The sheet's dialog seam answered by the dialogs above. The error list, the search box and
// the find-and-replace dialog are not part of it yet: they answer as the headless seam does.
class CGuiSheetDialogs : public CHeadlessSheetDialogs {
public:
    bool InsertRowsCount(long& count) override;
    bool RecalcChoice(bool hasSumType, int& choice) override;
    bool GotoRow(long rows, long& row) override;
    bool GotoSheet(const QString& list, long& sheetID) override;
    bool SetValue(int kind, const QString& choices, QString& text, QString& id) override;
    bool ProductionType(const QString& choices, int& id) override;
};

// The text-input call of the window back end.
bool RunInputDialog(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                    const QString& helpTopic);
// File Open's dialog: the title found, "" for Cancel.
QString RunOpenJobDialog();
