// The splash window over the main window at start-up, and the tip-of-the-day dialog with its
// tips file "tips_<language>.txt" (one tip per line; lines that begin with a blank, a tab or
// ';' and empty lines are skipped; UTF-8, a line that is not UTF-8 is read as Windows-1252).
#pragma once
#include "host/Dialog.h"
#include <QFile>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

class CSplashScreen : public QWidget {
    Q_OBJECT
public:
    static void EnableSplashScreen(bool enable);
    // Shows the splash over parent (nothing when disabled or one exists).
    static void ShowSplashScreen(QWidget* parent);
    // The splash that shows, or null.
    static CSplashScreen* Current();
    // For every event of the application: a key or mouse-button press while the splash shows
    // hides it and is used up (true).
    static bool PreTranslateAppMessage(QObject* target, QEvent* event);
    // Hides the splash; with profile "Tip" "StartUp" 0 the tips command (ID_TIP_OF_THE_DAY) follows unless
    // the program is closing.
    static void HideSplashScreen(bool showTips = true);

protected:
    void paintEvent(QPaintEvent*) override;
    // A box or dialog that waits for an answer while the splash shows: the splash goes first, as
    // it stands over every window and would cover the question.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CSplashScreen(QWidget* owner);
    ~CSplashScreen() override;
    static void Hide(bool showTips, bool activateOwner);

    QPixmap m_picture;
    QTimer m_timer;
    QPointer<QWidget> m_pOwner;   // null once the owner is gone (a start that failed deletes it)
};

// Reads tips from a tips file, remembering its place in profile section "Tip".
class CTipsFile {
public:
    // Opens the file: "FilePos" is where the next tip is read, unless the file's time differs
    // from "TimeStamp" (then it starts at 0 and the new time is stored). False when it cannot
    // be read; *why then names the file and the cause (no regular file, a link loop, ...), or
    // is "" when there is no file of that name.
    bool Open(const QString& path, QString* why = nullptr);
    bool IsOpen() const { return m_file.isOpen(); }
    // The next tip; "" when one full pass of the file holds none, no file is open, or the
    // file could not be read again from its beginning (RewindFailed).
    QString NextTip();
    // The last NextTip reached the end of the file and could not go back to its beginning.
    bool RewindFailed() const { return m_bRewindFailed; }
    qint64 Position() const { return m_file.isOpen() ? m_file.pos() : 0; }
    // Stores the position in "FilePos" and closes the file.
    void Close();
    // False when the stored position could not be taken (message 203 is the caller's).
    bool PositionOK() const { return m_bPositionOK; }
    // The file's modification time as ctime writes it, without its line feed.
    static QString TimeStampOf(const QString& path);

private:
    // One line piece of at most 999 bytes; false at the end of the file.
    bool ReadPiece(QByteArray& piece);

    QFile m_file;
    bool m_bPositionOK = true;
    bool m_bRewindFailed = false;
};

class CTipsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CTipsDlg(QWidget* parent = nullptr);
    ~CTipsDlg() override;
    QString CurrentTip() const { return m_sTip; }
    bool NextEnabled() const;
    void ShowNextTip();
    // The tips file of the user-interface language in the current folder.
    static QString TipsFileName();

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    CTipsFile m_tips;
    QString m_sTip;
    bool m_bStartup = true;
    QCheckBox* m_pStartup = nullptr;
    QLabel* m_pText = nullptr;
    QPushButton* m_pNext = nullptr;
    bool m_bHasTips = true;
};
