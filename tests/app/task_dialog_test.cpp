// The task configuration dialog as the user meets it: the defaults of a new task, the exchange
// of a stored one, the checks of OK with their messages and focus, the timer radios and the
// autostart entry, the folder chooser, and the record sent to the parent.

#include "gui/tasks/task_dialog.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>
#include <functional>

#include "app/autostart.h"
#include "gui/tasks/task_messages.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/window_message.h"
#include "platform/ole_date.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tree_fixture.h"

namespace {

using ::testing::ElementsAre;

// A parent that keeps what WM_TASK_APPLY brings.
class TaskReceiver : public QWidget, public MessageWindow {
public:
    // The task arrives as an address in wParam, and lParam is a flag kept beside it. Other
    // messages are answered with 0 and leave no trace, so the two lists hold nothing but applied
    // tasks.
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_TASK_APPLY) return 0;
        // The record is copied here, so a test can look at it after OK without depending on how
        // long the sender keeps its own.
        applied.push_back(*reinterpret_cast<const SyncTask*>(wParam));
        flags.push_back(lParam);
        return 1;
    }
    // Both vectors grow by one entry per message and so stay in step. The loops below clear only
    // applied between cases, so the indexes of flags match only in a test that sends once.
    std::vector<SyncTask> applied;
    std::vector<LPARAM> flags;
};

// The dialogs are locals of the test bodies and are destroyed before this fixture. They therefore
// leave parent_ while it is still alive, and it never tries to delete an object on the stack.
class TaskDialogTest : public AppTest {
protected:
    // The folders a and b really exist on disk, which the symbolic link made in the test of the
    // faults relies on.
    void SetUp() override {
        AppTest::SetUp();
        InstallAutostartAccess();
        std::filesystem::create_directories(temp_.Path("a"));
        std::filesystem::create_directories(temp_.Path("b"));
    }

    // Controls are found by object name, which is the decimal form of their id. A missing one is
    // recorded as a failure, but the null pointer is still returned, and most callers dereference
    // it at once. ASSERT_NE can't be used here because it needs a function that returns void.
    template <typename T = QWidget>
    static T* Control(QWidget* dialog, int id) {
        T* control = FindControl<T>(dialog, std::to_string(id).c_str());
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    static bool Checked(QWidget* dialog, int id) {
        return Control<QAbstractButton>(dialog, id)->isChecked();
    }
    // setText works on a disabled edit too and emits textChanged but not textEdited, so this
    // stands for the result of typing and not for the key presses. Tests that depend on keys use
    // keyClicks.
    static void SetText(QWidget* dialog, int id, const std::string& text) {
        Control<QLineEdit>(dialog, id)->setText(QString::fromUtf8(text.c_str()));
    }
    // A real mouse click in the middle of the control. Unlike setChecked or click called from
    // code, it respects the enabled state, and the autostart test uses this to show that a
    // disabled box stays as it is.
    static void Click(QWidget* dialog, int id) {
        QTest::mouseClick(Control<QAbstractButton>(dialog, id), Qt::LeftButton);
    }

    // A stored task with every field away from its default.
    SyncTask StoredTask() const {
        // versionsFolder and keepVersions are left as SyncTask initialises them. The test of the
        // versions controls sets both for each case.
        SyncTask task;
        task.id = 7;
        task.TaskName = "照片";
        task.Folder1 = temp_.Path("a");
        task.Folder2 = temp_.Path("b");
        task.filefilter = "*.tmp|*.bak";
        task.folderfilter = "缓存";
        task.syncmode = MODE_2_TO_1;
        // CMP_ACCESS_TIME is stored on purpose although the dialog has no box for it: it shows
        // that OK builds the options from the boxes and does not carry unknown bits over.
        task.syncoption = OPT_DELETE_SURPLUS | CMP_CREATION_TIME | CMP_ACCESS_TIME;
        task.threadcount = 9;
        task.timertype = TIMER_INTERVAL;
        task.timershow = 1;
        // The whole part counts days and the fraction is the time of day: 0.378553240740 of 86400
        // seconds is 32707 seconds, which is 9 hours, 5 minutes and 7 seconds.
        task.timerdate = 45325.378553240740;  // 2024/2/3 9:05:07
        task.lastrun = 45000.25;
        return task;
    }

    // Each test has its own folder and its own parent, so nothing sent or created in one test is
    // seen by the next.
    TempFolder temp_;
    TaskReceiver parent_;
};

// A null task means a new one. The test reads the untouched controls first, then types past the
// length limits, and last fills in the three required fields and presses OK. The record sent must
// match the defaults seen before, since nothing else was changed.
TEST_F(TaskDialogTest, ANewTaskStartsWithTheDefaultsAndIsSentAsNew) {
    CTaskDialog dialog(&parent_, "新建同步任务", nullptr);
    dialog.show();
    EXPECT_EQ(dialog.objectName(), "133");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "新建同步任务");
    // The expected pixels are calculated from the dialog font and not written as numbers, so the
    // check holds on machines where the font has other metrics.
    DialogUnits units(DialogFont(8));
    EXPECT_EQ(dialog.size(), QSize(units.X(298), units.Y(234)));
    EXPECT_EQ(Control(&dialog, IDC_TASK_NAME)->geometry(), units.ToPixels({43, 7, 193, 12}));

    struct Text {
        int id;
        const char* text;
    };
    for (Text t :
         {Text{IDC_TASK_BROWSE_1, "选择"}, Text{IDC_TASK_BROWSE_2, "选择"},
          Text{IDC_TASK_MODE_1_TO_2, "目录1 -> 目录2"},
          Text{IDC_TASK_MODE_2_TO_1, "目录1 <- 目录2"}, Text{IDC_TASK_CMP_SIZE, "文件大小"},
          Text{IDC_TASK_CMP_WRITE_TIME, "修改时间"}, Text{IDC_TASK_CMP_CREATION_TIME, "创建时间"},
          Text{IDC_TASK_CMP_ATTRIBUTES, "文件属性"}, Text{IDC_TASK_DELETE_SURPLUS, "删除多余文件"},
          Text{IDC_TASK_TIMER_NONE, "禁用"}, Text{IDC_TASK_TIMER_DAILY, "每天执行"},
          Text{IDC_TASK_TIMER_INTERVAL, "间隔执行"}, Text{IDC_TASK_TIMER_SHOW, "显示详细信息"},
          Text{IDC_TASK_AUTOSTART, "开机自动运行"},
          Text{IDC_TASK_KEEP_VERSIONS, "保留被删除或被替换的文件"},
          Text{IDC_TASK_BROWSE_VERSIONS, "选择"}, Text{IDOK, "确定"}, Text{IDCANCEL, "取消"}}) {
        EXPECT_EQ(Control<QAbstractButton>(&dialog, t.id)->text().toStdString(), t.text) << t.id;
    }
    // The labels all carry the object name -1 and can't be told apart by id, so they are compared
    // as a list. findChildren returns them in the order they were added, and ElementsAre is strict
    // about order: a label moved or inserted in the template has to be moved or inserted here too.
    std::vector<std::string> labels;
    for (QLabel* label : dialog.findChildren<QLabel*>("-1")) {
        labels.push_back(label->text().toStdString());
    }
    EXPECT_THAT(labels, ElementsAre("任务名称:", "目录1:", "目录2:", "过滤目录:", "过滤文件:",
                                    "同步方式:", "比较选项:", "同步选项:", "时间设置:", "线程总数:",
                                    "版本保留:", "保留次数:", "(0: 全部)", "版本目录:"));
    // Every control inside the dialog, none over another's row.
    for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A direct child's geometry is in the coordinates of the dialog, which is what makes it
        // comparable with rect().
        EXPECT_TRUE(dialog.rect().contains(control->geometry()))
            << control->objectName().toStdString();
    }

    // The record stores the index and not the number shown: choice "1" is index 0, and the new
    // task is sent with threadcount 0.
    auto* threads = Control<QComboBox>(&dialog, IDC_TASK_THREADS);
    std::vector<std::string> choices;
    for (int i = 0; i < threads->count(); ++i)
        choices.push_back(threads->itemText(i).toStdString());
    EXPECT_THAT(choices, ElementsAre("1", "2", "3", "4", "5", "6", "7", "8", "9", "10"));
    EXPECT_EQ(threads->currentIndex(), 0);
    EXPECT_TRUE(Checked(&dialog, IDC_TASK_MODE_1_TO_2));
    EXPECT_FALSE(Checked(&dialog, IDC_TASK_MODE_2_TO_1));
    EXPECT_TRUE(Checked(&dialog, IDC_TASK_TIMER_NONE));
    for (int id : {IDC_TASK_CMP_SIZE, IDC_TASK_CMP_WRITE_TIME}) EXPECT_TRUE(Checked(&dialog, id));
    for (int id : {IDC_TASK_CMP_CREATION_TIME, IDC_TASK_CMP_ATTRIBUTES, IDC_TASK_DELETE_SURPLUS,
                   IDC_TASK_TIMER_SHOW, IDC_TASK_AUTOSTART, IDC_TASK_KEEP_VERSIONS}) {
        EXPECT_FALSE(Checked(&dialog, id)) << id;
    }
    // With no timer chosen the autostart box can't be ticked by hand. The test of the timer radios
    // shows what changes it.
    EXPECT_FALSE(Control(&dialog, IDC_TASK_AUTOSTART)->isEnabled());
    // The count is disabled until versions are kept but still holds its value, and OK sends that
    // 10 even with the box unticked. The minimum 0 is a real choice, labelled as "all" beside the
    // control.
    auto* keepCount = Control<QSpinBox>(&dialog, IDC_TASK_KEEP_COUNT);
    EXPECT_EQ(keepCount->value(), 10);
    EXPECT_EQ(keepCount->minimum(), 0);
    EXPECT_EQ(keepCount->maximum(), 100000);
    for (int id : {IDC_TASK_VERSIONS_FOLDER, IDC_TASK_BROWSE_VERSIONS, IDC_TASK_KEEP_COUNT}) {
        EXPECT_FALSE(Control(&dialog, id)->isEnabled()) << id;
    }
    auto* time = Control<QTimeEdit>(&dialog, IDC_TASK_TIME);
    EXPECT_EQ(time->text().toStdString(), "00:00:00");
    EXPECT_EQ(time->displayFormat().toStdString(), "HH:mm:ss");
    EXPECT_TRUE(Control<QPushButton>(&dialog, IDOK)->isDefault());

    // Typing stops at the limits: 200 characters of a name, 500 of a folder.
    struct Limit {
        int id;
        int limit;
    };
    for (Limit l : {Limit{IDC_TASK_NAME, 200}, Limit{IDC_TASK_FOLDER_1, 500},
                    Limit{IDC_TASK_FOLDER_2, 500}}) {
        auto* edit = Control<QLineEdit>(&dialog, l.id);
        // One character more than the limit is typed, key by key: 201 for the name must leave 200,
        // and 501 for a folder must leave 500. The long texts are replaced below before OK is
        // pressed.
        QTest::keyClicks(edit, QString(l.limit + 1, QChar(u'n')));
        EXPECT_EQ(edit->text().size(), l.limit) << l.id;
    }

    SetText(&dialog, IDC_TASK_NAME, "备份");
    SetText(&dialog, IDC_TASK_FOLDER_1, temp_.Path("a"));
    SetText(&dialog, IDC_TASK_FOLDER_2, temp_.Path("b"));
    Click(&dialog, IDOK);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // This has to be an ASSERT because the next lines refer to element 0, which doesn't exist if
    // nothing was sent.
    ASSERT_EQ(parent_.applied.size(), 1u);
    // The flag 1 goes with a dialog opened without a stored task, and the id stays 0 in the
    // record.
    EXPECT_THAT(parent_.flags, ElementsAre(1));
    const SyncTask& task = parent_.applied[0];
    EXPECT_EQ(task.id, 0);
    EXPECT_EQ(task.TaskName, "备份");
    EXPECT_EQ(task.Folder1, temp_.Path("a"));
    EXPECT_EQ(task.Folder2, temp_.Path("b"));
    EXPECT_EQ(task.syncmode, MODE_1_TO_2);
    // The two comparison boxes ticked by default, size and modification time, make up this value,
    // as no other option box is ticked.
    EXPECT_EQ(task.syncoption, 12u);
    EXPECT_EQ(task.threadcount, 0);
    EXPECT_EQ(task.timertype, TIMER_NONE);
    EXPECT_EQ(task.timershow, 0);
    EXPECT_EQ(task.timerdate, 0.0);
    EXPECT_EQ(task.lastrun, 0.0);
    EXPECT_EQ(task.versionsFolder, "");
    EXPECT_EQ(task.keepVersions, 10);
    // Pressing OK with the autostart box unticked must not create the entry.
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
}

// Each case fills in a fresh dialog and presses OK. A refused case must show exactly one message,
// with the focus already on the faulty control when the box appears, keep the dialog open and send
// nothing. An accepted case must send one task and close.
TEST_F(TaskDialogTest, OkRefusesEachFaultWithItsMessageAndTheFocusMovedFirst) {
    // The link makes two paths overlap on disk although neither text begins with the other:
    // link-to-a and a/x are refused only if links are resolved before the comparison.
    std::filesystem::create_symlink(temp_.Path("a"), temp_.Path("link-to-a"));
    const std::string a = temp_.Path("a"), b = temp_.Path("b");
    struct Case {
        std::string name, folder1, folder2;
        const char* message;  // null: accepted
        int focus;
        // The last three fields have defaults, so the cases about names and folders can leave them
        // out and run with versions off and folder 2 as the target.
        bool keepVersions = false;  // "保留被删除或被替换的文件" ticked
        std::string versions = "";
        int32_t syncmode = MODE_1_TO_2;
    };
    const char* const inSource = "版本目录不能是源目录，也不能在源目录里面或包含源目录！";
    // The order of the checks shows where several faults meet: with everything empty the name is
    // reported, and two remote folders are refused as such even when one is inside the other.
    // Blanks are not trimmed, so two spaces as a folder are an incomplete path and not an empty
    // one. The overlap check works for folders that don't exist yet, such as a/new/inner, and
    // compares whole names, so a and ab may be paired. The versions folder may lie in the target
    // but not in the source, so reversing the direction reverses which of the two is refused.
    const Case cases[] = {
        {"", a, b, "任务名不能为空！", IDC_TASK_NAME},
        {"", "", "", "任务名不能为空！", IDC_TASK_NAME},
        {"n", "", b, "目录1不能为空！", IDC_TASK_FOLDER_1},
        {"n", a, "", "目录2不能为空！", IDC_TASK_FOLDER_2},
        {"n", "a/b", b, "目录1必须是完整路径（以“/”开头）！", IDC_TASK_FOLDER_1},
        {"n", a, "  ", "目录2必须是完整路径（以“/”开头）！", IDC_TASK_FOLDER_2},
        {"n", a, "~/b", "目录2必须是完整路径（以“/”开头）！", IDC_TASK_FOLDER_2},
        {"n", a, a + "/", "目录1和目录2不能是同一个目录，也不能一个在另一个里面！",
         IDC_TASK_FOLDER_2},
        {"n", a + "/new/inner", a, "目录1和目录2不能是同一个目录，也不能一个在另一个里面！",
         IDC_TASK_FOLDER_2},
        {"n", temp_.Path("link-to-a"), a + "/x",
         "目录1和目录2不能是同一个目录，也不能一个在另一个里面！", IDC_TASK_FOLDER_2},
        {"n", a, a + "b", nullptr, 0},  // a sibling that only shares the beginning of the name
        // Remote folders in either spelling, on either side; never both, never malformed.
        {"n", a, "sftp://backup@nas:2222/srv/b", nullptr, 0},
        {"n", "nas:/srv/a", b, nullptr, 0},
        {"n", "sftp://nas/a", "nas:/b", "目录1和目录2不能都是远程目录！", IDC_TASK_FOLDER_2},
        {"n", "sftp://nas:99999/a", b,
         "目录1的远程目录应写作 sftp://[用户@]主机[:端口]/完整路径 或 [用户@]主机:/完整路径！",
         IDC_TASK_FOLDER_1},
        {"n", a, "nas:srv/b",
         "目录2的远程目录应写作 sftp://[用户@]主机[:端口]/完整路径 或 [用户@]主机:/完整路径！",
         IDC_TASK_FOLDER_2},
        {"n", "sftp://nas/srv/a", "sftp://nas/srv/a/b", "目录1和目录2不能都是远程目录！",
         IDC_TASK_FOLDER_2},
        {"n", a, "nas:/b", "目标是远程目录时不能保留被删除或被替换的文件！", IDC_TASK_KEEP_VERSIONS,
         true, b + "/v"},
        {"  ", a, b, nullptr, 0},  // blanks count as a name
        {"n", a, b, "保留被删除或被替换的文件时，版本目录不能为空！", IDC_TASK_VERSIONS_FOLDER,
         true, ""},
        {"n", a, b, "版本目录必须是完整路径（以“/”开头）！", IDC_TASK_VERSIONS_FOLDER, true,
         "versions"},
        {"n", a, b, "版本目录必须是完整路径（以“/”开头）！", IDC_TASK_VERSIONS_FOLDER, true,
         "~/versions"},
        {"n", a, b, inSource, IDC_TASK_VERSIONS_FOLDER, true, a + "/.twinfold-versions"},
        {"n", a, b, inSource, IDC_TASK_VERSIONS_FOLDER, true, a},
        {"n", a, b, inSource, IDC_TASK_VERSIONS_FOLDER, true, temp_.Path("")},
        {"n", a, b, inSource, IDC_TASK_VERSIONS_FOLDER, true, b + "/v", MODE_2_TO_1},
        {"n", a, b, nullptr, 0, true, b + "/.twinfold-versions"},
        {"n", a, b, nullptr, 0, true, a + "/v", MODE_2_TO_1},
        {"n", a, b, nullptr, 0, true, temp_.Path("elsewhere/new")},
        {"n", a, b, nullptr, 0, false, "not checked, not looked at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "|" + c.folder1 + "|" + c.folder2);
        // The parent and the list of boxes outlive the dialog of one case, so both are emptied
        // before the next one counts its entries.
        parent_.applied.clear();
        boxes_.shown.clear();
        CTaskDialog dialog(&parent_, nullptr, nullptr);
        dialog.show();
        SetText(&dialog, IDC_TASK_NAME, c.name);
        SetText(&dialog, IDC_TASK_FOLDER_1, c.folder1);
        SetText(&dialog, IDC_TASK_FOLDER_2, c.folder2);
        // The direction is set before versions are ticked, because the folder proposed on ticking
        // depends on it.
        if (c.syncmode == MODE_2_TO_1) Click(&dialog, IDC_TASK_MODE_2_TO_1);
        Control<QCheckBox>(&dialog, IDC_TASK_KEEP_VERSIONS)->setChecked(c.keepVersions);
        // This comes after the box is set because ticking with an empty folder can fill in a
        // proposal. Set earlier, the empty folder of the case that expects the "must not be empty"
        // message could be replaced.
        SetText(&dialog, IDC_TASK_VERSIONS_FOLDER, c.versions);
        // No case expects the focus on this control, so finding it on the right one later shows
        // that the dialog moved it there.
        Control(&dialog, IDC_TASK_FILE_FILTER)->setFocus();
        std::string focusAtBox;
        // The focus is read while the box is being shown, since reading it after OK could not tell
        // whether it moved before or after the message. The dialog's own focusWidget is used
        // because it is known even when the window is not the active one.
        boxes_.onShow = [&](const ShownBox&) {
            QWidget* focus = dialog.focusWidget();
            focusAtBox = focus ? focus->objectName().toStdString() : "";
        };
        Click(&dialog, IDOK);
        // The hook refers to locals of this round of the loop and must be removed before they go
        // out of scope.
        boxes_.onShow = nullptr;
        if (!c.message) {
            EXPECT_TRUE(boxes_.shown.empty());
            ASSERT_EQ(parent_.applied.size(), 1u);
            // What counts is the tick and not the text: a folder typed while the box is unticked
            // is neither checked nor sent.
            EXPECT_EQ(parent_.applied[0].versionsFolder, c.keepVersions ? c.versions : "");
            EXPECT_FALSE(dialog.isVisible());
            continue;
        }
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].text, c.message);
        EXPECT_EQ(boxes_.shown[0].caption, "Twinfold");
        EXPECT_EQ(boxes_.shown[0].type, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(focusAtBox, std::to_string(c.focus));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(parent_.applied.empty());
    }
}

// The versions controls: a stored folder and count are shown and come back; unticking stores no
// folder but keeps the count; ticking with an empty folder proposes one inside the target of the
// direction chosen, and a folder already typed stays.
TEST_F(TaskDialogTest, TheVersionsControlsAreShownStoredAndProposeAFolderInTheTarget) {
    const std::string a = temp_.Path("a"), b = temp_.Path("b");
    struct Case {
        const char* name;
        std::string storedFolder;  // of a stored task; empty: not kept
        int32_t storedCount;
        std::function<void(QWidget* dialog)> act;  // what the user does
        std::string shownFolder;                   // in the edit after act
        std::string folder;                        // sent back
        int32_t count;
    };
    // A click toggles, so the same helper unticks the box in the case that starts with a stored
    // folder and ticks it in those that start without one.
    auto tick = [](QWidget* dialog) { Click(dialog, IDC_TASK_KEEP_VERSIONS); };
    // The three texts of a case can all differ. In "unticked" the folder /v is stored and still
    // shown after the click, yet an empty one is sent, while the count 5 comes back as it was.
    const Case cases[] = {
        {"kept, unchanged", "/v/照片 'x'", 3, [](QWidget*) {}, "/v/照片 'x'", "/v/照片 'x'", 3},
        {"keep all", "/v", 0, [](QWidget*) {}, "/v", "/v", 0},
        {"a damaged count shows as keep all", "/v", UNREADABLE_SETTING, [](QWidget*) {}, "/v", "/v",
         0},
        {"unticked", "/v", 5, tick, "/v", "", 5},
        {"ticked: in folder 2", "", 10, tick, b + "/.twinfold-versions", b + "/.twinfold-versions",
         10},
        {"ticked with the other direction: in folder 1", "", 10,
         [&](QWidget* dialog) {
             Click(dialog, IDC_TASK_MODE_2_TO_1);
             tick(dialog);
         },
         a + "/.twinfold-versions", a + "/.twinfold-versions", 10},
        {"ticked with a folder typed", "", 10,
         [&](QWidget* dialog) {
             SetText(dialog, IDC_TASK_VERSIONS_FOLDER, "/elsewhere");
             tick(dialog);
         },
         "/elsewhere", "/elsewhere", 10},
        {"ticked, count typed", "", 10,
         [&](QWidget* dialog) {
             tick(dialog);
             auto* count = Control<QSpinBox>(dialog, IDC_TASK_KEEP_COUNT);
             // Without the selection the digits would be added to the 10 already there instead of
             // replacing it.
             count->selectAll();
             QTest::keyClicks(count, "250");
         },
         b + "/.twinfold-versions", b + "/.twinfold-versions", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent_.applied.clear();
        SyncTask stored = StoredTask();
        // StoredTask runs from folder 2 to folder 1. The direction is turned round here so that
        // the cases start with folder 2 as the target, and one of them switches it by a click.
        stored.syncmode = MODE_1_TO_2;
        stored.versionsFolder = c.storedFolder;
        stored.keepVersions = c.storedCount;
        CTaskDialog dialog(&parent_, nullptr, &stored);
        dialog.show();
        // The record has no separate flag for keeping versions in this test: a folder that is not
        // empty is what makes the box start ticked.
        const bool kept = !c.storedFolder.empty();
        EXPECT_EQ(Checked(&dialog, IDC_TASK_KEEP_VERSIONS), kept);
        EXPECT_EQ(Control<QLineEdit>(&dialog, IDC_TASK_VERSIONS_FOLDER)->text().toStdString(),
                  c.storedFolder);
        // A count below zero, as the unreadable value is, shows as 0, the minimum of the spin box.
        // OK then sends that 0 and not the stored value.
        EXPECT_EQ(Control<QSpinBox>(&dialog, IDC_TASK_KEEP_COUNT)->value(),
                  std::max(c.storedCount, 0));
        EXPECT_EQ(Control(&dialog, IDC_TASK_VERSIONS_FOLDER)->isEnabled(), kept);
        c.act(&dialog);
        EXPECT_EQ(Control<QLineEdit>(&dialog, IDC_TASK_VERSIONS_FOLDER)->text().toStdString(),
                  c.shownFolder);
        EXPECT_EQ(Control(&dialog, IDC_TASK_KEEP_COUNT)->isEnabled(),
                  Checked(&dialog, IDC_TASK_KEEP_VERSIONS));
        Click(&dialog, IDOK);
        // If a message did appear, its text is printed, which tells more than the failure below
        // that no task was sent.
        EXPECT_TRUE(boxes_.shown.empty()) << (boxes_.shown.empty() ? "" : boxes_.shown[0].text);
        ASSERT_EQ(parent_.applied.size(), 1u);
        EXPECT_EQ(parent_.applied[0].versionsFolder, c.folder);
        EXPECT_EQ(parent_.applied[0].keepVersions, c.count);
    }
}

TEST_F(TaskDialogTest, AStoredTaskIsShownAndComesBackWithOnlyTheDialogsBits) {
    const SyncTask stored = StoredTask();
    CTaskDialog dialog(&parent_, "配置同步任务", &stored);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "配置同步任务");
    EXPECT_EQ(Control<QLineEdit>(&dialog, IDC_TASK_NAME)->text().toStdString(), "照片");
    EXPECT_EQ(Control<QLineEdit>(&dialog, IDC_TASK_FOLDER_2)->text().toStdString(), stored.Folder2);
    EXPECT_EQ(Control<QLineEdit>(&dialog, IDC_TASK_FILE_FILTER)->text().toStdString(),
              "*.tmp|*.bak");
    EXPECT_EQ(Control<QLineEdit>(&dialog, IDC_TASK_FOLDER_FILTER)->text().toStdString(), "缓存");
    // Collecting the ticked ids in one list checks both sides at once: a box that should be ticked
    // and is not, or the reverse, makes the list differ.
    std::vector<int> checked;
    for (int id : {IDC_TASK_MODE_1_TO_2, IDC_TASK_MODE_2_TO_1, IDC_TASK_CMP_SIZE,
                   IDC_TASK_CMP_WRITE_TIME, IDC_TASK_CMP_CREATION_TIME, IDC_TASK_CMP_ATTRIBUTES,
                   IDC_TASK_DELETE_SURPLUS, IDC_TASK_TIMER_NONE, IDC_TASK_TIMER_DAILY,
                   IDC_TASK_TIMER_INTERVAL, IDC_TASK_TIMER_SHOW, IDC_TASK_AUTOSTART}) {
        if (Checked(&dialog, id)) checked.push_back(id);
    }
    EXPECT_THAT(checked,
                ElementsAre(IDC_TASK_MODE_2_TO_1, IDC_TASK_CMP_CREATION_TIME,
                            IDC_TASK_DELETE_SURPLUS, IDC_TASK_TIMER_INTERVAL, IDC_TASK_TIMER_SHOW));
    // The stored 9 is an index, and the tenth entry reads "10".
    EXPECT_EQ(Control<QComboBox>(&dialog, IDC_TASK_THREADS)->currentText().toStdString(), "10");
    EXPECT_EQ(Control<QTimeEdit>(&dialog, IDC_TASK_TIME)->text().toStdString(), "09:05:07");

    // Unchanged: the same record, but for the access-time bit the dialog has no box for.
    Click(&dialog, IDOK);
    ASSERT_EQ(parent_.applied.size(), 1u);
    SyncTask expected = stored;
    expected.syncoption = OPT_DELETE_SURPLUS | CMP_CREATION_TIME;
    const SyncTask& back = parent_.applied[0];
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.TaskName, expected.TaskName);
    EXPECT_EQ(back.Folder1, expected.Folder1);
    EXPECT_EQ(back.filefilter, expected.filefilter);
    EXPECT_EQ(back.folderfilter, expected.folderfilter);
    EXPECT_EQ(back.syncmode, MODE_2_TO_1);
    EXPECT_EQ(back.syncoption, expected.syncoption);
    EXPECT_EQ(back.threadcount, 9);
    EXPECT_EQ(back.timertype, TIMER_INTERVAL);
    EXPECT_EQ(back.timershow, 1);
    // The doubles are compared exactly. A dialog that rebuilt the value from the time shown could
    // differ in the last digits, so an untouched time has to give back the stored number itself.
    EXPECT_EQ(back.timerdate, stored.timerdate);  // the date part and all, exactly
    EXPECT_EQ(back.lastrun, stored.lastrun);
}

// Editing the time replaces only the fraction of the stored date. The boxes that were not clicked
// must keep their stored state, so the options sent are the old ones plus the attributes.
TEST_F(TaskDialogTest, AChangedTimeKeepsTheStoredDatePart) {
    const SyncTask stored = StoredTask();
    CTaskDialog dialog(&parent_, nullptr, &stored);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "配置");
    // 0:10:30 is 630 seconds, or about 0.00729 of a day, so the date becomes roughly 45325.00729.
    // It is checked below as text, because the exact fraction depends on rounding.
    Control<QTimeEdit>(&dialog, IDC_TASK_TIME)->setTime(QTime(0, 10, 30));
    Control<QComboBox>(&dialog, IDC_TASK_THREADS)->setCurrentIndex(3);
    Click(&dialog, IDC_TASK_MODE_1_TO_2);
    Click(&dialog, IDC_TASK_CMP_ATTRIBUTES);
    // This box starts ticked from the stored task, so the click clears it and timershow comes back
    // as 0.
    Click(&dialog, IDC_TASK_TIMER_SHOW);
    Click(&dialog, IDOK);
    ASSERT_EQ(parent_.applied.size(), 1u);
    const SyncTask& back = parent_.applied[0];
    EXPECT_EQ(OleDateToText(back.timerdate), "2024/2/3 0:10:30");
    EXPECT_EQ(back.threadcount, 3);
    EXPECT_EQ(back.syncmode, MODE_1_TO_2);
    EXPECT_EQ(back.syncoption, OPT_DELETE_SURPLUS | CMP_CREATION_TIME | CMP_ATTRIBUTES);
    EXPECT_EQ(back.timershow, 0);
}

// Choosing a timer ticks the autostart box, and going back to none restores what was registered
// when the dialog opened: unticked without an entry, still ticked with one. The ticks alone write
// nothing, as the case ended by Cancel shows; the entry appears only with OK.
TEST_F(TaskDialogTest, TheTimerRadiosDriveTheAutostartBoxAndOkWritesTheEntryOnce) {
    struct Case {
        bool registeredAtOpen;
        std::vector<int> clicks;
        bool boxChecked;
        bool ok;  // else Cancel
        bool registeredAfter;
    };
    const Case cases[] = {
        {false, {IDC_TASK_TIMER_DAILY}, true, true, true},
        {false, {IDC_TASK_TIMER_INTERVAL}, true, false, false},
        {false, {IDC_TASK_TIMER_DAILY, IDC_TASK_TIMER_NONE}, false, true, false},
        {true, {}, true, true, true},
        {true, {IDC_TASK_TIMER_DAILY, IDC_TASK_TIMER_NONE}, true, true, true},
        {false, {IDC_TASK_AUTOSTART}, false, true, false},  // disabled: a click changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.clicks) + (c.registeredAtOpen ? " registered" : ""));
        // The first case leaves an entry behind, so each round starts by removing it. A file that
        // isn't there is no error for remove.
        std::filesystem::remove(AutostartEntryPath());
        if (c.registeredAtOpen) {
            ASSERT_TRUE(RegisterAutostart());
        }
        // An entry written at open is left as it is: OK writes only a missing one.
        auto writtenAt = c.registeredAtOpen ? std::filesystem::last_write_time(AutostartEntryPath())
                                            : std::filesystem::file_time_type();
        // The task only has to pass the checks of OK: it has a name and two separate full paths,
        // which need not exist.
        const SyncTask stored = [] {
            SyncTask task;
            task.TaskName = "t";
            task.Folder1 = "/x1";
            task.Folder2 = "/x2";
            return task;
        }();
        CTaskDialog dialog(&parent_, nullptr, &stored);
        dialog.show();
        EXPECT_EQ(Checked(&dialog, IDC_TASK_AUTOSTART), c.registeredAtOpen);
        for (int id : c.clicks) Click(&dialog, id);
        EXPECT_EQ(Checked(&dialog, IDC_TASK_AUTOSTART), c.boxChecked);
        Click(&dialog, c.ok ? IDOK : IDCANCEL);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(IsAutostartRegistered(), c.registeredAfter);
        if (c.registeredAtOpen) {
            // An equal modification time shows that the existing entry was not written again.
            EXPECT_EQ(std::filesystem::last_write_time(AutostartEntryPath()), writtenAt);
        }
    }
    // The list is not cleared inside the loop, so this covers the messages of every case together.
    EXPECT_TRUE(boxes_.shown.empty());
}

// One click on a part of the time, and the digits typed next replace that part; the click
// lands anywhere on the part's digits, as a user aims at them.
TEST_F(TaskDialogTest, TheTimePickerTakesDigitsAfterOneClick) {
    CTaskDialog dialog(&parent_, nullptr, nullptr);
    dialog.show();
    // QApplication::focusWidget is null unless one of the program's windows is active, and the
    // digits are sent to that widget below.
    QApplication::setActiveWindow(&dialog);
    auto* picker = Control<QTimeEdit>(&dialog, IDC_TASK_TIME);
    // The mouse has to hit the line edit inside the picker, as that is the widget lying under the
    // digits.
    QLineEdit* line = picker->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    struct Case {
        // The indexes 2 and 5 are the colons, so the cases use the first and second digit of each
        // part.
        int character;  // the index in "09:30:15" of the digit clicked on
        bool rightHalf;
        const char* typed;
        const char* shown;
    };
    for (const Case& c : {Case{0, false, "12", "12:30:15"}, Case{1, true, "07", "07:30:15"},
                          Case{3, false, "45", "09:45:15"}, Case{4, true, "05", "09:05:15"},
                          Case{6, false, "59", "09:30:59"}, Case{7, true, "20", "09:30:20"}}) {
        SCOPED_TRACE(std::to_string(c.character) + (c.rightHalf ? " right" : " left"));
        picker->setTime(QTime(9, 30, 15));
        // The focus is taken away from the picker so that each case begins with the one click that
        // brings it back, not with a part still selected by the case before.
        dialog.setFocus();
        // Where the digit is drawn: between the cursor positions before and after it.
        line->setCursorPosition(c.character);
        const int left = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        line->setCursorPosition(c.character + 1);
        const int right = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        // The point lies a quarter of the width inside the digit. With edges at 10 and 18 the left
        // half gives (30 + 18) / 4 = 12 and the right half (10 + 54) / 4 = 16. The right half
        // matters on a part's second digit, where the nearest cursor position is already behind
        // the part.
        const int x = c.rightHalf ? (left + 3 * right) / 4 : (3 * left + right) / 4;
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x, line->height() / 2));
        // The keys go to whatever has the focus after the click, as with a real keyboard, so a
        // click that failed to focus the picker would show up here.
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        EXPECT_EQ(picker->text().toStdString(), c.shown);
    }
}

// The first round cancels and must leave the text alone. The later rounds choose a folder for each
// edit, which also shows that the first button still works after a cancel.
TEST_F(TaskDialogTest, TheChooseButtonsFillTheirFolderFromTheDirectoryChooser) {
    CTaskDialog dialog(&parent_, nullptr, nullptr);
    dialog.show();
    SetText(&dialog, IDC_TASK_FOLDER_1, "/kept");
    SetText(&dialog, IDC_TASK_FOLDER_2, "/kept");
    struct Case {
        int button;
        int edit;
        bool choose;
    };
    for (Case c : {Case{IDC_TASK_BROWSE_1, IDC_TASK_FOLDER_1, false},
                   Case{IDC_TASK_BROWSE_2, IDC_TASK_FOLDER_2, true},
                   Case{IDC_TASK_BROWSE_1, IDC_TASK_FOLDER_1, true}}) {
        const std::string folder = temp_.Path(c.button == IDC_TASK_BROWSE_1 ? "a" : "b");
        // The first function opens the chooser and the second acts on it while it is open, ending
        // it by reject or accept. An ASSERT inside the second function leaves only that function,
        // not the test.
        WhileModal([&] { Click(&dialog, c.button); },
                   [&](QWidget* modal) {
                       auto* chooser = qobject_cast<QFileDialog*>(modal);
                       ASSERT_NE(chooser, nullptr);
                       EXPECT_EQ(chooser->windowTitle().toStdString(), "请选择要同步的目录");
                       EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
                       EXPECT_TRUE(chooser->testOption(QFileDialog::ShowDirsOnly));
                       // The edit's text is not where the chooser starts.
                       EXPECT_NE(chooser->directory().absolutePath().toStdString(), "/kept");
                       if (!c.choose) {
                           chooser->reject();
                           return;
                       }
                       // The path typed into the chooser's line, then its "Choose".
                       auto* line = chooser->findChild<QLineEdit*>("fileNameEdit");
                       ASSERT_NE(line, nullptr);
                       line->setText(QString::fromStdString(folder));
                       // accept is protected in QFileDialog, so it can't be called directly and is
                       // invoked by name through the meta-object.
                       QMetaObject::invokeMethod(chooser, "accept");
                   });
        EXPECT_EQ(Control<QLineEdit>(&dialog, c.edit)->text().toStdString(),
                  c.choose ? folder : "/kept")
            << c.button;
    }
}

// Linux allows folder names that are not valid UTF-8, and the sync copies them, but Qt's own
// chooser leaves them out: the chooser lists them below, written as the logs write them, and
// either way of choosing one (select and "选择", or a double click) yields the name byte for
// byte, through the dialog's edit into the task it sends. Files and hidden folders with such
// names are not offered.
TEST_F(TaskDialogTest, TheChooserOffersFoldersWhoseNamesAreNotUtf8AndKeepsTheirBytes) {
    // The bytes FF and FE never occur in valid UTF-8, so this name can't be decoded without a
    // special rule that keeps them.
    const std::string odd = temp_.Path("odd\xFF\xFE");
    // Only the first of the three belongs in the extra list. The second has a valid name, and the
    // third is hidden. Together with the file made below they explain the count of 1 expected
    // later.
    for (const std::string& folder : {odd, temp_.Path("plain"), temp_.Path(".hidden\xFF")}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    WriteFileText(temp_.Path("file\xFF"), "not a folder");
    for (bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "select and choose");
        CTaskDialog dialog(&parent_, nullptr, nullptr);
        dialog.show();
        SetText(&dialog, IDC_TASK_NAME, "奇怪的名字");
        SetText(&dialog, IDC_TASK_FOLDER_2, temp_.Path("b"));
        WhileModal([&] { Click(&dialog, IDC_TASK_BROWSE_1); },
                   [&](QWidget* modal) {
                       auto* chooser = qobject_cast<QFileDialog*>(modal);
                       ASSERT_NE(chooser, nullptr);
                       chooser->setDirectory(QString::fromStdString(temp_.Path()));
                       auto* list = chooser->findChild<QListWidget*>("UndecodableFolders");
                       ASSERT_NE(list, nullptr);
                       // The list may not be visible straight after the change of directory, so
                       // the test waits, running the event loop, before it reads the entries.
                       ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
                       ASSERT_EQ(list->count(), 1);
                       QListWidgetItem* item = list->item(0);
                       // The text shown holds written-out escapes and is not the real name. Taking
                       // the path from this text would give a different folder, which the
                       // comparison of Folder1 after OK would reveal.
                       EXPECT_EQ(item->text().toStdString(), "odd\\xFF\\xFE");
                       // visualItemRect is in the coordinates of the viewport, so the clicks below
                       // go to the viewport and not to the list itself.
                       const QPoint at = list->visualItemRect(item).center();
                       if (doubleClick) {
                           // As the system sends it: a click, then the double click.
                           QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                           QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                           // The double click has to choose and close by itself, so there is no
                           // button left to press on this path.
                           EXPECT_FALSE(chooser->isVisible());
                           return;
                       }
                       QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                       QPushButton* choose = nullptr;
                       auto* buttons = chooser->findChild<QDialogButtonBox*>("buttonBox");
                       ASSERT_NE(buttons, nullptr);
                       // The button is found by its role, which does not depend on its text or its
                       // place in the row.
                       for (QAbstractButton* button : buttons->buttons()) {
                           if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                               choose = qobject_cast<QPushButton*>(button);
                       }
                       ASSERT_NE(choose, nullptr);
                       // Selecting an entry of the extra list must be enough to enable the button,
                       // as nothing was typed into the chooser's line.
                       ASSERT_TRUE(choose->isEnabled());
                       QTest::mouseClick(choose, Qt::LeftButton);
                   });
        Click(&dialog, IDOK);
        ASSERT_EQ(parent_.applied.size(), 1u);
        // Both sides are byte strings, so this fails if FF or FE was replaced on the way through
        // the edit, whose text is a QString.
        EXPECT_EQ(parent_.applied[0].Folder1, odd);
        parent_.applied.clear();
    }
}

// A stored folder whose name is not valid UTF-8 comes back from the dialog unchanged, and a
// typed one is its UTF-8.
TEST_F(TaskDialogTest, AFolderThatIsNotUtf8ComesBackFromTheDialogByteForByte) {
    SyncTask stored = StoredTask();
    // Each part breaks UTF-8 in its own way: a lead byte without its followers, an overlong form
    // of the slash, a surrogate, a value above U+10FFFF, and a sequence cut off at the end of the
    // path. The overlong slash must also not turn into a real separator.
    stored.Folder1 = temp_.Path("caf\xE9/\xC0\xAF/\xED\xA0\x80/\xF4\x90\x80\x80/\xE6\x95");
    CTaskDialog dialog(&parent_, "配置同步任务", &stored);
    dialog.show();
    // Only folder 2 is edited, so one record shows both routes: valid text typed by the user, and
    // stored bytes that merely pass through the untouched edit of folder 1.
    SetText(&dialog, IDC_TASK_FOLDER_2, temp_.Path("数据/b"));
    Click(&dialog, IDOK);
    ASSERT_EQ(parent_.applied.size(), 1u);
    EXPECT_EQ(parent_.applied[0].Folder1, stored.Folder1);
    EXPECT_EQ(parent_.applied[0].Folder2, temp_.Path("数据/b"));
}

}  // namespace
