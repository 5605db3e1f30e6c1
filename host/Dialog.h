// The base of the program's dialogs: Qt widgets built in code, their caption and control texts
// from the language file's [Dialog <id>] section, their controls named by their ids (object
// name "1091"), the help key answered with the dialog's help topic.
//
// DoModal runs the dialog modally; a test installs a modal handler (SetModalHandler) that gets
// each dialog instead of a person: it sets controls and presses buttons (Press), and DoModal
// returns without waiting.
#pragma once
#include "host/CmdTarget.h"
#include "platform/KTypes.h"
#include <QDialog>
#include <functional>

class QDialogButtonBox;

class CDialog : public QDialog, public CCmdTarget {
    Q_OBJECT
public:
    CDialog(UINT templateId, const QString& helpTopic, QWidget* parent = nullptr);
    ~CDialog() override;

    UINT TemplateId() const { return m_nTemplate; }
    QString HelpTopic() const { return m_sHelpTopic; }
    // The topic F1 and Help show, for a dialog whose caller names it (the text input).
    void SetHelpTopic(const QString& topic) { m_sHelpTopic = topic; }

    // IDOK or IDCANCEL.
    int DoModal();
    // Builds and fills the dialog once (DoModal and the first show call it). A dialog keeps the
    // size of its content unless it is given a size of its own (resize) or a size grip
    // (setSizeGripEnabled) there, as the windows of lists and grids are.
    void Initialize();

    // The control of an id; null when there is none of that type.
    template<class T>
    T* Control(UINT id) const { return findChild<T*>(QString::number(id)); }
    // A text of [Dialog <id>]: "caption" or a control id; the fallback when missing.
    QString Text(const QString& key, const QString& fallback = QString()) const;
    QString Text(UINT controlId, const QString& fallback = QString()) const;

    // A button as a person would press it: IDOK runs OnOK, IDCANCEL OnCancel, IDHELP the help,
    // any other id clicks the push button of that id.
    void Press(int button);
    // The dialog ended with OK.
    bool EndedWithOK() const { return m_bEnded && m_nEnd == IDOK; }
    bool HasEnded() const { return m_bEnded; }

    // A handler that answers every modal dialog (tests); an empty one shows them again.
    using ModalHandler = std::function<void(CDialog&)>;
    static void SetModalHandler(ModalHandler handler);
    static bool HasModalHandler();

    enum : int { IDHELP = 9 };

protected:
    // Builds the controls (called once, before the dialog shows).
    virtual void OnInitDialog() {}
    // OK: the values are taken; call EndDialog(IDOK) when they are valid.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnHelp();
    void EndDialog(int result);

    // An OK/Cancel (and Help) button row wired to OnOK, OnCancel and OnHelp.
    QDialogButtonBox* MakeButtons(bool withHelp = true, bool withCancel = true);

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    UINT m_nTemplate;
    QString m_sHelpTopic;
    bool m_bInitialized = false;
    bool m_bEnded = false;
    int m_nEnd = IDCANCEL;
};

// The width a top-level window needs for its caption to show whole on a window manager's title
// bar, beside the bar's icon and buttons.
int CaptionWidth(const QString& caption);

// A window that a modal dialog's command opens (the plate viewer of the shop list, a preview of
// the job manager) stands over that dialog: it becomes a transient window of the dialog (and a
// window of the dialog kind, which is what the window manager keeps above it), so the dialog's
// modality does not block it and it stays in front of the dialog. Call it before the window is
// shown. True when a modal dialog was found; nothing changes without one.
bool StandOverModalDialog(QWidget* window);
