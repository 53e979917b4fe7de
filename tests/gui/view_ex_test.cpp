// The panel container on plain pages: adding, selecting, closing and renaming pages, the grey
// empty container, scrolling the tabs with the held buttons, and the pages being told to stay
// open before the container destroys them.

#include "gui/tasks/view_ex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "gui/tasks/task_messages.h"
#include "gui/widgets/window_message.h"
#include "tests/support/gui_test.h"

namespace {

// A page that records the messages it gets and its destruction into a shared journal.
class JournalPage : public QWidget, public MessageWindow {
public:
    // The journal is held by reference, so it must outlive every page that writes into it,
    // including the entry made by the destructor.
    JournalPage(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {
        // AddPage passes no name to the container, so this title becomes the name of the tab.
        setWindowTitle(QString::fromStdString(name_));
    }
    ~JournalPage() override { journal_.push_back(name_ + " destroyed"); }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM) override {
        journal_.push_back(name_ + " message " + std::to_string(message) + " " +
                           std::to_string(wParam));
        return 1;
    }

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

QRgb Pixel(const QImage& image, QPoint point) {
    // QImage::pixel returns the alpha in the top byte. The mask drops it, so an opaque 0xFF8A8A8A
    // compares as 0x8A8A8A.
    return image.pixel(point) & RGB_MASK;
}

// How many pixels of the rectangle have exactly that colour.
int CountColour(const QImage& image, const QRect& rect, QRgb colour) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // QRect's right and bottom are the last pixels inside it, hence the <= in both loops. An
        // empty rectangle has right below left or bottom below top and counts 0.
        for (int x = rect.left(); x <= rect.right(); ++x) count += Pixel(image, {x, y}) == colour;
    }
    return count;
}

// Written without alpha, as Pixel returns colours; 0xFF000000 would match no pixel.
constexpr QRgb BLACK = 0x000000;
constexpr QRgb GREY_GLYPH = 0xC0C0C0;

class ViewExTest : public ::testing::Test {
protected:
    void SetUp() override {
        TWINFOLD_REQUIRE_GUI();
        view_ = std::make_unique<CViewEx>();
        // The pixel positions in the tests rest on this size: {399, 299} is the bottom right
        // corner.
        view_->resize(400, 300);
        view_->show();
        // A failed assertion here keeps the test body from running against a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    // The container owns the page once it is added. The QPointer turns null when the page is
    // deleted, so a test can check for that without touching freed memory.
    QPointer<QWidget> AddPage(const std::string& name) {
        auto* page = new JournalPage(name, journal_);
        EXPECT_TRUE(view_->AddItem(page));
        return page;
    }

    // What the user sees; painting also refreshes the tab rectangles and the button flags.
    QImage Look() { return view_->grab().toImage(); }

    // Paints first, then clicks where a rectangle of that painting lies.
    template <typename Where>
    void Click(Where where) {
        // The rectangle arrives as a callable and is asked for only after this painting. A QRect
        // passed by value would have been read before it and could be out of date.
        Look();
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, where().center());
    }
    void ClickClose() {
        Click([&] { return view_->CloseButton(); });
    }
    void ClickTab(QWidget* page) {
        Click([&] { return view_->ItemRect(page); });
    }

    // Declared before view_ and so destroyed after it: pages still in the container write their
    // last entries here while it goes.
    std::vector<std::string> journal_;
    std::unique_ptr<CViewEx> view_;
};

TEST_F(ViewExTest, ThreePagesShowTheThirdAndTheCloseButtonShowsTheSecond) {
    QPointer<QWidget> first = AddPage("one");
    QPointer<QWidget> second = AddPage("two");
    QPointer<QWidget> third = AddPage("three");
    EXPECT_EQ(view_->Current(), third.data());
    EXPECT_TRUE(third->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(third->geometry(), view_->ClientRect());

    ClickClose();

    // The page must be gone as soon as the click has been handled; the test waits for nothing in
    // between.
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(view_->Current(), second.data());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->geometry(), view_->ClientRect());
    EXPECT_EQ(view_->ItemCount(), 2);
}

TEST_F(ViewExTest, ClosingTheFirstOfThreeShowsTheSecond) {
    QPointer<QWidget> first = AddPage("one");
    QPointer<QWidget> second = AddPage("two");
    AddPage("three");
    // Adding selects the newest page, so the first one has to be brought to the front before the
    // close button applies to it.
    ClickTab(first);
    ASSERT_EQ(view_->Current(), first.data());

    ClickClose();

    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(view_->Current(), second.data());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(ViewExTest, RemovingAPageThatIsNotShownShowsItsSuccessor) {
    QPointer<QWidget> first = AddPage("one");
    QPointer<QWidget> second = AddPage("two");
    QPointer<QWidget> third = AddPage("three");
    // The third page is showing here. Removing the first still moves the selection, to the page
    // that followed the removed one.
    EXPECT_TRUE(view_->RemoveItem(first));
    EXPECT_EQ(view_->Current(), second.data());
    EXPECT_FALSE(third->isVisible());
    EXPECT_FALSE(view_->RemoveItem(first));
    EXPECT_FALSE(view_->SelectItem(nullptr));
}

TEST_F(ViewExTest, ClosingTheOnlyPageLeavesTheGreyEmptyContainer) {
    QPointer<QWidget> only = AddPage("only");
    ClickClose();

    EXPECT_TRUE(only.isNull());
    EXPECT_EQ(view_->Current(), nullptr);
    EXPECT_EQ(view_->ItemCount(), 0);
    QImage image = Look();
    EXPECT_EQ(Pixel(image, {200, 150}), qRgb(138, 138, 138) & RGB_MASK);
    EXPECT_EQ(Pixel(image, {200, 10}), qRgb(138, 138, 138) & RGB_MASK);  // no strip either
    // Opposite corners have a different colour from the middle, so the grey does not reach the
    // edge there.
    EXPECT_EQ(Pixel(image, {0, 0}), qRgb(236, 233, 216) & RGB_MASK);
    EXPECT_EQ(Pixel(image, {399, 299}), qRgb(236, 233, 216) & RGB_MASK);
}

TEST_F(ViewExTest, TheStripHasItsColoursAndTheCurrentTabStandsOut) {
    QPointer<QWidget> first = AddPage("one");
    QPointer<QWidget> second = AddPage("two");
    QImage image = Look();
    // Both rectangles are read after Look(), so they belong to the image examined below.
    QRect current = view_->ItemRect(second);
    QRect other = view_->ItemRect(first);
    EXPECT_EQ(current.top(), 5);
    // The tabs cover rows 5 to 23, and the page begins on row 24.
    EXPECT_EQ(current.bottom(), 23);
    EXPECT_EQ(other.left(), 10);
    // QRect::right() is the last column inside, so the + 1 means neighbouring tabs touch without
    // gap or overlap.
    EXPECT_EQ(current.left(), other.right() + 1);
    EXPECT_EQ(Pixel(image, {0, 0}), qRgb(172, 168, 153) & RGB_MASK);             // strip frame
    EXPECT_EQ(Pixel(image, {5, 3}), qRgb(255, 251, 233) & RGB_MASK);             // strip fill
    EXPECT_EQ(Pixel(image, current.topLeft()), qRgb(172, 168, 153) & RGB_MASK);  // tab frame
    // One pixel in from the corner lies inside the tab's frame. The current tab has a fill of its
    // own there, the other one shows the colour of the strip.
    EXPECT_EQ(Pixel(image, current.topLeft() + QPoint(1, 1)), qRgb(236, 233, 216) & RGB_MASK);
    EXPECT_EQ(Pixel(image, other.topLeft() + QPoint(1, 1)), qRgb(255, 251, 233) & RGB_MASK);
    EXPECT_EQ(Pixel(image, {0, 200}), qRgb(172, 168, 153) & RGB_MASK);  // around the page
    EXPECT_GT(CountColour(image, view_->CloseButton(), BLACK), 0);      // the cross
}

TEST_F(ViewExTest, ClickingATabShowsItsPage) {
    QPointer<QWidget> first = AddPage("one");
    QPointer<QWidget> second = AddPage("two");
    ClickTab(first);
    EXPECT_EQ(view_->Current(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(view_->SelectItem(second));
    EXPECT_EQ(view_->Current(), second.data());
    EXPECT_FALSE(first->isVisible());
}

TEST_F(ViewExTest, NamesAreCutTo255Characters) {
    struct Case {
        int length;
        bool rename;
        int stored;
    };
    // Both ways of naming are tried around the limit. The last case shows that an empty new name
    // is stored as empty and does not fall back to the window title.
    const Case cases[] = {
        {255, false, 255}, {256, false, 255}, {300, true, 255}, {255, true, 255}, {0, true, 0}};
    QPointer<QWidget> page = AddPage("page");
    for (const Case& c : cases) {
        // This character is one QChar but three bytes in UTF-8, so a limit counted in bytes would
        // keep far fewer than 255 of them.
        QString name(c.length, QChar(u'任'));
        QWidget* target = page;
        if (c.rename) {
            EXPECT_TRUE(view_->RenameItem(page, name));
        } else {
            target = new QWidget;
            EXPECT_TRUE(view_->AddItem(target, name));
        }
        EXPECT_EQ(view_->ItemName(target), name.left(c.stored)) << c.length << " " << c.rename;
    }
    EXPECT_FALSE(view_->RenameItem(nullptr, "x"));
}

TEST_F(ViewExTest, AWindowTitleNamesAPageWithoutAName) {
    auto* page = new QWidget;
    page->setWindowTitle(QString(300, QChar(u'a')));
    ASSERT_TRUE(view_->AddItem(page));
    EXPECT_EQ(view_->ItemName(page), QString(255, QChar(u'a')));
    EXPECT_FALSE(view_->AddItem(nullptr));
}

TEST_F(ViewExTest, HoldingTheButtonsScrollsTheTabsUntilTheEnd) {
    for (int i = 0; i < 12; ++i) AddPage("任务 " + std::to_string(i));
    QImage image = Look();
    ASSERT_TRUE(view_->MoreOnRight());
    ASSERT_FALSE(view_->Scrolled());
    // A black glyph marks a button that can scroll, a grey one a button that cannot. With the
    // hidden tabs on the right, only the left-pointing button is black.
    EXPECT_GT(CountColour(image, view_->LeftButton(), BLACK), 0);
    EXPECT_EQ(CountColour(image, view_->RightButton(), BLACK), 0);
    EXPECT_GT(CountColour(image, view_->RightButton(), GREY_GLYPH), 0);

    // Holding the left-pointing button moves the tabs left until the last one has come clear of
    // the button area (the flags are those of the last painting, so one step more is possible).
    QPoint left = view_->LeftButton().center();
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, left);
    // Seeing the offset grow first makes sure that the next wait observes the end of the scrolling
    // and not a moment before its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->ScrollOffset() > 0; }));
    // The mouse button is still down, so the scrolling has to stop by itself at the end of the
    // tabs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->IsScrolling(); }, 20000));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, left);
    image = Look();
    // The tabs move in steps of 10 pixels.
    EXPECT_EQ(view_->ScrollOffset() % 10, 0);
    EXPECT_FALSE(view_->MoreOnRight());
    EXPECT_TRUE(view_->Scrolled());
    EXPECT_GT(CountColour(image, view_->RightButton(), BLACK), 0);
    EXPECT_EQ(CountColour(image, view_->LeftButton(), BLACK), 0);

    // And the right-pointing one back to the start.
    QPoint right = view_->RightButton().center();
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->IsScrolling(); }, 20000));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, right);
    Look();
    EXPECT_LE(view_->ScrollOffset(), 0);
    // The extra step can also happen at this end: from 10 to 0, then to -10 before a painting has
    // refreshed the flags.
    EXPECT_GE(view_->ScrollOffset(), -10);
    EXPECT_TRUE(view_->MoreOnRight());
}

TEST_F(ViewExTest, ReleasingAHeldButtonStopsTheScrolling) {
    // Enough tabs that the end is still far off after two steps, so only the release can be what
    // stops the scrolling.
    for (int i = 0; i < 40; ++i) AddPage("任务 " + std::to_string(i));
    Look();
    QPoint left = view_->LeftButton().center();
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->ScrollOffset() >= 20; }));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, left);
    EXPECT_FALSE(view_->IsScrolling());
    EXPECT_TRUE(view_->MoreOnRight());
}

TEST_F(ViewExTest, PagesAreToldToStayOpenBeforeAnyIsDestroyed) {
    AddPage("one");
    AddPage("two");
    AddPage("three");
    // The journal belongs to the fixture and can still be read after the container is gone.
    view_.reset();
    std::string keep = " message " + std::to_string(WM_TASK_KEEPOPEN) + " 1";
    // ElementsAre demands exactly these entries in this order. A container that told and destroyed
    // its pages one by one would put "one destroyed" before the message to "two".
    EXPECT_THAT(journal_,
                ::testing::ElementsAre("one" + keep, "two" + keep, "three" + keep, "one destroyed",
                                       "two destroyed", "three destroyed"));
}

TEST_F(ViewExTest, ResizingSizesTheVisiblePage) {
    QPointer<QWidget> page = AddPage("one");
    view_->resize(500, 350);
    // A border of one pixel remains at the left, right and bottom, and 24 rows above: 500 - 2 =
    // 498 wide and 350 - 24 - 1 = 325 high.
    EXPECT_EQ(page->geometry(), QRect(1, 24, 498, 325));
}

}  // namespace
