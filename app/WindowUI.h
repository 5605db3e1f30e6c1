// The window back end of the user interface: real message boxes over the main window, the
// main frame's status panes (message, progress, error), the counted wait cursor, sounds played
// by an outside player, local help pages, the folder, file and print dialogs, and the Escape
// key. Before the main window exists boxes show without a parent and pane texts are dropped.
#pragma once
#include "platform/UserInterface.h"
#include <QObject>
#include <QPointer>

class QMessageBox;
class QProcess;
class QWidget;

class CWindowUI : public QObject, public CUserInterface {
    Q_OBJECT
public:
    CWindowUI();
    ~CWindowUI() override;

    int MessageBox(const QString& text, const QString& caption, UINT type) override;
    void StartProgress(const QString& text, DWORD total) override;
    void MoveProgress(DWORD pos, const QString& text) override;
    void EndProgress() override;
    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    void UpdateError(const QString& text, int count) override;
    void ClearError() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void PlaySoundFile(const QString& file) override;
    bool OpenLocalPage(const QString& file, const QString& anchor) override;
    bool BrowseForFolder(QString& folder, const QString& title) override;
    bool EscapePressed() override;
    void ForgetEscape() override;
    void DoEvents() override;
    QString OpenFileDialog(const QString& defaultExt, const QString& filter, const QString& folder,
                           bool mustExist) override;
    QString SaveFileDialog(const QString& fileName, const QString& defaultExt, const QString& filter,
                           const QString& folder) override;
    bool PrintDialog(KPrintDialogRequest& request) override;
    bool InputText(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                   const QString& helpTopic) override;

    // Waits until the sound playing now ends, at most maxMs; user input waits meanwhile.
    void WaitForSound(int maxMs);
    bool IsSoundPlaying() const;
    int WaitCount() const { return m_nWait; }

    // The box MessageBox shows (for tests): buttons, icon, default and Escape button by the type.
    static QMessageBox* CreateMessageBox(const QString& text, const QString& caption, UINT type, QWidget* parent);
    // The answer of a box after it closed.
    static int BoxAnswer(const QMessageBox& box);
    // Closes a box as nobody answering it would (its unattended answer).
    static void CancelBox(QMessageBox* box);
    // The players tried for sounds, in order.
    static QStringList SoundPlayers();
    // Qt's filter text of "text|pattern|text|pattern||" (a Qt filter stays as it is).
    static QString QtFilter(const QString& filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BoxParent() const;
    void StopSound();

    int m_nWait = 0;
    int m_nEscape = 0;
    QPointer<QProcess> m_pSound;
};
