#pragma once
// The new-version dialog (dialog 145): a line saying that a new version exists and the address
// of its page as a link; "确定" closes it.
//
//   ShowUpdateReply(frame, body);  // the dialog for "UPDATE=YES...", else the message that
//                                  // there is no new version

#include <QByteArray>
#include <QDialog>

class CStaticLink;

enum : int { IDD_UPDATE_TIP = 145, IDC_UPDATE_TEXT = 1022, IDC_UPDATE_LINK = 1023 };

inline constexpr const char* UPDATE_TIP_CAPTION = "Twinfold检查到新版本";
inline constexpr const char* NO_NEW_VERSION_TEXT = "没有检查到新版本,谢谢你的使用!";

class CUpdateTip : public QDialog {
    Q_OBJECT
public:
    // detail: the address from the reply, in the program's narrow text (UTF-8).
    CUpdateTip(QWidget* parent, const QByteArray& detail);
    ~CUpdateTip() override;

    CStaticLink* Link() const { return link_; }

private:
    CStaticLink* link_ = nullptr;
};

// The answer of an update check as the user learns it: the dialog, modal, when the reply
// announces a new version, else a message box.
void ShowUpdateReply(QWidget* parent, const QByteArray& reply);
