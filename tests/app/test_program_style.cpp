// The program's style over its windows: a job window opened again is drawn from the pictures the
// style's pixmap cache holds already. The style names a cached picture by what it is drawn from
// (a control's palette, an icon) and Qt's cache keeps every name until it is asked for again, so
// a window drawn from things of its own (its forms' combo boxes from a palette no other window
// shares, the maximized window's buttons and the date field's arrow from icons made anew) leaves
// names behind for the rest of the run: about 12 KB with every job window opened and closed, some
// 12 MB after a thousand (bench/job_memory_bench).
#include "ShellTestEnv.h"
#include "app/ProgramStyle.h"
#include "host/DateField.h"
#include "host/Globals.h"
#include "host/HostCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/windows/JobWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>

namespace {

class ProgramStyleTest : public CShellTest {};

// A job window opened, maximized, both of its forms and its sheet drawn, and closed again, as a
// user goes through the jobs of the day. What each window was drawn from is the same as the
// window before: its combo boxes' palettes, its date field's arrow, the icons of the buttons of
// a maximized window and of the window's menu.
TEST_F(ProgramStyleTest, AJobWindowOpenedAgainIsDrawnFromWhatTheOneBeforeWas)
{
    QApplication::setStyle(new CProgramStyle);   // as the program's main does
    ASSERT_TRUE(StartShown());
    UI()->QueueInput("Halle 7");
    Command(ID_FILE_NEW);
    auto* made = dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
    ASSERT_NE(made, nullptr);
    made->GetActiveDocument()->OnCloseDocument();
    const auto openAndClose = [&](QList<qint64>* drawnFrom) {
        auto* doc = dynamic_cast<CJobDoc*>(m_app->OpenDocumentFile(QStringLiteral("Halle 7")));
        auto* f = dynamic_cast<CChildFrame*>(Frame()->ActiveChildFrame());
        if (!doc || !f)
            return false;
        f->showMaximized();
        for (int tab = 0; tab < f->Tabs()->count(); ++tab) {
            f->Tabs()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            Frame()->grab();   // every widget shown painted, the menu bar's window buttons too
        }
        // The forms' captions keep the text colour of their form.
        if (QLabel* caption = f->findChild<QLabel*>(QStringLiteral("caption1130")))
            EXPECT_EQ(caption->palette().color(QPalette::WindowText), ColorFromRef(g_clrTextOnDark));
        else
            ADD_FAILURE() << "no caption 1130";
        drawnFrom->clear();
        for (QComboBox* c : f->findChildren<QComboBox*>())
            *drawnFrom << c->palette().cacheKey();
        for (CDateField* d : f->findChildren<CDateField*>())
            for (QAction* a : d->actions())
                *drawnFrom << a->icon().cacheKey();
        // A maximized window's buttons ask for their icons at every repaint, its menu button
        // when the window is made.
        for (QStyle::StandardPixmap button : {QStyle::SP_TitleBarMinButton, QStyle::SP_TitleBarNormalButton,
                                              QStyle::SP_TitleBarCloseButton})
            *drawnFrom << f->style()->standardIcon(button).cacheKey();
        *drawnFrom << f->style()->standardIcon(QStyle::SP_TitleBarMenuButton, nullptr, f).cacheKey();
        doc->CloseDocument();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    };
    QList<qint64> first, second;
    ASSERT_TRUE(openAndClose(&first));
    ASSERT_TRUE(openAndClose(&second));
    EXPECT_GE(first.size(), 10) << "five combo boxes, the date field, four icons";
    EXPECT_EQ(second, first);
}

} // namespace
