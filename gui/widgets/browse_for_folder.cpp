/*
 * Runs a modal folder chooser set up from the stored title, start folder and flags, and keeps the
 * chosen path for the caller. Subclasses can hook in before it is shown and when its current item
 * changes.
 */
#include "gui/widgets/browse_for_folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

#include "gui/widgets/folder_dialog.h"

CBrowseForFolder::CBrowseForFolder(QWidget* owner, const char* root, const char* title)
    : title_(QString::fromUtf8(title ? title : "")),
      owner_(owner),
      root_(root ? QFile::decodeName(root) : QString()) {}

CBrowseForFolder::~CBrowseForFolder() = default;

void CBrowseForFolder::SetFlags(unsigned flags) {
    if (!window_) flags_ = flags;
}

bool CBrowseForFolder::Browse() {
    CFolderDialog chooser(owner_, title_, root_.isEmpty() ? QDir::homePath() : root_);
    chooser.setObjectName("BrowseForFolder");
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setOption(QFileDialog::ShowDirsOnly, (flags_ & BIF_RETURNONLYFSDIRS) != 0);
    // The flag is inverted: without BIF_NEWDIALOGSTYLE the chooser is read-only and can't make
    // folders.
    chooser.setOption(QFileDialog::ReadOnly, (flags_ & BIF_NEWDIALOGSTYLE) == 0);
    QObject::connect(&chooser, &QFileDialog::currentChanged, [this](const QString& item) {
        OnSelChanged(QFile::encodeName(item).toStdString());
    });
    // Set before the hook runs, so SetFlags is already ignored inside OnInitialized.
    window_ = &chooser;
    OnInitialized();
    bool chosen = false;
    if (chooser.exec() == QDialog::Accepted && !chooser.ChosenPath().empty()) {
        // A cancelled run leaves the path of an earlier choice in place.
        path_ = chooser.ChosenPath();
        chosen = true;
    }
    window_ = nullptr;
    return chosen;
}
