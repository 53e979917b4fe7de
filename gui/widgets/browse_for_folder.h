#pragma once
// The folder browser of the two "选择" buttons: Qt's directory chooser (CFolderDialog, which
// also offers the folders whose names Qt cannot show), directories only, with a title.
//
//   CBrowseForFolder browser(dialog, nullptr, "请选择要同步的目录");
//   browser.SetFlags(BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_EDITBOX |
//                    BIF_NEWDIALOGSTYLE);
//   if (browser.Browse()) edit->setText(browser.GetPath());   // an absolute path

#include <QPointer>
#include <QString>
#include <string>

class QFileDialog;
class QWidget;

enum : unsigned {
    BIF_RETURNONLYFSDIRS = 0x1,   // folders of the file system only
    BIF_DONTGOBELOWDOMAIN = 0x2,  // no meaning here: shares are mounted folders
    BIF_EDITBOX = 0x10,           // a line where a path can be typed (the chooser always has one)
    BIF_NEWDIALOGSTYLE = 0x40,    // a resizable chooser that can make new folders
};

class CBrowseForFolder {
public:
    // root: the folder the chooser starts in, or null (the home folder). title: UTF-8.
    CBrowseForFolder(QWidget* owner, const char* root, const char* title);
    virtual ~CBrowseForFolder();
    CBrowseForFolder(const CBrowseForFolder&) = delete;
    CBrowseForFolder& operator=(const CBrowseForFolder&) = delete;

    // Changes nothing while the chooser is open.
    void SetFlags(unsigned flags);
    // Runs the chooser modally. True when a folder was chosen; false when the user cancelled.
    bool Browse();
    // The chosen folder (native path text, byte for byte), empty before a choice.
    const std::string& GetPath() const { return path_; }

protected:
    // The chooser is about to be shown; its window is open.
    virtual void OnInitialized() {}
    // The chooser's current item changed.
    virtual void OnSelChanged(const std::string& /*item*/) {}

private:
    QString title_;  // an owned copy
    QWidget* owner_;
    QString root_;
    unsigned flags_ = 0;
    std::string path_;
    QPointer<QFileDialog> window_;  // while the chooser is open
};
