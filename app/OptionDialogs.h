// The option dialogs of the shell (program options, nesting, user colours, language, the
// colour dialogs of the 2D, 3D and flat-pattern views) and the about box.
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

// The 2D view's colours: cross-hair 1077, drawing 1078, lower 1076 and upper 1075 dimensions.
class C2DOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit C2DOptionsDlg(QWidget* parent = nullptr);
    COLORREF m_clrCrosshair = 0xFF0000, m_clrFore = 0, m_clrDimLo = 0x0000FF, m_clrDimHi = 0x00FFFF;
protected:
    void OnInitDialog() override;
    void OnOK() override;
};

// The 3D view's settings: outline 1074 and fill 1073 colours, render mode 1071 (0-3, -1 none),
// outline surfaces 1072, segment size 1026.
class C3DOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit C3DOptionsDlg(QWidget* parent = nullptr);
    COLORREF m_clrOutline = 0, m_clrFill = 0xC0C0C0;
    int m_nRenderMode = -1;
    int m_nOutlineSurfaces = 0;
    int m_nSegmentSize = 0;
protected:
    void OnInitDialog() override;
    void OnOK() override;
};

// The flat-pattern view's colours: torch 1149, pen 1150, path 1151, drawing 1078 and
// cross-hair 1077; true text size 1152.
class CShapeOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CShapeOptionsDlg(QWidget* parent = nullptr);
    COLORREF m_clrTorch = 0x0000FF, m_clrPen = 0x00FF00, m_clrPath = 0xFF0000, m_clrFore = 0, m_clrCrosshair = 0xFF0000;
    bool m_bTrueTextSize = false;
protected:
    void OnInitDialog() override;
    void OnOK() override;
};

// The about box: the program's name, notice, text 1015 and the version.
class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
protected:
    void OnInitDialog() override;
};
