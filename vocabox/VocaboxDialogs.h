// The two small dialogs of the grid's column commands: the source column of a copy, and the
// texts of a replace.
#pragma once
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CCopyFieldsDlg : public QDialog {
    Q_OBJECT
public:
    // headings: every column's heading in column order; target: the current column's heading.
    CCopyFieldsDlg(const QStringList& headings, const QString& target, QWidget* parent = nullptr);
    void accept() override;

    QStringList m_lstHeadings;
    QString m_sTarget;
    int m_nSource = 0;
    bool m_bOnlyEmpty = true;

    QComboBox* m_pSource;      // 1005
    QCheckBox* m_pOnlyEmpty;   // 1007
    QPushButton* m_pOk;        // 1
    QPushButton* m_pCancel;    // 2
};

class CReplaceDlg : public QDialog {
    Q_OBJECT
public:
    explicit CReplaceDlg(QWidget* parent = nullptr);
    // Both texts are needed: an empty one ends the dialog as cancelled.
    void accept() override;

    QString m_sFind;
    QString m_sReplace;

    QLineEdit* m_pFind;        // 1006
    QLineEdit* m_pReplace;     // 1007
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
