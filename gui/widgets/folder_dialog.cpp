#include "gui/widgets/folder_dialog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QAbstractFileIconProvider>
#include <QFile>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/widgets/path_text.h"
#include "platform/escape_text.h"

namespace {

constexpr const char* UNDECODABLE_LABEL = "名称不是有效 UTF-8 的目录(上面的列表无法显示):";
constexpr int RAW_NAME_ROLE = Qt::UserRole;

// The sub-folders of folder (links to folders too) whose names are not valid UTF-8, in byte
// order; hidden ones (".name") only when asked for.
std::vector<std::string> FoldersQtCannotShow(const std::string& folder, bool hidden) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(folder.c_str()), closedir);
    if (!stream) return names;
    while (const dirent* entry = readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (IsValidUtf8(name) || (name.front() == '.' && !hidden)) continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

CFolderDialog::CFolderDialog(QWidget* owner, const QString& title, const QString& directory)
    : QFileDialog(owner, title, directory) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    label_ = new QLabel(QString::fromUtf8(UNDECODABLE_LABEL), this);
    list_ = new QListWidget(this);
    list_->setObjectName("UndecodableFolders");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMaximumHeight(list_->fontMetrics().height() * 5);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label_, row, 0, 1, grid->columnCount());
        grid->addWidget(list_, row + 1, 0, 1, grid->columnCount());
    }
    // Every change of the shown directory, also one made by setDirectory, which Qt's dialog
    // reports only through its model.
    if (auto* model = findChild<QFileSystemModel*>()) {
        connect(model, &QFileSystemModel::rootPathChanged, this, &CFolderDialog::ListUndecodable);
    }
    connect(this, &QFileDialog::directoryEntered, this, &CFolderDialog::ListUndecodable);
    // A choice in Qt's own list is the choice; one of these stays only while nothing else is.
    connect(this, &QFileDialog::currentChanged, list_, &QListWidget::clearSelection);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    ListUndecodable(this->directory().absolutePath());
}

std::string CFolderDialog::ChosenPath() const {
    if (!chosen_.empty()) return chosen_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : QFile::encodeName(files.constFirst()).toStdString();
}

void CFolderDialog::accept() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        chosen_.clear();
        QFileDialog::accept();
        return;
    }
    // Qt's checks of the choice cannot see the folder; it was there a moment ago.
    chosen_ = directoryPath_ + (directoryPath_.ends_with('/') ? "" : "/") +
              selected.constFirst()->data(RAW_NAME_ROLE).toByteArray().toStdString();
    QDialog::accept();
}

void CFolderDialog::ListUndecodable(const QString& directory) {
    list_->clear();
    directoryPath_ = QFile::encodeName(directory).toStdString();
    if (directoryPath_.size() > 1 && directoryPath_.back() == '/') directoryPath_.pop_back();
    for (const std::string& name :
         FoldersQtCannotShow(directoryPath_, (filter() & QDir::Hidden) != 0)) {
        auto* item = new QListWidgetItem(QString::fromStdString(EscapeControlCharacters(name)));
        if (iconProvider()) item->setIcon(iconProvider()->icon(QAbstractFileIconProvider::Folder));
        item->setData(RAW_NAME_ROLE, QByteArray::fromStdString(name));
        list_->addItem(item);
    }
    label_->setVisible(list_->count() > 0);
    list_->setVisible(list_->count() > 0);
}
