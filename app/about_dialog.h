#pragma once
// About (dialog 100): the icon, the version line, a second line and two contact lines in
// read-only, selectable fields; "确定" and Esc close it.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;
};

enum : int { IDD_ABOUTBOX = 100, IDC_CONTACT1 = 1006, IDC_CONTACT2 = 1007 };
