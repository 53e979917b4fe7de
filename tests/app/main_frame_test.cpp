// The main frame on a fresh data folder: the database and its sample task, the task menu, the
// empty container, title and geometry, bars and banner, the exit question, "-minimize", the
// database failures, and the end of the program.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "app/app_texts.h"
#include "app/autostart.h"
#include "app/banner.h"
#include "gui/tasks/child_view.h"
#include "gui/tasks/sync_item.h"
#include "gui/tasks/task_messages.h"
#include "gui/widgets/dialog_template.h"
#include "store/task_table.h"
#include "tasks/task_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tree_fixture.h"

namespace {

using ::testing::ElementsAre;

// Holds no alpha bits: QImage::pixel returns alpha in the top byte, so a pixel has to be masked
// with RGB_MASK before it is compared with this.
constexpr QRgb EMPTY_GREY = 0x8A8A8A;

// The names directly inside a folder, without descending into subfolders. They are sorted because
// a directory iterator promises no order; a missing folder throws.
std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A page that notes what reaches it.
class JournalPage : public QWidget, public MessageWindow {
public:
    // The journal is kept by reference and written to even by the destructor, so it has to live
    // until the page is gone.
    explicit JournalPage(std::vector<std::string>& journal) : journal_(journal) {}
    ~JournalPage() override { journal_.push_back("destroyed"); }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM) override {
        // A message is noted as its number and wParam, such as "<number> 1"; lParam is left out.
        journal_.push_back(std::to_string(message) + " " + std::to_string(wParam));
        return 1;
    }

private:
    std::vector<std::string>& journal_;
};

using MainFrameTest = AppTest;

TEST_F(MainFrameTest, AFreshStartCreatesTheDatabaseWithItsSampleTask) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(boxes_.shown.empty());
    struct stat info;
    ASSERT_EQ(stat((data_.Path() + "/database.mdb").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    EXPECT_EQ(frame->windowTitle().toStdString(), "Twinfold(Mirrorkeep) 1.008(终结版)");
    EXPECT_EQ(frame->pos(), QPoint(20, 20));
    EXPECT_EQ(frame->size(), QSize(820, 600));
    EXPECT_TRUE(frame->isVisible());

    // The sample task is stored as open: it has its panel, and its item a check mark.
    EXPECT_THAT(MenuItems(frame->TaskMenu()), ElementsAre("新建任务", "-", "测试任务 [x]"));
    // The lookup takes the task's id, 1, while the action's object name is the command number
    // 10001, the same number that TaskItemChosen reports.
    QAction* sample = frame->TaskMenuItem(1);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->objectName(), "10001");
    EXPECT_TRUE(sample->isEnabled());
    EXPECT_EQ(sample->statusTip().toStdString(), "打开任务\"测试任务\"");
    EXPECT_TRUE(frame->closedTasks.empty());
    ASSERT_EQ(frame->openPanels.count(1), 1u);

    CChildView* view = FindControl<CChildView>(frame.get(), "59648");
    ASSERT_EQ(view, frame->View());
    EXPECT_EQ(view->ItemCount(), 1);
    // The view's current item and the map entry for task 1 must be the same widget, not two panels
    // for one task.
    EXPECT_EQ(view->Current(), frame->openPanels[1]);
    EXPECT_EQ(view->ItemName(view->Current()).toStdString(), "测试任务");

    // Without a page, the container is grey.
    view->RemoveItem(view->Current());
    EXPECT_EQ(view->ItemCount(), 0);
    EXPECT_EQ(view->Current(), nullptr);
    QImage seen = view->grab().toImage();
    // One pixel in the middle and one near the corner, so that a grey patch covering only part of
    // the container would not pass.
    EXPECT_EQ(seen.pixel(seen.rect().center()) & RGB_MASK, EMPTY_GREY);
    EXPECT_EQ(seen.pixel(5, 5) & RGB_MASK, EMPTY_GREY);
}

TEST_F(MainFrameTest, TheMenusBarsAndPanesCarryTheirCommands) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> titles;
    for (QAction* menu : frame->menuBar()->actions()) titles.push_back(menu->text().toStdString());
    EXPECT_THAT(titles, ElementsAre("文件(&F)", "同步列表(&S)", "视图(&V)", "帮助(&H)"));
    QMenu* help = frame->menuBar()->actions()[3]->menu();
    EXPECT_THAT(MenuItems(help), ElementsAre("检查是否有新的版本", "反馈你的问题和意见", "-",
                                             "关于 Twinfold(&A)..."));

    struct Command {
        int id;
        const char* prompt;
        bool enabled;
    };
    // An empty prompt means the action must have no status tip at all. The toolbar button is the
    // only command here expected to be disabled.
    const Command commands[] = {
        {ID_APP_EXIT, "", true},
        {ID_FILE_NEW_TASK, "新建同步任务", true},
        {ID_CHECK_UPDATE, "检查是否有新的版本", true},
        {ID_FEEDBACK, "反馈你的问题和意见", true},
        {ID_HELP, "介绍软件的功能和使用方法", true},
        {ID_APP_ABOUT, "", true},
        {ID_TOOLBAR_BUTTON, "", false},
    };
    for (const Command& c : commands) {
        QAction* action = frame->CommandAction(c.id);
        ASSERT_NE(action, nullptr) << c.id;
        EXPECT_EQ(action->objectName(), QString::number(c.id));
        EXPECT_EQ(action->statusTip().toStdString(), c.prompt) << c.id;
        EXPECT_EQ(action->isEnabled(), c.enabled) << c.id;
    }
    EXPECT_EQ(frame->CommandAction(ID_HELP)->shortcut(), QKeySequence(Qt::Key_F1));

    auto* toolBar = FindControl<QToolBar>(frame.get(), "59392");
    ASSERT_NE(toolBar, nullptr);
    // The bar must hold the very action that CommandAction returns, not a copy, so that a change
    // of its state reaches both.
    EXPECT_THAT(toolBar->actions(), ElementsAre(frame->CommandAction(ID_TOOLBAR_BUTTON)));
    auto* statusBar = FindControl<QStatusBar>(frame.get(), "59393");
    ASSERT_NE(statusBar, nullptr);
    EXPECT_EQ(FindControl<QLabel>(statusBar, "0")->text().toStdString(), "就绪");
    for (const char* pane : {"59137", "59138", "59139"}) {
        EXPECT_NE(FindControl<QLabel>(statusBar, pane), nullptr) << pane;
    }

    // Pointing at an item shows its prompt in the message pane.
    frame->CommandAction(ID_FILE_NEW_TASK)->showStatusText(frame.get());
    EXPECT_EQ(statusBar->currentMessage().toStdString(), "新建同步任务");
    frame->TaskMenuItem(1)->showStatusText(frame.get());
    EXPECT_EQ(statusBar->currentMessage().toStdString(), "打开任务\"测试任务\"");

    // The view menu hides and shows the bars.
    for (auto [id, bar] : {std::pair<int, QWidget*>{ID_VIEW_TOOLBAR, toolBar},
                           std::pair<int, QWidget*>{ID_VIEW_STATUS_BAR, statusBar}}) {
        // Both bars start shown with a checked item. The first trigger hides the bar and the
        // second brings it back, which leaves the frame as it was for the next round.
        QAction* toggle = frame->CommandAction(id);
        ASSERT_TRUE(toggle->isChecked());
        toggle->trigger();
        EXPECT_FALSE(bar->isVisible()) << id;
        toggle->trigger();
        EXPECT_TRUE(bar->isVisible()) << id;
    }
}

TEST_F(MainFrameTest, TheBannerFillsItsRowAtEverySize) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    QToolBar* row = frame->DialogBar();
    // The height is given in dialog units, which depend on the font, so it is converted to pixels
    // with the 8 point dialog font before the comparison.
    EXPECT_GE(row->height(), DialogUnits(DialogFont(8)).Y(60));
    QImage logo(":/res/logo.png");
    for (QSize size : {QSize(820, 600), QSize(1200, 700), QSize(600, 450)}) {
        frame->resize(size);
        // The row follows the frame only when the layout events have run, so the test waits for
        // equal widths before it looks at the banner.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->width() == frame->width(); }));
        EXPECT_EQ(frame->Banner()->geometry(), row->rect()) << size.width();
        // RGB32 pixels read back with full alpha, as opaque logo pixels do, so the centre can be
        // compared without a mask.
        QImage seen = frame->Banner()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPoint centre(seen.width() / 2, seen.height() / 2);
        // Where the centred 780 by 60 logo begins. At width 820 that is x = 20; at 600 it is -90,
        // so both sides are cut off. The middle of the banner still falls on logo column 390 in
        // both cases: 410 - 20 and 300 + 90.
        QPoint logoAt((seen.width() - 780) / 2, (seen.height() - 60) / 2);
        EXPECT_EQ(seen.pixel(centre), logo.pixel(centre - logoAt)) << size.width();
        // Only a banner wider than the logo shows background at its left edge; at width 600 the
        // logo covers that pixel.
        if (seen.width() > 780) {
            EXPECT_EQ(seen.pixel(0, 0) & RGB_MASK,
                      frame->Banner()->palette().color(QPalette::Midlight).rgb() & RGB_MASK);
        }
    }
}

TEST_F(MainFrameTest, TheExitQuestionComesOnlyWithAutostartRegistered) {
    struct Case {
        bool registered;
        int answer;
        bool byMenu;
        bool ends;
    };
    // The unregistered cases have IDNO ready: if the question came up after all, the program would
    // stay open and the case would fail on `ends` as well as on the shown box.
    const Case cases[] = {
        {false, IDNO, true, true},  {false, IDNO, false, true}, {true, IDNO, true, false},
        {true, IDNO, false, false}, {true, IDYES, true, true},
    };
    for (const Case& c : cases) {
        if (c.registered) {
            ASSERT_TRUE(RegisterAutostart());
        }
        boxes_.shown.clear();
        boxes_.answers = {c.answer};
        auto frame = Start();
        ASSERT_NE(frame, nullptr);
        // Connected before the exit is triggered, since a spy counts only the signals sent after
        // its creation.
        QSignalSpy ended(frame.get(), &CMainFrame::Ended);
        if (c.byMenu) {
            frame->CommandAction(ID_APP_EXIT)->trigger();  // "退出(&X)"
        } else {
            frame->close();  // the window's close button
        }
        if (c.registered) {
            ASSERT_EQ(boxes_.shown.size(), 1u);
            EXPECT_EQ(boxes_.shown[0].text, "你确定要退出Twinfold(Mirrorkeep)吗?");
            EXPECT_EQ(boxes_.shown[0].caption, "Twinfold");
            EXPECT_EQ(boxes_.shown[0].type, MB_YESNO | MB_ICONQUESTION);
        } else {
            EXPECT_TRUE(boxes_.shown.empty());
        }
        EXPECT_EQ(ended.count(), c.ends ? 1 : 0);
        // A refused exit must leave the window on the screen, not merely hold back the signal.
        EXPECT_EQ(frame->isVisible(), !c.ends);
        // Takes the registration away again, so that the next case starts without it. Where there
        // is no entry, remove just returns false.
        std::filesystem::remove(AutostartEntryPath());
    }
}

// This platform has no tray, so a window hidden at the start could never be brought back: it
// starts minimised instead (hidden into the tray where one runs: the display tests).
TEST_F(MainFrameTest, MinimizeAnywhereStartsMinimizedWithoutATray) {
    struct Case {
        std::vector<std::string> arguments;
        bool minimized;
    };
    // The switch is found even inside another argument, as in "task=x-minimize", but its case
    // counts: "-Minimize" starts a normal window.
    const Case cases[] = {{{"-minimize"}, true},
                          {{"task=x-minimize", "info=show"}, true},
                          {{}, false},
                          {{"-Minimize"}, false}};
    for (const Case& c : cases) {
        auto frame = Start(c.arguments);
        ASSERT_NE(frame, nullptr);
        // Qt counts a minimised window as visible, so this holds in every case and tells a
        // minimised frame from a hidden one.
        EXPECT_TRUE(frame->isVisible()) << JoinArguments(c.arguments);
        EXPECT_EQ(frame->isMinimized(), c.minimized) << JoinArguments(c.arguments);
        EXPECT_EQ(frame->openPanels.size(), 1u);  // started all the same
    }
}

TEST_F(MainFrameTest, TheCommandLineMapIsKept) {
    auto frame = Start({"task=Backup", "info=show"});
    ASSERT_NE(frame, nullptr);
    // Each argument is split at its '=' into key and value; at() throws on a missing key, which
    // fails the test.
    EXPECT_EQ(frame->Arguments().at("task"), "Backup");
    EXPECT_EQ(frame->Arguments().at("info"), "show");
}

TEST_F(MainFrameTest, AnUnusableDatabaseIsToldAndNothingIsTouched) {
    struct Case {
        bool folder;  // else a file that is no database, or with a version one of a later program
        const char* message;
        int version = 0;
    };
    // A folder in the place of the database, a text file, and a real database whose version is one
    // above the program's own.
    const Case cases[] = {
        {true, DatabaseOpenFailedText(ConnectionFailure::CANNOT_OPEN)},
        {false, "连接配置数据库失败，请删除“database.mdb”(所有任务会丢失)，再启动程序"},
        {false, DATABASE_NEWER_TEXT, TASK_SCHEMA_VERSION + 1},
    };
    for (const Case& c : cases) {
        // A data folder of its own for each case, so that what one case leaves behind cannot reach
        // the next.
        TempDataFolder data;
        std::string path = data.Path() + "/database.mdb";
        if (c.folder) {
            std::filesystem::create_directory(path);
        } else if (c.version != 0) {
            {
                // The connection lives only in this inner block, so the database is closed before
                // its bytes are read for the later comparison.
                CADOControl database;
                ASSERT_TRUE(OpenTaskDatabase(database));
                ASSERT_TRUE(database.RunSqlCommand(
                    "update VersionInfotab set VersionNum=" + std::to_string(c.version), 1));
            }
            // Creating the database also made the sample task's folders; they are removed so that
            // the final listing does not count them as the work of Start.
            std::filesystem::remove_all(SampleFolder1());
            std::filesystem::remove_all(SampleFolder2());
        } else {
            std::ofstream(path) << "not a database";
        }
        // A folder has no bytes to keep, so that case is judged by the folder still being empty.
        const std::string bytesBefore = c.folder ? "" : ReadFileText(path);
        boxes_.shown.clear();
        EXPECT_EQ(Start(), nullptr);
        ASSERT_FALSE(boxes_.shown.empty());
        // Only the last box is checked, as others may have been shown before it.
        const ShownBox& last = boxes_.shown.back();
        EXPECT_EQ(last.text, c.message);
        EXPECT_EQ(last.caption, "Twinfold");
        EXPECT_EQ(last.type, MB_OKCANCEL | MB_ICONWARNING);
        // A failed start must not leave the global pointing at a database object that is gone.
        EXPECT_EQ(g_pDatabase, nullptr);
        // Nothing was created or overwritten: the folder is empty, the file as it was.
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_empty(path));
        } else {
            std::ifstream in(path);
            std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, bytesBefore);
        }
        std::vector<std::string> entries = FolderEntries(data.Path());
        // The log folder may or may not exist after a failed start; without one, the erase removes
        // nothing.
        entries.erase(std::remove(entries.begin(), entries.end(), "log"), entries.end());
        EXPECT_THAT(entries, ElementsAre("database.mdb"));
    }
}

TEST_F(MainFrameTest, EndingTellsEveryPageToStayOpenWithoutTheQuestion) {
    // With autostart registered, an ordinary close would ask, so the empty list of boxes below
    // shows that EndProgram skips the question.
    ASSERT_TRUE(RegisterAutostart());
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> journal;
    frame->View()->AddItem(new JournalPage(journal), QString("one"));
    QSignalSpy ended(frame.get(), &CMainFrame::Ended);
    frame->EndProgram();
    // The second call must do nothing: the journal still holds one message and the signal is
    // counted once.
    frame->EndProgram();
    // The order matters: the page is told to stay open, with wParam 1, while it still exists, and
    // is destroyed afterwards.
    EXPECT_THAT(journal, ElementsAre(std::to_string(WM_TASK_KEEPOPEN) + " 1", "destroyed"));
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(frame->isVisible());
    frame->close();  // closing after the end asks nothing either
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainFrameTest, StoredTasksFillTheMenuInTableOrderAndOpenOnesAreSentToBeOpened) {
    {
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
        // The sample task has id 1, so these two get 2 and 3. The first is saved as inactive and
        // the second as active.
        for (auto [name, active] : {std::pair{"甲", 0}, std::pair{"乙", 1}}) {
            SyncTask task;
            task.TaskName = name;
            task.Folder1 = data_.Path() + "/a";
            task.Folder2 = data_.Path() + "/b";
            ASSERT_TRUE(InsertTask(task, &database));
            ASSERT_TRUE(SaveTask(task, active, &database));
        }
        // The local database dies at the end of this block, so the global must not keep pointing
        // at it when the frame starts.
        g_pDatabase = nullptr;
    }
    // The open ones get panels, in table order; the others are filed as closed.
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_THAT(MenuItems(frame->TaskMenu()),
                ElementsAre("新建任务", "-", "测试任务 [x]", "甲", "乙 [x]"));
    EXPECT_THAT(frame->closedTasks, ElementsAre(::testing::Key(2)));
    EXPECT_THAT(frame->openPanels, ElementsAre(::testing::Key(1), ::testing::Key(3)));
    EXPECT_EQ(frame->View()->ItemName(frame->openPanels[3]).toStdString(), "乙");
    EXPECT_EQ(frame->View()->Current(), frame->openPanels[3]);  // the last added is in front
    // The first frame is destroyed before a second one opens the same database.
    frame.reset();

    // WM_TASK_APPLY gets the open ones (lParam 0) while they load; a task that got no panel
    // loses its check mark and is filed as closed.
    CMainFrame opening;
    std::vector<std::string> applied;
    opening.SetMessageHandler(WM_TASK_APPLY, [&](WPARAM wParam, LPARAM lParam) -> LRESULT {
        const auto* task = reinterpret_cast<const SyncTask*>(wParam);
        applied.push_back(task->TaskName + " " + std::to_string(lParam));
        // Only the key in openPanels decides the mark. Task 3 gets an entry, though a null one,
        // and stays checked; task 1 gets none and is filed as closed.
        if (task->TaskName == "乙") opening.openPanels[task->id] = nullptr;
        return 1;
    });
    ASSERT_TRUE(opening.Create(""));
    // The inactive task 2 is missing here: it goes straight to the closed tasks without a message.
    EXPECT_THAT(applied, ElementsAre("测试任务 0", "乙 0"));
    EXPECT_THAT(MenuItems(opening.TaskMenu()),
                ElementsAre("新建任务", "-", "测试任务", "甲", "乙 [x]"));
    EXPECT_EQ(opening.closedTasks.size(), 2u);
    EXPECT_EQ(opening.closedTasks.count(3), 0u);
    // Removes the null panel before the frame is destroyed, so that its teardown meets no entry
    // without a widget.
    opening.openPanels.clear();
}

TEST_F(MainFrameTest, ChoosingATaskItemLeavesItsMarkToTheMaps) {
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    QSignalSpy chosen(frame.get(), &CMainFrame::TaskItemChosen);
    QAction* sample = frame->TaskMenuItem(1);
    QWidget* panel = frame->openPanels.at(1);
    for (int time = 0; time < 2; ++time) {  // a click would toggle a plain check mark
        sample->trigger();
        // The mark must be back after each click, not just after the second, where two plain
        // toggles would cancel out.
        EXPECT_TRUE(sample->isChecked());
        EXPECT_EQ(frame->openPanels.at(1), panel);
        EXPECT_EQ(frame->View()->ItemCount(), 1);
    }
    // Stops the test if a signal is missing, as the next line reads the first entry. That entry
    // carries the command number 10001, not the task's id.
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[0][0].toInt(), 10001);
}

}  // namespace
