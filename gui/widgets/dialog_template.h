#pragma once
// Dialog templates as data: a window's controls come from one table (id, kind, text, rectangle
// in dialog units), placed in pixels from the dialog font: x px = dlu x times the font's
// average character width / 4, y px = dlu y times its height / 8. Each control's objectName is
// its id ("1006"; "-1" for the unnamed statics), so tests find it.
//
//   const ControlTemplate controls[] = {
//       {1, ControlKind::DefaultPushButton, "确定", {197, 7, 50, 16}},
//   };
//   DialogUnits units(DialogFont(9));
//   CreateControls(this, units, controls);

#include <QFont>
#include <QRect>
#include <initializer_list>
#include <span>

class QButtonGroup;
class QWidget;

// The system's user-interface font with the CJK font as fallback, at that point size (0: the
// system's size).
QFont DialogFont(int pointSize = 0);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int dlu) const;
    int Y(int dlu) const;
    QRect ToPixels(const QRect& dlu) const;  // x, y, width, height
    const QFont& Font() const { return font_; }

private:
    QFont font_;
    int baseWidth_;   // the average width of the letters a-z and A-Z
    int baseHeight_;  // the font's height
};

enum class ControlKind {
    Icon,               // text: the icon's resource path
    Static,             // a text label
    DefaultPushButton,  // the button that Enter presses
    PushButton,
    ReadOnlyEdit,     // one line, selectable, scrolls horizontally
    Edit,             // one line, scrolls horizontally
    AutoRadioButton,  // checked when clicked; exclusive within its group (GroupRadioButtons)
    AutoCheckBox,     // toggled when clicked
    DropDownList,     // a combo box of fixed entries; the table's height includes the list
    TimePicker,       // a time of day "HH:mm:ss" with up-down buttons, right-aligned (CTimePicker)
    SpinBox,          // a whole number with up-down buttons, right-aligned; the range is the
                      // window's to set
    GroupBox,         // a frame behind the controls it groups (below every sibling)
    ProgressBar,      // 0..100, without a text
    Frame,            // an empty static whose area another window fills (a log window)
    Picture,          // a CPicture, which takes its bitmap's size when loaded
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8
    QRect dlu;         // x, y, width, height in dialog units
};

QWidget* CreateControl(QWidget* parent, const DialogUnits& units, const ControlTemplate& control);
void CreateControls(QWidget* parent, const DialogUnits& units,
                    std::span<const ControlTemplate> controls);

// Makes the radio buttons with these ids (children of parent) one group, each button's group
// id its index in the list, as the radio buttons of one group in a template are counted. The
// radio buttons of a window are otherwise all one group.
QButtonGroup* GroupRadioButtons(QWidget* parent, std::initializer_list<int> ids);
