// The parts editor's definitions page (the plain Teile columns of the part being edited) and
// the new-part dialog (an empty part of a class, or a copy of another part with its checks).
#pragma once
#include "host/Dialog.h"
#include <QWidget>

class CChoiceCombo;
class CTeileSet;
class QCheckBox;
class QLineEdit;

class CPartDefinitionsPage : public QWidget {
    Q_OBJECT
public:
    explicit CPartDefinitionsPage(QWidget* parent = nullptr);

    // The set's current record into the controls; the modified flag is cleared.
    void Load(const CTeileSet& set);
    // The controls into the set's current record (in edit mode); the version goes up by 0.01.
    void Write(CTeileSet& set);
    // The AliasID as typed.
    QString AliasID() const;

    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    QLineEdit* Edit(UINT id) const;
    CChoiceCombo* FrameLinkCombo() const { return m_pFrameLink; }

signals:
    // Something was typed or chosen: the tab shows the marker.
    void Modified();

private:
    void MarkModified();
    void OnFrameLink();

    bool m_bModified = false;
    bool m_bLoading = false;
    CChoiceCombo* m_pClass = nullptr;
    CChoiceCombo* m_pFrameLink = nullptr;
    QCheckBox* m_pDin = nullptr;
};

class CNewPartDlg : public CDialog {
    Q_OBJECT
public:
    // On OK the new part is the set's current record.
    CNewPartDlg(CTeileSet& set, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    CTeileSet& m_set;
    QLineEdit* m_pAlias = nullptr;
    QLineEdit* m_pTeileID = nullptr;
    QLineEdit* m_pName = nullptr;
    CChoiceCombo* m_pCopy = nullptr;
    CChoiceCombo* m_pClass = nullptr;
};
