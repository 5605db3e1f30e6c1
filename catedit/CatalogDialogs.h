// The small dialogs around the catalogue: its information page, a part's details, which end a
// linked part belongs to, consent to a database structure update and the first alias number
// of imported parts.
#pragma once
#include "host/Dialog.h"
#include <QStringList>

class CPartInfo;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

class CCatalogInfoDlg : public CDialog {
    Q_OBJECT
public:
    // How long the catalogue's name rests, whole, at the start of each pass.
    static constexpr int kCatalogNameRestMs = 3000;

    explicit CCatalogInfoDlg(QWidget* parent = nullptr);
protected:
    void OnInitDialog() override;
};

// Shows a part's record; nothing is written back.
class CDetailsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CDetailsDlg(QWidget* parent = nullptr);
    void SetPart(CPartInfo& part);
    long m_TeileID = 0;
    QString m_AliasID, m_Kurz, m_Bez, m_Felder, m_Defaults, m_Verbindungen, m_Anschluesse, m_VersionInfo, m_Remarks;
protected:
    void OnInitDialog() override;
};

class CAskConnectionDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAskConnectionDlg(QWidget* parent = nullptr);
    // The chosen end, 1 to 3.
    int GetSelection() const { return m_nIndex + 1; }
    int m_nIndex = 0;
protected:
    void OnInitDialog() override;
    void OnOK() override;
private:
    QButtonGroup* m_pGroup = nullptr;
};

class CAskCatalogUpdateDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAskCatalogUpdateDlg(QWidget* parent = nullptr);
    QString m_sDatabase;
    QStringList m_first, m_second;   // missing pieces, differences
    bool m_bBackup = true;
    // The lines the list shows.
    QStringList ListLines() const;
protected:
    void OnInitDialog() override;
    void OnOK() override;
private:
    QCheckBox* m_pBackup = nullptr;
};

class CAskAliasDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAskAliasDlg(QWidget* parent = nullptr);
    QString m_sText1, m_sText2, m_sText3;
    QString m_sNumber;   // the first alias number, as entered
protected:
    void OnInitDialog() override;
    void OnOK() override;
private:
    QLineEdit* m_pNumber = nullptr;
};

// Hands the dialogs to the catalogue, the database check and the job data import.
void InstallCatalogDialogs(bool window);
