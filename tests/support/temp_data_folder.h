#pragma once
// A temporary data folder for one test: TWINFOLD_DATA_DIR points at it while the object lives
// (the previous value is restored afterwards), and the folder is removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/scoped_env.h"

class TempDataFolder {
public:
    TempDataFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "twinfold-data-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        env_ = std::make_unique<ScopedEnv>("TWINFOLD_DATA_DIR", path_);
    }
    ~TempDataFolder() {
        env_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<ScopedEnv> env_;
};
