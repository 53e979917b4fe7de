#pragma once
// The command line of twinfold-sync.

#include <cstdint>
#include <string>
#include <vector>

struct CliOptions {
    bool dryRun = false;
    uint32_t compare = 0x08 | 0x04;  // size, mtime
    bool deleteSurplus = false;
    std::string fileFilter;
    std::string folderFilter;
    int threads = 1;
    bool details = false;
    bool quiet = false;
    bool allowEmptySource = false;
    bool acceptNewHostKey = false;  // --accept-new-host-key: a remote host's unknown key is added
    std::string versionsFolder;     // --versions DIR: keep deleted and replaced files there
    int keepVersions = 10;          // --keep-versions N: run folders kept, 0 keeps all
    std::string task;               // --task NAME: run the stored task of that name
    bool list = false;              // --list: print the stored tasks
    bool help = false;
    bool version = false;
    std::string source;
    std::string target;
};

// Parses argv[1..] the GNU way (getopt_long): options and folders in any order, combined short
// options (-nvq), "-c LIST", "-cLIST", "--compare LIST", "--compare=LIST", unique prefixes of
// long options, and "--" ending the options. False for bad usage, with the reason in error.
bool ParseCommandLine(const std::vector<std::string>& arguments, CliOptions& options,
                      std::string& error);

// "size,mtime" -> CMP_SIZE | CMP_WRITE_TIME. False for a list that is not made of the words,
// with the reason (naming the bad item) in error.
bool ParseCompareList(const std::string& list, uint32_t& bits, std::string& error);

// "1" to "10", digits only. False otherwise.
bool ParseThreadCount(const std::string& text, int& threads);

// "0" to "100000", digits only. False otherwise.
bool ParseKeepVersions(const std::string& text, int& keep);

extern const char* const USAGE_TEXT;
