#include "engine/folder_analyzer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/disk_file.h"
#include "engine/live_thread_count.h"
#include "engine/operation_codes.h"
#include "engine/pair_scan.h"
#include "engine/root_folders.h"
#include "engine/stopwatch.h"
#include "log/held_log_stream.h"
#include "log/log_stream.h"
#include "platform/system_error.h"
#include "platform/text.h"

struct FolderAnalyzer::Shared {
    std::shared_ptr<CBaseFile> files;  // the caller's thread only; each run keeps its own
    ThreadLauncher launcher;
    std::atomic<bool> running{false};
    std::atomic<bool> scanning{false};  // the list is still growing
    std::atomic<bool> stop{false};      // the analyser is gone
    mutable std::mutex factsLock;       // facts
    AnalysisFacts facts;
    std::atomic<bool> planOnly{false};
    std::atomic<int> listingThreads{DefaultListingThreads()};
    std::string versionsFolder;  // the caller's thread only
};

namespace {

const char* const UNDERSCORES = "______________________________________________";

// Everything one analysis thread touches, owned by that thread.
struct AnalysisRun {
    std::shared_ptr<FolderAnalyzer::Shared> shared;
    // The layer of this run: a later SetFiles of the caller does not reach a scan still going.
    std::shared_ptr<CBaseFile> files;
    std::shared_ptr<OperationList> list;
    std::deque<FolderPair> queue;
    std::string logName;
    MessageTargetPtr window;
    SharedFlag details;
    uint64_t byteTotal = 0;
    FilterList fileFilters;
    FilterList folderFilters;
    bool sourceRootMissing = false;
    std::string sourceRoot;                 // as the log names it, without a trailing '/'
    std::vector<std::string> missingRoots;  // plan only: roots left missing, read as empty
    int listingThreads = 1;
    std::string excluded;     // the versions folder inside the target, else empty
    bool remoteSide = false;  // a root is a remote folder: times carry whole seconds
};

LiveThreadCount& Threads() {
    static LiveThreadCount* count = new LiveThreadCount;
    return *count;
}

bool Stopped(const AnalysisRun& run) {
    return run.shared->stop.load();
}

bool DetailsOn(const AnalysisRun& run) {
    return run.details && run.details->load(std::memory_order_relaxed) != 0;
}

void WriteDetailLine(LogStream* log, const SyncOperation& op) {
    DetailTexts texts = DescribeOperation(op.operation, op.compareResult);
    LockedLine(log) << texts.colour << "路径:" << op.targetPath << "  比较结果:" << texts.comparison
                    << "  需要执行操作:" << texts.operation << LogEnd;
}

// The scan: the root pair, then every pair it queues, until the queue is empty or the analyser
// is gone.
void Scan(AnalysisRun& run, LogStream* log) {
    ListingSetup listing;
    listing.threads = run.listingThreads;
    listing.launcher = run.shared->launcher;
    listing.stop = &run.shared->stop;
    PairScanner scanner(*run.files, run.fileFilters, run.folderFilters, *run.list, log, listing);
    for (const std::string& folder : run.missingRoots) scanner.AssumeEmpty(folder);
    if (!run.excluded.empty()) scanner.ExcludeTargetItem(run.excluded);
    AnalysisFacts facts;
    facts.sourceRootMissing = run.sourceRootMissing;
    // Once per file system met below the target root: every comparison uses what the file
    // system of its target folder keeps (whole seconds at most when a side is remote). A
    // plan-only analysis makes no file there, not even a named temporary one.
    scanner.ProbeTargetTimes(!run.shared->planOnly.load(), run.remoteSide);
    if (run.sourceRootMissing) {
        // A source that was not there (an unplugged drive, an unmounted share, a typing error)
        // has nothing to copy, and its target must lose nothing because of it: nothing is
        // planned, and a red line says why the count that follows is 0.
        WriteTimedLine(
            log, "RGB(255,0,0)",
            (run.shared->planOnly.load() ? "源目录不存在,未安排任何操作:"
                                         : "源目录不存在,已新建为空目录,未安排任何操作:") +
                run.sourceRoot);
        facts.sourceRootEmpty = true;
        run.queue.clear();
    } else if (!scanner.Ready()) {
        // Nothing is planned from a scan that could not run: no copy, and above all no deletion.
        WriteTimedLine(log, "RGB(255,0,0)",
                       "无法启动列目录线程,分析已中止:" + SystemErrorText(scanner.StartError()));
        facts.incomplete = true;
        run.queue.clear();
    }
    bool root = true;
    while (!run.queue.empty() && !Stopped(run)) {
        size_t visible = scanner.ScanNext(run.queue);
        if (root) facts.sourceRootEmpty = visible == 0;
        root = false;
    }
    run.queue.clear();
    run.byteTotal = scanner.ByteTotal();
    facts.plannedDeletions = scanner.PlannedDeletions();
    facts.unreadableFolders = scanner.UnreadableFolders();
    facts.reservedNames = scanner.ReservedNames();
    facts.leftoverFolders = scanner.LeftoverFolders();
    {
        std::lock_guard<std::mutex> guard(run.shared->factsLock);
        run.shared->facts = facts;
    }
    run.shared->scanning.store(false);
}

// Writes the closing lines and sends the two messages; stops early once the analyser is gone.
void Report(AnalysisRun& run, LogStream* log, StopwatchHandle watch) {
    const size_t count = run.list->size();
    run.window->Send(WM_ANALYSIS_DONE, reinterpret_cast<WPARAM>(&run.byteTotal), 0);
    const double ms = StopStopwatch(watch);
    if (Stopped(run)) return;
    LockedLine(log) << "RGB(0,0,0)"
                    << "[" << LogTime << "]  "
                    << "分析完成,总耗时" << ms << "毫秒" << LogEnd;
    LockedLine(log) << "RGB(0,0,0)"
                    << "[" << LogTime << "]  "
                    << "共有" << count << "个目录或文件需要同步" << LogEnd;
    if (count > 0 && DetailsOn(run)) {
        LockedLine(log) << UNDERSCORES << LogEnd;
        for (const SyncOperation& op : *run.list) {
            if (!DetailsOn(run) || Stopped(run)) break;
            WriteDetailLine(log, op);
        }
    }
    LockedLine(log) << UNDERSCORES << LogEnd;
}

void RunAnalysis(std::shared_ptr<AnalysisRun> run) {
    HeldLogStream held(run->logName, LOG_FILE | LOG_WINDOW);
    LogStream* log = held.get();
    log->ClearWindow();
    LockedLine(log) << "\n**************************************************" << LogEnd;
    LockedLine(log) << "RGB(0,0,0)"
                    << "[" << LogTime << "]  "
                    << "开始分析...." << LogEnd;
    StopwatchHandle watch = StartStopwatch();
    Scan(*run, log);
    if (Stopped(*run)) {
        StopStopwatch(watch);
    } else {
        Report(*run, log, watch);
    }
    held.Release();
    if (!Stopped(*run)) {
        run->window->Send(WM_ANALYSIS_END, static_cast<WPARAM>(run->list->size()), 0);
    }
    run->byteTotal = 0;
    run->shared->running.store(false);
}

void ThreadMain(std::shared_ptr<AnalysisRun> run) {
    if (run)
        RunAnalysis(std::move(run));  // releases the run (and with it the list and the file layer)
    Threads().Add(-1);
}

// What MakePath would do, without making anything: a folder is there, or the nearest part of
// the path that exists is a folder that the missing rest could be made in.
bool CouldMakePath(CBaseFile& files, const std::string& path) {
    std::string part = path;
    for (;;) {
        int type = files.GetPathType(part);
        if (type != PATH_MISSING) return type == PATH_FOLDER;
        size_t slash = part.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return true;  // up to the root
        part.resize(slash);
    }
}

constexpr const char* TARGET_NOT_MADE = "生成目标路径失败";
constexpr const char* SOURCE_NOT_MADE = "生成源路径失败";

// A root that could not be made. The caption alone may be cut short by a narrow title bar, so
// the text says what failed too, then the folder and the system's reason.
StartResult RootNotMade(StartRefusal refusal, const char* what, const std::string& path,
                        int error) {
    std::string text = std::string(what) + "\n" + path;
    if (error != 0) text += "\n原因:" + SystemErrorText(error);
    return {refusal, text, what};
}

}  // namespace

FolderAnalyzer::FolderAnalyzer(std::shared_ptr<CBaseFile> files, ThreadLauncher launcher)
    : shared_(std::make_shared<Shared>()) {
    shared_->files = files ? std::move(files) : std::make_shared<CDiskFile>();
    shared_->launcher = launcher ? std::move(launcher) : ThreadLauncher(LaunchThread);
}

FolderAnalyzer::~FolderAnalyzer() {
    shared_->stop.store(true);
}

StartResult FolderAnalyzer::StartAnalysis(std::shared_ptr<OperationList> list,
                                          const std::string& sourceFolder,
                                          const std::string& targetFolder, uint32_t options,
                                          MessageTargetPtr window, const std::string& logName,
                                          SharedFlag detailsFlag, const FilterList& fileFilters,
                                          const FilterList& folderFilters) {
    if (shared_->running.load()) return {StartRefusal::ANALYSIS_RUNNING};
    const std::string source = NormaliseRoot(sourceFolder);
    const std::string target = NormaliseRoot(targetFolder);
    if (RootsOverlap(source, target)) {
        // Checked before anything is made: a target inside its source would nest itself one
        // level deeper on every run, a source inside its target would be deleted as surplus.
        return Refuse(
            logName, StartRefusal::ROOTS_OVERLAP,
            "源目录与目标目录相同或互相包含,已拒绝分析。源目录:" + source + "  目标目录:" + target);
    }
    if (IsRemotePath(source) && IsRemotePath(target)) {
        // Every item would travel through this machine twice; a run copies between a local
        // folder and a remote one.
        return Refuse(logName, StartRefusal::BOTH_REMOTE,
                      "源目录与目标目录不能都是远程目录,已拒绝分析。源目录:" + source +
                          "  目标目录:" + target);
    }
    const std::string versions =
        shared_->versionsFolder.empty() ? "" : NormaliseRoot(shared_->versionsFolder);
    if (!versions.empty() &&
        (IsRemotePath(source) || IsRemotePath(target) || IsRemotePath(versions))) {
        // Keeping versions moves the replaced files within the target's file system, and a
        // copy from or to a remote folder does not keep them yet.
        return Refuse(logName, StartRefusal::VERSIONS_ON_REMOTE,
                      "远程目录暂不支持保留版本,已拒绝分析。源目录:" + source +
                          "  目标目录:" + target + "  版本目录:" + versions);
    }
    if (!versions.empty() && RootsOverlap(source, versions)) {
        // Its run folders would be copied as source items, or the source would be moved away.
        return Refuse(logName, StartRefusal::VERSIONS_INSIDE_SOURCE,
                      "版本目录与源目录相同或互相包含,已拒绝分析。源目录:" + source +
                          "  版本目录:" + versions);
    }
    if (!versions.empty() && SameFolder(target, versions)) {
        return Refuse(logName, StartRefusal::VERSIONS_ARE_TARGET,
                      "版本目录不能是目标目录本身,已拒绝分析。目标目录:" + target);
    }
    CBaseFile& files = *shared_->files;
    const bool planOnly = shared_->planOnly.load();
    if (!(planOnly ? CouldMakePath(files, target) : files.MakePath(target))) {
        return RootNotMade(StartRefusal::TARGET_NOT_MADE, TARGET_NOT_MADE, target,
                           planOnly ? ENOTDIR : errno);
    }
    const bool sourceMissing = files.GetPathType(source) != PATH_FOLDER;
    if (!(planOnly ? CouldMakePath(files, source) : files.MakePath(source))) {
        return RootNotMade(StartRefusal::SOURCE_NOT_MADE, SOURCE_NOT_MADE, source,
                           planOnly ? ENOTDIR : errno);
    }
    auto run = std::make_shared<AnalysisRun>();
    for (const std::string* root : {&source, &target}) {
        if (planOnly && files.GetPathType(*root) == PATH_MISSING) {
            run->missingRoots.push_back(WithTrailingSlash(*root));
        }
    }
    run->shared = shared_;
    run->files = shared_->files;
    run->list = std::move(list);
    run->logName = logName;
    run->window = std::move(window);
    run->details = std::move(detailsFlag);
    run->folderFilters = folderFilters;
    run->fileFilters = fileFilters;
    run->sourceRootMissing = sourceMissing;
    run->sourceRoot = source;
    run->listingThreads = shared_->listingThreads.load();
    run->remoteSide = IsRemotePath(source) || IsRemotePath(target);
    if (!versions.empty()) run->excluded = FolderBelow(target, versions);
    run->queue.push_back({WithTrailingSlash(source), WithTrailingSlash(target), options});
    run->list->clear();
    {
        std::lock_guard<std::mutex> guard(shared_->factsLock);
        shared_->facts = AnalysisFacts{};
    }
    shared_->running.store(true);
    shared_->scanning.store(true);
    Threads().Add(+1);
    try {
        shared_->launcher([run]() mutable { ThreadMain(std::move(run)); }).detach();
    } catch (const std::system_error& error) {
        ThreadMain(nullptr);  // undoes the count
        shared_->scanning.store(false);
        shared_->running.store(false);
        return Refuse(logName, StartRefusal::NO_THREAD,
                      "无法启动分析线程:" + SystemErrorText(error.code().value()));
    }
    return {};
}

StartResult FolderAnalyzer::Refuse(const std::string& logName, StartRefusal refusal,
                                   const std::string& text) {
    HeldLogStream log(logName, LOG_FILE | LOG_WINDOW);
    WriteTimedLine(log.get(), "RGB(255,0,0)", text);
    return {refusal, text, ""};
}

void FolderAnalyzer::SetVersionsFolder(std::string folder) {
    shared_->versionsFolder = std::move(folder);
}

void FolderAnalyzer::SetFiles(std::shared_ptr<CBaseFile> files) {
    shared_->files = files ? std::move(files) : std::make_shared<CDiskFile>();
}

void FolderAnalyzer::SetPlanOnly(bool planOnly) {
    shared_->planOnly.store(planOnly);
}

void FolderAnalyzer::SetListingThreads(int threads) {
    shared_->listingThreads.store(threads <= 0 ? DefaultListingThreads()
                                               : std::min(threads, MAX_LISTING_THREADS));
}

bool FolderAnalyzer::Running() const {
    return shared_->running.load();
}

bool FolderAnalyzer::Scanning() const {
    return shared_->scanning.load();
}

AnalysisFacts FolderAnalyzer::Facts() const {
    std::lock_guard<std::mutex> guard(shared_->factsLock);
    return shared_->facts;
}

size_t LiveAnalysisThreads() {
    return Threads().Live();
}

bool WaitForAnalysisThreads(std::chrono::milliseconds timeout) {
    return Threads().WaitForNone(timeout);
}

DetailTexts DescribeOperation(uint32_t operation, uint32_t compareResult) {
    struct Code {
        uint32_t bit;
        const char* text;
    };
    static const Code comparisons[] = {
        {CMP_MISSING, "文件不存在,"},           {CMP_ATTRIBUTES, "文件属性不一致,"},
        {CMP_WRITE_TIME, "修改时间不一致,"},    {CMP_SIZE, "文件大小不一致,"},
        {CMP_CREATION_TIME, "创建时间不一致,"}, {CMP_ACCESS_TIME, "访问时间不一致,"},
    };
    DetailTexts texts;
    if (const OperationCode* code = OperationCodeOf(operation)) {
        texts.operation = code->text;
        texts.colour = code->colour;
    }
    for (const Code& code : comparisons) {
        if (compareResult & code.bit) texts.comparison += code.text;
    }
    return texts;
}
