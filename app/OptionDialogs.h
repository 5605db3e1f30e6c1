// The option dialogs of the shell (program options, nesting, user colours, language) and the
// about box. The views' own colour dialogs stand in views/widgets/ViewOptionsDlg.h.
#pragma once
#include "host/Dialog.h"
#include "platform/KTypes.h"
#include <QHash>

class CColorButton;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The program options as a tree of headings, check boxes and radio groups (control 1091).
// Some options take effect as they change; OK stores every item and reloads the options.
class COptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit COptionsDlg(QWidget* parent = nullptr);
    QTreeWidget* Tree() const { return m_pTree; }
    // The item of an option id; null when the tree has none.
    QTreeWidgetItem* Item(int optionId) const { return m_items.value(optionId, nullptr); }
    bool IsChecked(int optionId) const;
    // Ticks or unticks an item as a click would (a radio item is only ever ticked).
    void SetChecked(int optionId, bool on);

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QTreeWidgetItem* AddHeading(QTreeWidgetItem* parent, UINT text, UINT picture);
    void AddCheck(QTreeWidgetItem* heading, UINT text, int option, bool radio);
    void OnItemChanged(QTreeWidgetItem* item);
    void ApplyAtOnce(int option, bool on);

    QTreeWidget* m_pTree = nullptr;
    QHash<int, QTreeWidgetItem*> m_items;
    bool m_bLoaded = false;
    bool m_bChanging = false;
};

// Nesting margins and the production data folder.
class CNestingOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CNestingOptionsDlg(QWidget* parent = nullptr);
    QLineEdit* Edit(UINT controlId) const;
    // The browse button: the folder chooser, then every control shows the dialog's values again.
    void Browse();

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    void FillControls();
    // Stored tenths of a millimetre per control.
    int m_values[5] = {};
    int m_nMode = 0, m_nPrecision = 0;
    QString m_sDataPath;
};

// The seven colours of the user's scheme.
class CUserColorsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CUserColorsDlg(QWidget* parent = nullptr);
    CColorButton* Picker(UINT controlId) const;
    // Apply (control 1132): the pickers' colours into the globals, applied to every window.
    void Apply();

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillPickers();
};

// The language of the user interface among the language files of the working folder.
class CChooseLanguageDlg : public CDialog {
    Q_OBJECT
public:
    explicit CChooseLanguageDlg(QWidget* parent = nullptr);
    QListWidget* List() const { return m_pList; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QListWidget* m_pList = nullptr;
};

// The about box: the program's name, notice, text 1015 and the version.
class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
protected:
    void OnInitDialog() override;
};
