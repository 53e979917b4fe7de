#include "cli/options.h"

#include <cstdlib>
#include <utility>

#include "engine/sync_operation.h"

const char* const USAGE_TEXT =
    "Usage: twinfold-sync [OPTIONS] SOURCE TARGET\n"
    "       twinfold-sync [--dry-run] [--details] [--quiet] --task NAME\n"
    "       twinfold-sync --list\n"
    "Makes TARGET match SOURCE: copies new and changed files, creates missing folders and,\n"
    "with --delete, removes what exists only in TARGET.\n"
    "\n"
    "  -n, --dry-run             analyse only and print what would be done\n"
    "  -c, --compare LIST        what makes a file present on both sides out of date,\n"
    "                            comma-separated from size, mtime, created, attributes,\n"
    "                            accessed, or none (default: size,mtime)\n"
    "  -d, --delete              delete files and folders that exist only in TARGET\n"
    "      --file-filter TEXT    file name patterns separated by '|', e.g. '*.tmp|~*'\n"
    "      --folder-filter TEXT  folder name patterns, likewise\n"
    "  -j, --threads N           worker threads, 1 to 10 (default 1)\n"
    "  -v, --details             a line for every planned and every executed operation\n"
    "  -q, --quiet               no progress display\n"
    "      --allow-empty-source  carry out deletions even when SOURCE is missing or empty\n"
    "      --task NAME           run the stored task NAME (its folders, direction, options,\n"
    "                            filters and threads)\n"
    "      --list                list the stored tasks\n"
    "  -h, --help                show this help\n"
    "      --version             show the version\n"
    "\n"
    "Exit status: 0 when everything was done, 1 when some operation failed or was refused,\n"
    "2 for bad usage or a folder that cannot be made.\n";

bool ParseCompareList(const std::string& list, uint32_t& bits) {
    static const std::pair<const char*, uint32_t> kWords[] = {
        {"size", CMP_SIZE},
        {"mtime", CMP_WRITE_TIME},
        {"created", CMP_CREATION_TIME},
        {"attributes", CMP_ATTRIBUTES},
        {"accessed", CMP_ACCESS_TIME},
    };
    if (list == "none") {
        bits = 0;
        return true;
    }
    bits = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string word = list.substr(start, comma == std::string::npos ? comma : comma - start);
        bool known = false;
        for (const auto& [name, bit] : kWords) {
            if (word == name) {
                bits |= bit;
                known = true;
            }
        }
        if (!known) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

namespace {

// Accepts "--name VALUE", "--name=VALUE" and, for a short form, "-x VALUE" / "-xVALUE".
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& shortName,
               const std::string& longName, std::string& value, bool& matched, std::string& error) {
    const std::string& arg = args[i];
    matched = false;
    if (arg == longName || (!shortName.empty() && arg == shortName)) {
        matched = true;
        if (i + 1 >= args.size()) {
            error = "option " + arg + " needs a value";
            return false;
        }
        value = args[++i];
        return true;
    }
    if (arg.compare(0, longName.size() + 1, longName + "=") == 0) {
        matched = true;
        value = arg.substr(longName.size() + 1);
        return true;
    }
    if (!shortName.empty() && arg.size() > 2 && arg.compare(0, 2, shortName) == 0) {
        matched = true;
        value = arg.substr(2);
        return true;
    }
    return true;
}

bool ParseThreads(const std::string& text, int& threads) {
    if (text.empty() || text.size() > 2) return false;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 1 || value > 10) return false;
    threads = static_cast<int>(value);
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CliOptions& options,
                      std::string& error) {
    std::vector<std::string> folders;
    bool folderOptionGiven = false;  // options that a stored task brings itself
    bool onlyFolders = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyFolders || arg.empty() || arg[0] != '-' || arg == "-") {
            folders.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFolders = true;
        } else if (arg == "-n" || arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "-d" || arg == "--delete") {
            options.deleteSurplus = true;
            folderOptionGiven = true;
        } else if (arg == "-v" || arg == "--details") {
            options.details = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--allow-empty-source") {
            options.allowEmptySource = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            std::string value;
            bool matched = false;
            if (!TakeValue(args, i, "-c", "--compare", value, matched, error)) return false;
            if (matched) {
                if (!ParseCompareList(value, options.compare)) {
                    error = "unknown property in --compare: '" + value +
                            "' (use size, mtime, created, attributes, accessed or none)";
                    return false;
                }
                folderOptionGiven = true;
                continue;
            }
            if (!TakeValue(args, i, "-j", "--threads", value, matched, error)) return false;
            if (matched) {
                if (!ParseThreads(value, options.threads)) {
                    error = "--threads takes a number from 1 to 10, not '" + value + "'";
                    return false;
                }
                folderOptionGiven = true;
                continue;
            }
            if (!TakeValue(args, i, "", "--file-filter", options.fileFilter, matched, error))
                return false;
            if (matched) {
                folderOptionGiven = true;
                continue;
            }
            if (!TakeValue(args, i, "", "--folder-filter", options.folderFilter, matched, error))
                return false;
            if (matched) {
                folderOptionGiven = true;
                continue;
            }
            if (!TakeValue(args, i, "", "--task", options.task, matched, error)) return false;
            if (matched) {
                if (options.task.empty()) {
                    error = "--task needs a task name";
                    return false;
                }
                continue;
            }
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (options.help || options.version) return true;
    if (options.list) {
        if (!folders.empty() || !options.task.empty()) {
            error = "--list takes no folders and no task";
            return false;
        }
        return true;
    }
    if (!options.task.empty()) {
        if (!folders.empty() || folderOptionGiven) {
            error =
                "--task runs a stored task with its own folders and settings; give only "
                "--dry-run, --details, --quiet or --allow-empty-source with it";
            return false;
        }
        return true;
    }
    if (folders.size() != 2) {
        error = folders.size() < 2 ? "SOURCE and TARGET folders are needed"
                                   : "too many arguments: give one SOURCE and one TARGET";
        return false;
    }
    options.source = folders[0];
    options.target = folders[1];
    return true;
}
