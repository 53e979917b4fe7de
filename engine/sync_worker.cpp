#include "engine/sync_worker.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "engine/operation_codes.h"
#include "engine/sync_run.h"
#include "engine/versions_run.h"
#include "log/log_stream.h"
#include "platform/posix_acl.h"
#include "platform/system_error.h"
#include "platform/thread_id.h"

namespace {

constexpr const char* REASON = "  原因:";

}  // namespace

const char* SyncOperationText(uint32_t operation) {
    const OperationCode* code = OperationCodeOf(operation);
    return code ? code->text : "";
}

std::string FailureReasonText(const ChangeFailure& failure) {
    if (failure.mountPoint) {
        return "删除不跨越挂载点:" + failure.item + " 是挂载点,其中内容保持原样";
    }
    if (failure.error == 0) return "";
    const std::string text = SystemErrorText(failure.error);
    return failure.item.empty() ? text : failure.item + " " + text;
}

SyncWorker::SyncWorker(std::shared_ptr<SyncRun> run)
    : run_(std::move(run)),
      files_(run_->MakeFiles()),
      threadId_(CurrentThreadId()),
      details_(run_->Settings().details),
      window_(run_->Settings().window),
      log_(run_->Settings().logName, LOG_FILE | LOG_WINDOW) {
    files_->SetDeferPublishing(true);
}

SyncWorker::~SyncWorker() = default;

void SyncWorker::WriteStateLine(const char* text) {
    LockedLine(log_.get()) << "RGB(0,0,0)"
                           << "[" << LogTime << "]  "
                           << "线程:" << threadId_ << text << LogEnd;
}

void SyncWorker::Run(size_t slot) {
    run_->SetThreadId(slot, threadId_);
    WriteStateLine("开始运行...");
    // First the folders in which the analysis saw leftovers of interrupted copies.
    while (const std::string* folder = run_->NextLeftoverFolder()) {
        if (run_->StopRequested()) break;
        files_->RemoveLeftovers(*folder);
        run_->AddFlushHandles(files_->TakeFlushHandles());
        EndIfUnusable();
    }
    // The runs held are worked on in turn, one record of each. A run's first record is
    // executed as it is claimed: it may be one that others wait for (a folder's creation),
    // while no record waits for the rest of a run, which wait for nothing unsettled.
    const long runsAtOnce = static_cast<long>(std::max<size_t>(files_->RunsAtOnce(), 1));
    std::vector<SyncRun::Claim> held;
    size_t turn = 0;
    while (!run_->StopRequested()) {
        while (static_cast<long>(held.size()) < runsAtOnce && !run_->StopRequested()) {
            SyncRun::Claim claim = run_->ClaimRun(runsAtOnce);
            if (claim.first < 0) break;
            if (run_->StopRequested()) {
                run_->GiveBack(claim.first, claim.end);
                break;
            }
            Execute(claim.first++);
            if (claim.first < claim.end) held.push_back(claim);
        }
        if (held.empty()) {
            if (run_->ListComplete()) break;
            run_->IdleWait();
            continue;
        }
        if (run_->StopRequested()) break;
        turn %= held.size();
        SyncRun::Claim& claim = held[turn];
        Execute(claim.first++);
        if (claim.first < claim.end) {
            ++turn;
        } else {
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(turn));
        }
    }
    for (const SyncRun::Claim& claim : held) run_->GiveBack(claim.first, claim.end);
    PublishPending(Await::All);
    WriteStateLine("正常退出...");
    run_->AddFlushHandles(files_->TakeFlushHandles());
    log_.Release();
    run_->WorkerFinished(threadId_);
}

void SyncWorker::Execute(long index) {
    SyncOperation& record = run_->List()[static_cast<size_t>(index)];
    if (run_->AwaitDependency(index)) {
        ExecuteClaimed(index, record);
    } else {  // its folder could not be made (or the sync is being torn down)
        FailUntried(index, record);
        run_->Finish(index, false);
    }
    run_->AddFlushHandles(files_->TakeFlushHandles());  // a file system met for the first time
    run_->AddUnfinishedFolders(files_->TakeUnfinishedFolders());
    if (TakePosixAclLoss()) run_->NoteAclsNotKept();
    PublishPending(Await::Nothing);
    EndIfUnusable();
}

void SyncWorker::ExecuteClaimed(long index, SyncOperation& record) {
    const char* text = "";
    const bool succeeded = Perform(index, record, text);
    std::unique_ptr<PendingCopy> copy = files_->TakePendingCopy();
    if (!succeeded) {
        record.error = files_->LastFailure().error;
        WriteLine(record, text, false, FailureReasonText(files_->LastFailure()));
        run_->Finish(index, false);
        return;
    }
    if (!copy) {
        WriteLine(record, text, true);
        run_->Finish(index, true);
        return;
    }
    // The ticket after the handle of the copy's file system is with the flusher; a copy that
    // makes its data durable itself waits for no round (ticket 0).
    uint64_t ticket = 0;
    if (copy->NeedsFlush()) {
        run_->AddFlushHandles(files_->TakeFlushHandles());
        ticket = run_->FlushTicket();
    }
    pending_.push_back(Pending{index, &record, ticket, std::move(copy), files_->TakeKeptPath()});
    // At the bound: the oldest are published as soon as their round is over.
    if (pending_.size() >= run_->PendingCopyLimit()) PublishPending(Await::Oldest);
}

void SyncWorker::Settle(Pending& pending, int error) {
    pending.copy.reset();  // published, or discarded with the old target left as it was
    // A target that was not replaced after all needs no version.
    if (error != 0 && !pending.kept.empty())
        run_->Settings().target.versions->Withdraw(pending.kept);
    SyncOperation& record = *pending.record;
    const char* text = SyncOperationText(record.operation);
    if (error == 0) {
        WriteLine(record, text, true);
    } else {
        record.error = error;  // before the state, which others may read it by
        WriteLine(record, text, false, SystemErrorText(error));
    }
    run_->Finish(pending.index, error == 0);
}

void SyncWorker::PublishPending(Await await) {
    if (pending_.empty()) return;
    if (await == Await::Oldest && pending_.front().ticket) {
        run_->AwaitDurable(pending_.front().ticket);
    }
    if (await == Await::All && pending_.back().ticket) run_->AwaitDurable(pending_.back().ticket);
    const uint64_t durable = run_->DurableRound();
    // In order: a copy that is not ready yet holds back those after it, unless waited for.
    bool waitFor = await != Await::Nothing;
    while (!pending_.empty() && pending_.front().ticket <= durable) {
        Pending& front = pending_.front();
        if (!waitFor && !front.copy->Ready()) break;
        Settle(front, front.copy->Publish());
        pending_.pop_front();
        waitFor = await == Await::All;
    }
    // A failed flush (or a stop) leaves the rest unpublished for good.
    const int error = run_->FlushError();
    if (error == 0 && !run_->StopRequested()) return;
    for (Pending& rest : pending_) {
        int outcome = error;
        if (error != 0) {
            rest.copy->Discard(error);
        } else {
            outcome = rest.copy->Cancel();
        }
        Settle(rest, outcome);
    }
    pending_.clear();
}

// The failed creation has stored its errno before its state, which AwaitDependency has seen
// unless a stop ended the wait. A creation that failed untried itself leads to the folder above,
// up to the one whose own creation failed: that is the folder the line names.
void SyncWorker::FailUntried(long index, SyncOperation& record) {
    long folder = run_->DependencyOf(index);
    std::string reason;
    if (run_->StopRequested() || folder < 0) {
        record.error = ECANCELED;
        reason = SystemErrorText(ECANCELED);
    } else {
        const OperationList& list = run_->List();
        for (long above = run_->DependencyOf(folder);
             above >= 0 && list[static_cast<size_t>(above)].state.load() == OPSTATE_FAILED;
             above = run_->DependencyOf(above)) {
            folder = above;
        }
        const SyncOperation& creation = list[static_cast<size_t>(folder)];
        record.error = creation.error;
        reason = "所在文件夹未能创建:";
        reason += creation.targetPath;
        if (creation.error != 0) reason.append(" ").append(SystemErrorText(creation.error));
    }
    WriteLine(record, SyncOperationText(record.operation), false, reason);
}

void SyncWorker::EndIfUnusable() {
    std::string line;
    if (const int error = files_->Unusable(line)) run_->EndEarly(error, line);
}

bool SyncWorker::Perform(long index, const SyncOperation& record, const char*& text) {
    text = SyncOperationText(record.operation);
    const uint32_t op = record.operation;
    if (op & OP_DELETE_FILE) return files_->RemoveFile(record.targetPath);
    if (op & OP_DELETE_FOLDER) return RemoveFolderRecord(record);
    if (op & OP_CREATE_FOLDER) return MakeFolderRecord(record);
    if (op & OP_SYNC_FILE) {
        // Nothing was there when the analysis looked, and nothing is deleted in the way.
        files_->SetNextTargetNew((record.compareResult & CMP_MISSING) &&
                                 run_->DeletionBefore(index) < 0);
        return files_->CopyOneFile(record.sourcePath, record.targetPath, window_);
    }
    if (op & OP_SYNC_ATTRIBUTES) {
        return files_->CarryMode(record.targetPath, record.sourceEntry, record.sourcePath);
    }
    if (op & OP_SYNC_TIME) return SetTimesRecord(record);
    return files_->Fail(EINVAL);
}

// A folder that is already there (made by another sync, or under a name that a case-insensitive
// target folds together with this one) is what the record asks for.
bool SyncWorker::MakeFolderRecord(const SyncOperation& record) {
    const std::string source = record.sourcePath;
    const std::string target = record.targetPath;
    return files_->MakeFolder(&source, target) || files_->IsFolderItem(target);
}

// Whatever the outcome, folders may have gone: the workers' kept folder handles are given up.
bool SyncWorker::RemoveFolderRecord(const SyncOperation& record) {
    const SyncSettings& settings = run_->Settings();
    const bool removed =
        files_->RemoveFolderTree(record.targetPath, settings.fileFilters, settings.folderFilters);
    run_->FolderDeleted();
    return removed;
}

// The analysis has put the source's creation time as the comparison sees it into the record.
bool SyncWorker::SetTimesRecord(const SyncOperation& record) {
    const FindData& entry = record.sourceEntry;
    return files_->SetTimes(record.targetPath, &entry.creationTime, &entry.lastAccessTime,
                            &entry.lastWriteTime);
}

void SyncWorker::WriteLine(const SyncOperation& record, const char* text, bool succeeded,
                           const std::string& reason) {
    if (succeeded) {
        if (!details_ || details_->load(std::memory_order_relaxed) == 0) return;
        LockedLine(log_.get()) << "RGB(0,0,255)"
                               << "线程:" << threadId_ << " 路径:" << record.targetPath
                               << " 执行操作:" << text << "  成功" << LogEnd;
    } else {
        LockedLine(log_.get()) << "RGB(255,0,0)"
                               << "线程:" << threadId_ << "  路径:" << record.targetPath
                               << "  执行操作:" << text << "  失败"
                               << (reason.empty() ? "" : REASON) << reason << LogEnd;
    }
}
