// The task list of the main frame on a real database with real panels: a new task through the
// dialog, closing a panel with its tab's close button and opening it again from its menu item,
// deleting a task, tasks of any id, every task of a long list within reach in the menu, the open
// tasks remembered across a restart and a termination signal, and task=NAME info=VALUE
// synchronising an open panel at the start.

#include <gmock/gmock.h>
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "app/app_texts.h"
#include "app/task_menu.h"
#include "engine/folder_analyzer.h"
#include "engine/sync_executor.h"
#include "gui/tasks/child_view.h"
#include "gui/tasks/engine_retire.h"
#include "gui/tasks/sync_item.h"
#include "gui/tasks/sync_item_form.h"
#include "gui/tasks/task_dialog.h"
#include "gui/tasks/task_messages.h"
#include "store/task_table.h"
#include "tasks/task_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tree_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Key;

// Shared ground for the tests below. Tasks are either written before a frame exists, through a
// database opened for that purpose, or read and changed through g_pDatabase while a frame runs.
// The helpers use g_pDatabase being null as the sign that no frame is running, so whoever opens a
// database of their own has to clear it again.
class TaskListTest : public AppTest {
protected:
    // Runs before the fixture's members are destroyed, so background work has ended before temp_
    // goes. Each wait is an EXPECT, so a timeout in one still lets the others run.
    void TearDown() override {
        EXPECT_TRUE(WaitForRetiredEngines(std::chrono::seconds(60)));
        EXPECT_TRUE(WaitForSyncWorkers(std::chrono::seconds(60)));
        EXPECT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    }

    // Stores tasks before the program starts, in this order (ids from 2: the sample task is 1),
    // each over the folders <name>-1 and <name>-2.
    void StoreTasks(const std::vector<std::pair<std::string, int>>& tasks, int firstId = 0) const {
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
        // sqlite_sequence holds the last id given out, and the next insert takes one more. With
        // firstId 999 the value becomes 998, so the first task gets 999 and the second 1000. With
        // 0 the numbering simply continues after the sample task.
        if (firstId > 0) {
            ASSERT_TRUE(database.RunSqlCommand(
                "update sqlite_sequence set seq=? where lower(name)='tasktab'", SQL_TEXT_COMMAND,
                {Variant::Int32(firstId - 1)}));
        }
        for (auto [name, active] : tasks) {
            SyncTask task;
            task.TaskName = name;
            task.Folder1 = temp_.Path(name + "-1");
            task.Folder2 = temp_.Path(name + "-2");
            ASSERT_TRUE(InsertTask(task, &database));
            // The insert takes no active flag, so a second write is needed to store whether the
            // task counts as open.
            ASSERT_TRUE(SaveTask(task, active, &database));
        }
        // The database is local and ends with this method. A global left pointing at it would make
        // Row take the branch for a running frame.
        g_pDatabase = nullptr;
    }

    // The stored row (through the running frame's database when there is one).
    static std::pair<SyncTask, int> Row(int id) {
        SyncTask task;
        // Neither 0 nor 1, so a load that leaves the flag untouched cannot pass for a closed or an
        // open task.
        int active = -1;
        if (g_pDatabase) {
            EXPECT_TRUE(LoadTask(id, task, active)) << id;
            return {task, active};
        }
        // With no frame running, the row is read over a short-lived database of its own, which is
        // passed to LoadTask explicitly.
        CADOControl database;
        EXPECT_TRUE(OpenTaskDatabase(database));
        EXPECT_TRUE(LoadTask(id, task, active, &database)) << id;
        g_pDatabase = nullptr;
        return {task, active};
    }

    // Unlike Row, this reports no failure when the load fails, because a missing row is an
    // expected answer here. It names no database, and the tests call it only while a frame is
    // running.
    static bool HasRow(int id) {
        SyncTask task;
        int active = 0;
        return LoadTask(id, task, active);
    }

    // Clicks the close button of the container's front tab, as painted.
    static void CloseFrontTab(CMainFrame& frame) {
        CChildView* view = frame.View();
        // grab() renders the view at once, without waiting for a paint event, so the rectangle
        // read on the next line belongs to the tabs as they are now.
        view->grab();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->CloseButton().center());
    }

    // gtest builds a new fixture for each test, so no test sees folders left by another.
    TempFolder temp_;
};

// The dialog is filled in completely both times and first cancelled, then confirmed. The cancelled
// round therefore shows that finished input is dropped, and the new task still gets id 2
// afterwards.
TEST_F(TaskListTest, ANewTaskFromTheDialogIsInsertedAndOpenedAtTheEnd) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    const std::string folder1 = temp_.Path("文档"), folder2 = temp_.Path("备份");
    for (bool ok : {false, true}) {
        WhileModal([&] { frame->CommandAction(ID_FILE_NEW_TASK)->trigger(); },
                   [&](QWidget* modal) {
                       auto* dialog = qobject_cast<CTaskDialog*>(modal);
                       // ASSERT leaves only this lambda, not the test, and needs a function that
                       // returns void.
                       ASSERT_NE(dialog, nullptr);
                       EXPECT_EQ(dialog->windowTitle().toStdString(), "新建同步任务");
                       EXPECT_EQ(dialog->parentWidget(), frame.get());
                       FindControl<QLineEdit>(dialog, "1016")->setText("文档");
                       FindControl<QLineEdit>(dialog, "1006")->setText(folder1.c_str());
                       FindControl<QLineEdit>(dialog, "1007")->setText(folder2.c_str());
                       // Control "1" confirms the dialog and "2" cancels it, the numbers of IDOK
                       // and IDCANCEL.
                       QTest::mouseClick(FindControl<QPushButton>(dialog, ok ? "1" : "2"),
                                         Qt::LeftButton);
                   });
        if (!ok) {  // cancelled: nothing at all
            EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务 [x]"));
            EXPECT_THAT(frame->openPanels, ElementsAre(Key(1)));
            EXPECT_FALSE(HasRow(2));
        }
    }
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_THAT(MenuItems(frame->TaskMenu()),
                ElementsAre("新建任务", "-", "测试任务 [x]", "文档 [x]"));
    // An item's object name is 10000 plus the task id, so id 2 gives 10002.
    EXPECT_EQ(frame->TaskMenuItem(2)->objectName(), "10002");
    EXPECT_THAT(frame->openPanels, ElementsAre(Key(1), Key(2)));
    EXPECT_THAT(frame->closedTasks, IsEmpty());
    CChildView* view = frame->View();
    EXPECT_EQ(view->ItemCount(), 2);
    EXPECT_EQ(view->Current(), frame->openPanels[2]);
    EXPECT_EQ(view->ItemName(view->Current()).toStdString(), "文档");

    // The row holds what the dialog built; Active stays empty until the panel goes.
    auto [stored, active] = Row(2);
    EXPECT_EQ(stored.TaskName, "文档");
    EXPECT_EQ(stored.Folder1, folder1);
    EXPECT_EQ(stored.Folder2, folder2);
    // The test sets only the name and the two folders, so 12 is what the dialog yields with its
    // options left alone.
    EXPECT_EQ(stored.syncoption, 12u);
    EXPECT_EQ(active, 0);
    // The panel's own copy has to carry the id of the inserted row, not the 0 of a task without
    // one.
    EXPECT_EQ(frame->openPanels[2]->Task().id, 2);
}

TEST_F(TaskListTest, ANewTaskWhoseInsertFailsGetsAPanelButNoItemAndNoId) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    // The trigger makes SQLite refuse each insert into TaskTab from here on, while reads and
    // updates still work. It has to come after Start, which provides g_pDatabase.
    ASSERT_TRUE(g_pDatabase->RunSqlCommand(
        "create trigger refuse before insert on TaskTab begin select raise(fail, 'full'); end",
        SQL_TEXT_COMMAND));
    SyncTask task;
    task.TaskName = "新";
    task.Folder1 = temp_.Path("1");
    task.Folder2 = temp_.Path("2");
    // The task travels by address in the first parameter, so it must outlive the call. The answer
    // is 1 although the row was refused.
    EXPECT_EQ(SendWindowMessage(frame.get(), WM_TASK_APPLY, reinterpret_cast<WPARAM>(&task), 1), 1);
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务 [x]"));
    // Without a row the id stays 0, and the map files the panel under that key, ahead of the
    // sample task's 1.
    ASSERT_THAT(frame->openPanels, ElementsAre(Key(0), Key(1)));
    EXPECT_EQ(frame->openPanels[0]->Task().TaskName, "新");
    EXPECT_EQ(frame->View()->Current(), frame->openPanels[0]);
    EXPECT_THAT(frame->closedTasks, IsEmpty());
}

TEST_F(TaskListTest, TheTabCloseButtonFilesTheTaskClosedAndItsItemOpensItFromTheTableAgain) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_THAT(frame->openPanels, ElementsAre(Key(1)));
    CloseFrontTab(*frame);
    EXPECT_THAT(frame->openPanels, IsEmpty());
    ASSERT_THAT(frame->closedTasks, ElementsAre(Key(1)));
    EXPECT_EQ(frame->closedTasks[1].TaskName, "测试任务");
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务"));
    EXPECT_EQ(frame->View()->ItemCount(), 0);
    EXPECT_EQ(Row(1).second, 0);  // saved as closed

    // The item reads the row again: a change made meanwhile reaches the new panel.
    auto [stored, active] = Row(1);
    stored.Folder2 = temp_.Path("elsewhere");
    ASSERT_TRUE(SaveTask(stored, active));
    // The frame is not told about the changed row. A panel built from the copy in closedTasks
    // would still show the old Folder2.
    frame->TaskMenuItem(1)->trigger();
    ASSERT_THAT(frame->openPanels, ElementsAre(Key(1)));
    EXPECT_EQ(frame->openPanels[1]->Task().Folder2, temp_.Path("elsewhere"));
    EXPECT_THAT(frame->closedTasks, IsEmpty());
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务 [x]"));
    EXPECT_EQ(frame->View()->Current(), frame->openPanels[1]);
}

TEST_F(TaskListTest, TasksOfAnyIdHaveAWorkingItem) {
    StoreTasks({{"千", 0}, {"千一", 0}}, 999);
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    // These ids lie on both sides of the step to four digits: the object names are 10999 and
    // 11000.
    for (int id : {999, 1000}) {
        QAction* item = frame->TaskMenuItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->objectName().toInt(), 10000 + id);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_EQ(frame->openPanels.count(id), 1u) << id;
        EXPECT_TRUE(item->isChecked());
    }
    EXPECT_THAT(frame->closedTasks, IsEmpty());
    // The sample task's panel was open from the start, and the two opened here join it.
    EXPECT_EQ(frame->View()->ItemCount(), 3);
}

TEST_F(TaskListTest, EveryTaskOfALongListIsWithinReachInTheTaskMenu) {
    // 150 tasks beside the sample task; the 60th (id 61) has a name of 35 characters.
    const std::string longName =
        "二〇二六年全家福照片和旅行视频的完整备份到移动硬盘上的副本目录（每周）";
    // QString counts UTF-16 units, one for each of these characters, whereas the std::string's
    // size would count three UTF-8 bytes for each. The check guards the literal against an edit
    // that changes its length.
    ASSERT_EQ(QString::fromStdString(longName).size(), 35);
    std::vector<std::pair<std::string, int>> stored;
    for (int i = 1; i <= 150; ++i)
        stored.emplace_back(i == 60 ? longName : "任务 " + std::to_string(i), 0);
    StoreTasks(stored);
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QMenu* menu = frame->TaskMenu();
    QMenuBar* bar = frame->menuBar();
    // The menu is opened by a click on the menu bar, so its position and size are those a user
    // gets and not those of a popup placed by the test.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));

    // One column that scrolls, on the screen: as wide and tall as it at most, from a corner
    // within it. (The offscreen platform keeps every window 2 pixels off the screen's top edge,
    // so there a menu as tall as the screen ends 2 pixels below it.)
    const QRect screen = menu->screen()->availableGeometry();
    const QRect placed = menu->geometry();
    EXPECT_TRUE(screen.contains(placed.topLeft()));
    EXPECT_LE(placed.right(), screen.right()) << placed.width();
    EXPECT_LE(placed.height(), screen.height());
    // A style that answers 0 here makes Qt break a menu that is too tall into several columns
    // instead of scrolling it.
    EXPECT_EQ(menu->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, menu), 1);
    std::vector<QAction*> tasks;
    int besideTheColumn = 0;
    const int left = menu->actionGeometry(menu->actions()[0]).left();
    for (QAction* action : menu->actions()) {
        const QRect item = menu->actionGeometry(action);
        // Adds 1 for an item that starts at another left edge than the first item or runs past the
        // menu's right edge. A second column would make the sum greater than 0.
        besideTheColumn += item.left() != left || item.right() > menu->rect().right();
        // Only the task items are checkable, which leaves out the item for a new task and the
        // separator. 150 stored tasks and the sample task make 151.
        if (action->isCheckable()) tasks.push_back(action);
    }
    EXPECT_EQ(besideTheColumn, 0);
    ASSERT_EQ(tasks.size(), 151u);

    // Every task is reached with the keys and scrolled into the menu when it is.
    for (int i = 0; i < 2 && menu->activeAction() != menu->actions()[0]; ++i) {
        // After the click there may be no active item yet, or the first may be active already. At
        // most two presses bring the selection to the first item, the fixed start for the walk
        // below.
        QTest::keyClick(menu, Qt::Key_Down);
    }
    ASSERT_EQ(menu->activeAction(), menu->actions()[0]);  // "新建任务"
    for (QAction* task : tasks) {
        // Key navigation passes over the separator, so the first press goes straight from the top
        // item to the first task, and each further press moves on by one task.
        QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_EQ(menu->activeAction(), task) << task->text().toStdString();
        // actionGeometry is in the menu's coordinates and shifts as the menu scrolls, so an item
        // that was not scrolled into view lies outside the rectangle.
        EXPECT_TRUE(menu->rect().contains(menu->actionGeometry(task)))
            << task->text().toStdString();
    }

    // The long name is shortened to the item width, whole in the tooltip that the menu shows and
    // in the prompt; the others are shown as they are (with no tooltip of their own).
    const QFontMetrics metrics(menu->font());
    QAction* longItem = frame->TaskMenuItem(61);
    ASSERT_NE(longItem, nullptr);
    const QString text = longItem->text();
    EXPECT_NE(text.toStdString(), longName);
    // 0x2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(text), TaskItemTextWidth(metrics));
    EXPECT_EQ(longItem->toolTip().toStdString(), longName);
    menu->setActiveAction(longItem);
    const QPoint middle = menu->actionGeometry(longItem).center();
    // The help event is sent directly to the menu, which spares the test the hover delay and any
    // dependence on the real pointer.
    QHelpEvent help(QEvent::ToolTip, middle, menu->mapToGlobal(middle));
    QCoreApplication::sendEvent(menu, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), longName);
    EXPECT_THAT(longItem->statusTip().toStdString(), ::testing::HasSubstr(longName));
    // The sample task, the first stored task and the last one. Their names are read from the table
    // through the running frame's database.
    for (int id : {1, 2, 151}) {
        EXPECT_EQ(frame->TaskMenuItem(id)->text(), QString::fromStdString(Row(id).first.TaskName));
        // QAction returns its text as the tooltip when none has been set, so the two agree for a
        // name that was not shortened.
        EXPECT_EQ(frame->TaskMenuItem(id)->toolTip(), frame->TaskMenuItem(id)->text()) << id;
    }
    menu->close();
}

TEST_F(TaskListTest, ARestartReopensTheTasksThatWereOpen) {
    StoreTasks({{"甲", 0}, {"乙", 0}});
    {
        auto frame = Start();
        ASSERT_NE(frame, nullptr);
        frame->TaskMenuItem(2)->trigger();  // 甲 opens, in front
        // 甲 came to the front when it was opened, and CloseFrontTab acts on the front tab, so the
        // sample task has to be selected first.
        frame->View()->SelectItem(frame->openPanels[1]);
        CloseFrontTab(*frame);  // the sample task is closed
        ASSERT_THAT(frame->openPanels, ElementsAre(Key(2)));
        // Closing the window is what stores 甲 as open. The end of this block then destroys the
        // frame before the second start reads the table.
        frame->close();
    }
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_THAT(frame->openPanels, ElementsAre(Key(2)));
    // 乙, id 3, was never opened and stays closed, next to the sample task closed by its tab.
    EXPECT_THAT(frame->closedTasks, ElementsAre(Key(1), Key(3)));
    EXPECT_THAT(MenuItems(frame->TaskMenu()),
                ElementsAre("新建任务", "-", "测试任务", "甲 [x]", "乙"));
}

TEST_F(TaskListTest, ATerminationSignalSavesEveryOpenPanelAsOpen) {
    StoreTasks({{"甲", 0}, {"乙", 0}});
    // Inside the running program: 甲 is opened, then the signal comes.
    bool signalled = false;
    // The timer cannot fire before an event loop runs, and the next one is inside RunTwinfold,
    // which blocks until the program ends. The lambda is thus the only way to act on the running
    // program.
    QTimer::singleShot(0, [&] {
        CMainFrame* frame = nullptr;
        // RunTwinfold gives no access to its frame, so it is looked up among the application's
        // top-level windows.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<CMainFrame*>(window)) frame = found;
        }
        ASSERT_NE(frame, nullptr);
        frame->TaskMenuItem(2)->trigger();
        signalled = raise(SIGTERM) == 0;
    });
    EXPECT_EQ(RunTwinfold(*qApp, {}), 0);
    EXPECT_TRUE(signalled);
    // The program has ended, so these rows show what was stored on the way out: the sample task
    // and 甲 as open, 乙 untouched.
    EXPECT_EQ(Row(1).second, 1);
    EXPECT_EQ(Row(2).second, 1);
    EXPECT_EQ(Row(3).second, 0);
}

TEST_F(TaskListTest, DeleteAsksAndYesRemovesTheTaskFromMenuContainerMapsAndTable) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    CSyncItem* panel = frame->openPanels.at(1);
    // No comes first, because it must leave the same panel in place for the second click. Yes
    // removes it.
    for (int answer : {IDNO, IDYES}) {
        boxes_.shown.clear();
        boxes_.answers = {answer};
        QTest::mouseClick(FindControl<QPushButton>(panel, "1008"), Qt::LeftButton);
        // The question may appear only after the click has returned, so the event loop runs until
        // a box is recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.shown.empty(); }));
        EXPECT_EQ(boxes_.shown[0].text, "你确定要删除同步任务 \"测试任务\" 吗?");
        EXPECT_EQ(boxes_.shown[0].type, MB_YESNO | MB_ICONQUESTION);
        if (answer == IDNO) {  // nothing changes
            EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务 [x]"));
            EXPECT_THAT(frame->openPanels, ElementsAre(Key(1)));
            EXPECT_EQ(frame->View()->Current(), panel);
            EXPECT_TRUE(HasRow(1));
        }
    }
    // The panel goes after the answer, through the event loop. From here on the pointer panel must
    // not be used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->openPanels.empty(); }));
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-"));
    EXPECT_EQ(frame->TaskMenuItem(1), nullptr);
    EXPECT_EQ(frame->View()->ItemCount(), 0);
    EXPECT_THAT(frame->closedTasks, IsEmpty());
    EXPECT_FALSE(HasRow(1));
    // Needed before the next line: an assignment evaluates Start() first, so the old frame would
    // still be alive while the new one starts.
    frame.reset();
    frame = Start();  // and it stays gone
    ASSERT_NE(frame, nullptr);
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-"));
}

TEST_F(TaskListTest, TaskAndInfoOnTheCommandLineSynchroniseTheOpenPanelOfExactlyThatName) {
    StoreTasks({{"Backup", 1}, {"Closed", 0}});
    const std::string source = temp_.Path("Backup-1"), target = temp_.Path("Backup-2");
    BuildTree(source, {File("a.txt", "alpha"), File("docs/b.txt", "beta")});
    BuildTree(temp_.Path("Closed-1"), {File("c.txt", "gamma")});
    // runs tells whether the arguments start a synchronisation of Backup, and details whether the
    // box "1011" ends up checked.
    struct Case {
        std::vector<std::string> arguments;
        bool runs;
        bool details;
    };
    // A run needs both arguments, in either order. info=1 is enough to start it, but only
    // info=show also switches the details on, and only together with a matching task.
    const Case cases[] = {
        {{"task=Backup", "info=show"}, true, true},
        {{"info=1", "task=Backup"}, true, false},
        {{"task=Backup"}, false, false},
        {{"info=show"}, false, false},
        {{"task=backup", "info=show"}, false, false},    // letter case counts
        {{"task=Closed", "info=show"}, false, false},    // only open panels are searched
        {{"task=Backup=x", "info=show"}, false, false},  // the key is "task=Backup"
        {{"-minimize", "task=Backup", "info=show"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(JoinArguments(c.arguments));
        // The cases share one database and one pair of folders. Files copied by an earlier case
        // would otherwise hide a run that did nothing or look like a run that should not have
        // happened.
        std::filesystem::remove_all(target);
        std::filesystem::remove_all(temp_.Path("Closed-2"));
        auto frame = Start(c.arguments);
        ASSERT_NE(frame, nullptr);
        // Backup has id 2 and was stored as active, so each start has to open its panel again,
        // whatever the arguments.
        ASSERT_EQ(frame->openPanels.count(2), 1u);
        CSyncItem* panel = frame->openPanels[2];
        QCoreApplication::sendPostedEvents();  // WM_TASK_RUN, when it was posted
        // Only the negative is checked. A short run could be over already, so Busy() being false
        // would prove nothing for the other cases.
        if (!c.runs) {
            EXPECT_FALSE(panel->Busy());
        }
        EXPECT_EQ(FindControl<QCheckBox>(panel, "1011")->isChecked(), c.details);
        EXPECT_EQ(panel->Flags().showInfo, c.details ? 1 : 0);
        // Waits for the work and for the two controls to be usable again, so that the trees are
        // compared at rest and the frame is not destroyed in the middle of a run.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !panel->Busy() && FindControl(panel, "1006")->isEnabled() &&
                       FindControl(panel, "1005")->isEnabled();
            },
            60000));
        if (c.runs) {
            EXPECT_EQ(DiffTrees(source, target), "");
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        EXPECT_FALSE(std::filesystem::exists(temp_.Path("Closed-2")));
        EXPECT_EQ(frame->View()->Current(), panel);
        EXPECT_TRUE(boxes_.shown.empty());
    }
}

TEST_F(TaskListTest, ALaterStartsTaskAndInfoSynchroniseTheOpenPanelInTheRunningCopy) {
    StoreTasks({{"Backup", 1}});
    const std::string source = temp_.Path("Backup-1"), target = temp_.Path("Backup-2");
    BuildTree(source, {File("a.txt", "alpha")});
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    CSyncItem* panel = frame->openPanels.at(2);
    // Puts the sample task in front, so that finding Backup's panel there afterwards shows that
    // the later start selected it.
    frame->View()->SelectItem(frame->openPanels.at(1));
    // Hands over the arguments directly, so no second process is needed.
    frame->TakeLaterStart({"task=Backup", "info=show"});
    EXPECT_EQ(frame->View()->Current(), panel);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !panel->Busy() && std::filesystem::exists(target + "/a.txt"); }, 60000));
    EXPECT_TRUE(FindControl<QCheckBox>(panel, "1011")->isChecked());
    EXPECT_EQ(DiffTrees(source, target), "");
}

}  // namespace
