#pragma once
// The picture of a window going into the notification area: a caption-coloured rectangle that
// moves and shrinks from the window's place to the icon's within a fraction of a second, then
// goes. It takes no input and no focus; it deletes itself when done.
//
//   auto* animation = new CMinimizeAnimation(window->frameGeometry(), iconRect);
//   QObject::connect(animation, &CMinimizeAnimation::Finished, window, &QWidget::hide);
//   animation->Start();

#include <QRect>
#include <QWidget>
#include <chrono>

class QPropertyAnimation;

class CMinimizeAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DURATION{250};

    CMinimizeAnimation(const QRect& from, const QRect& to);
    ~CMinimizeAnimation() override;

    void Start();
    QRect From() const { return from_; }
    QRect To() const { return to_; }

signals:
    void Finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect from_;
    QRect to_;
    QPropertyAnimation* motion_ = nullptr;
};
