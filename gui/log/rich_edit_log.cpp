#include "gui/log/rich_edit_log.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "log/log_window_lines.h"

namespace {

// The window applies its queue at most this often, so a flood of lines costs the GUI thread a
// bounded share of its time and a line shows within about this delay.
constexpr int kFlushIntervalMs = 20;

QEvent::Type FlushEvent() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The line's text as the document takes it: every line break ("\r\n", "\r", "\n") one '\n',
// and the characters the document would also treat as a break (or as a break inside a line)
// replaced, so that the document counts exactly the lines the queue counted.
QString DocumentText(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (QChar& c : shown) {
        char16_t u = c.unicode();
        if (u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

}  // namespace

class RichEditLogView;

struct CRichEditLog::Shared {
    std::mutex mutex;
    LogLineQueue queue;
    // The widget, once made and until destroyed. Events are posted to it only under mutex, and
    // its destructor clears this under mutex, so nothing is ever posted to a destroyed widget.
    RichEditLogView* view = nullptr;
    bool ended = false;        // the window or its owner is gone: lines are dropped
    bool flushPosted = false;  // a flush request is on its way to the widget

    void RequestFlushLocked();
};

class RichEditLogView : public QPlainTextEdit {
public:
    RichEditLogView(std::shared_ptr<CRichEditLog::Shared> shared, QWidget* host)
        : QPlainTextEdit(host), shared_(std::move(shared)) {
        setObjectName(QStringLiteral("CRichEditLog"));
        setReadOnly(true);
        setUndoRedoEnabled(false);
        // One window line per text line, as the line counts assume; long lines scroll sideways.
        setLineWrapMode(QPlainTextEdit::NoWrap);
        if (!host) {
            setWindowTitle(QStringLiteral("RichEditLog_Parent"));
            setAttribute(Qt::WA_DeleteOnClose);  // closing it ends the window output only
            resize(600, 400);
            move(0, 0);
        }
    }

    ~RichEditLogView() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->view = nullptr;
        shared_->ended = true;
        shared_->queue = LogLineQueue{};
    }

protected:
    // Only flush requests are posted to the widget as user-type events; the event itself is not
    // read (it crossed threads inside Qt; what it announces is guarded by the shared lock).
    void customEvent(QEvent*) override {
        if (!sinceFlush_.isValid() || sinceFlush_.elapsed() >= kFlushIntervalMs) {
            Flush();
        } else if (!timer_.isActive()) {
            timer_.start(kFlushIntervalMs - static_cast<int>(sinceFlush_.elapsed()),
                         Qt::PreciseTimer, this);
        }
    }

    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_.timerId()) return QPlainTextEdit::timerEvent(event);
        timer_.stop();
        Flush();
    }

private:
    void Flush() {
        Batch batch;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->flushPosted = false;
            batch = shared_->queue.Take();
        }
        Apply(batch);
        sinceFlush_.start();
    }

    // Brings the document to what the lines appended one at a time would have made. The view
    // moves with the text as each append would have moved it: trimmed lines pull it up, added
    // lines push it down, so a view at the end stays at the end.
    void Apply(const Batch& batch) {
        QScrollBar* bar = verticalScrollBar();
        int top = bar->value();
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        if (batch.clear) {
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
            top = 0;
        }
        if (batch.trimLines > 0) {
            int count = static_cast<int>(batch.trimLines);
            cursor.setPosition(0);
            cursor.setPosition(document()->findBlockByNumber(count).position(),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            top = std::max(0, top - count);
        }
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat format;
        format.setFontWeight(QFont::Normal);
        QString run;  // consecutive lines of one colour go in with one insertion
        QColor runColour;
        int added = 0;
        auto insertRun = [&] {
            if (run.isEmpty()) return;
            format.setForeground(runColour);
            cursor.insertText(run, format);
            run.clear();
        };
        bool first = true;
        for (const ShownLine& line : batch.lines) {
            QString text = DocumentText(line.text);
            size_t skip = first ? batch.skipLines : 0;
            first = false;
            for (size_t i = 0; i < skip; ++i) text.remove(0, text.indexOf(QLatin1Char('\n')) + 1);
            QColor colour(line.red, line.green, line.blue);
            if (colour != runColour) insertRun();
            runColour = colour;
            run += text;
            run += QLatin1Char('\n');
            added += static_cast<int>(line.lines - skip);
        }
        insertRun();
        cursor.endEditBlock();
        bar->setValue(top + added);
    }

    std::shared_ptr<CRichEditLog::Shared> shared_;
    QElapsedTimer sinceFlush_;
    QBasicTimer timer_;
};

void CRichEditLog::Shared::RequestFlushLocked() {
    if (!view || flushPosted) return;
    flushPosted = true;
    QCoreApplication::postEvent(view, new QEvent(FlushEvent()));
}

namespace {

// GUI thread: makes the widget and hands it the lines queued so far.
void MakeView(const std::shared_ptr<CRichEditLog::Shared>& shared, QWidget* host) {
    auto* view = new RichEditLogView(shared, host);
    bool attached;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        attached = !shared->ended;  // not when the log's owner or a closed window ended it
        if (attached) {
            shared->view = view;
            if (!shared->queue.Empty()) shared->RequestFlushLocked();
        }
    }
    if (!attached) {
        delete view;
        return;
    }
    if (host) {
        QLayout* layout = host->layout();
        if (!layout) {
            layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(view);
    }
    view->show();
}

}  // namespace

std::shared_ptr<CRichEditLog> CRichEditLog::Create(QWidget* host) {
    if (!OnGuiThread()) return nullptr;
    std::shared_ptr<CRichEditLog> log = CreateWithoutWindow();
    MakeView(log->shared_, host);
    return log;
}

std::shared_ptr<CRichEditLog> CRichEditLog::CreateWithoutWindow() {
    return std::shared_ptr<CRichEditLog>(new CRichEditLog(std::make_shared<Shared>()));
}

void CRichEditLog::MakeStandaloneWindow() {
    if (OnGuiThread() && !Widget()) MakeView(shared_, nullptr);
}

CRichEditLog::~CRichEditLog() {
    RichEditLogView* view = nullptr;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->ended = true;
        shared_->queue = LogLineQueue{};
        if (!shared_->view || !QCoreApplication::instance()) return;
        if (!OnGuiThread()) {
            shared_->view->deleteLater();  // the GUI thread destroys it
            return;
        }
        view = shared_->view;
    }
    delete view;
}

void CRichEditLog::AppendLine(const std::string& line) {
    ShownLine shown = ShowLine(line);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->ended) return;
    shared_->queue.Push(std::move(shown));
    shared_->RequestFlushLocked();
}

void CRichEditLog::Clear() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->ended) return;
    shared_->queue.PushClear();
    shared_->RequestFlushLocked();
}

void* CRichEditLog::Handle() const {
    return Widget();
}

QPlainTextEdit* CRichEditLog::Widget() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->view;
}
