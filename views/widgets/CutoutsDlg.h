// The cutouts window of the flat-pattern view: a modeless window in which the user adds,
// repeats and deletes the cutouts of the shown piece of a sheet row, with a live preview that
// the view draws (DrawPreview) while the window is visible; and the small dialog that asks how to
// repeat a cutout.
#pragma once
#include "host/Dialog.h"
#include "platform/KTypes.h"
#include "views/widgets/CutoutEditor.h"
#include <QPointer>

class CCutoutList;
class CDrawSurface;
class CEval;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class CCutoutsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CCutoutsDlg(QWidget* parent = nullptr);
    ~CCutoutsDlg() override;

    // The view repainted whenever anything changes.
    void SetView(QWidget* view) { m_pView = view; }
    // Shows the cutouts of that piece of that list; nothing happens when the same list (same
    // row id) and the same piece are shown already.
    void SetShape(const QString& shapeName, CCutoutList* list);
    // The preview in the view's logical units, while the window is visible: the piece's cutouts
    // (selected ones dotted red, the others in the pen colour) and, while editing, the cutout
    // of the fields (dotted, edit colour) with its reference from the origin. A cutout whose
    // expressions do not evaluate is left out.
    void DrawPreview(CDrawSurface& dc, QPoint origin, int scale, CEval& eval, COLORREF penColour, COLORREF editColour);

    // The commands: 10505 deletes the selected cutouts, 10506 all cutouts of the piece, 10507
    // repeats the cutout of the fields.
    virtual void OnDeleteSelected();
    virtual void OnDeleteAll();
    void OnRepeat();

    // --- for the view and the tests ---
    bool IsEditingMode() const { return m_bEditing; }
    void SetEditingMode(bool editing);
    QLineEdit* Field(int index) const { return m_pFields[index]; }   // x, y, width, height
    QListWidget* List() const { return m_pList; }
    QComboBox* Types() const { return m_pTypes; }
    QString ShapeName() const { return m_sShape; }

protected:
    void OnInitDialog() override;
    void OnOK() override;       // adds the cutout of the fields
    void OnCancel() override;   // hides the window
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowType(int type);
    void FillList();
    void LoadEntry();
    void Repaint();
    CCutoutEditor::KFields Fields() const;

    QPointer<QWidget> m_pView;
    QString m_sShape;
    CCutoutList* m_pCutouts = nullptr;
    int m_nRowID = -1;
    int m_nType = 0;
    bool m_bEditing = true;
    QStringList m_typeNames;
    QLineEdit* m_pFields[4] = {};
    QListWidget* m_pList = nullptr;
    QComboBox* m_pTypes = nullptr;
    QLabel* m_pPicture = nullptr;
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pRepeat = nullptr;
    QPushButton* m_pDelete = nullptr;
    QPushButton* m_pDeleteAll = nullptr;
};

class CCutoutRepeatDlg : public CDialog {
    Q_OBJECT
public:
    explicit CCutoutRepeatDlg(QWidget* parent = nullptr);
    QString m_sStepX = QStringLiteral("-100");
    QString m_sStepY = QStringLiteral("0");
    int m_nCount = 1;   // 1 to 100

protected:
    void OnInitDialog() override;
    void OnOK() override;
};
