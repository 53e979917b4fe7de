#pragma once
// The folder chooser behind CBrowseForFolder: Qt's own directory chooser (never the desktop's,
// so that it looks and works the same everywhere), with the folders that Qt cannot show added
// below it. Qt leaves out every name that is not valid UTF-8, yet Linux allows them and the sync
// copies them: they are listed with their odd bytes written "\xHH", as the logs write them, and
// one is chosen with a double click, or selected and "选择".
//
//   CFolderDialog chooser(owner, "请选择要同步的目录", QDir::homePath());
//   if (chooser.exec() == QDialog::Accepted) path = chooser.ChosenPath();   // exact bytes

#include <QFileDialog>
#include <string>

class QLabel;
class QListWidget;

class CFolderDialog : public QFileDialog {
public:
    CFolderDialog(QWidget* owner, const QString& title, const QString& directory);

    // The chosen folder's path, byte for byte; valid once the chooser was accepted.
    std::string ChosenPath() const;

    // The list of the folders Qt cannot show (objectName "UndecodableFolders"), for tests.
    QListWidget* UndecodableFolders() const { return list_; }

protected:
    void accept() override;

private:
    // Lists the folders in the shown directory whose names are not valid UTF-8; hidden while
    // there are none.
    void ListUndecodable(const QString& directory);

    QLabel* label_;
    QListWidget* list_;
    std::string directoryPath_;  // where the listed folders are
    std::string chosen_;         // one of them, once chosen
};
