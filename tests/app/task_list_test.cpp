// The task list of the main frame on a real database: a new task through the dialog, closing a
// panel with its tab's close button and opening it again from its menu item, tasks of any id,
// and the open tasks remembered across a restart and a termination signal.

#include <gmock/gmock.h>
#include <signal.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/app_texts.h"
#include "store/task_table.h"
#include "tasks/child_view.h"
#include "tasks/sync_item.h"
#include "tasks/task_dialog.h"
#include "tasks/task_messages.h"
#include "tasks/task_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tree_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Key;

class TaskListTest : public AppTest {
protected:
    // Stores tasks before the program starts, in this order (ids from 2: the sample task is 1).
    void StoreTasks(std::initializer_list<std::pair<const char*, int>> tasks,
                    int firstId = 0) const {
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
        if (firstId > 0) {
            ASSERT_TRUE(database.RunSqlCommand(
                "update sqlite_sequence set seq=? where lower(name)='tasktab'", SQL_TEXT_COMMAND,
                {Variant::Int32(firstId - 1)}));
        }
        for (auto [name, active] : tasks) {
            SyncTask task;
            task.TaskName = name;
            task.Folder1 = temp_.Path(std::string(name) + "-1");
            task.Folder2 = temp_.Path(std::string(name) + "-2");
            ASSERT_TRUE(InsertTask(task, &database));
            ASSERT_TRUE(SaveTask(task, active, &database));
        }
        g_pDatabase = nullptr;
    }

    // The stored row (through the running frame's database when there is one).
    static std::pair<SyncTask, int> Row(int id) {
        SyncTask task;
        int active = -1;
        if (g_pDatabase) {
            EXPECT_TRUE(LoadTask(id, task, active)) << id;
            return {task, active};
        }
        CADOControl database;
        EXPECT_TRUE(OpenTaskDatabase(database));
        EXPECT_TRUE(LoadTask(id, task, active, &database)) << id;
        g_pDatabase = nullptr;
        return {task, active};
    }

    static bool HasRow(int id) {
        SyncTask task;
        int active = 0;
        return LoadTask(id, task, active);
    }

    // Clicks the close button of the container's front tab, as painted.
    static void CloseFrontTab(CMainFrame& frame) {
        CChildView* view = frame.View();
        view->grab();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->CloseButton().center());
    }

    TempFolder temp_;
};

TEST_F(TaskListTest, ANewTaskFromTheDialogIsInsertedAndOpenedAtTheEnd) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    const std::string folder1 = temp_.Path("文档"), folder2 = temp_.Path("备份");
    for (bool ok : {false, true}) {
        WhileModal([&] { frame->CommandAction(ID_FILE_NEW_TASK)->trigger(); },
                   [&](QWidget* modal) {
                       auto* dialog = qobject_cast<CTaskDialog*>(modal);
                       ASSERT_NE(dialog, nullptr);
                       EXPECT_EQ(dialog->windowTitle().toStdString(), "新建同步任务");
                       EXPECT_EQ(dialog->parentWidget(), frame.get());
                       FindControl<QLineEdit>(dialog, "1016")->setText("文档");
                       FindControl<QLineEdit>(dialog, "1006")->setText(folder1.c_str());
                       FindControl<QLineEdit>(dialog, "1007")->setText(folder2.c_str());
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
    EXPECT_EQ(stored.syncoption, 12u);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(frame->openPanels[2]->Task().id, 2);
}

TEST_F(TaskListTest, ANewTaskWhoseInsertFailsGetsAPanelButNoItemAndNoId) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(g_pDatabase->RunSqlCommand(
        "create trigger refuse before insert on TaskTab begin select raise(fail, 'full'); end",
        SQL_TEXT_COMMAND));
    SyncTask task;
    task.TaskName = "新";
    task.Folder1 = temp_.Path("1");
    task.Folder2 = temp_.Path("2");
    EXPECT_EQ(SendWindowMessage(frame.get(), WM_TASK_APPLY, reinterpret_cast<WPARAM>(&task), 1), 1);
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务 [x]"));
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
    EXPECT_EQ(frame->View()->ItemCount(), 3);
}

TEST_F(TaskListTest, ARestartReopensTheTasksThatWereOpen) {
    StoreTasks({{"甲", 0}, {"乙", 0}});
    {
        auto frame = Start();
        ASSERT_NE(frame, nullptr);
        frame->TaskMenuItem(2)->trigger();  // 甲 opens, in front
        frame->View()->SelectItem(frame->openPanels[1]);
        CloseFrontTab(*frame);  // the sample task is closed
        ASSERT_THAT(frame->openPanels, ElementsAre(Key(2)));
        frame->close();
    }
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_THAT(frame->openPanels, ElementsAre(Key(2)));
    EXPECT_THAT(frame->closedTasks, ElementsAre(Key(1), Key(3)));
    EXPECT_THAT(MenuItems(frame->TaskMenu()),
                ElementsAre("新建任务", "-", "测试任务", "甲 [x]", "乙"));
}

TEST_F(TaskListTest, ATerminationSignalSavesEveryOpenPanelAsOpen) {
    StoreTasks({{"甲", 0}, {"乙", 0}});
    // Inside the running program: 甲 is opened, then the signal comes.
    bool signalled = false;
    QTimer::singleShot(0, [&] {
        CMainFrame* frame = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<CMainFrame*>(window)) frame = found;
        }
        ASSERT_NE(frame, nullptr);
        frame->TaskMenuItem(2)->trigger();
        signalled = raise(SIGTERM) == 0;
    });
    EXPECT_EQ(RunTwinfold(*qApp, {}), 0);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(Row(1).second, 1);
    EXPECT_EQ(Row(2).second, 1);
    EXPECT_EQ(Row(3).second, 0);
}

}  // namespace
