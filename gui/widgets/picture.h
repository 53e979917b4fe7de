#pragma once
// The direction arrow of a task panel: a bitmap resource drawn with a transparent colour and a
// constant alpha, mirrored by its state. The control takes the bitmap's size.
//
//   CPicture arrow(panel);
//   arrow.Load(131, qRgb(255, 255, 255), 255, 0);  // pointing right
//   arrow.SetState(MIRROR_LEFT_RIGHT);             // pointing left

#include <QImage>
#include <QLabel>
#include <cstdint>

#include "gui/widgets/qv_hdc_draw.h"

constexpr uint16_t IDB_DIRECTION_ARROW = 131;

// The bitmap resource with that number (null when there is none).
QImage LoadBitmapResource(uint16_t bitmapId);

class CPicture : public QLabel {
    Q_OBJECT
public:
    explicit CPicture(QWidget* parent = nullptr);
    ~CPicture() override;

    // Stores the values and loads the bitmap (false when it does not exist); the control is
    // resized to the bitmap without moving.
    bool Load(uint16_t bitmapId, QRgb transparentColour, int alpha, unsigned state);
    // bit 0: mirror left-right; bit 1: top-bottom. The parent repaints behind the control.
    bool SetState(unsigned state);
    unsigned State() const { return state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint16_t bitmapId = 0;
    unsigned state = 0;
    QRgb transparentColour = 0;
    int alpha = 0;
    int width = 0;
    int height = 0;
    QImage bitmap;
};
