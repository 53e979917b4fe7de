#pragma once
// A static text that is a hyperlink: blue and underlined with a hand cursor, and purple once
// the page has been opened. A click opens the target in the browser; a link without a target
// opens its own text. Only http and https addresses are links: any other text (a file, a
// program, another scheme) is shown as plain text and never opened.
//
//   CStaticLink link;
//   link.SubclassDlgItem(1023, dialog, "");  // takes over the dialog's text 1023

#include <QLabel>
#include <QUrl>

class CStaticLink : public QLabel {
    Q_OBJECT
public:
    static constexpr QRgb UNVISITED_COLOUR = 0x0000FF;  // RGB(0, 0, 255)
    static constexpr QRgb VISITED_COLOUR = 0x800080;    // RGB(128, 0, 128)

    explicit CStaticLink(const QString& target = QString(), QWidget* parent = nullptr);
    ~CStaticLink() override;

    // Takes the place of the parent's text control with that id: its text, position, size,
    // font and id. False when the parent has no such control.
    bool SubclassDlgItem(int id, QWidget* parent, const QString& target);

    const QString& Target() const { return target_; }
    // The address a click opens (the target, or the text); invalid when it is no web address.
    QUrl Address() const;
    bool Visited() const { return visited_; }
    QColor Colour() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void UpdateLook();

    QString target_;
    bool visited_ = false;
};
