// The update check against an HTTP server of the test's own on 127.0.0.1: what is asked, how
// each kind of reply is told to the user, a refused connection and a server that never
// answers; the new-version dialog's link; the help and feedback pages.

#include "app/update_check.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/app_texts.h"
#include "app/static_link.h"
#include "app/update_tip.h"
#include "app/web_links.h"
#include "tests/app/app_test_support.h"
#include "tests/app/http_test_server.h"
#include "tests/support/scoped_env.h"

namespace {

using ::testing::ElementsAre;

constexpr int CHECK_LIMIT_MS = 20000;  // only a hung check runs into it

// The browser and the beep, replaced: the addresses opened, in order, and the beeps.
class RecordedBrowser {
public:
    // Both replacements capture this, so they must not outlive the object; the handlers they
    // displace are kept and put back by the destructor.
    RecordedBrowser() {
        previousOpener_ = SetUrlOpener([this](const QUrl& url) {
            // Recorded before the result is returned, so an attempt that fails counts as well.
            // FullyEncoded makes the text comparable byte for byte: a space in the address is
            // stored as %20.
            opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
            return opens;
        });
        previousBeeper_ = SetBeeper([this] { ++beeps; });
    }
    ~RecordedBrowser() {
        SetUrlOpener(previousOpener_);
        SetBeeper(previousBeeper_);
    }
    // A copy would put the previous handlers back a second time, and the installed lambdas would
    // still point at the first object.
    RecordedBrowser(const RecordedBrowser&) = delete;
    RecordedBrowser& operator=(const RecordedBrowser&) = delete;

    std::vector<std::string> opened;
    int beeps = 0;
    bool opens = true;  // whether a browser could be started

private:
    UrlOpener previousOpener_;
    Beeper previousBeeper_;
};

// What the user met during one check: the dialog (and its link's text) or message boxes.
struct Outcome {
    bool finished = false;
    bool dialog = false;
    std::string link;
    std::vector<ShownBox> boxes;
};

class UpdateCheckTest : public AppTest {
protected:
    // The order matters: the server must listen before Host() can name it. The variable is in
    // place before the frame starts, so no check in these tests goes to the default host.
    void SetUp() override {
        AppTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked about
        // here before the rest is built.
        if (IsSkipped()) return;
        ASSERT_TRUE(server_.Start());
        host_ = std::make_unique<ScopedEnv>("TWINFOLD_UPDATE_HOST", server_.Host());
        frame_ = Start();
        ASSERT_NE(frame_, nullptr);
    }

    // Command 32778, until the check is over; a dialog that opens is read and closed.
    Outcome RunCheck() {
        // Works from inside the event loop: the timer keeps firing while a modal dialog is open,
        // so the dialog can be read and accepted without a person. The result holds what this one
        // check showed, since the recorded boxes are cleared first.
        Outcome outcome;
        boxes_.shown.clear();
        // Connected before the command is triggered, so a check that ends during trigger() is
        // still counted.
        QSignalSpy finished(frame_->UpdateCheck(), &CUpdateCheck::Finished);
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            // Null both when no modal widget is open and when it is of another class; the timer
            // then simply looks again 10 ms later.
            auto* tip = qobject_cast<CUpdateTip*>(QApplication::activeModalWidget());
            if (!tip) return;
            outcome.dialog = true;
            outcome.link = tip->Link()->text().toStdString();
            tip->accept();
        });
        look.start();
        frame_->CommandAction(ID_CHECK_UPDATE)->trigger();
        // The count is asked first because wait() notices only signals sent after it is called;
        // without that, a check already over would cost the full limit and be taken for a hung
        // one.
        outcome.finished = finished.count() > 0 || finished.wait(CHECK_LIMIT_MS);
        outcome.boxes = boxes_.shown;
        return outcome;
    }

    // Members are destroyed in reverse order: the frame goes first, then the host setting, then
    // the server, so the frame never outlives the server it asks.
    HttpTestServer server_;
    std::unique_ptr<ScopedEnv> host_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(UpdateCheckTest, AsksWithItsUserAgentBuildAndEditionNeverFromACache) {
    // The server allows keeping its answer for a day; the second check asks again all the same.
    server_.answer = {200, "UPDATE=NO", true, {{"Cache-Control", "max-age=86400"}}};
    for (int check = 0; check < 2; ++check) {
        Outcome outcome = RunCheck();
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.boxes.size(), 1u);
    }
    // An answer taken from a cache would leave one request here instead of two. The loop below
    // then holds both requests to the same line and headers.
    ASSERT_EQ(server_.requests.size(), 2u);
    for (const HttpTestServer::Request& request : server_.requests) {
        // 公共版 travels as UTF-8.
        EXPECT_EQ(
            request.line.toStdString(),
            "GET /twinfold/checkupdate.asp?version=10052501&oemcode=%E5%85%AC%E5%85%B1%E7%89%88"
            " HTTP/1.1");
        EXPECT_EQ(request.headers.at("user-agent").toStdString(), "TWINFOLD");
        EXPECT_EQ(request.headers.at("cache-control").toStdString(), "no-cache");
        EXPECT_EQ(request.headers.at("host").toStdString(), server_.Host());
    }
}

TEST_F(UpdateCheckTest, EachReplyIsToldAsItsFirstBytesSay) {
    const QByteArray filler8192 = "http://127.0.0.1/" + QByteArray(8192 - 11 - 17, 'a');
    // The link is 17 + 24581 = 24598 bytes, so with the 11 bytes before it the body is 24609:
    // three blocks of 8192 and 33 bytes more. A reader that stops after one block, or drops the
    // short last one, fails the case.
    const QByteArray longLink = "http://127.0.0.1/" + QByteArray(3 * 8192 + 5, 'b');
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        // False makes the server send no length, so the end of the body has to be found in another
        // way than by counting.
        bool lengthGiven;
        bool dialog;
        QByteArray link;
    };
    // The first ten bytes decide, with case respected, and the status does not: a 500 that says
    // UPDATE=YES opens the dialog. One byte after them is skipped whatever it is, and the link
    // runs from there to the first NUL or the end. The NUL case gives its length, 34, because a
    // plain C string would end at the NUL and lose the tail.
    const Case cases[] = {
        {"a link", 200, "UPDATE=YES\nhttp://127.0.0.1/new.html", true, true,
         "http://127.0.0.1/new.html"},
        {"exactly UPDATE=YES", 200, "UPDATE=YES", true, true, ""},
        {"the separator only", 200, "UPDATE=YES\n", true, true, ""},
        {"any separator", 200, "UPDATE=YES;http://127.0.0.1/x", true, true, "http://127.0.0.1/x"},
        {"up to the first NUL", 200, QByteArray("UPDATE=YES\nhttp://127.0.0.1/a\0tail", 34), true,
         true, "http://127.0.0.1/a"},
        {"UPDATE=NO", 200, "UPDATE=NO", true, false, ""},
        {"empty", 200, "", true, false, ""},
        {"an error page", 404, "<html><body>Not Found</body></html>", true, false, ""},
        {"an error page saying yes", 500, "UPDATE=YES\nhttp://127.0.0.1/e", true, true,
         "http://127.0.0.1/e"},
        {"lower case", 200, "update=yes\nhttp://127.0.0.1/new.html", true, false, ""},
        {"exactly 8192 bytes", 200, "UPDATE=YES\n" + filler8192, true, true, filler8192},
        {"more than 8192 bytes, to the end", 200, "UPDATE=YES\n" + longLink, false, true, longLink},
    };
    // Ties index 10 to the "exactly 8192 bytes" case: a row inserted above it or a changed filler
    // fails here rather than quietly moving the test off the boundary.
    ASSERT_EQ(cases[10].body.size(), 8192);
    for (const Case& c : cases) {
        server_.answer = {c.status, c.body, c.lengthGiven, {}};
        Outcome outcome = RunCheck();
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.dialog, c.dialog) << c.name;
        if (c.dialog) {
            EXPECT_EQ(outcome.link, c.link.toStdString()) << c.name;
            EXPECT_TRUE(outcome.boxes.empty()) << c.name;
        } else {
            // Stops the test when the count is wrong, because boxes[0] is read next.
            ASSERT_EQ(outcome.boxes.size(), 1u) << c.name;
            EXPECT_EQ(outcome.boxes[0].text, "没有检查到新版本,谢谢你的使用!");
            EXPECT_EQ(outcome.boxes[0].caption, "Twinfold");
            EXPECT_EQ(outcome.boxes[0].type, MB_OK);
        }
    }
}

TEST_F(UpdateCheckTest, NoAnswerShowsNothingAndTheWindowKeepsWorking) {
    // A refused connection.
    ScopedEnv refusing("TWINFOLD_UPDATE_HOST", RefusingHost());
    Outcome refused = RunCheck();
    EXPECT_TRUE(refused.finished);
    EXPECT_FALSE(refused.dialog);
    EXPECT_TRUE(refused.boxes.empty());

    // A server that takes the request and never answers: the check returns at once, the window
    // works on meanwhile, a second check is not started, and the time limit ends it silently.
    ScopedEnv silent("TWINFOLD_UPDATE_HOST", server_.Host());
    server_.silent = true;
    CUpdateCheck* check = frame_->UpdateCheck();
    // Far below CHECK_LIMIT_MS, so the wait further down ends through the check's own limit and
    // not through the test's.
    check->SetTimeLimit(std::chrono::milliseconds(1000));
    QSignalSpy finished(check, &CUpdateCheck::Finished);
    frame_->CommandAction(ID_CHECK_UPDATE)->trigger();
    EXPECT_TRUE(check->Running());
    // Waits until the request has reached the server, so what follows happens while an answer is
    // really outstanding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.requests.size() == 1; }));
    auto* toolBar = FindControl<QToolBar>(frame_.get(), "59392");
    // Hiding and showing the tool bar proves that commands are still carried out, and leaves the
    // window as it was.
    frame_->CommandAction(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(toolBar->isVisible());
    frame_->CommandAction(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_TRUE(toolBar->isVisible());
    // Tried through the command and through Start(): neither may begin a second check while the
    // first is running.
    frame_->CommandAction(ID_CHECK_UPDATE)->trigger();
    EXPECT_FALSE(check->Start());
    ASSERT_TRUE(finished.wait(CHECK_LIMIT_MS));
    EXPECT_FALSE(check->Running());
    // The refused check went to another address, so the one request is that of the silent check; a
    // second check would make it two.
    EXPECT_EQ(server_.requests.size(), 1u);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(UpdateCheckTest, AnUnusableHostSettingSendsNothing) {
    // Put into an address unchecked, these would alter more than the host: the first turns the
    // fixed path into part of a query, the second adds a user name, the third has two ports and
    // the last is blank.
    for (const char* host : {"127.0.0.1/evil?x=", "user@127.0.0.1", "127.0.0.1:80:80", " "}) {
        ScopedEnv setting("TWINFOLD_UPDATE_HOST", std::string(host));
        EXPECT_FALSE(UpdateCheckUrl().isValid()) << host;
        EXPECT_FALSE(frame_->UpdateCheck()->Start()) << host;
    }
    // From here on only the address is built and no check is started, so no named host is
    // contacted. The authority must come back unchanged, with the port and the brackets of an IPv6
    // address.
    for (const char* host : {"127.0.0.1:8080", "[::1]:8080", "updates.example.org"}) {
        ScopedEnv setting("TWINFOLD_UPDATE_HOST", std::string(host));
        EXPECT_EQ(UpdateCheckUrl().authority().toStdString(), host);
    }
    ScopedEnv unset("TWINFOLD_UPDATE_HOST", std::nullopt);
    EXPECT_EQ(UpdateCheckUrl().host().toStdString(), "twinfold.example");
}

// The dialog shown for a reply, as the user reads and clicks it.
class UpdateTipTest : public AppTest {
protected:
    RecordedBrowser browser_;
};

// The colour of the link's text as drawn: the pixels that are not the background.
std::set<QRgb> DrawnColours(QWidget* widget) {
    QImage seen = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRgb background = widget->palette().color(QPalette::Window).rgb() & RGB_MASK;
    std::set<QRgb> colours;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            QRgb pixel = seen.pixel(x, y) & RGB_MASK;
            if (pixel != background) colours.insert(pixel);
        }
    }
    return colours;
}

TEST_F(UpdateTipTest, TheLinkOpensItsPageAndTurnsPurple) {
    CUpdateTip tip(nullptr, "http://127.0.0.1/new.html");
    EXPECT_EQ(tip.objectName(), "145");
    EXPECT_EQ(tip.windowTitle().toStdString(), "Twinfold检查到新版本");
    EXPECT_EQ(FindControl<QLabel>(&tip, "1022")->text().toStdString(),
              "Twinfold 检查到有新版本,详情请查看:");
    auto* ok = FindControl<QPushButton>(&tip, "1");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    CStaticLink* link = FindControl<CStaticLink>(&tip, "1023");
    // The control found by its number and the one Link() returns must be the same object, or the
    // clicks below would test a different widget from the one on display.
    ASSERT_EQ(link, tip.Link());
    // show() returns at once, where exec() would block the test until the dialog closed.
    tip.show();
    EXPECT_EQ(link->text().toStdString(), "http://127.0.0.1/new.html");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->Colour().rgb() & RGB_MASK, 0x0000FFu);
    EXPECT_TRUE(DrawnColours(link).count(0x0000FF));

    // Twice: the page opens each time; the link stays purple.
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(browser_.opened.size(), static_cast<size_t>(click));
        EXPECT_TRUE(link->Visited());
        EXPECT_EQ(link->Colour().rgb() & RGB_MASK, 0x800080u);
    }
    EXPECT_THAT(browser_.opened,
                ElementsAre("http://127.0.0.1/new.html", "http://127.0.0.1/new.html"));
    // Drawn again after the clicks: the widget must have repainted itself, not merely changed what
    // Colour() returns.
    std::set<QRgb> drawn = DrawnColours(link);
    EXPECT_TRUE(drawn.count(0x800080));
    EXPECT_FALSE(drawn.count(0x0000FF));
    EXPECT_EQ(browser_.beeps, 0);

    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(tip.result(), QDialog::Accepted);
}

TEST_F(UpdateTipTest, ALinkThatCannotBeOpenedBeepsAndStaysBlue) {
    browser_.opens = false;
    CUpdateTip tip(nullptr, "https://127.0.0.1/new.html");
    tip.show();
    QTest::mouseClick(tip.Link(), Qt::LeftButton);
    // The attempt is recorded although the opener reported failure; visited and purple are kept
    // for a page that did open.
    EXPECT_THAT(browser_.opened, ElementsAre("https://127.0.0.1/new.html"));
    EXPECT_EQ(browser_.beeps, 1);
    EXPECT_FALSE(tip.Link()->Visited());
    EXPECT_EQ(tip.Link()->Colour().rgb() & RGB_MASK, 0x0000FFu);
}

TEST_F(UpdateTipTest, OnlyWebAddressesAreLinks) {
    struct Case {
        const char* text;
        const char* opens;  // null: plain text, never opened
    };
    const Case cases[] = {
        {"HTTP://127.0.0.1/Upper", "http://127.0.0.1/Upper"},
        {"https://127.0.0.1/a b", "https://127.0.0.1/a%20b"},
        {"file:///etc/passwd", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"xterm -e sh", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://127.0.0.1/x", nullptr},
        {"mailto:someone@127.0.0.1", nullptr},
        {"http:///no-host", nullptr},
        {"<a href=\"file:///etc/passwd\">http://127.0.0.1/</a>", nullptr},
    };
    for (const Case& c : cases) {
        // One browser serves all the cases, so an address left from the previous one would spoil
        // the comparison.
        browser_.opened.clear();
        CUpdateTip tip(nullptr, c.text);
        tip.show();
        CStaticLink* link = tip.Link();
        EXPECT_EQ(link->text().toStdString(), c.text);  // as sent, markup included
        EXPECT_EQ(link->font().underline(), c.opens != nullptr) << c.text;
        QTest::mouseClick(link, Qt::LeftButton);
        if (c.opens) {
            EXPECT_THAT(browser_.opened, ElementsAre(c.opens)) << c.text;
        } else {
            EXPECT_TRUE(browser_.opened.empty()) << c.text;
            EXPECT_FALSE(link->Visited()) << c.text;
            EXPECT_NE(link->cursor().shape(), Qt::PointingHandCursor) << c.text;
        }
    }
    // Clicking plain text is not a failed opening, so it must not beep either.
    EXPECT_EQ(browser_.beeps, 0);
}

TEST_F(UpdateTipTest, ALinkWithoutTargetOpensItsTextAndAnEmptyOneNothing) {
    QWidget parent;
    auto* text = new QLabel("http://127.0.0.1/own", &parent);
    text->setObjectName("1023");
    // Declared after parent and so destroyed before it: the link leaves the parent's children
    // first, and the parent does not try to delete an object on the stack.
    CStaticLink link;
    // The link takes the label's place and its number. The empty third argument gives no target,
    // so the address has to come from the label's text.
    ASSERT_TRUE(link.SubclassDlgItem(1023, &parent, QString()));
    EXPECT_EQ(FindControl<QLabel>(&parent, "1023"), &link);
    parent.show();
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_THAT(browser_.opened, ElementsAre("http://127.0.0.1/own"));
    EXPECT_EQ(link.Target().toStdString(), "http://127.0.0.1/own");

    // Forgets the click above, so the empty link is judged by its own click alone.
    browser_.opened.clear();
    CUpdateTip empty(nullptr, "");
    empty.show();
    QTest::mouseClick(empty.Link(), Qt::LeftButton);
    EXPECT_TRUE(browser_.opened.empty());
    EXPECT_EQ(browser_.beeps, 0);
    EXPECT_FALSE(empty.Link()->Visited());
}

using WebPagesTest = UpdateTipTest;

TEST_F(WebPagesTest, HelpAndFeedbackOpenTheirPagesOnTheServer) {
    // Nothing needs to listen on this port: the recorded browser takes the addresses and no page
    // is fetched.
    ScopedEnv host("TWINFOLD_UPDATE_HOST", std::string("127.0.0.1:8080"));
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->activateWindow();
    // A key shortcut works only in the active window, so F1 sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(frame.get(), Qt::Key_F1);
    frame->CommandAction(ID_FEEDBACK)->trigger();
    EXPECT_THAT(browser_.opened,
                ElementsAre("http://127.0.0.1:8080/twinfold/index.asp?command=help",
                            "http://127.0.0.1:8080/twinfold/index.asp?command=bug"));
    // A page that cannot be opened is not reported.
    browser_.opens = false;
    frame->CommandAction(ID_HELP)->trigger();
    // Two pages opened before and one failed attempt, which is recorded too.
    EXPECT_EQ(browser_.opened.size(), 3u);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(browser_.beeps, 0);
}

}  // namespace
