#pragma once
// The logo banner of the main frame's top row: the 780 x 60 logo centred on the system's light
// 3-D shadow colour. The frame keeps it the size of its row.

#include <QImage>
#include <QWidget>

class htmldlg : public QWidget {
    Q_OBJECT
public:
    explicit htmldlg(QWidget* parent = nullptr);
    ~htmldlg() override;

    static constexpr QSize LOGO_SIZE{780, 60};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage logo_;
};
