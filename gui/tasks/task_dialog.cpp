/*
 * Lets the user edit a copy of one task's record and, on OK, sends the edited copy to the parent
 * window as WM_TASK_APPLY. The constructor unpacks the record into plain fields, builds the
 * controls from a table and fills them from the fields. OK runs the other way: controls to fields,
 * checks on the fields, fields to record, message. Because the fields stand between the two, a
 * refused OK leaves the record as it was. Controls are found by their id as object name, so they
 * must be created before data is exchanged.
 */
#include "gui/tasks/task_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include "engine/root_folders.h"
#include "gui/tasks/autostart_access.h"
#include "gui/tasks/task_messages.h"
#include "gui/widgets/browse_for_folder.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/path_text.h"
#include "gui/widgets/resources.h"
#include "gui/widgets/window_message.h"
#include "platform/message_box.h"
#include "platform/ole_date.h"
#include "remote/remote_url.h"

namespace {

// Shared by all the labels, so a lookup by this id could not tell them apart; a label that code
// has to change needs an id of its own.
constexpr int IDC_STATIC = -1;
// Leaves a margin around the outermost controls: the browse buttons end at 256 + 35 = 291 of 298,
// the bottom buttons at 214 + 14 = 228 of 234.
const QSize DIALOG_SIZE(298, 234);  // dialog units
constexpr int DIALOG_POINT_SIZE = 8;
constexpr const char* DEFAULT_CAPTION = "配置";
// Applies to the two filter edits, whose limit is given as 0 in DoDataExchange.
constexpr int EDIT_DEFAULT_LIMIT = 32767;  // characters of an edit without a limit of its own

// The ids that the methods below look up need a row here, and the kind must fit the widget class
// they ask for: apart from Refuse, they use the control found without a null test.
const ControlTemplate CONTROLS[] = {
    {IDC_STATIC, ControlKind::Static, "任务名称:", {7, 9, 36, 8}},
    {IDC_TASK_NAME, ControlKind::Edit, "", {43, 7, 193, 12}},
    {IDC_STATIC, ControlKind::Static, "目录1:", {7, 25, 24, 8}},
    {IDC_TASK_FOLDER_1, ControlKind::Edit, "", {43, 23, 193, 12}},
    {IDC_TASK_BROWSE_1, ControlKind::PushButton, "选择", {256, 23, 35, 13}},
    {IDC_STATIC, ControlKind::Static, "目录2:", {7, 42, 24, 8}},
    {IDC_TASK_FOLDER_2, ControlKind::Edit, "", {43, 39, 193, 12}},
    {IDC_TASK_BROWSE_2, ControlKind::PushButton, "选择", {256, 39, 35, 13}},
    {IDC_STATIC, ControlKind::Static, "过滤目录:", {7, 57, 36, 8}},
    {IDC_TASK_FOLDER_FILTER, ControlKind::Edit, "", {43, 54, 193, 12}},
    {IDC_STATIC, ControlKind::Static, "过滤文件:", {7, 73, 36, 8}},
    {IDC_TASK_FILE_FILTER, ControlKind::Edit, "", {43, 70, 193, 12}},
    {IDC_STATIC, ControlKind::Static, "同步方式:", {7, 88, 36, 8}},
    {IDC_TASK_MODE_1_TO_2, ControlKind::AutoRadioButton, "目录1 -> 目录2", {44, 87, 68, 10}},
    {IDC_TASK_MODE_2_TO_1, ControlKind::AutoRadioButton, "目录1 <- 目录2", {118, 87, 68, 10}},
    {IDC_STATIC, ControlKind::Static, "比较选项:", {7, 102, 36, 8}},
    {IDC_TASK_CMP_SIZE, ControlKind::AutoCheckBox, "文件大小", {45, 102, 45, 8}},
    {IDC_TASK_CMP_WRITE_TIME, ControlKind::AutoCheckBox, "修改时间", {95, 102, 45, 8}},
    {IDC_TASK_CMP_CREATION_TIME, ControlKind::AutoCheckBox, "创建时间", {145, 102, 45, 8}},
    {IDC_TASK_CMP_ATTRIBUTES, ControlKind::AutoCheckBox, "文件属性", {199, 102, 45, 8}},
    {IDC_STATIC, ControlKind::Static, "同步选项:", {6, 116, 36, 8}},
    {IDC_TASK_DELETE_SURPLUS, ControlKind::AutoCheckBox, "删除多余文件", {45, 116, 64, 8}},
    {IDC_STATIC, ControlKind::Static, "时间设置:", {7, 132, 36, 8}},
    {IDC_TASK_TIME, ControlKind::TimePicker, "", {43, 128, 55, 14}},
    {IDC_TASK_TIMER_NONE, ControlKind::AutoRadioButton, "禁用", {42, 146, 30, 10}},
    {IDC_TASK_TIMER_DAILY, ControlKind::AutoRadioButton, "每天执行", {76, 146, 42, 10}},
    {IDC_TASK_TIMER_INTERVAL, ControlKind::AutoRadioButton, "间隔执行", {122, 146, 42, 10}},
    {IDC_TASK_TIMER_SHOW, ControlKind::AutoCheckBox, "显示详细信息", {168, 145, 61, 10}},
    {IDC_TASK_AUTOSTART, ControlKind::AutoCheckBox, "开机自动运行", {233, 145, 57, 10}},
    {IDC_STATIC, ControlKind::Static, "线程总数:", {7, 166, 36, 8}},
    {IDC_TASK_THREADS, ControlKind::DropDownList, "", {43, 161, 55, 88}},
    {IDC_STATIC, ControlKind::Static, "版本保留:", {7, 182, 36, 8}},
    {IDC_TASK_KEEP_VERSIONS,
     ControlKind::AutoCheckBox,
     "保留被删除或被替换的文件",
     {45, 181, 112, 10}},
    {IDC_STATIC, ControlKind::Static, "保留次数:", {164, 182, 36, 8}},
    {IDC_TASK_KEEP_COUNT, ControlKind::SpinBox, "", {201, 179, 45, 13}},
    {IDC_STATIC, ControlKind::Static, "(0: 全部)", {250, 182, 42, 8}},
    {IDC_STATIC, ControlKind::Static, "版本目录:", {7, 199, 36, 8}},
    {IDC_TASK_VERSIONS_FOLDER, ControlKind::Edit, "", {43, 196, 193, 12}},
    {IDC_TASK_BROWSE_VERSIONS, ControlKind::PushButton, "选择", {256, 196, 35, 13}},
    {IDOK, ControlKind::DefaultPushButton, "确定", {144, 214, 50, 14}},
    {IDCANCEL, ControlKind::PushButton, "取消", {208, 214, 50, 14}},
};

// The checks of OK, in order.
constexpr const char* NAME_EMPTY_TEXT = "任务名不能为空！";
constexpr const char* FOLDER1_EMPTY_TEXT = "目录1不能为空！";
constexpr const char* FOLDER2_EMPTY_TEXT = "目录2不能为空！";
constexpr const char* FOLDER1_RELATIVE_TEXT = "目录1必须是完整路径（以“/”开头）！";
constexpr const char* FOLDER2_RELATIVE_TEXT = "目录2必须是完整路径（以“/”开头）！";
// For a text that looks like a remote address but does not parse as one; a plain relative path
// gets the message above instead.
constexpr const char* FOLDER1_REMOTE_FORM_TEXT =
    "目录1的远程目录应写作 sftp://[用户@]主机[:端口]/完整路径 或 [用户@]主机:/完整路径！";
constexpr const char* FOLDER2_REMOTE_FORM_TEXT =
    "目录2的远程目录应写作 sftp://[用户@]主机[:端口]/完整路径 或 [用户@]主机:/完整路径！";
constexpr const char* BOTH_REMOTE_TEXT = "目录1和目录2不能都是远程目录！";
constexpr const char* VERSIONS_REMOTE_TARGET_TEXT =
    "目标是远程目录时不能保留被删除或被替换的文件！";
constexpr const char* FOLDERS_OVERLAP_TEXT =
    "目录1和目录2不能是同一个目录，也不能一个在另一个里面！";
constexpr const char* VERSIONS_EMPTY_TEXT = "保留被删除或被替换的文件时，版本目录不能为空！";
constexpr const char* VERSIONS_RELATIVE_TEXT = "版本目录必须是完整路径（以“/”开头）！";
constexpr const char* VERSIONS_IN_SOURCE_TEXT =
    "版本目录不能是源目录，也不能在源目录里面或包含源目录！";

bool IsAbsolute(const std::string& folder) {
    return !folder.empty() && folder.front() == '/';
}

// True only when the whole text parses. LooksRemote is the looser test, and the difference between
// the two marks an address that was begun but is malformed.
bool IsRemote(const std::string& folder) {
    return ParseRemoteFolder(folder).has_value();
}

// A radio group's selection by index; an index outside the group selects none.
void SelectRadio(QButtonGroup* group, int index) {
    // An exclusive group ignores setChecked(false) on its checked button, so without this an index
    // outside the group would leave the old choice standing.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == index);
    group->setExclusive(true);
}

int CheckState(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

// Sets an edit's text; a limit the text already passes is raised to it, so nothing stored is
// cut by showing it.
void SetEditText(QLineEdit* edit, const QString& text, int limit) {
    // The limit must be set before the text, since QLineEdit cuts a text longer than its maximum.
    // With a limit of 100 and a stored text of 120 characters the edit accepts 120.
    edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
    // setText leaves the cursor at the end, which would scroll a long path so that its beginning
    // is hidden.
    edit->setCursorPosition(0);
}

}  // namespace

// Works on a copy, so the caller's task does not change while the dialog is open; the result
// leaves only through the message sent by accept. A null task starts from a default record.
CTaskDialog::CTaskDialog(QWidget* parent, const char* caption, const SyncTask* task)
    : QDialog(parent), record(task ? *task : SyncTask{}), parentWnd(parent) {
    if (caption) this->caption = QString::fromUtf8(caption);
    nameText = record.TaskName;
    folder1Text = record.Folder1;
    folder2Text = record.Folder2;
    folderFilterText = record.folderfilter;
    fileFilterText = record.filefilter;
    modeIndex = record.syncmode;
    timerIndex = record.timertype;
    checkTimerShow = record.timershow;
    timerValue = record.timerdate;
    threadIndex = record.threadcount;
    // The option bits become one field per box here, and accept packs them again. A further option
    // needs a line in both places and a row in the boxes table of DoDataExchange.
    checkAttributes = (record.syncoption & CMP_ATTRIBUTES) ? 1 : 0;
    checkSize = (record.syncoption & CMP_SIZE) ? 1 : 0;
    checkWriteTime = (record.syncoption & CMP_WRITE_TIME) ? 1 : 0;
    checkCreationTime = (record.syncoption & CMP_CREATION_TIME) ? 1 : 0;
    checkDelete = (record.syncoption & OPT_DELETE_SURPLUS) ? 1 : 0;
    // The record has no switch of its own for kept versions: a folder that is not empty means on,
    // and accept stores an empty one for off.
    checkKeepVersions = record.versionsFolder.empty() ? 0 : 1;
    versionsFolderText = record.versionsFolder;
    // A damaged stored count shows as 0 (keep all): saving it never prunes what was kept.
    keepCount = std::clamp(record.keepVersions, 0, TASK_KEEP_COUNT_LIMIT);
    // Autostart is not part of the task's record; its state is asked for at opening.
    // autostartAtOpen keeps that answer, so that OnTimerRadio does not untick an existing
    // registration and accept does not write it again.
    if (AutostartRegistered()) {
        checkAutostart = 1;
        autostartAtOpen = 1;
    }
    // The order is fixed: OnInitDialog fills controls and radio groups that CreateDialogControls
    // has just made.
    CreateDialogControls();
    OnInitDialog();
}

CTaskDialog::~CTaskDialog() = default;

void CTaskDialog::CreateDialogControls() {
    setObjectName(QString::number(IDD_TASK_DIALOG));
    setWindowTitle(QString::fromUtf8(DEFAULT_CAPTION));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Dialog units are measured in this font, so the dialog must also show it; with another font
    // the texts would no longer fit the rectangles computed from the table.
    DialogUnits units(DialogFont(DIALOG_POINT_SIZE));
    setFont(units.Font());
    CreateControls(this, units, CONTROLS);
    setFixedSize(units.X(DIALOG_SIZE.width()), units.Y(DIALOG_SIZE.height()));
    // The user cannot click this box. It shows the state found at opening and afterwards follows
    // the timer choice through OnTimerRadio.
    findChild<QCheckBox*>(QString::number(IDC_TASK_AUTOSTART))->setEnabled(false);
    // The ids of the two groups go unchanged into syncmode and timertype, so the order of the
    // buttons in these lists is part of the stored format: 0 is Folder1 -> Folder2, 1 the reverse.
    modeGroup_ = GroupRadioButtons(this, {IDC_TASK_MODE_1_TO_2, IDC_TASK_MODE_2_TO_1});
    timerGroup_ = GroupRadioButtons(
        this, {IDC_TASK_TIMER_NONE, IDC_TASK_TIMER_DAILY, IDC_TASK_TIMER_INTERVAL});
    // idClicked comes only from a user's click, not from setChecked, so filling the dialog through
    // SelectRadio does not touch the autostart box.
    connect(timerGroup_, &QButtonGroup::idClicked, this, &CTaskDialog::OnTimerRadio);
    connect(findChild<QPushButton*>(QString::number(IDC_TASK_BROWSE_1)), &QPushButton::clicked,
            this, [this] { OnBrowse(IDC_TASK_FOLDER_1); });
    connect(findChild<QPushButton*>(QString::number(IDC_TASK_BROWSE_2)), &QPushButton::clicked,
            this, [this] { OnBrowse(IDC_TASK_FOLDER_2); });
    connect(findChild<QPushButton*>(QString::number(IDC_TASK_BROWSE_VERSIONS)),
            &QPushButton::clicked, this, [this] { OnBrowse(IDC_TASK_VERSIONS_FOLDER); });
    // A spin box starts with the range 0 to 99 and setValue clamps to the range. This must
    // therefore precede the first DoDataExchange, or a stored count above 99 would be shown, and
    // saved, as 99.
    findChild<QSpinBox*>(QString::number(IDC_TASK_KEEP_COUNT))->setRange(0, TASK_KEEP_COUNT_LIMIT);
    // The controls follow the box however it changes; only the user's click proposes a folder.
    auto* keepVersions = findChild<QCheckBox*>(QString::number(IDC_TASK_KEEP_VERSIONS));
    // On a click Qt emits toggled before clicked, so the versions controls are already enabled
    // when OnKeepVersions proposes a folder.
    connect(keepVersions, &QCheckBox::toggled, this, &CTaskDialog::EnableVersionsControls);
    connect(keepVersions, &QCheckBox::clicked, this, &CTaskDialog::OnKeepVersions);
    connect(findChild<QPushButton*>(QString::number(IDOK)), &QPushButton::clicked, this,
            &CTaskDialog::accept);
    connect(findChild<QPushButton*>(QString::number(IDCANCEL)), &QPushButton::clicked, this,
            &CTaskDialog::reject);
}

void CTaskDialog::OnInitDialog() {
    // Comes first so that the presets for a new task, set directly on the controls below, are not
    // overwritten by the fields. The thread list is left out of this direction and is set below,
    // once it has its entries.
    DoDataExchange(false);
    setWindowIcon(QIcon(ResourcePath("icon136.png")));
    auto* threads = findChild<QComboBox*>(QString::number(IDC_TASK_THREADS));
    // The task stores the index, not the number shown: a threadcount of 0 stands for the entry
    // "1", and 3 for "4".
    for (int count = 1; count <= TASK_THREAD_CHOICES; ++count) {
        threads->addItem(QString::number(count));
    }
    // An empty name identifies a new task, since OK never lets one through. The presets reach the
    // fields only when accept reads the controls back.
    if (record.TaskName.empty()) {
        threads->setCurrentIndex(0);
        SelectRadio(modeGroup_, 0);
        findChild<QCheckBox*>(QString::number(IDC_TASK_CMP_SIZE))->setChecked(true);
        findChild<QCheckBox*>(QString::number(IDC_TASK_CMP_WRITE_TIME))->setChecked(true);
    } else {
        // A damaged stored count shows (and is saved as) the nearest choice, never none.
        threads->setCurrentIndex(std::clamp(threadIndex, 0, TASK_THREAD_CHOICES - 1));
    }
    if (caption) setWindowTitle(*caption);
}

// Moves the data both ways from the same tables, so a field cannot be loaded and then forgotten on
// saving. Despite the parameter's name nothing is checked here; accept calls ValidateInput
// afterwards.
void CTaskDialog::DoDataExchange(bool saveAndValidate) {
    struct EditText {
        int id;
        std::string* text;
        int limit;
        bool path;
    };
    // The path flag picks the conversion, and it must be the same pair in both directions:
    // PathText and PathBytes for folders, UTF-8 for the other texts. A limit of 0 means
    // EDIT_DEFAULT_LIMIT.
    const EditText edits[] = {
        {IDC_TASK_FOLDER_1, &folder1Text, TASK_FOLDER_LIMIT, true},
        {IDC_TASK_FOLDER_2, &folder2Text, TASK_FOLDER_LIMIT, true},
        {IDC_TASK_VERSIONS_FOLDER, &versionsFolderText, TASK_FOLDER_LIMIT, true},
        {IDC_TASK_FOLDER_FILTER, &folderFilterText, 0, false},
        {IDC_TASK_FILE_FILTER, &fileFilterText, 0, false},
        {IDC_TASK_NAME, &nameText, TASK_NAME_LIMIT, false},
    };
    const std::pair<int, int32_t*> boxes[] = {
        {IDC_TASK_CMP_ATTRIBUTES, &checkAttributes},
        {IDC_TASK_CMP_SIZE, &checkSize},
        {IDC_TASK_CMP_WRITE_TIME, &checkWriteTime},
        {IDC_TASK_CMP_CREATION_TIME, &checkCreationTime},
        {IDC_TASK_DELETE_SURPLUS, &checkDelete},
        {IDC_TASK_AUTOSTART, &checkAutostart},
        {IDC_TASK_TIMER_SHOW, &checkTimerShow},
        {IDC_TASK_KEEP_VERSIONS, &checkKeepVersions},
    };
    auto* count = findChild<QSpinBox*>(QString::number(IDC_TASK_KEEP_COUNT));
    auto* threads = findChild<QComboBox*>(QString::number(IDC_TASK_THREADS));
    auto* picker = findChild<QTimeEdit*>(QString::number(IDC_TASK_TIME));
    if (saveAndValidate) {
        for (const EditText& e : edits) {
            QString text = findChild<QLineEdit*>(QString::number(e.id))->text();
            *e.text = e.path ? PathBytes(text) : text.toUtf8().toStdString();
        }
        // Reads disabled boxes too, which is how the autostart box, never enabled, still delivers
        // its state.
        for (const auto& [id, value] : boxes) {
            *value = CheckState(findChild<QCheckBox*>(QString::number(id)));
        }
        threadIndex = threads->currentIndex();
        keepCount = count->value();
        modeIndex = modeGroup_->checkedId();
        timerIndex = timerGroup_->checkedId();
        timerValue = TimerValueFromPicker();
        return;
    }
    for (const EditText& e : edits) {
        const QByteArray bytes = QByteArray::fromStdString(*e.text);
        SetEditText(findChild<QLineEdit*>(QString::number(e.id)),
                    e.path ? PathText(*e.text) : QString::fromUtf8(bytes),
                    e.limit > 0 ? e.limit : EDIT_DEFAULT_LIMIT);
    }
    for (const auto& [id, value] : boxes) {
        findChild<QCheckBox*>(QString::number(id))->setChecked(*value != 0);
    }
    count->setValue(keepCount);
    // Called directly because setChecked emits toggled only on a change: for a task without
    // versions the box stays unticked, no signal comes, and the folder edit and its companions
    // would remain enabled.
    EnableVersionsControls(checkKeepVersions != 0);
    SelectRadio(modeGroup_, modeIndex);
    SelectRadio(timerGroup_, timerIndex);
    OleDateParts parts;
    // A stored value that cannot be converted shows as 00:00:00. The time shown is kept because
    // TimerValueFromPicker compares the picker with it.
    shownTime_ = OleDateToParts(timerValue, parts) ? QTime(parts.hour, parts.minute, parts.second)
                                                   : QTime(0, 0, 0);
    picker->setTime(shownTime_);
}

// The picker shows only the time; the value's date part stays as it was, and a time the user
// did not change leaves the whole value as stored.
double CTaskDialog::TimerValueFromPicker() const {
    QTime time = findChild<QTimeEdit*>(QString::number(IDC_TASK_TIME))->time();
    if (time == shownTime_) return timerValue;
    OleDateParts parts;
    // In an OLE date the whole part counts days and the fraction is the time of day, so with
    // 45000.25 stored (06:00) a picked 18:00 gives 45000.75. A value that cannot be converted
    // takes its date from a default OleDateParts.
    if (!OleDateToParts(timerValue, parts)) parts = OleDateParts{};
    parts.hour = time.hour();
    parts.minute = time.minute();
    parts.second = time.second();
    return OleDateFromParts(parts);
}

// Choosing a daily or interval timer ticks the autostart box, as a timed run needs the program to
// be running. Going back to no timer unticks it only if autostart was not registered at opening;
// an existing registration stays ticked and nothing in this dialog removes it.
void CTaskDialog::OnTimerRadio(int index) {
    auto* autostart = findChild<QCheckBox*>(QString::number(IDC_TASK_AUTOSTART));
    if (index == TIMER_DAILY || index == TIMER_INTERVAL) {
        autostart->setChecked(true);
    } else if (autostartAtOpen == 0) {
        autostart->setChecked(false);
    }
}

void CTaskDialog::OnBrowse(int editId) {
    CBrowseForFolder browser(this, nullptr, BROWSE_FOLDER_TITLE);
    browser.SetFlags(BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_EDITBOX |
                     BIF_NEWDIALOGSTYLE);
    // Cancelling leaves the edit's text alone, including a remote address typed by hand.
    if (!browser.Browse()) return;
    auto* edit = findChild<QLineEdit*>(QString::number(editId));
    SetEditText(edit, PathText(browser.GetPath()), TASK_FOLDER_LIMIT);
}

// Only enables or disables; the texts stay, so unticking and ticking the box again brings back the
// folder and count entered before.
void CTaskDialog::EnableVersionsControls(bool enable) {
    for (int id : {IDC_TASK_VERSIONS_FOLDER, IDC_TASK_BROWSE_VERSIONS, IDC_TASK_KEEP_COUNT}) {
        findChild<QWidget*>(QString::number(id))->setEnabled(enable);
    }
}

// Ticked with no folder yet: the folder inside the target that the analysis leaves alone, so
// the versions stay on the target's file system (a rename, no copy).
void CTaskDialog::OnKeepVersions(bool checked) {
    auto* edit = findChild<QLineEdit*>(QString::number(IDC_TASK_VERSIONS_FOLDER));
    if (!checked || !edit->text().isEmpty()) return;
    // Reads the radio buttons and edits, not the fields, which hold the values of the last
    // exchange and miss what the user has typed since. The target is folder 1 for MODE_2_TO_1 and
    // folder 2 otherwise.
    const int targetId =
        modeGroup_->checkedId() == MODE_2_TO_1 ? IDC_TASK_FOLDER_1 : IDC_TASK_FOLDER_2;
    const std::string target =
        NormaliseRoot(PathBytes(findChild<QLineEdit*>(QString::number(targetId))->text()));
    if (!IsAbsolute(target)) return;  // no target yet: OK asks for the folder
    // The root is the one target that already ends in the separator: "/" gives "/" plus the name,
    // not "//", and "/data" gives "/data/" plus the name.
    const std::string proposed = (target == "/" ? "" : target) + "/" + VERSIONS_FOLDER_NAME;
    SetEditText(edit, PathText(proposed), TASK_FOLDER_LIMIT);
}

void CTaskDialog::Refuse(int controlId, const char* message) {
    // Focus moves before the message opens, so the user is at the refused control once the message
    // is closed.
    if (QWidget* control = findChild<QWidget*>(QString::number(controlId))) control->setFocus();
    ShowMessageBox(this, message, APP_TITLE, MB_OK | MB_ICONWARNING);
}

// Checks the fields, so DoDataExchange(true) must have run. Only the first failure is reported,
// and the order matters: the tests for empty and malformed folders come before those that compare
// two folders, which can then rely on usable texts.
bool CTaskDialog::ValidateInput() {
    if (nameText.empty()) {
        Refuse(IDC_TASK_NAME, NAME_EMPTY_TEXT);
    } else if (folder1Text.empty()) {
        Refuse(IDC_TASK_FOLDER_1, FOLDER1_EMPTY_TEXT);
    } else if (folder2Text.empty()) {
        Refuse(IDC_TASK_FOLDER_2, FOLDER2_EMPTY_TEXT);
    } else if (LooksRemote(folder1Text) && !IsRemote(folder1Text)) {
        // Such a text would usually fail the absolute path test below as well; caught here, it
        // gets the message that shows the accepted remote forms.
        Refuse(IDC_TASK_FOLDER_1, FOLDER1_REMOTE_FORM_TEXT);
    } else if (LooksRemote(folder2Text) && !IsRemote(folder2Text)) {
        Refuse(IDC_TASK_FOLDER_2, FOLDER2_REMOTE_FORM_TEXT);
    } else if (!IsAbsolute(folder1Text) && !IsRemote(folder1Text)) {
        // Never resolved against the program's current folder, which the user cannot see.
        Refuse(IDC_TASK_FOLDER_1, FOLDER1_RELATIVE_TEXT);
    } else if (!IsAbsolute(folder2Text) && !IsRemote(folder2Text)) {
        Refuse(IDC_TASK_FOLDER_2, FOLDER2_RELATIVE_TEXT);
    } else if (IsRemote(folder1Text) && IsRemote(folder2Text)) {
        // A copy between two other machines would pass every byte through this one.
        Refuse(IDC_TASK_FOLDER_2, BOTH_REMOTE_TEXT);
    } else if (RootsOverlap(folder1Text, folder2Text)) {
        // The analysis refuses such a pair: a target inside its source nests itself deeper on
        // every run, a source inside its target is deleted as surplus.
        Refuse(IDC_TASK_FOLDER_2, FOLDERS_OVERLAP_TEXT);
    } else if (checkKeepVersions &&
               IsRemote(modeIndex == MODE_2_TO_1 ? folder1Text : folder2Text)) {
        // The target depends on the direction, so the same pair of folders passes this test when
        // the remote one is the source.
        Refuse(IDC_TASK_KEEP_VERSIONS, VERSIONS_REMOTE_TARGET_TEXT);
    } else if (checkKeepVersions && versionsFolderText.empty()) {
        // The versions tests apply only while the box is ticked. With the box off, text left in
        // the disabled edit is not checked, and accept does not store it.
        Refuse(IDC_TASK_VERSIONS_FOLDER, VERSIONS_EMPTY_TEXT);
    } else if (checkKeepVersions && !IsAbsolute(versionsFolderText)) {
        // Unlike the two task folders, the versions folder has no remote form: only a path
        // starting with "/" passes.
        Refuse(IDC_TASK_VERSIONS_FOLDER, VERSIONS_RELATIVE_TEXT);
    } else if (checkKeepVersions &&
               RootsOverlap(modeIndex == MODE_2_TO_1 ? folder2Text : folder1Text,
                            versionsFolderText)) {
        // The source is only read: kept versions there would be synchronised as its files.
        Refuse(IDC_TASK_VERSIONS_FOLDER, VERSIONS_IN_SOURCE_TEXT);
    } else {
        // A versions folder inside the target gets this far, since only the source is compared
        // with it; the folder proposed by OnKeepVersions depends on that.
        return true;
    }
    return false;
}

// Replaces the handler of the OK button. Returning early keeps the dialog open with everything the
// user typed still in the controls.
void CTaskDialog::accept() {
    DoDataExchange(true);
    if (!ValidateInput()) return;
    record.TaskName = nameText;
    record.Folder1 = folder1Text;
    record.Folder2 = folder2Text;
    record.folderfilter = folderFilterText;
    record.filefilter = fileFilterText;
    record.syncmode = modeIndex;
    // Rebuilt from zero so that an unticked box clears its bit: with only the size box ticked, the
    // result is CMP_SIZE alone, whatever was stored before.
    record.syncoption = 0;
    if (checkAttributes) record.syncoption |= CMP_ATTRIBUTES;
    if (checkSize) record.syncoption |= CMP_SIZE;
    if (checkWriteTime) record.syncoption |= CMP_WRITE_TIME;
    if (checkCreationTime) record.syncoption |= CMP_CREATION_TIME;
    if (checkDelete) record.syncoption |= OPT_DELETE_SURPLUS;
    record.threadcount = threadIndex;
    record.timertype = timerIndex;
    record.timershow = checkTimerShow;
    record.timerdate = timerValue;
    // The empty folder is what switches kept versions off. The count is stored either way, so it
    // is still there when the box is ticked again later.
    record.versionsFolder = checkKeepVersions ? versionsFolderText : std::string();
    record.keepVersions = keepCount;
    if (checkAutostart && autostartAtOpen == 0) WriteAutostart();
    // Passes a pointer to this dialog's own record, so it has to be sent while the dialog still
    // exists, and a receiver that wants to keep the task must copy it.
    SendWindowMessage(parentWnd, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&record), 1);
    // The base class must be named: a plain accept() would call this method again. It hides the
    // dialog and sets the result to Accepted.
    QDialog::accept();
}
