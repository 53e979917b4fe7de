#pragma once
// Why the engine did not start an analysis or a sync: one value for the caller to act on, and
// the text that tells it. Converts to true when the request was taken.
//
//   if (StartResult refused = engine.StartAnalysis(...); !refused) {
//       if (!refused.caption.empty()) ShowMessageBox(owner, refused.text, refused.caption, MB_OK);
//   }
//
// A refusal with a caption (a root that could not be made) is the caller's to show; the others
// are told by a red line of the analysis log (overlapping roots, no thread) or not at all (the
// engine is busy).

#include <string>
#include <utility>

enum class StartRefusal {
    NONE,
    ANALYSIS_RUNNING,  // an analysis of this engine runs
    SYNC_RUNNING,      // a sync of this engine runs
    STILL_SCANNING,    // StartSync before the list is final
    ROOTS_OVERLAP,     // the two folders are the same or one inside the other
    TARGET_NOT_MADE,   // the target root could not be made (or could not be, for a plan)
    SOURCE_NOT_MADE,
    NO_THREAD,               // the analysis thread could not start
    VERSIONS_INSIDE_SOURCE,  // the versions folder is the source, inside it or holding it
    VERSIONS_ARE_TARGET,     // the versions folder is the target root itself
    BOTH_REMOTE,             // both folders are remote (a run has at most one remote side)
    VERSIONS_ON_REMOTE,      // versions asked for in a run with a remote folder
};

struct StartResult {
    StartResult() = default;
    StartResult(StartRefusal why, std::string told = {}, std::string title = {})
        : refusal(why), text(std::move(told)), caption(std::move(title)) {}

    StartRefusal refusal = StartRefusal::NONE;
    // ROOTS_OVERLAP, BOTH_REMOTE, the versions refusals and NO_THREAD: the red line written to the
    // analysis log; a root not made: what failed, the folder and the system's reason, one per line.
    std::string text;
    // A root not made: "生成目标路径失败" or "生成源路径失败", the caption of the message the
    // caller shows; empty otherwise.
    std::string caption;

    explicit operator bool() const { return refusal == StartRefusal::NONE; }
};
